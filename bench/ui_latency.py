#!/usr/bin/python3
"""How long launcher.exe's main window takes to answer a message while an update
runs, under Wine on Xvfb: a probe sends the window a message every 10 ms and
records the round trips, first while a few hundred files are fetched, then with
the window idle for comparison.

    bench/ui_latency.py BUILD_WINDOWS_DIR NATIVE_BIN_DIR [FILES] [SIZE]
"""

import json
import os
import random
import sys
import tempfile
import threading
import time
from pathlib import Path

windows_dir, native_bin = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
files = int(sys.argv[3]) if len(sys.argv) > 3 else 300
size = int(sys.argv[4]) if len(sys.argv) > 4 else 20_000
root = Path(__file__).resolve().parent.parent
os.environ.update(LAUNCHER_EXE=str(windows_dir / "bin/launcher.exe"), WINPROBE_EXE=str(windows_dir / "bin/winprobe.exe"),
                  LAUNCHER_SITE=str(native_bin / "launcher-site"), LAUNCHER_TOOL=str(native_bin / "launcher-tool"),
                  WINE_RUN=str(root / "tests/wine/wine-run"))
sys.path.insert(0, str(root / "tests/e2e"))

from harness import (ClientFolder, Display, Site, UPDATED, WINPROBE_EXE, Wine, is_launcher, protect, publish,  # noqa: E402
                     wait_for, wait_ready, write_files, write_site)

RECORD = "game.exe|Jogo Teste|127.0.0.1|44405|http://loja.example|x|N|N|F|00000000"
PROBE_SECONDS = 20


def probe(wine, window, seconds):
    return json.loads(wine.run(WINPROBE_EXE, "latency", window["hwnd"], seconds, timeout=seconds + 60))


with tempfile.TemporaryDirectory(prefix="ui-latency-") as tmp:
    tmp = Path(tmp)
    rng = random.Random(7)
    published = {f"data/{i // 50:02d}/file{i:04d}.bin": rng.randbytes(size) for i in range(files)}
    write_files(tmp / "published", published)
    write_site(tmp / "site", RECORD)
    publish(tmp / "published", tmp / "site")
    with Display() as display, Wine(windows_dir / "bench-prefix", display) as wine, Site(tmp / "site") as site:
        client = ClientFolder(tmp / "client").path
        protect(site.host, client)
        run = wine.start_launcher(client)
        window = wine.wait_window(lambda w: is_launcher(w), "the launcher window")
        started = time.monotonic()
        # The same probe on an idle window of another Wine program (the system
        # tray's) tells what the Wine server's own load adds to every round trip.
        other = next(w for w in wine.windows() if w["class"] == "__winex11_standalone_tray")
        during, beside = {}, {}
        probers = [threading.Thread(target=lambda: during.update(probe(wine, window, PROBE_SECONDS))),
                   threading.Thread(target=lambda: beside.update(probe(wine, other, PROBE_SECONDS)))]
        for p in probers:
            p.start()
        wait_ready(wine, UPDATED, timeout=120)
        update_seconds = time.monotonic() - started
        for p in probers:
            p.join()
        idle = probe(wine, window, 5)
        run.stop()
    print(f"update of {files} files of {size} bytes, window shown to ready: {update_seconds:.1f} s "
          f"(the update check starts 2 s after the window shows)")
    print(f"round trips during the first {PROBE_SECONDS} s: {during['count']}, median {during['median_ms']:.2f} ms, "
          f"99th percentile {during['p99_ms']:.2f} ms, longest {during['max_ms']:.2f} ms")
    print("trips over 20 ms during the update, [ms from the probe's start, round trip ms]:", during["slow"])
    print(f"the same beside it, to an idle window of another Wine program: {beside['count']}, "
          f"median {beside['median_ms']:.2f} ms, 99th percentile {beside['p99_ms']:.2f} ms, "
          f"longest {beside['max_ms']:.2f} ms")
    print(f"round trips with the window idle: {idle['count']}, median {idle['median_ms']:.2f} ms, "
          f"99th percentile {idle['p99_ms']:.2f} ms, longest {idle['max_ms']:.2f} ms")
