"""Steps for end-to-end tests of launcher.exe under Wine and Xvfb.

Each piece is a context manager that starts what it needs on this machine
(loopback only) and always stops it:

    with Display() as display, Wine(prefix, display) as wine, Site(root) as site:
        client = ClientFolder(tmp, host=site.host)
        run = wine.start_launcher(client.path)
        window = wine.wait_window(lambda w: w["class"] == "Tflauncher")
        ...
        wine.key(window, ESC)
        assert run.wait_exit() == 0

Every wait has a timeout and raises TimeoutError with what was seen last.
"""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

ESC = 27
WAIT = 30.0  # seconds, for anything a user would wait for

LAUNCHER_EXE = Path(os.environ.get("LAUNCHER_EXE", "launcher.exe"))
WINPROBE_EXE = Path(os.environ.get("WINPROBE_EXE", "winprobe.exe"))
LAUNCHER_SITE = Path(os.environ.get("LAUNCHER_SITE", "launcher-site"))
WINE_RUN = Path(os.environ.get("WINE_RUN", "wine-run"))


def scramble(plain: bytes) -> bytes:
    """The launcher's keyless transform: +100 per byte."""
    return bytes((b + 100) % 256 for b in plain)


def wait_for(what, probe, timeout=WAIT, interval=0.3):
    """Calls probe() until it returns something truthy; raises TimeoutError."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = probe()
        if last:
            return last
        if time.monotonic() > deadline:
            raise TimeoutError(f"timed out waiting for {what}; last seen: {last!r}")
        time.sleep(interval)


def free_port() -> int:
    """A loopback port nothing listens on (bound and released)."""
    import socket

    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Display:
    """An Xvfb server on a free display number."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            with os.fdopen(read_end) as pipe:
                number = wait_for("Xvfb's display number", pipe.readline, timeout=15).strip()
        except Exception:
            self.process.kill()
            raise
        self.name = f":{number}"
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)


class LauncherRun:
    """A launcher.exe process under Wine."""

    def __init__(self, process):
        self.process = process

    def wait_exit(self, timeout=WAIT) -> int:
        return self.process.wait(timeout)

    def running(self) -> bool:
        return self.process.poll() is None

    def stop(self):
        if self.running():
            self.process.kill()
            self.process.wait(10)


class Wine:
    """A Wine prefix of the test's own, on a display; stops its server at the end."""

    def __init__(self, prefix: Path, display: Display):
        self.prefix = Path(prefix)
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), DISPLAY=display.name)
        self.runs = []

    def __enter__(self):
        if not (self.prefix / "system.reg").exists():
            subprocess.run([WINE_RUN, "--init"], env=self.env, check=True, timeout=300,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # One server for the whole session, so that its services start once.
        subprocess.run([WINE_RUN, "--serve"], env=self.env, check=True, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self

    def __exit__(self, *exc):
        for run in self.runs:
            run.stop()
        subprocess.run([WINE_RUN, "--stop"], env=self.env, timeout=60)

    def run(self, *args, timeout=WAIT) -> str:
        # Output goes through a file, not a pipe: Wine's background services,
        # started by whichever program comes first, inherit the program's
        # handles and would hold a pipe open long after the program ended.
        with tempfile.TemporaryFile() as out:
            subprocess.run([WINE_RUN, *map(str, args)], env=self.env, stdout=out, stderr=subprocess.DEVNULL,
                           stdin=subprocess.DEVNULL, timeout=timeout)
            out.seek(0)
            return out.read().decode("utf-8", "replace")

    def start_launcher(self, client: Path) -> LauncherRun:
        process = subprocess.Popen([WINE_RUN, str(Path(client) / "launcher.exe")], cwd=client, env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run = LauncherRun(process)
        self.runs.append(run)
        return run

    # What a user sees.
    def windows(self):
        """Visible top-level windows, each with its children's classes and texts."""
        lines = self.run(WINPROBE_EXE, "windows").splitlines()
        return [w for w in map(json.loads, filter(None, lines)) if w["visible"]]

    def wait_window(self, predicate, what="a window", timeout=WAIT):
        return wait_for(what, lambda: next((w for w in self.windows() if predicate(w)), None), timeout)

    def wait_message_box(self, timeout=WAIT):
        """A message box, once its text is on it."""
        return self.wait_window(lambda w: w["class"] == "#32770" and self.texts(w), "a message box", timeout)

    def message_boxes(self):
        return [w for w in self.windows() if w["class"] == "#32770"]

    @staticmethod
    def texts(window, cls="Static"):
        return [c["text"] for c in window["children"] if c["class"] == cls and c["visible"] and c["text"]]

    def press(self, window):
        """Clicks a dialog's (first) button, as the user dismisses a message box."""
        self.run(WINPROBE_EXE, "press", window["hwnd"])

    def key(self, window, vk):
        self.run(WINPROBE_EXE, "key", window["hwnd"], vk)

    # The registry as `reg query` shows it.
    def reg_query(self, key):
        out = self.run("reg", "query", key)
        values = {}
        for line in out.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
        return values

    def reg_delete(self, key):
        self.run("reg", "delete", key, "/f")


class Site:
    """launcher-site on a free loopback port, serving `root`."""

    def __init__(self, root: Path):
        self.root = Path(root)

    def __enter__(self):
        self.log_path = Path(tempfile.mkstemp(prefix="site-", suffix=".log")[1])
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([LAUNCHER_SITE, "--root", str(self.root), "--listen", "127.0.0.1:0"],
                                        stdout=subprocess.PIPE, stderr=self.log)
        line = wait_for("the site's listening line", self.process.stdout.readline, timeout=15).decode().strip()
        if not line.startswith("listening on http://"):
            self.__exit__()
            raise RuntimeError(f"unexpected first line from launcher-site: {line!r}")
        self.host = line[len("listening on http://"):]
        return self

    def __exit__(self, *exc):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)
        self.process.stdout.close()
        self.log.close()
        self.log_path.unlink(missing_ok=True)

    def requests(self):
        """(method, path) of every request served so far."""
        seen = []
        for line in self.log_path.read_text("utf-8", "replace").splitlines():
            parts = line.split()
            if len(parts) >= 2 and parts[0].isupper():
                seen.append((parts[0], parts[1]))
        return seen


def write_site(root: Path, record: str, news="<html><body>Novidades</body></html>"):
    """A site folder with a configuration record (as config.txt holds it) and a news page."""
    (root / "launcher").mkdir(parents=True, exist_ok=True)
    (root / "Lista" / "Update").mkdir(parents=True, exist_ok=True)
    (root / "launcher" / "config.txt").write_bytes(record.encode("cp1252") + b"\r\n")
    (root / "launcher" / "news.html").write_text(news)


class ClientFolder:
    """A game client's folder holding launcher.exe and, when given a host, its protect.dat."""

    def __init__(self, path: Path, host=None):
        self.path = Path(path)
        self.path.mkdir(parents=True, exist_ok=True)
        shutil.copy(LAUNCHER_EXE, self.path / "launcher.exe")
        if host is not None:
            (self.path / "protect.dat").write_bytes(scramble(host.encode("cp1252") + b"|"))
