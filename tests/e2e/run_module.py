"""Runs end-to-end test modules as `python3 -m unittest -v MODULE...` does, and
ends with SKIPPED when every case passed but some were skipped, so that ctest
(SKIP_RETURN_CODE) lists the module among the tests that did not run instead
of counting it as passed. A failure still fails.

    python3 run_module.py test_net
"""

import sys
import unittest

SKIPPED = 77


def main(names):
    program = unittest.main(module=None, argv=["run_module.py", "-v", *names], exit=False)
    result = program.result
    if not result.wasSuccessful() or (result.testsRun == 0 and not result.skipped):
        return 1
    if result.skipped:
        for case, reason in result.skipped:
            print(f"skipped: {case.id()}: {reason}", file=sys.stderr)
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
