"""The crash report under Wine: a test program linking the launcher's crash
handler crashes on a worker thread, and leaves its minidump, the log's last
line and the player's message; old dumps beyond the five newest go."""

import os
import re
import subprocess
import unittest
from pathlib import Path

from harness import WINE_RUN, WineTestCase, wait_for

CRASH_PROBE_EXE = Path(os.environ.get("CRASH_PROBE_EXE", "crash_probe.exe"))
MESSAGE = re.compile(r"O launcher encontrou um erro e foi fechado\. Um relatório foi salvo em "
                     r"(Z:\\.*\\(launcher-crash-\d{8}-\d{6}\.dmp))\.")
OLD_DUMPS = [f"launcher-crash-2020010{n}-000000.dmp" for n in range(1, 7)]


class CrashReport(WineTestCase):
    def test_a_crash_on_a_worker_leaves_a_dump_a_log_line_and_a_message(self):
        client = Path(self.tmp.name) / "client"
        client.mkdir()
        for name in OLD_DUMPS:
            (client / name).write_bytes(b"MDMP old")
        process = subprocess.Popen([WINE_RUN, str(CRASH_PROBE_EXE), "Z:" + str(client).replace("/", "\\")],
                                   env=self.wine.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            box = self.wine.wait_message_box()
            text = " ".join(self.wine.texts(box))
            found = MESSAGE.fullmatch(text)
            self.assertIsNotNone(found, text)
            dump = client / found.group(2)
            self.assertEqual(dump.read_bytes()[:4], b"MDMP")
            self.assertGreater(dump.stat().st_size, 1000)
            lines = (client / "launcher.log").read_text(encoding="utf-8").splitlines()
            self.assertEqual(len(lines), 2, lines)
            self.assertIn("crash probe", lines[0])
            self.assertRegex(lines[-1], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} crash: minidump written to "
                             + re.escape(found.group(2)) + "$")
            # The five newest kept: the new one and the four newest old ones.
            kept = sorted(p.name for p in client.glob("launcher-crash-*.dmp"))
            self.assertEqual(kept, sorted(OLD_DUMPS[2:] + [found.group(2)]))
            self.wine.press(box)
            self.assertNotEqual(process.wait(timeout=30), 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait(timeout=30)


if __name__ == "__main__":
    unittest.main()
