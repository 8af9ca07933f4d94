"""Lists the tests that ctest skipped, from the JUnit files of its runs, with
the reasons they gave: make test prints it last, so that a skipped test is
seen at the end of a long run rather than among thousands of lines.

    python3 scripts/skipped_tests.py build/native/junit.xml build/windows/junit.xml
"""

import sys
import xml.etree.ElementTree as ElementTree
from pathlib import Path


def reasons(output: str):
    """The reasons in a skipped test's output: GoogleTest's line after
    "...: Skipped", and the end-to-end runner's "skipped: ..." lines."""
    lines = output.splitlines()
    found = [line for line in lines if line.startswith("skipped: ")]
    found += [after for line, after in zip(lines, lines[1:]) if line.endswith(": Skipped")]
    return found


def main(paths):
    skipped = []
    for path in map(Path, paths):
        if not path.exists():
            print(f"(no test results in {path})")
            continue
        for case in ElementTree.parse(path).getroot().iter("testcase"):
            if case.find("skipped") is not None:
                skipped.append((path.parent.name, case.get("name"), reasons(case.findtext("system-out") or "")))
    if not skipped:
        print("Skipped tests: none.")
        return 0
    print(f"Skipped tests: {len(skipped)} (they did not run; their output is in the ctest run above):")
    for build, name, why in skipped:
        print(f"  {build}: {name}")
        for line in why:
            print(f"      {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
