#!/usr/bin/python3
"""launcher.exe under Wine on Xvfb bringing an empty client folder up to date,
beside the plainest WinHTTP loop fetching the same update files in the same
prefix (bench/winhttp_loop.cpp: one session, one GET after another, each body
to a file); then both again through a relay that adds DELAY_MS each way
(bench/delay_relay.cpp), beside the native `launcher-tool update`.

    bench/wine_update_bench.py BUILD_WINDOWS_DIR NATIVE_BIN_DIR [FILES] [SIZE] [DELAY_MS] [RUNS]

BUILD_WINDOWS_DIR has bin/launcher.exe, bin/winprobe.exe and bin/winhttp_loop.exe;
NATIVE_BIN_DIR has launcher-site, launcher-tool and delay_relay. Defaults: 300
files of 50,000 bytes, 25 ms each way, 1 run of each.

launcher.exe is timed from its start until every client file is in place at its
size with no download or partial file left (the folder is polled every 20 ms),
and split at the first file it writes (before: Wine's start, the window, the
update timer, the configuration and the list; after: the transfers); the window
is then checked to show "Cliente Atualizado...". Its update check starts on a
2-second timer after the window shows: the times are also given without those
2 s. The loop is timed from its start under Wine to its exit, and by itself from
its first GET to its last file. Each program runs once untimed first (Wine maps
its DLLs and fonts on a program's first start).
"""

import os
import random
import select
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse
from pathlib import Path

windows_dir, native_bin = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
files = int(sys.argv[3]) if len(sys.argv) > 3 else 300
size = int(sys.argv[4]) if len(sys.argv) > 4 else 50_000
delay_ms = float(sys.argv[5]) if len(sys.argv) > 5 else 25.0
runs = int(sys.argv[6]) if len(sys.argv) > 6 else 1
root = Path(__file__).resolve().parent.parent
LOOP_EXE = windows_dir / "bin/winhttp_loop.exe"
RELAY = native_bin / "delay_relay"
UPDATE_TIMER_S = 2.0  # TUpdate's interval (src/win32/main_window.cpp)
os.environ.update(LAUNCHER_EXE=str(windows_dir / "bin/launcher.exe"), WINPROBE_EXE=str(windows_dir / "bin/winprobe.exe"),
                  LAUNCHER_SITE=str(native_bin / "launcher-site"), LAUNCHER_TOOL=str(native_bin / "launcher-tool"),
                  WINE_RUN=str(root / "tests/wine/wine-run"))
sys.path.insert(0, str(root / "tests/e2e"))

from harness import (ClientFolder, Display, ESC, LAUNCHER_TOOL, Site, UPDATED, Wine, leftovers, protect,  # noqa: E402
                     publish, read_files, wait_for, wait_ready, write_files, write_site)

RECORD = "game.exe|Jogo Teste|127.0.0.1|44405|http://loja.example|x|N|N|F|00000000"

for exe in (LOOP_EXE, RELAY, native_bin / "launcher-site", native_bin / "launcher-tool", windows_dir / "bin/launcher.exe"):
    if not exe.exists():
        sys.exit(f"wine_update_bench: no {exe} (build it first)")


class Relay:
    """delay_relay in front of `upstream` (host:port), on a loopback port of its choosing."""

    def __init__(self, upstream: str, delay: float, log: Path):
        self.upstream, self.delay, self.log_path = upstream, delay, log

    def __enter__(self):
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([RELAY, "--upstream", self.upstream, "--delay-ms", str(self.delay)],
                                        stdout=subprocess.PIPE, stderr=self.log)
        ready, _, _ = select.select([self.process.stdout], [], [], 10)
        line = self.process.stdout.readline().decode().strip() if ready else ""
        if not line.startswith("listening on "):
            self.__exit__()
            raise RuntimeError(f"delay_relay did not start (first line: {line!r})")
        self.host = line[len("listening on "):]
        return self

    def connections(self) -> int:
        return sum(1 for line in self.log_path.read_text().splitlines() if line.endswith(" opened"))

    def __exit__(self, *exc):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)
        self.process.stdout.close()
        self.log.close()


def in_place(folder: Path, expected: dict) -> bool:
    """Every expected file at its size, and no download or partial file left."""
    for name, length in expected.items():
        try:
            if (folder / name).stat().st_size != length:
                return False
        except FileNotFoundError:
            return False
    return not leftovers(folder)


def anything_written(folder: Path) -> bool:
    """A file (the list, an update's download or a client file) anywhere in the
    client folder besides launcher.exe, protect.dat and the support log begun at start."""
    return any(p.is_file() for p in folder.rglob("*")
               if p.parent != folder or p.name not in ("launcher.exe", "protect.dat", "launcher.log"))


def launcher_update(wine, host: str, folder: Path, published: dict):
    """(seconds from launching launcher.exe on an empty client folder naming `host`
    until the folder is up to date, seconds of that until the first file appeared
    in it); checks the window's status and the files."""
    client = ClientFolder(folder).path
    protect(host, client)
    expected = {name: len(data) for name, data in published.items()}
    started = time.monotonic()
    run = wine.start_launcher(client)
    wait_for("the update's first file", lambda: anything_written(client), timeout=300, interval=0.02)
    first_file = time.monotonic() - started
    wait_for("the client folder up to date", lambda: in_place(client, expected), timeout=900, interval=0.02)
    seconds = time.monotonic() - started
    window = wait_ready(wine, UPDATED, timeout=60)
    if read_files(client) != published:
        raise RuntimeError("the client's files differ from the published ones")
    wine.key(window, ESC)
    try:
        run.wait_exit(30)
    except subprocess.TimeoutExpired:
        run.stop()
    return seconds, first_file


def winhttp_loop(wine, host: str, folder: Path, list_names):
    """(seconds of one winhttp_loop.exe run fetching every update file from `host`
    into `folder`, start under Wine to exit; the seconds it measured itself, from
    its start to its last file)."""
    folder.mkdir(parents=True)
    listing = folder.parent / (folder.name + ".txt")
    with open(listing, "w", encoding="utf-8", newline="\r\n") as out:
        for name in list_names:
            target = "Z:" + str(folder / (name + ".rar")).replace("/", "\\")
            out.write(f"http://{host}/Lista/Update/{urllib.parse.quote(name, safe='/')}.rar\t{target}\n")
    started = time.monotonic()
    said = wine.run(LOOP_EXE, "Z:" + str(listing).replace("/", "\\"), timeout=900)
    seconds = time.monotonic() - started
    fetched = sorted(p for p in folder.rglob("*") if p.is_file())
    if len(fetched) != len(list_names) or "files" not in said:
        raise RuntimeError(f"winhttp_loop fetched {len(fetched)} of {len(list_names)} files: {said!r}")
    return seconds, float(said.split(",")[-1].split()[0])


def tool_update(host: str, folder: Path, published: dict) -> float:
    folder.mkdir(parents=True)
    protect(host, folder)
    started = time.monotonic()
    done = subprocess.run([LAUNCHER_TOOL, "update", str(folder)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=900)
    seconds = time.monotonic() - started
    if done.returncode != 0 or read_files(folder, leave_out=("protect.dat", "launcher-files.txt")) != published:
        raise RuntimeError(f"launcher-tool update failed ({done.returncode}): {done.stderr.decode(errors='replace')}")
    return seconds


def best(values):
    return min(values)


def wine_version() -> str:
    for wine in ("wine64", "/usr/lib/wine/wine64", "wine"):
        try:
            return subprocess.run([wine, "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                  timeout=30).stdout.strip()
        except (OSError, subprocess.TimeoutExpired):
            continue
    return "Wine"


def measured(key, result, connections_used=None):
    """Records one run (seconds, or (seconds, the part named in `parts`)) and
    says it at once (the table follows at the end)."""
    seconds, part = result if isinstance(result, tuple) else (result, None)
    times[key].append(seconds)
    parts.setdefault(key, []).append(part)
    if connections_used is not None:
        connections[key] = connections_used
    extra = f" ({part:.2f} s)" if part is not None else ""
    extra += f", {connections_used} connections" if connections_used is not None else ""
    print(f"  {key}: {seconds:.2f} s{extra}", file=sys.stderr, flush=True)


def part_of_best(key):
    """The part recorded with the best run of `key`."""
    return parts[key][times[key].index(min(times[key]))]


with tempfile.TemporaryDirectory(prefix="wine-update-bench-", dir=root / "build") as tmp:
    tmp = Path(tmp)
    rng = random.Random(50)
    published = {f"data/{i // 50:02d}/file{i:04d}.bin": rng.randbytes(size) for i in range(files)}
    write_files(tmp / "published", published)
    write_site(tmp / "site", RECORD)
    publish(tmp / "published", tmp / "site")
    names = list(published)
    times = {key: [] for key in ("launcher", "loop", "launcher relay", "loop relay", "tool relay")}
    parts, connections = {}, {}
    with Display() as display, Wine(windows_dir / "bench-prefix", display) as wine, Site(tmp / "site") as site:
        with Relay(site.host, delay_ms, tmp / "relay.log") as relay:
            # One warm-up of each Windows program: Wine maps its DLLs and fonts once.
            winhttp_loop(wine, site.host, tmp / "warm-loop", names[:5])
            launcher_update(wine, site.host, tmp / "warm-launcher", published)
            for run in range(runs):
                measured("launcher", launcher_update(wine, site.host, tmp / f"launcher-{run}", published))
                measured("loop", winhttp_loop(wine, site.host, tmp / f"loop-{run}", names))
                before = relay.connections()
                seconds = launcher_update(wine, relay.host, tmp / f"launcher-relay-{run}", published)
                measured("launcher relay", seconds, relay.connections() - before)
                before = relay.connections()
                seconds = winhttp_loop(wine, relay.host, tmp / f"loop-relay-{run}", names)
                measured("loop relay", seconds, relay.connections() - before)
                before = relay.connections()
                seconds = tool_update(relay.host, tmp / f"tool-relay-{run}", published)
                measured("tool relay", seconds, relay.connections() - before)

    b = {key: best(values) for key, values in times.items()}
    rtt = 2 * delay_ms

    def launcher_rows(key, extra=""):
        first = part_of_best(key)
        print(f"  {'launcher.exe, launch to up to date':46} {b[key]:9.2f} {b[key] - UPDATE_TIMER_S:11.2f}{extra}")
        print(f"  {'  of which launch to its first file':46} {first:9.2f} {first - UPDATE_TIMER_S:11.2f}")
        print(f"  {'  and first file to up to date':46} {b[key] - first:9.2f}")

    print(f"{files} files of {size} bytes into an empty client folder, {wine_version()}, best of {runs} run(s)")
    print("(launch to first file: Wine's start, the window, the 2 s update timer, the configuration, the list)")
    print()
    print("on loopback:")
    print(f"  {'':46} {'seconds':>9} {'-2 s timer':>11}")
    launcher_rows("launcher")
    print(f"  {'winhttp_loop.exe, start to exit':46} {b['loop']:9.2f}")
    print(f"  {'  of which its own first GET to last file':46} {part_of_best('loop'):9.2f}")
    print(f"  ratio launcher.exe / loop, start to end: {b['launcher'] / b['loop']:.2f} "
          f"(without the timer {(b['launcher'] - UPDATE_TIMER_S) / b['loop']:.2f}; target <= 3)")
    print(f"  ratio of the transfers, launcher.exe's first file to up to date / the loop's own time: "
          f"{(b['launcher'] - part_of_best('launcher')) / part_of_best('loop'):.2f}")
    print()
    print(f"through the relay ({delay_ms:g} ms each way, {rtt:g} ms round trip; {files} round trips on one "
          f"connection take {files * rtt / 1000:.1f} s):")
    print(f"  {'':46} {'seconds':>9} {'-2 s timer':>11} {'connections':>12}")
    launcher_rows("launcher relay", f" {connections['launcher relay']:12}")
    print(f"  {'winhttp_loop.exe, start to exit':46} {b['loop relay']:9.2f} {'':11} {connections['loop relay']:12}")
    print(f"  {'launcher-tool update (native, no timer)':46} {b['tool relay']:9.2f} {'':11} "
          f"{connections['tool relay']:12}")
    print(f"  ratio launcher.exe / launcher-tool update: {b['launcher relay'] / b['tool relay']:.2f} "
          f"(without the timer {(b['launcher relay'] - UPDATE_TIMER_S) / b['tool relay']:.2f})")
    print(f"  ratio launcher.exe / loop: {b['launcher relay'] / b['loop relay']:.2f} "
          f"(without the timer {(b['launcher relay'] - UPDATE_TIMER_S) / b['loop relay']:.2f})")
