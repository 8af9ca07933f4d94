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
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
from pathlib import Path

ESC = 27
WAIT = 30.0  # seconds, for anything a user would wait for

LAUNCHER_EXE = Path(os.environ.get("LAUNCHER_EXE", "launcher.exe"))
WINPROBE_EXE = Path(os.environ.get("WINPROBE_EXE", "winprobe.exe"))
LAUNCHER_SITE = Path(os.environ.get("LAUNCHER_SITE", "launcher-site"))
LAUNCHER_TOOL = Path(os.environ.get("LAUNCHER_TOOL", "launcher-tool"))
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
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Display:
    """An Xvfb server of `size` on a free display number; or, given `name`
    (":0"), a display that is already running, such as the user's, used as it
    is and left running."""

    def __init__(self, name=None, size="1024x768"):
        self.name = name
        self.size = size
        self.process = None

    def __enter__(self):
        if self.name is not None:
            return self
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{self.size}x24", "-nolisten", "tcp"],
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
        if self.process is None:
            return
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)


class Screen:
    """The display as a player meets it: real pointer input through xdotool and
    pixels from screenshots (xwd, converted by ImageMagick, read with Pillow)."""

    def __init__(self, display: Display):
        self.env = dict(os.environ, DISPLAY=display.name)

    def _run(self, *args, timeout=WAIT) -> bytes:
        return subprocess.run(list(map(str, args)), env=self.env, check=True, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=timeout).stdout

    def set_background(self, colour: str):
        """Paints the root window in one colour, so that see-through pixels are known."""
        self._run("xsetroot", "-solid", colour)

    def shot(self, path=None):
        """A screenshot of the whole display, as a Pillow RGB image; saved too when `path` is given."""
        from PIL import Image
        import io
        xwd = self._run("xwd", "-root", "-silent")
        png = subprocess.run(["convert", "xwd:-", "png:-"], input=xwd, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=True, timeout=WAIT).stdout
        image = Image.open(io.BytesIO(png)).convert("RGB")
        if path is not None:
            image.save(path)
        return image

    def move(self, x, y):
        self._run("xdotool", "mousemove", "--sync", int(x), int(y))

    def down(self, button=1):
        self._run("xdotool", "mousedown", button)

    def up(self, button=1):
        self._run("xdotool", "mouseup", button)

    def click(self, x, y, button=1):
        self.move(x, y)
        self.down(button)
        self.up(button)

    def drag(self, start, steps, button=1):
        """Presses at `start`, moves through each point of `steps`, releases at the last."""
        self.move(*start)
        self.down(button)
        for point in steps:
            time.sleep(0.05)
            self.move(*point)
        time.sleep(0.1)
        self.up(button)

    def key(self, name):
        self._run("xdotool", "key", name)

    def window_under(self, x, y) -> int:
        """The X window id under the point (the root window where a window lets the pointer through)."""
        self.move(x, y)
        out = self._run("xdotool", "getmouselocation", "--shell").decode()
        return int(dict(line.split("=", 1) for line in out.split())["WINDOW"])

    def root(self) -> int:
        return int(self._run("xwininfo", "-root", "-int").decode().split("Window id:")[1].split()[0])


class LauncherRun:
    """A launcher.exe process under Wine."""

    def __init__(self, process, env):
        self.process = process
        self.env = env

    def wait_exit(self, timeout=WAIT) -> int:
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.print_threads()
            raise

    def print_threads(self):
        """Prints where every thread of the running launcher.exe is, for a run that did not end."""
        wine = shutil.which("wine64") or "/usr/lib/wine/wine64"
        env = dict(self.env, WINEDEBUG="-all")
        try:
            listing = subprocess.run([wine, "winedbg", "--command", "info proc"], env=env, timeout=30,
                                     capture_output=True, text=True).stdout
            pids = [line.split()[0] for line in listing.splitlines() if "'launcher.exe'" in line]
            for pid in pids:
                commands = f"attach 0x{pid}\nbt all\ndetach\nquit\n"
                out = subprocess.run([wine, "winedbg"], input=commands, env=env, timeout=60,
                                     capture_output=True, text=True).stdout
                print(f"--- threads of launcher.exe (process {pid}) ---", file=sys.stderr)
                print(out, file=sys.stderr)
        except (OSError, subprocess.SubprocessError) as e:
            print(f"(the threads could not be shown: {e})", file=sys.stderr)

    def running(self) -> bool:
        return self.process.poll() is None

    def stop(self):
        if self.running():
            self.process.kill()
            self.process.wait(10)


def without_proxies(env):
    """An environment without proxy variables: libcurl (launcher-tool) and parts
    of Wine would send loopback requests to a proxy named there."""
    return {name: value for name, value in env.items()
            if name.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")}


class Wine:
    """A Wine prefix of the test's own, on a display; stops its server at the end."""

    def __init__(self, prefix: Path, display: Display):
        self.prefix = Path(prefix)
        self.env = dict(without_proxies(os.environ), WINEPREFIX=str(self.prefix), DISPLAY=display.name)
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

    def start_launcher(self, client: Path, env=None, cwd=None) -> LauncherRun:
        """launcher.exe of the client folder, with `env` added to its environment,
        started in `cwd` (the client folder unless said)."""
        env = dict(self.env, **(env or {}))
        process = subprocess.Popen([WINE_RUN, str(Path(client) / "launcher.exe")], cwd=cwd or client, env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run = LauncherRun(process, env)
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
    def texts(window, cls=("Static", "TLabel")):
        """The texts of a window's visible labels (or of children of the given classes)."""
        classes = (cls,) if isinstance(cls, str) else cls
        return [c["text"] for c in window["children"] if c["class"] in classes and c["visible"] and c["text"]]

    @staticmethod
    def buttons(window):
        """The names of a window's visible buttons: push buttons' captions, image buttons' names."""
        return Wine.texts(window, "Button") + Wine.texts(window, "TImageButton")

    def press(self, window):
        """Clicks a dialog's (first) button, as the user dismisses a message box."""
        self.run(WINPROBE_EXE, "press", window["hwnd"])

    def key(self, window, vk):
        self.run(WINPROBE_EXE, "key", window["hwnd"], vk)

    def tray_icons(self):
        """The icons in the notification area (Wine shows each as a window of its own)."""
        return [c for w in self.windows() for c in w["children"] if c["class"] == "__winex11_tray_icon"]

    def tray_icon_windows(self):
        """The windows of the icons in the notification area. Icons that a
        killed program left stay there, so a program's own icon is told by
        the window that came with it: compare the sets before and after."""
        return {c["hwnd"] for c in self.tray_icons()}

    def all_windows(self):
        """Every top-level window, hidden ones too."""
        lines = self.run(WINPROBE_EXE, "windows").splitlines()
        return list(map(json.loads, filter(None, lines)))

    def syscommand(self, window, code):
        """Posts WM_SYSCOMMAND `code` to the window, as the taskbar does for its button."""
        self.run(WINPROBE_EXE, "syscommand", window["hwnd"], "%x" % code)

    def post(self, hwnd, message, wparam, lparam):
        """Posts a message to a window, as the shell posts a tray icon's events."""
        self.run(WINPROBE_EXE, "post", hwnd, "%x" % message, "%x" % wparam, "%x" % lparam)

    def dpi_change(self, window, dpi, rect):
        """What the system sends when the window moves to a monitor of `dpi`, suggesting `rect`."""
        out = subprocess.run([WINE_RUN, WINPROBE_EXE, "dpichange", window["hwnd"], str(dpi), *map(str, rect)],
                             env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=WAIT)
        assert out.returncode == 0, f"the window did not take WM_DPICHANGED ({out.returncode})"

    def set_dpi(self, dpi):
        """The prefix's screen density for programs started from now on (None: Wine's default, 96)."""
        key = r"HKCU\Control Panel\Desktop"
        if dpi is None:
            self.run("reg", "delete", key, "/v", "LogPixels", "/f")
        else:
            self.run("reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")

    def focus(self, window):
        """The control that has the keyboard focus in the window's thread (hwnd, class, rect), or None."""
        return json.loads(self.run(WINPROBE_EXE, "focus", window["hwnd"]))

    def atom_exists(self, name) -> bool:
        return self.run(WINPROBE_EXE, "atom", name).strip() == "true"

    def checked(self, control) -> bool:
        """Whether a check box is ticked, as its thread answers between its
        messages: a click's handling is over once the tick shows here."""
        return self.run(WINPROBE_EXE, "checked", control["hwnd"]).strip() == "true"

    def answers(self, window) -> bool:
        """Whether the window's thread handles a message (within the probe's bound)."""
        return self.run(WINPROBE_EXE, "answers", window["hwnd"]).strip() == "true"

    # The registry as `reg query` shows it.
    def reg_query(self, key):
        out = self.run("reg", "query", key)
        values = {}
        for line in out.splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
        return values

    def launcher_processes(self):
        """Windows process ids of the running launcher builds, a hand-over's
        successor (which no test started itself) among them."""
        listing = self.run("winedbg", "--command", "info proc")
        return [int(m.group(1), 16) for m in re.finditer(r"([0-9a-f]{8})\s+\d+\s+[^\n]*'launcher\.exe[^']*'", listing)]

    def wait_launchers_gone(self, timeout=WAIT):
        wait_for("no launcher running", lambda: not self.launcher_processes(), timeout)

    def kill_launchers(self):
        # Again while any is left: a hand-over may start a successor while the
        # ones listed are being ended.
        for _ in range(3):
            pids = self.launcher_processes()
            if not pids:
                return
            for pid in pids:
                self.run("taskkill", "/f", "/pid", str(pid))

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
    """A site folder with a configuration record (as config.txt holds it), a
    news page and an empty update list (publish replaces it)."""
    (root / "launcher").mkdir(parents=True, exist_ok=True)
    (root / "Lista" / "Update").mkdir(parents=True, exist_ok=True)
    (root / "launcher" / "config.txt").write_bytes(record.encode("cp1252") + b"\r\n")
    (root / "launcher" / "news.html").write_text(news, "utf-8")
    (root / "Lista" / "Lista.rar").write_bytes(b"")


class ClientFolder:
    """A game client's folder holding launcher.exe and, when given a host, its protect.dat."""

    def __init__(self, path: Path, host=None, exe=None):
        self.path = Path(path)
        self.path.mkdir(parents=True, exist_ok=True)
        shutil.copy(exe or LAUNCHER_EXE, self.path / "launcher.exe")
        if host is not None:
            (self.path / "protect.dat").write_bytes(scramble(host.encode("cp1252") + b"|"))


# The launcher's main window as a user reads it.
TITLE_DEFAULT = "launcher"
READY_FILE_LINE = "Pronto para iniciar o Jogo!"
UPDATED = "Cliente Atualizado..."
NOTHING_TO_UPDATE = "Nenhuma atualização encontrada..."
PLAY = "Jogar"


def is_launcher(window, title=None):
    """The launcher's main window; `title` is the application's, which its owner carries."""
    return window["class"] == "Tflauncher" and (title is None or window["owner_title"] == title)


def wait_ready(wine, overall, title=None, timeout=WAIT):
    """The launcher's window once the update check has ended with `overall`,
    the ready file line and Play shown."""
    def ready(w):
        texts = Wine.texts(w)
        return is_launcher(w, title) and overall in texts and READY_FILE_LINE in texts and PLAY in Wine.buttons(w)
    return wine.wait_window(ready, f"the launcher showing {overall!r}, {READY_FILE_LINE!r} and Play", timeout)


# The operator's side: launcher-tool, run natively.
def launcher_tool(*args):
    """Runs launcher-tool; raises with its message when it fails."""
    done = subprocess.run([LAUNCHER_TOOL, *map(str, args)], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120, env=without_proxies(os.environ))
    if done.returncode != 0:
        raise RuntimeError(f"launcher-tool {' '.join(map(str, args))} failed ({done.returncode}): "
                           f"{done.stderr.decode('utf-8', 'replace')}")
    return done.stdout.decode("utf-8", "replace")


def publish(client: Path, site_root: Path):
    """Publishes a client folder as the site's update list and update files."""
    launcher_tool("publish", client, site_root)


def protect(host: str, client: Path):
    """Writes the client folder's protect.dat naming `host`."""
    launcher_tool("protect", host, "-o", Path(client) / "protect.dat")


def update_path(name: str) -> str:
    """The request path of a client file's update file ("/" between folders),
    percent-encoded as the launcher sends it."""
    return "/Lista/Update/" + urllib.parse.quote(name + ".rar", safe="/")


# Folders as a user compares them.
def write_files(folder: Path, files: dict):
    """Writes {relative path with "/": bytes} below `folder`."""
    for name, data in files.items():
        path = Path(folder) / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


def read_files(folder: Path, leave_out=("launcher.exe", "protect.dat", "launcher-files.txt", "launcher.log")):
    """{relative path with "/": bytes} of every file below `folder`, except those left out of its root."""
    folder = Path(folder)
    return {p.relative_to(folder).as_posix(): p.read_bytes()
            for p in sorted(folder.rglob("*")) if p.is_file() and p.relative_to(folder).as_posix() not in leave_out}


LOG_LINE = re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (.*)")


def support_log(folder: Path) -> list:
    """The events of the client folder's launcher.log (UTF-8, CR LF, each line
    stamped with the local time to the millisecond), stamps taken off."""
    events = []
    for line in (Path(folder) / "launcher.log").read_bytes().decode("utf-8").split("\r\n")[:-1]:
        found = LOG_LINE.fullmatch(line)
        assert found, f"not a stamped log line: {line!r}"
        events.append(found.group(1))
    return events


def events_in_order(events: list, expected: list) -> bool:
    """Whether `events` hold, in this order, one starting with each of `expected`."""
    it = iter(events)
    return all(any(e.startswith(want) for e in it) for want in expected)


def leftovers(folder: Path):
    """Download and partial files left below a client folder."""
    return sorted(p.relative_to(folder).as_posix() for p in Path(folder).rglob("*")
                  if p.is_file() and (p.name.lower().endswith(".rar") or p.name.endswith(".~partial")))


class HoldingRelay:
    """A loopback relay in front of a site, passing requests and replies through
    unchanged, except that the body of the reply to `hold_path` stops after
    `hold_after` bytes. `holding` is set once it stops; release() lets the
    rest go; ending the relay first cuts the reply there.

        with Site(root) as site, HoldingRelay(site.host, "/Lista/Update/big.bin.rar", 1 << 20) as relay:
            protect(relay.host, client)
    """

    def __init__(self, upstream_host: str, hold_path: str, hold_after: int):
        host, port = upstream_host.rsplit(":", 1)
        self.upstream = (host, int(port))
        self.hold_path = hold_path
        self.hold_after = hold_after
        self.holding = threading.Event()
        self._released = threading.Event()
        self._end = threading.Event()
        self._go_on = threading.Event()  # released or ended
        self._threads = []

    def __enter__(self):
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.host = f"127.0.0.1:{self._listener.getsockname()[1]}"
        self._accepting = threading.Thread(target=self._accept, daemon=True)
        self._accepting.start()
        return self

    def release(self):
        self._released.set()
        self._go_on.set()

    def __exit__(self, *exc):
        self._end.set()
        self._go_on.set()
        try:
            self._listener.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread
        except OSError:
            pass
        self._listener.close()
        self._accepting.join(10)
        for t in self._threads:
            t.join(10)

    def _accept(self):
        while not self._end.is_set():
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            t = threading.Thread(target=self._relay, args=(conn,), daemon=True)
            self._threads.append(t)
            t.start()

    @staticmethod
    def _read_head(conn):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = conn.recv(65536)
            if not chunk:
                return None, b""
            data += chunk
        head, rest = data.split(b"\r\n\r\n", 1)
        return head, rest

    def _relay(self, conn):
        with conn:
            conn.settimeout(WAIT)
            try:
                head, body = self._read_head(conn)
                if head is None:
                    return  # a reachability test: connected and closed
                lines = head.split(b"\r\n")
                length = next((int(l.split(b":", 1)[1]) for l in lines[1:]
                               if l.lower().startswith(b"content-length:")), 0)
                while len(body) < length:
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    body += chunk
                # One request per connection, so the reply ends with the upstream's close.
                lines = [l for l in lines if not l.lower().startswith(b"connection:")] + [b"Connection: close"]
                with socket.create_connection(self.upstream, timeout=WAIT) as up:
                    up.sendall(b"\r\n".join(lines) + b"\r\n\r\n" + body)
                    reply = b""
                    while chunk := up.recv(1 << 20):
                        reply += chunk
                target = lines[0].split(b" ")[1].decode("latin-1")
                if target != self.hold_path:
                    conn.sendall(reply)
                    return
                reply_head, reply_body = reply.split(b"\r\n\r\n", 1)
                conn.sendall(reply_head + b"\r\n\r\n" + reply_body[:self.hold_after])
                self.holding.set()
                self._go_on.wait(WAIT * 4)
                if self._released.is_set() and not self._end.is_set():
                    conn.sendall(reply_body[self.hold_after:])
            except OSError:
                pass  # the launcher went away


class WineTestCase(unittest.TestCase):
    """Test cases sharing one Xvfb display (its pointer and pixels: cls.screen)
    and one Wine prefix (E2E_PREFIX), in a temporary folder of their own
    (cls.tmp); launchers a test started are stopped after it."""

    SCREEN = "1024x768"  # the display's size

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="launcher-e2e-")
        cls.display = Display(size=cls.SCREEN).__enter__()
        cls.screen = Screen(cls.display)
        try:
            cls.wine = Wine(Path(os.environ["E2E_PREFIX"]), cls.display).__enter__()
        except Exception:
            cls.display.__exit__(None, None, None)
            cls.tmp.cleanup()
            raise
        try:
            # At Wine's default density, whatever an interrupted case left.
            cls.wine.set_dpi(None)
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.wine.__exit__(None, None, None)
        cls.display.__exit__(None, None, None)
        cls.tmp.cleanup()

    def tearDown(self):
        for run in self.wine.runs:
            run.stop()
        self.wine.runs.clear()
