#!/usr/bin/python3
"""launcher.exe under Wine on Xvfb bringing an empty client folder up to date,
beside the plainest WinHTTP loop fetching the same update files in the same
prefix (bench/winhttp_loop.cpp: one session, one GET after another, each body
to a file); then both again through a relay that adds DELAY_MS each way
(bench/delay_relay.cpp), beside the native `launcher-tool update`.

    bench/wine_update_bench.py BUILD_WINDOWS_DIR NATIVE_BIN_DIR [FILES] [SIZE] [DELAY_MS] [RUNS]

BUILD_WINDOWS_DIR has bin/launcher.exe, bin/winprobe.exe and bin/winhttp_loop.exe;
NATIVE_BIN_DIR has launcher-site, launcher-tool and delay_relay. Defaults: 300
files of 50,000 bytes, 25 ms each way (0: loopback only), 3 runs of each; the
figures are medians.

What the player waits for is timed alike for both programs, on one clock: from
the first request the site sees (launcher.exe's list, the loop's first file)
to the last file in place (the latest change of a fetched file or of a folder
holding one: a rename into it, a download deleted from it). The site stamps
each request line as it comes (it writes one once the reply is sent); the
folders are looked at only once the launcher's support log says the update
finished, or the loop has ended, so the bench takes no CPU from them meanwhile.
launcher.exe's span is split at the site's first request for an update file:
before it, reading the list and checking the client folder.

launcher.exe is also timed from its launch (Wine's start, the window, the
update check's 2-second timer after the window shows, the reachability test,
the configuration request, the list), and the window is then checked to show
"Cliente Atualizado...". The loop is also timed from its start under Wine to
its exit, and by itself from its first GET to its last file. Each program runs
once untimed first (Wine maps its DLLs and fonts on a program's first start).

The CPU time of each program and of the prefix's Wine server is given beside
(launcher.exe's from the list's request on, the loop's from its start): under
Wine most of a small file's cost is calls to the server, one process that
serves every thread in turn, so the work per file shows there whatever else
the machine is doing.

Earlier versions of this bench put launcher.exe at 2.4x the loop, where the
site's log put it at 1.3x: they set launch-to-end (less the timer) against the
loop's start-to-exit, which charged launcher.exe alone with a window
program's start under Wine (the window, its pictures and fonts), the
reachability test, the configuration request and the news page; and their
transfer part began at the first file in the client folder, seen by walking
the whole folder every 20 ms while launcher.exe ran, which took a share of
the two cores from it (the loop was timed by itself, unwatched) and saw the
end up to 20 ms late.
"""

import os
import random
import resource
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path

windows_dir, native_bin = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
files = int(sys.argv[3]) if len(sys.argv) > 3 else 300
size = int(sys.argv[4]) if len(sys.argv) > 4 else 50_000
delay_ms = float(sys.argv[5]) if len(sys.argv) > 5 else 25.0
runs = int(sys.argv[6]) if len(sys.argv) > 6 else 3
root = Path(__file__).resolve().parent.parent
LOOP_EXE = windows_dir / "bin/winhttp_loop.exe"
RELAY = native_bin / "delay_relay"
UPDATE_TIMER_S = 2.0  # TUpdate's interval (src/win32/main_window.cpp)
LIST_PATH = "/Lista/Lista.rar"
UPDATE_FOLDER = "/Lista/Update/"
os.environ.update(LAUNCHER_EXE=str(windows_dir / "bin/launcher.exe"), WINPROBE_EXE=str(windows_dir / "bin/winprobe.exe"),
                  LAUNCHER_SITE=str(native_bin / "launcher-site"), LAUNCHER_TOOL=str(native_bin / "launcher-tool"),
                  WINE_RUN=str(root / "tests/wine/wine-run"))
sys.path.insert(0, str(root / "tests/e2e"))

from harness import (ClientFolder, Display, ESC, LAUNCHER_SITE, LAUNCHER_TOOL, UPDATED, Wine, leftovers,  # noqa: E402
                     protect, publish, read_files, support_log, wait_for, wait_ready, write_files, write_site)

RECORD = "game.exe|Jogo Teste|127.0.0.1|44405|http://loja.example|x|N|N|F|00000000"

for exe in (LOOP_EXE, RELAY, native_bin / "launcher-site", native_bin / "launcher-tool", windows_dir / "bin/launcher.exe"):
    if not exe.exists():
        sys.exit(f"wine_update_bench: no {exe} (build it first)")


class StampedSite:
    """launcher-site on a free loopback port, each request line stamped
    (time.time()) as it comes; it writes one once its reply is sent."""

    def __init__(self, site_root: Path):
        self.root = site_root
        self.lines = []  # (stamp, method, path)
        self.lock = threading.Lock()
        self.on_list = None  # called on the reading thread when the list's request is seen

    def __enter__(self):
        self.process = subprocess.Popen([LAUNCHER_SITE, "--root", str(self.root), "--listen", "127.0.0.1:0"],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        ready, _, _ = select.select([self.process.stdout], [], [], 15)
        line = self.process.stdout.readline().decode().strip() if ready else ""
        if not line.startswith("listening on http://"):
            self.__exit__()
            raise RuntimeError(f"launcher-site did not start (first line: {line!r})")
        self.host = line[len("listening on http://"):]
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        return self

    def _read(self):
        for raw in iter(self.process.stderr.readline, b""):
            stamp = time.time()
            parts = raw.decode("utf-8", "replace").split()
            if len(parts) >= 2 and parts[0].isupper():
                path = urllib.parse.unquote(parts[1])
                if path == LIST_PATH and self.on_list:
                    self.on_list()
                with self.lock:
                    self.lines.append((stamp, parts[0], path))

    def mark(self) -> int:
        with self.lock:
            return len(self.lines)

    def since(self, mark: int):
        with self.lock:
            return self.lines[mark:]

    def __exit__(self, *exc):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)
        if hasattr(self, "reader"):
            self.reader.join(10)
        self.process.stdout.close()
        self.process.stderr.close()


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


def last_change(folder: Path, names) -> float:
    """The latest change (time.time()'s clock) of the named files below `folder`
    and of the folders holding them: the last write, rename or deletion."""
    paths = {folder / name for name in names}
    paths |= {path.parent for path in paths}
    return max(path.stat().st_mtime for path in paths)


def wine_process(prefix: Path, names) -> int:
    """The process id of the program named one of `names` running in the Wine prefix `prefix`."""
    for entry in Path("/proc").iterdir():
        try:
            if not entry.name.isdigit() or (entry / "comm").read_text().strip() not in names:
                continue
            if f"WINEPREFIX={prefix}".encode() in (entry / "environ").read_bytes().split(b"\0"):
                return int(entry.name)
        except OSError:
            continue
    raise RuntimeError(f"no {names[0]} runs in {prefix}")


def cpu_seconds(pid: int) -> float:
    """User and system time so far of process `pid`."""
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def wine_server_cpu(wine) -> float:
    return cpu_seconds(wine_process(wine.prefix, ("wineserver64", "wineserver")))


def update_finished(client: Path) -> bool:
    try:
        return any(event.startswith("update finished:") for event in support_log(client))
    except (FileNotFoundError, UnicodeDecodeError, AssertionError):
        return False  # not there yet, or a line being written


def request_stamp(lines, wanted) -> float:
    """The stamp of the first request line whose path passes `wanted`."""
    for stamp, method, path in lines:
        if method == "GET" and wanted(path):
            return stamp
    raise RuntimeError("the site saw no such request")


def launcher_update(wine, site, host: str, folder: Path, published: dict):
    """{"launch": launch to the last file in place, "wait": the list's request to
    the last file in place, "list": the list's request to the first update file's,
    "cpu" and "server cpu": the CPU time of launcher.exe and of the Wine server
    from the list's request on} of launcher.exe started on an empty client folder
    naming `host`; checks the window's status and the files."""
    client = ClientFolder(folder).path
    protect(host, client)
    mark = site.mark()
    at_list = {}

    def list_seen():  # the CPU time of launcher.exe and of the Wine server so far
        try:
            at_list["launcher"] = cpu_seconds(wine_process(wine.prefix, ("launcher.exe",)))
            at_list["server"] = wine_server_cpu(wine)
        except (OSError, RuntimeError) as e:  # told at the end, not lost with the reading thread
            at_list["error"] = e

    site.on_list = list_seen
    launched = time.time()
    run = wine.start_launcher(client)
    wait_for("the update to finish", lambda: update_finished(client), timeout=900, interval=0.05)
    if not in_place(client, {name: len(data) for name, data in published.items()}):
        raise RuntimeError("the update finished with files missing or left over")
    done = last_change(client, published)
    site.on_list = None
    if "error" in at_list or "launcher" not in at_list:
        raise RuntimeError(f"launcher.exe's CPU time was not read at the list's request: {at_list.get('error')}")
    cpu = cpu_seconds(wine_process(wine.prefix, ("launcher.exe",))) - at_list["launcher"]
    server_cpu = wine_server_cpu(wine) - at_list["server"]
    window = wait_ready(wine, UPDATED, timeout=60)
    got = read_files(client)
    if got != published:
        odd = sorted(name for name in set(got) | set(published) if got.get(name) != published.get(name))
        raise RuntimeError(f"the client's files differ from the published ones: {odd[:5]}")
    wine.key(window, ESC)
    try:
        run.wait_exit(30)
    except subprocess.TimeoutExpired:
        run.stop()
    lines = site.since(mark)
    listed = request_stamp(lines, lambda path: path == LIST_PATH)
    first_file = request_stamp(lines, lambda path: path.startswith(UPDATE_FOLDER))
    return {"launch": done - launched, "wait": done - listed, "list": first_file - listed, "cpu": cpu,
            "server cpu": server_cpu}


def winhttp_loop(wine, site, host: str, folder: Path, list_names):
    """{"exit": its start under Wine to its exit, "own": what it measured itself,
    first GET to last file, "wait": the first request the site saw to the last
    file in place} of one winhttp_loop.exe run fetching every update file
    from `host` into `folder`."""
    folder.mkdir(parents=True)
    listing = folder.parent / (folder.name + ".txt")
    names = [name + ".rar" for name in list_names]
    with open(listing, "w", encoding="utf-8", newline="\r\n") as out:
        for name in names:
            target = "Z:" + str(folder / name).replace("/", "\\")
            out.write(f"http://{host}{UPDATE_FOLDER}{urllib.parse.quote(name, safe='/')}\t{target}\n")
    mark = site.mark() if site else 0
    server_before = wine_server_cpu(wine)
    children_before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.time()
    said = wine.run(LOOP_EXE, "Z:" + str(listing).replace("/", "\\"), timeout=900)
    seconds = time.time() - started
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    server_cpu = wine_server_cpu(wine) - server_before
    fetched = sorted(p for p in folder.rglob("*") if p.is_file())
    if len(fetched) != len(list_names) or "files" not in said:
        raise RuntimeError(f"winhttp_loop fetched {len(fetched)} of {len(list_names)} files: {said!r}")
    result = {"exit": seconds, "own": float(said.split(",")[-1].split()[0]),
              "cpu": children.ru_utime + children.ru_stime - children_before.ru_utime - children_before.ru_stime,
              "server cpu": server_cpu}
    if site:
        result["wait"] = last_change(folder, names) - request_stamp(site.since(mark), lambda path: True)
    return result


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


def wine_version() -> str:
    for wine in ("wine64", "/usr/lib/wine/wine64", "wine"):
        try:
            return subprocess.run([wine, "--version"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                  timeout=30).stdout.strip()
        except (OSError, subprocess.TimeoutExpired):
            continue
    return "Wine"


times = {}
connections = {}


def measured(key, result, connections_used=None):
    """Records one run ({figure: seconds}) and says it at once (the table follows at the end)."""
    for figure, seconds in result.items():
        times.setdefault(key, {}).setdefault(figure, []).append(seconds)
    if connections_used is not None:
        connections[key] = connections_used
    said = ", ".join(f"{figure} {seconds:.3f} s" for figure, seconds in result.items())
    extra = f", {connections_used} connections" if connections_used is not None else ""
    print(f"  {key}: {said}{extra}", file=sys.stderr, flush=True)


def median(key, figure):
    return statistics.median(times[key][figure])


with tempfile.TemporaryDirectory(prefix="wine-update-bench-", dir=root / "build") as tmp:
    tmp = Path(tmp)
    rng = random.Random(50)
    published = {f"data/{i // 50:02d}/file{i:04d}.bin": rng.randbytes(size) for i in range(files)}
    write_files(tmp / "published", published)
    write_site(tmp / "site", RECORD)
    publish(tmp / "published", tmp / "site")
    names = list(published)
    with Display() as display, Wine(windows_dir / "bench-prefix", display) as wine, StampedSite(tmp / "site") as site:
        # One warm-up of each Windows program: Wine maps its DLLs and fonts once.
        winhttp_loop(wine, None, site.host, tmp / "warm-loop", names[:5])
        launcher_update(wine, site, site.host, tmp / "warm-launcher", published)
        for run in range(runs):
            measured("launcher", launcher_update(wine, site, site.host, tmp / f"launcher-{run}", published))
            measured("loop", winhttp_loop(wine, site, site.host, tmp / f"loop-{run}", names))
        if delay_ms > 0:
            with Relay(site.host, delay_ms, tmp / "relay.log") as relay:
                for run in range(runs):
                    before = relay.connections()
                    result = launcher_update(wine, site, relay.host, tmp / f"launcher-relay-{run}", published)
                    measured("launcher relay", result, relay.connections() - before)
                    before = relay.connections()
                    result = winhttp_loop(wine, site, relay.host, tmp / f"loop-relay-{run}", names)
                    measured("loop relay", result, relay.connections() - before)
                    before = relay.connections()
                    measured("tool relay", {"exit": tool_update(relay.host, tmp / f"tool-relay-{run}", published)},
                             relay.connections() - before)

    def row(text, value, extra=""):
        print(f"  {text:58} {value:8.3f}{extra}")

    def launcher_rows(key, extra=""):
        row("launcher.exe, the list's request to the last file in place", median(key, "wait"), extra)
        row("  of which the list's request to the first update file's", median(key, "list"))
        row("  launch to the last file in place (with the 2 s timer)", median(key, "launch"))
        row("  CPU meanwhile, launcher.exe and the Wine server", median(key, "cpu") + median(key, "server cpu"))
        row("    of which the Wine server's", median(key, "server cpu"))

    def loop_rows(key, extra=""):
        row("winhttp_loop.exe, its first request to the last file in place", median(key, "wait"), extra)
        row("  its own measure, first GET to last file", median(key, "own"))
        row("  start under Wine to exit", median(key, "exit"))
        row("  CPU start to exit, winhttp_loop.exe and the Wine server", median(key, "cpu") + median(key, "server cpu"))
        row("    of which the Wine server's", median(key, "server cpu"))

    print(f"{files} files of {size} bytes into an empty client folder, {wine_version()}, median of {runs} run(s)")
    print()
    print("on loopback:")
    print(f"  {'':58} {'seconds':>8}")
    launcher_rows("launcher")
    loop_rows("loop")
    print(f"  ratio launcher.exe / loop, first request to last file in place: "
          f"{median('launcher', 'wait') / median('loop', 'wait'):.2f} (target <= 1.0)")
    if delay_ms > 0:
        rtt = 2 * delay_ms
        print()
        print(f"through the relay ({delay_ms:g} ms each way, {rtt:g} ms round trip; {files} round trips on one "
              f"connection take {files * rtt / 1000:.1f} s):")
        print(f"  {'':58} {'seconds':>8} {'connections':>12}")
        launcher_rows("launcher relay", f" {connections['launcher relay']:12}")
        loop_rows("loop relay", f" {connections['loop relay']:12}")
        row("launcher-tool update (native, start to exit)", median("tool relay", "exit"),
            f" {connections['tool relay']:12}")
        print(f"  ratio launcher.exe (list to last file) / launcher-tool update: "
              f"{median('launcher relay', 'wait') / median('tool relay', 'exit'):.2f}")
        print(f"  ratio launcher.exe / loop, first request to last file in place: "
              f"{median('launcher relay', 'wait') / median('loop relay', 'wait'):.2f}")
