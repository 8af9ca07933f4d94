"""launcher.exe and the machine around it, under Wine and Xvfb: the proxy of
the prefix's Internet settings, and a client folder on a disk too small for the
update."""

import io
import os
import random
import socket
import struct
import subprocess
import tempfile
import threading
import unittest
from pathlib import Path

from harness import (ClientFolder, ESC, PLAY, Site, UPDATED, WAIT, WineTestCase, events_in_order, protect, publish,
                     read_files, support_log, update_path, wait_ready, write_files, write_site)

RECORD = "game.exe|Jogo Teste|127.0.0.1|44405|http://loja.example|x|S|S|F|ABCDEF01"
SHOTS = Path(os.environ.get("SCREENSHOT_DIR", tempfile.gettempdir()))
INTERNET_SETTINGS = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"
CONNECTIONS = INTERNET_SETTINGS + r"\Connections"
MB = 1048576


def noise(size: int, seed: int) -> bytes:
    return random.Random(seed).randbytes(size)


class RecordingProxy:
    """An HTTP proxy on a loopback port: records each request line as it came
    (its absolute-form target) and passes the request on to one origin, whatever
    host the target names, one request per connection.

        with Site(root) as site, RecordingProxy(site.host) as proxy:
            protect(f"game.example:{site.port}", client)   # reachable only through the proxy
    """

    def __init__(self, origin_host: str):
        host, port = origin_host.rsplit(":", 1)
        self.origin = (host, int(port))
        self._lock = threading.Lock()
        self._lines = []
        self._threads = []

    def __enter__(self):
        self._listener = socket.create_server(("127.0.0.1", 0))
        self.port = self._listener.getsockname()[1]
        self._accepting = threading.Thread(target=self._accept, daemon=True)
        self._accepting.start()
        return self

    def __exit__(self, *exc):
        try:
            self._listener.shutdown(socket.SHUT_RDWR)  # wakes the accepting thread
        except OSError:
            pass
        self._listener.close()
        self._accepting.join(10)
        for t in self._threads:
            t.join(10)

    def lines(self):
        """("METHOD", "target") of every request, in order."""
        with self._lock:
            return list(self._lines)

    def _accept(self):
        while True:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            t = threading.Thread(target=self._pass, args=(conn,), daemon=True)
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
        return data.split(b"\r\n\r\n", 1)

    @staticmethod
    def _closing(lines):
        return [l for l in lines if not l.lower().startswith((b"connection:", b"proxy-connection:"))] + \
            [b"Connection: close"]

    def _pass(self, conn):
        with conn:
            conn.settimeout(WAIT)
            try:
                head, body = self._read_head(conn)
                if head is None:
                    return
                lines = head.split(b"\r\n")
                method, target, version = lines[0].decode("latin-1").split(" ", 2)
                with self._lock:
                    self._lines.append((method, target))
                length = next((int(l.split(b":", 1)[1]) for l in lines[1:]
                               if l.lower().startswith(b"content-length:")), 0)
                while len(body) < length:
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    body += chunk
                path = target
                if "://" in target:
                    rest = target.split("://", 1)[1]
                    path = rest[rest.index("/"):] if "/" in rest else "/"
                lines[0] = f"{method} {path} {version}".encode("latin-1")
                with socket.create_connection(self.origin, timeout=WAIT) as up:
                    up.sendall(b"\r\n".join(self._closing(lines)) + b"\r\n\r\n" + body)
                    reply = b""
                    while chunk := up.recv(1 << 20):
                        reply += chunk
                reply_head, reply_body = reply.split(b"\r\n\r\n", 1)
                conn.sendall(b"\r\n".join(self._closing(reply_head.split(b"\r\n"))) + b"\r\n\r\n" + reply_body)
            except OSError:
                pass  # the launcher went away


def connection_settings(proxy: str, bypass: str) -> bytes:
    """The binary DefaultConnectionSettings of a proxy set by hand, as the
    Internet options write it: version, counter, flags (direct and proxy), the
    proxy, its exceptions, no configuration script, and room for detection's state."""
    def text(s):
        data = s.encode("ascii")
        return struct.pack("<I", len(data)) + data
    return struct.pack("<III", 0x46, 1, 0x3) + text(proxy) + text(bypass) + text("") + bytes(32)


def download_bound(size: int) -> int:
    """The most a zlib stream of `size` bytes takes, as the launcher reckons it."""
    return size + (size >> 12) + (size >> 14) + (size >> 25) + 13


def required_bytes(queue) -> int:
    """What replacing the queued (new size, replaced size) pairs one at a time
    needs free: the largest turn, its download at the cap and its new copy on
    top of what the files before it grew."""
    grown = needed = 0
    for new, replaced in queue:
        needed = max(needed, grown + download_bound(new) + 4096 + new)
        grown += new - replaced
    return needed


def hundredths(nbytes: int, up: bool) -> str:
    whole, rest = divmod(nbytes, MB)
    h, r = divmod(rest * 100, MB)
    if up and r:
        h += 1
    return f"{whole + h // 100}.{h % 100:02d}"


class SmallDisk:
    """A tmpfs of `size` on `folder`, unmounted at the end; `error` says why
    mounting was refused."""

    def __init__(self, folder: Path, size: str):
        self.folder, self.size, self.error = Path(folder), size, None

    def __enter__(self):
        self.folder.mkdir(parents=True, exist_ok=True)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={self.size}", "tmpfs", str(self.folder)],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=WAIT)
        self.mounted = done.returncode == 0
        if not self.mounted:
            self.error = done.stdout.decode("utf-8", "replace").strip() or f"exit code {done.returncode}"
        return self

    def __exit__(self, *exc):
        if self.mounted:
            subprocess.run(["umount", "-l", str(self.folder)], timeout=WAIT)


class Net(WineTestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="case-", dir=self.tmp.name))

    def published_site(self, files: dict) -> Path:
        published, root = self.work / "published", self.work / "site"
        published.mkdir()
        write_files(published, files)
        write_site(root, RECORD)
        publish(published, root)
        return root

    def set_proxy(self, proxy: str, bypass: str):
        """The prefix's Internet settings with a proxy set by hand; taken back after the test."""
        self.addCleanup(self.clear_proxy)
        self.wine.run("reg", "add", INTERNET_SETTINGS, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "1", "/f")
        self.wine.run("reg", "add", INTERNET_SETTINGS, "/v", "ProxyServer", "/t", "REG_SZ", "/d", proxy, "/f")
        self.wine.run("reg", "add", INTERNET_SETTINGS, "/v", "ProxyOverride", "/t", "REG_SZ", "/d", bypass, "/f")
        self.wine.run("reg", "add", CONNECTIONS, "/v", "DefaultConnectionSettings", "/t", "REG_BINARY",
                      "/d", connection_settings(proxy, bypass).hex(), "/f")

    def clear_proxy(self):
        self.wine.run("reg", "add", INTERNET_SETTINGS, "/v", "ProxyEnable", "/t", "REG_DWORD", "/d", "0", "/f")
        for key, value in ((INTERNET_SETTINGS, "ProxyServer"), (INTERNET_SETTINGS, "ProxyOverride"),
                           (CONNECTIONS, "DefaultConnectionSettings")):
            self.wine.run("reg", "delete", key, "/v", value, "/f")

    def shot_with_box(self, box, path):
        """The screen with a message box on it. Over the launcher's window, the
        root window's pixels show Wine's message box black; the box's own X
        window holds what it draws, so that is put in its place."""
        from PIL import Image
        image = self.screen.shot()
        for xid in self.screen._run("xdotool", "search", "--name", f"^{box['title']}$").split():
            where = dict(line.split("=", 1) for line in
                         self.screen._run("xdotool", "getwindowgeometry", "--shell", int(xid)).decode().split())
            drawn = self.screen._run("import", "-window", int(xid), "png:-")
            image.paste(Image.open(io.BytesIO(drawn)).convert("RGB"), (int(where["X"]), int(where["Y"])))
        image.save(path)

    def close_and_expect_exit(self, window, run):
        self.wine.key(window, ESC)
        self.assertEqual(run.wait_exit(WAIT), 0)

    PUBLISHED = {"a.txt": b"alpha\r\n", "sub/b.bin": noise(300_000, 1)}

    def test_the_prefixs_proxy_carries_every_request(self):
        root = self.published_site(self.PUBLISHED)
        with Site(root) as site, RecordingProxy(site.host) as proxy:
            # A name only the proxy reaches: WinHTTP never resolves it itself.
            origin = "http://game.example:" + site.host.rsplit(":", 1)[1]
            folder = ClientFolder(self.work / "client").path
            protect(origin[len("http://"):], folder)
            self.set_proxy(f"127.0.0.1:{proxy.port}", "<local>")
            run = self.wine.start_launcher(folder)
            window = wait_ready(self.wine, UPDATED, "Jogo Teste")

            self.assertEqual(read_files(folder), self.PUBLISHED)
            # The news page goes the way of the browser control's own settings:
            # the same proxy here.
            news = ("GET", origin + "/launcher/meio.php")
            lines = [line for line in proxy.lines() if line != news]
            self.assertEqual(lines[:3], [("POST", origin + "/launcher/launcher.php"), ("HEAD", origin + "/"),
                                         ("GET", origin + "/Lista/Lista.rar")], lines)
            self.assertEqual(sorted(lines[3:]), sorted(("GET", origin + update_path(name)) for name in self.PUBLISHED))
            self.close_and_expect_exit(window, run)

    def test_without_a_proxy_set_nothing_goes_through_one(self):
        root = self.published_site(self.PUBLISHED)
        with Site(root) as site, RecordingProxy(site.host) as proxy:
            folder = ClientFolder(self.work / "client").path
            protect(site.host, folder)
            # A decoy: Wine's WinHTTP takes http_proxy from the environment for
            # its default access type, which the Internet settings never name.
            run = self.wine.start_launcher(folder, env={"http_proxy": f"http://127.0.0.1:{proxy.port}"})
            window = wait_ready(self.wine, UPDATED, "Jogo Teste")

            self.assertEqual(read_files(folder), self.PUBLISHED)
            self.assertEqual(proxy.lines(), [])
            self.assertIn(("GET", "/Lista/Lista.rar"), site.requests())
            self.close_and_expect_exit(window, run)

    def test_a_disk_too_small_for_the_update_is_reported_and_nothing_fetched(self):
        # One file's download and copy alone are more than the disk holds.
        files = {"big.bin": noise(9 * MB, 2), "small.txt": b"small\r\n"}
        root = self.published_site(files)
        with SmallDisk(self.work / "disk", "16m") as disk:
            if not disk.mounted:
                self.skipTest(f"a tmpfs cannot be mounted here ({disk.error}); the test needs root")
            with Site(root) as site:
                folder = ClientFolder(disk.folder / "client").path
                write_files(folder, {"small.txt": b"old small\r\n"})
                protect(site.host, folder)
                before = read_files(folder, leave_out=("launcher.log",))
                run = self.wine.start_launcher(folder)
                box = self.wine.wait_message_box()
                SHOTS.mkdir(parents=True, exist_ok=True)
                self.shot_with_box(box, SHOTS / "free-space.png")

                stat = os.statvfs(folder)
                needed = required_bytes([(len(files["big.bin"]), 0), (len(files["small.txt"]), len(b"old small\r\n"))])
                free = stat.f_bavail * stat.f_frsize
                self.assertEqual(box["title"], "Informação")
                self.assertEqual(self.wine.texts(box), [
                    f"Espaço insuficiente em disco: são necessários {hundredths(needed, True)} MB "
                    f"e há {hundredths(free, False)} MB livres."])
                self.wine.press(box)
                window = self.wine.wait_window(lambda w: w["class"] == "Tflauncher" and self.wine.answers(w),
                                               "the launcher running on")
                self.assertIn("Verificando Itens da Listagem..", self.wine.texts(window))
                self.assertNotIn(PLAY, self.wine.buttons(window))
                self.assertEqual([p for m, p in site.requests() if p.startswith("/Lista/Update/")], [],
                                 "nothing is fetched")
                self.assertEqual(read_files(folder, leave_out=("launcher.log",)), before,
                                 "the client folder is unchanged but for the support log, which tells why")
                self.assertTrue(events_in_order(support_log(folder), [
                    "free space: ", "refused: update: Espaço insuficiente em disco: "]), support_log(folder))
                self.close_and_expect_exit(window, run)


if __name__ == "__main__":
    unittest.main()
