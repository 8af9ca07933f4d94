#!/usr/bin/python3
"""launcher-tool update --limit-rate beside curl --limit-rate, through the relay.

For each cap (200 KB/s and 2 MB/s, a KB being 1024 bytes) a client of six
incompressible files, sized to take about 20 s at that cap, is published and
served by launcher-site on loopback behind bench/delay_relay (10 ms each way).
launcher-tool update fetches it with six transfers sharing one --limit-rate;
curl fetches the same update files with --limit-rate, one at a time (curl's
cap holds per transfer). What each client has taken is sampled every 10 ms
from its files: curl's outputs; launcher-tool's download files (FILE.rar),
counted whole once the client file is in place. (The relay's own count,
--down-log, would show the kernel's receive buffer filling at once: on
loopback it holds megabytes, whatever the client reads.)

  average    bytes over the time from the first byte to the last
  error      the average against the cap
  max 1 s    the most bytes in any one-second window starting after the
             first second, against the cap (the target: at most 1.5)

Targets: |error| <= 5 % and max 1 s / cap <= 1.5. Everything runs under build/
and is deleted at the end.

  bench/limit_bench.py [BIN_DIR]
"""

import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BIN = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build" / "native" / "bin"
CAPS = [200 * 1024, 2 * 1024 * 1024]
SECONDS = 20
FILES = 6
DELAY_MS = 10
CONFIG = "game.exe|Jogo|127.0.0.1|5000|http://shop|x|N|N|F|00000000\r\n"
ENV = {k: v for k, v in os.environ.items() if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}
WAIT = 15


class Server:
    """A child that prints "listening on [http://]HOST:PORT" first; stopped by SIGTERM."""

    def __init__(self, args):
        self.args = args

    def __enter__(self):
        self.process = subprocess.Popen(self.args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=ENV)
        ready, _, _ = select.select([self.process.stdout], [], [], WAIT)
        line = self.process.stdout.readline().decode().strip() if ready else ""
        if not line.startswith("listening on "):
            self.__exit__()
            sys.exit(f"limit_bench: {self.args[0]} did not start: {line!r}")
        self.host = line.removeprefix("listening on ").removeprefix("http://")
        return self

    def __exit__(self, *exc):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(WAIT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(WAIT)
        self.process.stdout.close()


def run(args, cwd=None, timeout=SECONDS * 4):
    done = subprocess.run(args, cwd=cwd, env=ENV, capture_output=True, timeout=timeout)
    if done.returncode != 0:
        sys.exit(f"limit_bench: {' '.join(map(str, args))} failed: {done.stderr.decode()[-400:]}")
    return done


def taken_bytes(folder: Path, packed: dict, client: str):
    """What the client has taken so far: {client path: bytes} summed."""
    total = 0
    for name, size in packed.items():
        if client == "curl":
            path = folder / (name + ".rar")
            total += path.stat().st_size if path.exists() else 0
        else:
            download = folder / (name + ".rar")
            try:
                total += download.stat().st_size
            except FileNotFoundError:
                total += size if (folder / name).exists() else 0
    return total


def sampled_run(args, folder: Path, packed: dict, client: str, cwd=None):
    """Runs the client, sampling what it has taken every 10 ms: [(seconds, bytes)]."""
    samples = []
    start = time.monotonic()
    process = subprocess.Popen(args, cwd=cwd, env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    while process.poll() is None:
        if time.monotonic() - start > SECONDS * 4:
            process.kill()
            sys.exit(f"limit_bench: {client} took too long")
        samples.append((time.monotonic() - start, taken_bytes(folder, packed, client)))
        time.sleep(0.01)
    if process.returncode != 0:
        sys.exit(f"limit_bench: {client} failed: {process.stderr.read().decode()[-400:]}")
    process.stderr.close()
    samples.append((time.monotonic() - start, sum(packed.values())))
    return samples


def rates(samples, cap: int):
    first = next(t for t, taken in samples if taken > 0)
    last = next(t for t, taken in samples if taken == samples[-1][1])
    seconds = last - first
    average = samples[-1][1] / seconds
    most = 0
    for i, (t, taken) in enumerate(samples):
        if t < first + 1.0:
            continue
        later = [b for u, b in samples[i:] if u <= t + 1.0]
        if samples[-1][0] < t + 1.0:
            break
        most = max(most, later[-1] - taken)
    return seconds, average, (average - cap) / cap, most / cap


def curl_config(site: Path, host: str):
    lines = []
    for path in sorted((site / "Lista" / "Update").rglob("*")):
        if path.is_file():
            relative = path.relative_to(site / "Lista" / "Update").as_posix()
            lines += [f'url = "http://{host}/Lista/Update/{relative}"', f'output = "{relative}"']
    return "\n".join(lines) + "\n"


def main():
    for exe in ("launcher-tool", "launcher-site", "delay_relay"):
        if not (BIN / exe).exists():
            sys.exit(f"limit_bench: no {exe} in {BIN} (build it first)")
    if shutil.which("curl") is None:
        sys.exit("limit_bench: curl is missing")
    (ROOT / "build").mkdir(exist_ok=True)
    work = Path(tempfile.mkdtemp(prefix="limit-bench.", dir=ROOT / "build"))
    rows = []
    try:
        for cap in CAPS:
            case = work / str(cap)
            source, site = case / "source", case / "site"
            rng = random.Random(cap)
            size = cap * SECONDS // FILES
            for i in range(FILES):
                path = source / "data" / f"file{i}.bin"
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_bytes(rng.randbytes(size))
            run([BIN / "launcher-tool", "publish", source, site])
            update = site / "Lista" / "Update"
            packed = {p.relative_to(update).as_posix()[:-len(".rar")]: p.stat().st_size
                      for p in update.rglob("*.rar")}
            (site / "launcher").mkdir(parents=True, exist_ok=True)
            (site / "launcher" / "config.txt").write_text(CONFIG)
            with Server([BIN / "launcher-site", "--root", site, "--listen", "127.0.0.1:0"]) as served:
                relay = [BIN / "delay_relay", "--upstream", served.host, "--delay-ms", str(DELAY_MS)]
                with Server(relay) as relayed:
                    for client in ("launcher-tool", "curl"):
                        folder = case / client
                        folder.mkdir()
                        if client == "curl":
                            (case / "curl.config").write_text(curl_config(site, relayed.host))
                            samples = sampled_run(["curl", "-sS", "--fail", "--create-dirs", "--noproxy", "*",
                                                   "--limit-rate", str(cap), "-K", case / "curl.config"],
                                                  folder, packed, client, cwd=folder)
                        else:
                            run([BIN / "launcher-tool", "protect", relayed.host, "-o", folder / "protect.dat"])
                            samples = sampled_run([BIN / "launcher-tool", "update", folder, "--limit-rate", str(cap)],
                                                  folder, packed, client)
                        rows.append((client, cap) + rates(samples, cap))
    finally:
        shutil.rmtree(work, ignore_errors=True)

    print(f"{FILES} incompressible files, about {SECONDS} s at each cap; relay {DELAY_MS} ms each way")
    print(f"{'client':<44} {'cap KB/s':>9} {'seconds':>8} {'average KB/s':>13} {'error':>8} {'max 1 s / cap':>14}")
    for client, cap, seconds, average, error, most in rows:
        label = ("launcher-tool update --limit-rate (6 at once)" if client == "launcher-tool"
                 else "curl --limit-rate (one at a time)")
        print(f"{label:<44} {cap // 1024:>9} {seconds:>8.1f} {average / 1024:>13.1f} {error * 100:>7.1f}% {most:>14.2f}")
    print("targets: |error| <= 5 %, max 1 s / cap <= 1.5")


if __name__ == "__main__":
    main()
