"""Cases on the launcher's window as a player meets it: each case has a site
of its own publishing one file, and starts an out-of-date client's launcher."""

from pathlib import Path
import tempfile
import time

from harness import ClientFolder, Site, UPDATED, WineTestCase, is_launcher, protect, publish, wait_for, wait_ready, \
    write_files, write_site

RECORD = "game.exe|Jogo Teste|127.0.0.1|44405|http://loja.example|x|S|S|F|ABCDEF01"
TITLE = "Jogo Teste"


class LauncherWindowCase(WineTestCase):
    SHOTS = None  # where the cases' screenshots go

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.SHOTS.mkdir(parents=True, exist_ok=True)

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="case-", dir=self.tmp.name))
        root = self.work / "site"
        write_site(root, RECORD)
        published = self.work / "published"
        write_files(published, {"game.exe": b"game" * 5000})
        publish(published, root)
        self.site = Site(root).__enter__()
        self.addCleanup(self.site.__exit__, None, None, None)

    def start_launcher(self):
        """The launcher, once its update has ended: its window."""
        folder = ClientFolder(self.work / "client").path
        protect(self.site.host, folder)
        self.run_ = self.wine.start_launcher(folder)
        return wait_ready(self.wine, UPDATED, TITLE)

    def launcher(self):
        return next((w for w in self.wine.windows() if is_launcher(w)), None)

    def shown(self):
        """The launcher's window where it must be shown: one listing of the
        windows may come back without it, the next is waited for."""
        return wait_for("the launcher's window", self.launcher)

    def origin(self):
        left, top = self.shown()["rect"][:2]
        return left, top

    def at(self, x, y):
        """A point of the window (window coordinates) on the screen."""
        left, top = self.origin()
        return left + x, top + y

    def region(self, box, shot=None):
        """The window's (left, top, width, height) in a screenshot (a new one by default)."""
        left, top, width, height = box
        x, y = self.at(left, top)
        shot = shot or self.screen.shot()
        return shot.crop((x, y, x + width, y + height))

    def settled_shot(self, ready, timeout=10.0):
        """A screenshot once `ready(shot)` holds; the last one taken when it did
        not within `timeout`, for the assertions after it to say what differs."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.screen.shot()
            if ready(shot) or time.monotonic() > deadline:
                return shot
            time.sleep(0.2)

    def wait_origin(self, expected, what="the window to move"):
        """The window's top left corner once it is `expected`; fails with the last one seen."""
        try:
            wait_for(what, lambda: self.origin() == tuple(expected), timeout=10)
        except TimeoutError:
            pass
        self.assertEqual(self.origin(), tuple(expected), what)

    def centre(self, box):
        left, top, width, height = box
        return self.at(left + width // 2, top + height // 2)

    def menu_open(self):
        return [w for w in self.wine.windows() if w["class"] == "#32768"]

    def tray_icon(self):
        """The tray icon's centre on the screen."""
        tray = self.wine.wait_window(lambda w: any(c["class"] == "__winex11_tray_icon" for c in w["children"]),
                                     "the tray icon")
        icon = next(c for c in tray["children"] if c["class"] == "__winex11_tray_icon")
        left, top, right, bottom = icon["rect"]
        return (left + right) // 2, (top + bottom) // 2
