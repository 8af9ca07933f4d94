"""Shared pieces of the fault runs: two versions of a game client, processes
run with a time-out or killed at a chosen moment, launcher-site on loopback,
and the client folder's files as a map.

Every process started here dies with the test process (PR_SET_PDEATHSIG), and
every wait has a time-out. The programs come from the environment:
LAUNCHER_TOOL and LAUNCHER_SITE (CMake passes their build paths).
"""

import ctypes
import os
import queue
import random
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.request
from pathlib import Path

LAUNCHER_TOOL = os.environ.get("LAUNCHER_TOOL", "launcher-tool")
LAUNCHER_SITE = os.environ.get("LAUNCHER_SITE", "launcher-site")

CONFIG_RECORD = b"game.exe|Jogo de Teste|127.0.0.1|5000|http://shop|x|N|N|F|00000000\r\n"

DOWNLOAD_SUFFIX = ".rar"
PARTIAL_SUFFIX = ".~partial"
# The delta updates' chunk cache inside the client folder.
CHUNK_CACHE = "launcher-chunks.~partial"
LIST_NAME = "Lista.rar"
SITE_FILE = "protect.dat"
# The launcher's record of the client files it placed, for the uninstaller.
RECORD_NAME = "launcher-files.txt"

_PR_SET_PDEATHSIG = 1
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    # Runs in the child between fork and exec: a test process that dies (even
    # by SIGKILL, or a CTest time-out) takes its children with it.
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def child_environment():
    """The test's environment without proxies: libcurl would send loopback
    requests to a proxy named there."""
    env = dict(os.environ)
    for name in list(env):
        if name.lower() in ("http_proxy", "https_proxy", "all_proxy", "no_proxy"):
            del env[name]
    return env


def seed_from_environment():
    """FAULT_SEED repeats a run; otherwise a new seed, printed by the caller."""
    text = os.environ.get("FAULT_SEED", "").strip()
    return int(text) if text else random.SystemRandom().randrange(1, 2**31)


def kill_count_from_environment(default=100):
    text = os.environ.get("FAULT_KILLS", "").strip()
    return int(text) if text else default


# --- processes ------------------------------------------------------------

class Run:
    """The end of one process: exit code (None when killed), output, time taken."""

    def __init__(self, argv, code, out, err, seconds, killed):
        self.argv = argv
        self.code = code
        self.out = out
        self.err = err
        self.seconds = seconds
        self.killed = killed

    def describe(self):
        how = "killed" if self.killed else f"exit {self.code}"
        return (f"{' '.join(map(str, self.argv))}: {how} after {self.seconds * 1000:.1f} ms\n"
                f"stdout: {self.out.decode('utf-8', 'replace')}\nstderr: {tail(self.err)}")


def tail(data, limit=3000):
    text = data.decode("utf-8", "replace")
    return text if len(text) <= limit else "..." + text[-limit:]


def run(argv, timeout, scratch):
    """Runs to its end; a process still running after `timeout` seconds is
    killed and reported as a failure."""
    return run_until(argv, None, timeout, scratch)


def run_until(argv, kill_after, timeout, scratch, event=None):
    """Starts `argv` and sends SIGKILL `kill_after` seconds after the start
    (None: never) unless it ended before. With `event`, a function called
    about every half millisecond while the process runs, the seconds count
    from the first time it returns true instead (Run.event_at: when that was,
    from the start). Output goes to files in `scratch` (a pipe that nobody
    reads could hold the process up)."""
    argv = [str(a) for a in argv]
    out_path = Path(scratch) / "run.out"
    err_path = Path(scratch) / "run.err"
    event_at = None
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        started = time.monotonic()
        process = subprocess.Popen(argv, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                   env=child_environment(), preexec_fn=_die_with_parent)
        killed = False
        try:
            if event is not None:
                while process.poll() is None and event_at is None:
                    if time.monotonic() - started > timeout:
                        raise subprocess.TimeoutExpired(argv, timeout)
                    if event():
                        event_at = time.monotonic() - started
                    else:
                        time.sleep(0.0005)
            begin = started if event_at is None else started + event_at
            if kill_after is None or (event is not None and event_at is None):
                process.wait(timeout=max(0.0, started + timeout - time.monotonic()))
            else:
                kill_at = min(begin + kill_after, started + timeout)
                try:
                    process.wait(timeout=max(0.0, kill_at - time.monotonic()))
                except subprocess.TimeoutExpired:
                    if begin + kill_after > started + timeout:
                        raise
                    process.send_signal(signal.SIGKILL)
                    killed = True
                    process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(timeout=30)
            raise AssertionError(f"{' '.join(argv)} did not end within {timeout} s:\n"
                                 f"{tail(err_path.read_bytes())}") from None
        finally:
            if process.poll() is None:
                process.kill()
                process.wait(timeout=30)
        seconds = time.monotonic() - started
    result = Run(argv, None if killed else process.returncode, out_path.read_bytes(), err_path.read_bytes(),
                 seconds, killed)
    result.event_at = event_at
    return result


class SiteServer:
    """launcher-site on a free loopback port, serving `root`; stop() ends it
    (SIGTERM, then SIGKILL). Use it in a with statement or call stop() in a
    finally block."""

    def __init__(self, root, log_path, start_timeout=15):
        self.log_path = log_path
        self.log = open(log_path, "wb")
        self.process = subprocess.Popen(
            [LAUNCHER_SITE, "--root", str(root), "--listen", "127.0.0.1:0"],
            stdout=subprocess.PIPE, stderr=self.log, stdin=subprocess.DEVNULL,
            env=child_environment(), preexec_fn=_die_with_parent)
        lines = queue.Queue()

        def read_stdout():
            for line in self.process.stdout:
                lines.put(line)
            lines.put(b"")

        self.reader = threading.Thread(target=read_stdout, daemon=True)
        self.reader.start()
        try:
            line = lines.get(timeout=start_timeout).decode("utf-8", "replace").strip()
        except queue.Empty:
            self.stop()
            raise RuntimeError(f"launcher-site announced nothing within {start_timeout} s") from None
        prefix = "listening on http://"
        if not line.startswith(prefix):
            self.stop()
            raise RuntimeError(f"unexpected first line from launcher-site: {line!r}")
        self.host_port = line[len(prefix):]

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def get(self, path, timeout=10):
        """The body of a GET, straight to the server (no proxy)."""
        opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
        with opener.open(f"http://{self.host_port}{path}", timeout=timeout) as reply:
            return reply.read()

    def log_size(self):
        return self.log_path.stat().st_size

    def requests_since(self, offset):
        """The targets of the GETs the log holds from `offset` on."""
        with open(self.log_path, "rb") as log:
            log.seek(offset)
            lines = log.read().decode("ascii", "replace").splitlines()
        return [line.split()[1] for line in lines if line.startswith("GET ") and len(line.split()) > 1]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        self.reader.join(timeout=10)  # to the end of its output
        if not self.reader.is_alive():
            self.process.stdout.close()
        self.log.close()
        return self.process.returncode


# --- the game client ------------------------------------------------------

def _noise(rng, size):
    return rng.randbytes(size)


def _text(rng, size, words=("espada", "escudo", "poção", "mapa", "dragão", "nível", "ouro", "missão")):
    pieces = []
    length = 0
    while length < size:
        word = (rng.choice(words) + " " + str(rng.randrange(100000)) + "\r\n").encode("cp1252")
        pieces.append(word)
        length += len(word)
    return b"".join(pieces)[:size]


def _patched(rng, data, changes=4):
    """`data` with a few stretches rewritten, as a game patch changes a file."""
    out = bytearray(data)
    for _ in range(changes):
        at = rng.randrange(max(1, len(out)))
        piece = rng.randbytes(min(4096, len(out) - at))
        out[at:at + len(piece)] = piece
    out += b"patch"
    return bytes(out)


def two_versions(rng):
    """(old, new): relative path ("/" between folders) -> content, of two
    versions of one client. Empty, tiny, about 100 KB and a few MB; folders;
    accented names; a file changed to empty and one from empty; files new in
    the new version, one only in the old one, one the same in both. Every
    file that changes changes its size, so that no publish can take it for
    unchanged whatever its time."""
    engine = _noise(rng, 200_000)
    # Mostly incompressible: publish compresses at zlib's level 9, slow on text.
    pak = _noise(rng, 2_000_000) + _text(rng, 200_000)
    exe = _noise(rng, 1_200_000)
    wav = _noise(rng, 100_000)
    old = {
        "leia-me.txt": "Versão 1.0 do cliente\r\n".encode("cp1252"),
        "config/vazio.ini": b"a=1\r\n",
        "config/opcoes.ini": b"",
        "bin/game.exe": exe,
        "bin/engine.dll": engine,
        "data/textures.pak": pak,
        "data/som/música.wav": wav,
        "notas/antigas.txt": b"notas da versao anterior\r\n",
    }
    new = {
        "leia-me.txt": "Versão 2.0 do cliente, com correções\r\n".encode("cp1252"),
        "config/vazio.ini": b"",
        "config/opcoes.ini": b"resolucao=1024x768\r\n",
        "bin/game.exe": _patched(rng, exe),
        "bin/engine.dll": engine,
        "data/textures.pak": _patched(rng, pak, changes=8),
        "data/som/música.wav": _noise(rng, 100_001),
        "data/mapas/ação/área 1.map": _noise(rng, 100_000),
        "extras/novo.txt": b"novo\r\n",
        "extras/vazio_novo.dat": b"",
    }
    for i in range(8):
        old[f"scripts/s{i:02}.lua"] = _text(rng, 1000 + 500 * i)
        new[f"scripts/s{i:02}.lua"] = _text(rng, 1001 + 500 * i)
    return old, new


def write_client(folder, files, mtime_ns):
    """Writes `files` below `folder`, each with the modification time `mtime_ns`."""
    folder = Path(folder)
    for name, content in files.items():
        path = folder / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
        os.utime(path, ns=(mtime_ns, mtime_ns))


def tree(folder):
    """Every file below `folder`: relative path -> content, and the set of folders."""
    folder = Path(folder)
    files = {}
    folders = set()
    for dirpath, dirnames, filenames in os.walk(folder):
        base = Path(dirpath)
        for d in dirnames:
            folders.add((base / d).relative_to(folder).as_posix())
        for f in filenames:
            path = base / f
            files[path.relative_to(folder).as_posix()] = path.read_bytes()
    return files, folders


def ancestors(names):
    """Every folder that holds one of `names`."""
    out = set()
    for name in names:
        pieces = name.split("/")[:-1]
        for i in range(1, len(pieces) + 1):
            out.add("/".join(pieces[:i]))
    return out


def replace_contents(target, source):
    """Makes folder `target` a copy of `source` without replacing `target`
    itself (a server may hold its path)."""
    target = Path(target)
    for item in target.iterdir():
        if item.is_dir() and not item.is_symlink():
            shutil.rmtree(item)
        else:
            item.unlink()
    shutil.copytree(source, target, dirs_exist_ok=True, symlinks=True)


def write_site_config(site):
    (Path(site) / "launcher").mkdir(parents=True, exist_ok=True)
    (Path(site) / "launcher" / "config.txt").write_bytes(CONFIG_RECORD)


def protect(host_port, client, scratch):
    result = run([LAUNCHER_TOOL, "protect", host_port, "-o", Path(client) / SITE_FILE], 30, scratch)
    if result.code != 0:
        raise AssertionError("protect failed: " + result.describe())


def publish(client, site, scratch, timeout=120):
    result = run([LAUNCHER_TOOL, "publish", client, site], timeout, scratch)
    if result.code != 0:
        raise AssertionError("publish failed: " + result.describe())
    return result


UPDATE_TIMEOUT = 60  # launcher-tool update's own --timeout


def update_argv(client):
    return [LAUNCHER_TOOL, "update", client, "--timeout", str(UPDATE_TIMEOUT)]


def short(content, limit=40):
    """A content for a message: its size and first bytes."""
    return f"{len(content)} bytes {content[:limit]!r}"


class FaultRun(unittest.TestCase):
    """A run of kills in a scratch folder of its own (kept with FAULT_KEEP=1),
    with the seed it prints and the number of kills from the environment."""

    PREFIX = "fault-"

    def setUp(self):
        self.seed = seed_from_environment()
        self.kills = kill_count_from_environment()
        print(f"seed {self.seed} (FAULT_SEED={self.seed} repeats this run), {self.kills} kills", flush=True)
        self.rng = random.Random(self.seed)
        self.root = Path(tempfile.mkdtemp(prefix=self.PREFIX))
        if os.environ.get("FAULT_KEEP"):
            print(f"scratch folder kept: {self.root}")
        else:
            self.addCleanup(shutil.rmtree, self.root, ignore_errors=True)
        self.scratch = self.root / "scratch"
        self.scratch.mkdir()

    def assert_most_kills_landed(self, kills, attempts, what):
        """At least three quarters of the asked kills landed: a run whose
        processes mostly ended before their kill tested little of what a
        kill leaves."""
        least = (3 * self.kills + 3) // 4
        self.assertGreaterEqual(kills, least, f"seed {self.seed}: only {kills} of {attempts} {what} ended by their "
                                              f"kill, where {self.kills} were asked and {least} must be")
