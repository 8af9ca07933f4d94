#!/usr/bin/python3
"""Delta updates beside whole-file updates, beside zstd --patch-from.

A client holds a 256 MiB archive-like file (runs of text, random bytes and
repeated blocks) and a few smaller files. Each edit below is published over the
previous version (launcher-tool publish with its chunk store, and, on a second
site, --no-chunks: the whole-file publish), and a copy of the old client is
brought up to date through bench/delay_relay at a 50 ms round trip (with
loopback's bandwidth, and again with a 100 Mbit/s link): once as the launcher
does it (delta) and once with --no-delta (whole file).

  (a) 10 scattered in-place overwrites of 4 KiB
  (b) 10 insertions of 1 KiB
  (c) 10 deletions of 1 KiB
  (d) 1 MiB appended
  (e) a 4 MiB block moved elsewhere in the file

For each edit: bytes fetched (index and chunks, or the update file) and their
ratio to the bytes changed, requests, the update's time, the bytes fixed 1 MiB
blocks would fetch, the size of a zstd --patch-from patch (the binary-diff
limit), and both publish times. Then the client's chunking and hashing speed
on the old file (chunker_bench). Everything runs on loopback under build/ and
is deleted at the end.

  bench/delta_bench.py [BIN_DIR] [SIZE_MIB] [CHUNK_AVERAGE]

CHUNK_AVERAGE (bytes, default publish's 32768) is given to publish as
--chunk-average.
"""

import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
BIN = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build" / "native" / "bin"
SIZE = (int(sys.argv[2]) if len(sys.argv) > 2 else 256) << 20
CHUNKING = ["--chunk-average", sys.argv[3]] if len(sys.argv) > 3 else []
DELAY_MS = 25  # each way: a 50 ms round trip
RATE_MBIT = 100  # the second relay's link
CONFIG = "game.exe|Jogo|127.0.0.1|5000|http://shop|x|N|N|F|00000000\r\n"
ENV = {k: v for k, v in os.environ.items() if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}


def archive_like(size, seed):
    rng = random.Random(seed)
    words = [w.encode() for w in ("espada ", "escudo ", "mapa ", "castelo ", "dragao ", "ouro ", "\r\n")]
    parts, length = [], 0
    while length < size:
        kind = rng.randrange(3)
        if kind == 0:
            piece = b"".join(rng.choice(words) for _ in range(20000))
        elif kind == 1:
            piece = rng.randbytes(256 * 1024)
        else:
            piece = rng.randbytes(4096) * 64
        parts.append(piece)
        length += len(piece)
    return b"".join(parts)[:size]


def spots(size, count=10):
    return [(2 * i + 1) * size // (2 * count + 1) for i in range(count)]


def edits(rng):
    def overwrite(data):
        out = bytearray(data)
        for at in spots(len(out)):
            out[at:at + 4096] = rng.randbytes(4096)
        return bytes(out), 10 * 4096

    def insert(data):
        out = bytearray(data)
        for at in reversed(spots(len(out))):
            out[at:at] = rng.randbytes(1024)
        return bytes(out), 10 * 1024

    def delete(data):
        out = bytearray(data)
        for at in reversed(spots(len(out))):
            del out[at:at + 1024]
        return bytes(out), 10 * 1024

    def append(data):
        return data + rng.randbytes(1 << 20), 1 << 20

    def move(data):
        at = len(data) // 5
        block = data[at:at + (4 << 20)]
        rest = data[:at] + data[at + (4 << 20):]
        to = len(rest) * 3 // 4
        return rest[:to] + block + rest[to:], 4 << 20

    return [("(a) 10 x 4 KiB overwritten", overwrite), ("(b) 10 x 1 KiB inserted", insert),
            ("(c) 10 x 1 KiB deleted", delete), ("(d) 1 MiB appended", append),
            ("(e) 4 MiB block moved", move)]


class Process:
    def __init__(self, argv, name, work):
        self.out = work / f"{name}.out"
        self.err = work / f"{name}.err"
        self.p = subprocess.Popen(argv, stdout=open(self.out, "wb"), stderr=open(self.err, "wb"), env=ENV)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            m = re.search(r"listening on (?:http://)?(\S+)", self.out.read_text())
            if m:
                self.address = m.group(1)
                return
            time.sleep(0.05)
        self.stop()
        raise RuntimeError(f"{name} did not start")

    def stop(self):
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGTERM)
            try:
                self.p.wait(10)
            except subprocess.TimeoutExpired:
                self.p.kill()
                self.p.wait(10)


def run(argv, timeout=900):
    started = time.monotonic()
    done = subprocess.run(argv, capture_output=True, env=ENV, timeout=timeout)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, argv))} failed:\n{done.stderr.decode(errors='replace')[-2000:]}")
    return time.monotonic() - started, done


def requests_since(log, offset):
    with open(log, "rb") as f:
        f.seek(offset)
        lines = f.read().decode("ascii", "replace").splitlines()
    count, body = 0, 0
    for line in lines:
        fields = line.split()
        if len(fields) >= 4 and fields[0] in ("GET", "POST"):
            count += 1
            if fields[1].startswith("/Lista/Chunks/") or fields[1].startswith("/Lista/Index") or \
                    fields[1].startswith("/Lista/Update/"):
                body += int(fields[3])
    return count, body


def fixed_blocks(old, new, block=1 << 20):
    """What fixed 1 MiB blocks would fetch: (bytes as they are, zlib -3 compressed)."""
    have = {hashlib.sha256(old[i:i + block]).digest() for i in range(0, len(old), block)}
    raw = packed = 0
    for i in range(0, len(new), block):
        piece = new[i:i + block]
        if hashlib.sha256(piece).digest() not in have:
            raw += len(piece)
            packed += len(zlib.compress(piece, 3))
    return raw, packed


def mb(n):
    return f"{n / 1048576:.2f} MB"


def main():
    for exe in ("launcher-tool", "launcher-site", "delay_relay", "chunker_bench"):
        if not (BIN / exe).exists():
            sys.exit(f"delta_bench: no {exe} in {BIN} (build it first)")
    if not shutil.which("zstd"):
        sys.exit("delta_bench: zstd is missing (scripts/setup.sh installs it)")
    tool = str(BIN / "launcher-tool")
    (ROOT / "build").mkdir(exist_ok=True)
    work = Path(tempfile.mkdtemp(prefix="delta-bench.", dir=ROOT / "build"))
    servers = []
    try:
        rng = random.Random(18)
        source = work / "source"
        (source / "data").mkdir(parents=True)
        print(f"generating a client with a {SIZE >> 20} MiB archive-like file in {work} ...", flush=True)
        old = archive_like(SIZE, 1)
        (source / "data" / "pak0.pak").write_bytes(old)
        for i in range(4):
            (source / "data" / f"small{i}.bin").write_bytes(archive_like((i + 1) << 20, 10 + i))
        (source / "leia-me.txt").write_bytes(b"Vers\xe3o 1\r\n")
        client_old = work / "client-old"
        shutil.copytree(source, client_old)
        sites = {"delta": work / "site-delta", "whole": work / "site-whole"}
        for kind, site in sites.items():
            run([tool, "publish", str(source), str(site)] + (["--no-chunks"] if kind == "whole" else CHUNKING))
            (site / "launcher").mkdir()
            (site / "launcher" / "config.txt").write_text(CONFIG)
        server = Process([str(BIN / "launcher-site"), "--root", str(sites["delta"]), "--listen", "127.0.0.1:0"],
                         "site", work)
        servers.append(server)
        relay = Process([str(BIN / "delay_relay"), "--upstream", server.address, "--delay-ms", str(DELAY_MS)],
                        "relay", work)
        servers.append(relay)
        link = Process([str(BIN / "delay_relay"), "--upstream", server.address, "--delay-ms", str(DELAY_MS),
                        "--rate-mbit", str(RATE_MBIT)], "link", work)
        servers.append(link)
        log = server.err

        rows = []
        for name, edit in edits(rng):
            new, changed = edit(old)
            print(f"{name}: publishing ...", flush=True)
            (source / "data" / "pak0.pak").write_bytes(new)
            publish_delta, _ = run([tool, "publish", str(source), str(sites["delta"])] + CHUNKING)
            publish_whole, _ = run([tool, "publish", str(source), str(sites["whole"]), "--no-chunks"])
            results = {}
            for mode in ("delta", "whole"):
                for through in (relay, link):
                    client = work / f"client-{mode}"
                    shutil.rmtree(client, ignore_errors=True)
                    shutil.copytree(client_old, client)
                    run([tool, "protect", through.address, "-o", str(client / "protect.dat")])
                    offset = log.stat().st_size
                    seconds, _ = run([tool, "update", str(client)] + (["--no-delta"] if mode == "whole" else []))
                    time.sleep(0.2)  # the server's last log line
                    requests, body = requests_since(log, offset)
                    if (client / "data" / "pak0.pak").read_bytes() != new:
                        raise RuntimeError(f"{name}: the {mode} update did not give the new file")
                    if through is relay:
                        results[mode] = (seconds, requests, body)
                    else:
                        results[mode + " link"] = seconds
                    shutil.rmtree(client)
            patch = work / "patch.zst"
            (work / "old.pak").write_bytes(old)
            subprocess.run(["zstd", "-q", "-f", "-19", "--long=30", f"--patch-from={work / 'old.pak'}",
                            str(source / "data" / "pak0.pak"), "-o", str(patch)], check=True, env=ENV,
                           stderr=subprocess.DEVNULL)
            rows.append((name, changed, results, fixed_blocks(old, new), patch.stat().st_size,
                         publish_delta, publish_whole))
            (source / "data" / "pak0.pak").write_bytes(old)
            run([tool, "publish", str(source), str(sites["delta"])] + CHUNKING)  # back to the old version
            run([tool, "publish", str(source), str(sites["whole"]), "--no-chunks"])

        print()
        print(f"times at a 50 ms round trip; 'link': the same with a {RATE_MBIT} Mbit/s link")
        print(f"{'edit':28} {'changed':>10} | {'delta: fetched':>14} {'ratio':>6} {'reqs':>5} {'time':>7} "
              f"{'link':>7} | {'whole: fetched':>14} {'reqs':>5} {'time':>7} {'link':>7} | {'whole/delta':>11} "
              f"{'1 MiB blocks':>12} {'packed':>10} {'zstd patch':>10} | {'publish':>7} {'whole':>7} {'x':>5}")
        for name, changed, r, fixed, patch, pd, pw in rows:
            ds, dr, db = r["delta"]
            ws, wr, wb = r["whole"]
            print(f"{name:28} {mb(changed):>10} | {mb(db):>14} {db / changed:6.1f} {dr:5} {ds:6.2f}s "
                  f"{r['delta link']:6.2f}s | {mb(wb):>14} {wr:5} {ws:6.2f}s {r['whole link']:6.2f}s | "
                  f"{wb / db:10.1f}x {mb(fixed[0]):>12} {mb(fixed[1]):>10} {mb(patch):>10} | "
                  f"{pd:6.1f}s {pw:6.1f}s {pd / pw:5.2f}")
        print()
        print("client's chunking and hashing of the old file (256 MiB from the page cache, chunker_bench):")
        bench = subprocess.run([str(BIN / "chunker_bench"), "--benchmark_filter=ClientOldFile|ChunkAndSha256|Sha256"],
                               capture_output=True, text=True, env=ENV)
        for line in bench.stdout.splitlines():
            if "iterations" in line:
                print("  " + line)
    finally:
        for s in reversed(servers):
            s.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
