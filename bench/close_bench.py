#!/usr/bin/python3
"""How long launcher.exe takes to end once the player closes it, under Wine on
Xvfb: Esc pressed on the ready window, and Fechar clicked with the pointer, each
five times, from the key or click to the end of the process (median and range).
Beside it, Wine's own notepad closed by WM_CLOSE the same way: what Wine and
the display cost any program that closes a window.

    bench/close_bench.py BUILD_WINDOWS_DIR NATIVE_BIN_DIR [RUNS]

The display has no window manager, as in the tests; WM=name runs one (for
instance WM=twm) to show the same on a desktop like a player's.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

windows_dir, native_bin = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
root = Path(__file__).resolve().parent.parent
os.environ.update(LAUNCHER_EXE=str(windows_dir / "bin/launcher.exe"), WINPROBE_EXE=str(windows_dir / "bin/winprobe.exe"),
                  LAUNCHER_SITE=str(native_bin / "launcher-site"), WINE_RUN=str(root / "tests/wine/wine-run"))
sys.path.insert(0, str(root / "tests/e2e"))

from harness import (NOTHING_TO_UPDATE, WINE_RUN, ClientFolder, Display, Screen, Site, Wine,  # noqa: E402
                     wait_for, wait_ready, write_site)

RECORD = "game.exe|Jogo Teste|127.0.0.1|44405|http://loja.example|x|N|N|F|00000000"
CLOSE = (613, 17, 42, 30)  # Fechar in window coordinates
WM_CLOSE = 0x10


def timed_end(process, action) -> float:
    began = time.monotonic()
    action()
    process.wait(60)
    return time.monotonic() - began


def launcher_close(wine, screen, client, how) -> float:
    run = wine.start_launcher(client)
    window = wait_ready(wine, NOTHING_TO_UPDATE, timeout=60)
    if how == "esc":
        # The key from the keyboard (xdotool): the window has the focus once ready.
        return timed_end(run.process, lambda: screen.key("Escape"))
    left, top = window["rect"][:2]
    x, y, width, height = CLOSE
    screen.move(left + x + width // 2, top + y + height // 2)
    return timed_end(run.process, lambda: (screen.down(), screen.up()))


def notepad_close(wine) -> float:
    process = subprocess.Popen([WINE_RUN, "notepad"], env=wine.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    window = wine.wait_window(lambda w: w["class"] == "Notepad", "notepad's window")
    return timed_end(process, lambda: wine.post(window["hwnd"], WM_CLOSE, 0, 0))


def line(what, seconds):
    return (f"{what:<34} median {statistics.median(seconds):6.2f} s   "
            f"range {min(seconds):.2f}-{max(seconds):.2f} s   ({len(seconds)} runs)")


def main():
    with tempfile.TemporaryDirectory(prefix="close-bench-") as tmp:
        tmp = Path(tmp)
        write_site(tmp / "site", RECORD)
        with Display() as display, Wine(windows_dir / "bench-prefix", display) as wine, Site(tmp / "site") as site:
            wm = None
            if os.environ.get("WM"):
                wm = subprocess.Popen([os.environ["WM"]], env=dict(os.environ, DISPLAY=display.name),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                screen = Screen(display)
                client = ClientFolder(tmp / "client", host=site.host).path
                results = {"launcher.exe, Esc": [], "launcher.exe, Fechar clicked": [], "notepad, WM_CLOSE": []}
                for _ in range(runs):
                    results["launcher.exe, Esc"].append(launcher_close(wine, screen, client, "esc"))
                    results["launcher.exe, Fechar clicked"].append(launcher_close(wine, screen, client, "fechar"))
                    results["notepad, WM_CLOSE"].append(notepad_close(wine))
                    wait_for("no launcher running", lambda: not wine.launcher_processes())
            finally:
                if wm is not None:
                    wm.terminate()
                    wm.wait(10)
    print(f"from the key or click to the end of the process, under Wine on Xvfb"
          f"{' with ' + os.environ['WM'] if os.environ.get('WM') else ' (no window manager)'}:")
    for what, seconds in results.items():
        print(line(what, seconds))


if __name__ == "__main__":
    main()
