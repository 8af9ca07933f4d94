"""The news area where Wine has no HTML engine (the tests' Wine runs without
it): the launcher draws the page itself. Read from screenshots, scrolled with
the wheel, its links clicked with the pointer."""

import os
import tempfile
import time
from pathlib import Path

from PIL import ImageChops

from harness import (ClientFolder, HoldingRelay, NOTHING_TO_UPDATE, Site, WAIT, WineTestCase, is_launcher, wait_for,
                     wait_ready, write_site)
from test_game import StandinLog, windows_path

TITLE = "Jogo Teste"
RECORD = f"game.exe|{TITLE}|127.0.0.1|44405|http://loja.example|x|S|S|F|ABCDEF01"
# What the shell opens addresses of these schemes, and .exe files, with.
HANDLER_KEYS = (r"HKCR\http", r"HKCR\javascript", r"HKCR\file", r"HKCR\exefile")
STANDIN_EXE = Path(os.environ.get("STANDIN_EXE", "standin_game.exe"))
SHOTS = Path(os.environ.get("SCREENSHOT_DIR", tempfile.gettempdir())) / "news"

NEWS = (35, 118, 587, 214)  # the news area, in window coordinates
HEADLINE_ROWS = (0, 40)     # where the page's first heading lies in the area
LINK = (224, 174, 76)       # links are drawn, and underlined, in the skin's gold
ARTICLE = "http://noticias.example/artigo?id=7"


def page(program):
    filler = "".join(f"<p>Par\u00e1grafo {i}: o servidor recebe novos mapas, eventos e ajustes de equil\u00edbrio "
                     f"nesta semana, com manuten\u00e7\u00e3o programada.</p>" for i in range(1, 25))
    return (
        "<html><head><meta charset='utf-8'><title>Not\u00edcias</title>"
        "<style>h1 { color: red }</style><script>document.write('script ran')</script></head><body>"
        "<h1>Grande Atualiza\u00e7\u00e3o</h1>"
        f"<p><a href='{ARTICLE}'>Leia a mat\u00e9ria completa</a></p>"
        "<p><a href='javascript:alert(1)'>Executar script</a></p>"
        f"<p><a href='file:///{windows_path(program).replace(chr(92), '/')}'>Abrir arquivo</a></p>"
        "<ul><li>Novo mapa: <b>Vale Sombrio</b></li><li>Evento de <i>inverno</i></li></ul>"
        f"{filler}</body></html>")


def hostile_page(program):
    """Huge, deeply nested and broken, with thousands of links that must not
    run (`program` is what its file links name) and a web link that may."""
    parts = ["<html><body><h1>Hostil</h1>", f"<p><a href='{ARTICLE}'>Leia a mat\u00e9ria completa</a></p>"]
    local = f"file:///{windows_path(program).replace(chr(92), '/')}"
    parts += [f"<a href='javascript:while(1){{}}'>j</a><a href='{local}'>f</a>"] * 5000
    parts.append("<div><span><b><i>" * 200000)
    parts.append("</p></li></td>" * 50000)
    return "".join(parts)


def largest_difference(a, b):
    return max(hi for lo, hi in ImageChops.difference(a, b).getextrema())


class News(WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        SHOTS.mkdir(parents=True, exist_ok=True)

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="case-", dir=self.tmp.name))
        self.client = self.work / "client"
        self.log = StandinLog(self.work / "standin.log")

    # Steps.
    def start(self, news: bytes):
        root = self.work / "site"
        write_site(root, RECORD)
        (root / "launcher" / "news.html").write_bytes(news)
        site = Site(root).__enter__()
        self.addCleanup(site.__exit__, None, None, None)
        ClientFolder(self.client, host=site.host)
        (self.client / "standin.cfg").write_text(
            f"class=Standin\ntitle=Standin\nlog={windows_path(self.log.path)}\nseconds=20\n", "utf-8")
        self.addCleanup(lambda: (self.client / "standin.stop").write_text(""))
        self.run_ = self.wine.start_launcher(self.client)
        return wait_ready(self.wine, NOTHING_TO_UPDATE, TITLE)

    def launcher(self):
        return next(w for w in self.wine.windows() if is_launcher(w))

    def at(self, x, y):
        left, top = self.launcher()["rect"][:2]
        return left + x, top + y

    def area(self, shot=None):
        left, top, width, height = NEWS
        x, y = self.at(left, top)
        return (shot or self.screen.shot()).crop((x, y, x + width, y + height))

    def underlines(self, area):
        """The links' underlines, top to bottom: (left, right, row) of each long run of the link colour."""
        found = []
        for y in range(area.height):
            x = 0
            while x < area.width:
                if area.getpixel((x, y)) != LINK:
                    x += 1
                    continue
                start = x
                while x < area.width and area.getpixel((x, y)) == LINK:
                    x += 1
                # A thick underline counts once, at its top row.
                if x - start >= 30 and not any(row >= y - 3 and l < x and start < r for l, r, row in found):
                    found.append((start, x, y))
        return found

    def click_in_area(self, x, y):
        self.screen.click(*self.at(NEWS[0] + x, NEWS[1] + y))

    def wait_area_change(self, what, before):
        return wait_for(what, lambda: (lambda a: a if largest_difference(a, before) > 0 else None)(self.area()))

    def recorder(self):
        """For this case, the stand-in is what the prefix opens web, script and
        file addresses and .exe files with: whatever the shell is asked to open
        that way, its log shows the command line of ("commandline")."""
        recorder = self.work / "recorder" / "standin_game.exe"
        recorder.parent.mkdir(parents=True)
        recorder.write_bytes(STANDIN_EXE.read_bytes())
        for key in HANDLER_KEYS:
            command = key + r"\shell\open\command"
            # Put back as found: the old command, or no key where there was none.
            listed = self.wine.run("reg", "query", key, "/s").replace("HKEY_CLASSES_ROOT", "HKCR").lower()
            path = [key, key + r"\shell", key + r"\shell\open", command]
            made = next((k for k in path if k.lower() not in listed.splitlines()), None)
            if made is None:
                original = self.wine.reg_query(command).get("(Default)", ("", ""))[1]
                self.addCleanup(self.wine.run, "reg", "add", command, "/ve", "/d", original, "/f")
            else:
                self.addCleanup(self.wine.reg_delete, made)
            if made == key:
                self.wine.run("reg", "add", key, "/v", "URL Protocol", "/d", "", "/f")
            self.wine.run("reg", "add", command, "/ve", "/d", f'"{windows_path(recorder)}" "%1"', "/f")

    def program(self):
        """A stand-in that the page's file links name: run by any means, it logs too."""
        program = self.work / "program" / "standin_game.exe"
        program.parent.mkdir(parents=True)
        program.write_bytes(STANDIN_EXE.read_bytes())
        return program

    def expect_only_the_article_opened(self, forbidden_clicks, article):
        """Clicks each point of `forbidden_clicks`, then the article's link:
        only the article reaches the recorder. The launcher opens what is
        clicked in order, so once the article's opener has started, the ones
        before it would have too."""
        for x, y in forbidden_clicks:
            self.click_in_area(x, y)
        left, right, row = article
        self.click_in_area((left + right) // 2, row - 5)
        self.log.wait("the article's command line", lambda: self.log.details("commandline"))
        wait_for("the article's opener window", lambda: [w for w in self.wine.windows() if w["class"] == "Standin"])
        lines = self.log.details("commandline")
        self.assertEqual(len(lines), 1, lines)
        self.assertIn(ARTICLE, lines[0])
        self.assertTrue(self.run_.running())

    # Cases.
    def test_the_page_is_drawn_scrolls_with_the_wheel_and_opens_web_links_only(self):
        self.recorder()
        self.start(page(self.program()).encode("utf-8"))

        # The page arrives after the window shows: the area then holds the
        # headline's gold letters at its top, where the bare skin is dark.
        def drawn():
            area = self.area()
            headline = area.crop((0, HEADLINE_ROWS[0], area.width, HEADLINE_ROWS[1]))
            gold = sum(1 for r, g, b in headline.getdata() if r > 200 and g > 170 and b < 200)
            return area if gold > 50 and len(self.underlines(area)) >= 3 else None
        top = wait_for("the news page drawn in the area", drawn)
        self.screen.shot(SHOTS / "page.png")
        top.save(SHOTS / "area-top.png")

        # The wheel scrolls the page, and back to the very same picture.
        self.screen.move(*self.at(NEWS[0] + 200, NEWS[1] + 100))
        self.screen._run("xdotool", "click", "--repeat", "3", "--delay", "50", "5")
        scrolled = self.wait_area_change("the page to scroll down", top)
        scrolled.save(SHOTS / "area-scrolled.png")
        self.screen._run("xdotool", "click", "--repeat", "6", "--delay", "50", "4")
        wait_for("the page back at its top", lambda: largest_difference(self.area(), top) == 0)

        # A press low on the scroll bar's track moves a page down; the wheel brings it back.
        self.click_in_area(NEWS[2] - 6, NEWS[3] - 10)
        self.wait_area_change("a page down", top).save(SHOTS / "area-page-down.png")
        self.screen.move(*self.at(NEWS[0] + 200, NEWS[1] + 100))
        self.screen._run("xdotool", "click", "--repeat", "20", "--delay", "30", "4")
        wait_for("the page back at its top", lambda: largest_difference(self.area(), top) == 0)

        # The thumb dragged down scrolls the page with it.
        x, y = self.at(NEWS[0] + NEWS[2] - 6, NEWS[1] + 8)
        self.screen.drag((x, y), [(x, y + 20), (x, y + 60)])
        self.wait_area_change("the page to follow the thumb", top).save(SHOTS / "area-thumb-dragged.png")
        self.screen.move(*self.at(NEWS[0] + 200, NEWS[1] + 100))
        self.screen._run("xdotool", "click", "--repeat", "20", "--delay", "30", "4")
        wait_for("the page back at its top", lambda: largest_difference(self.area(), top) == 0)

        # Links: the script's and the file's open nothing, the web address goes
        # to the prefix's browser.
        article, script, local = self.underlines(top)[:3]
        self.expect_only_the_article_opened([((l + r) // 2, row - 5) for l, r, row in (script, local)], article)

        # The launcher again in front (the browser took the focus): Esc ends it.
        self.screen.click(*self.at(300, 100))
        self.screen.key("Escape")
        self.assertEqual(self.run_.wait_exit(), 0)

    def test_a_hostile_page_leaves_the_launcher_responsive(self):
        self.recorder()
        window = self.start(hostile_page(self.program()).encode("utf-8"))
        wait_for("the hostile page's headline",
                 lambda: sum(1 for r, g, b in self.area().crop((0, 0, NEWS[2], 40)).getdata()
                             if r > 200 and g > 170 and b < 200) > 20)
        self.screen.shot(SHOTS / "hostile.png")
        self.assertTrue(self.wine.answers(window))
        # Its script and file links open nothing: several points along the
        # rows of alternating ones, so that both kinds are hit.
        article, *rows = self.underlines(self.area())[:4]
        points = [(left + (right - left) * i // 12, row - 5) for left, right, row in rows for i in range(1, 12)]
        self.expect_only_the_article_opened(points, article)
        self.screen.click(*self.at(300, 100))  # the launcher again in front
        began = time.monotonic()
        self.screen.key("Escape")
        self.assertEqual(self.run_.wait_exit(), 0)
        self.assertLess(time.monotonic() - began, 10)

    def test_closing_while_the_site_holds_the_news_page(self):
        root = self.work / "site"
        write_site(root, RECORD)
        (root / "launcher" / "news.html").write_bytes(page(self.work / "none.exe").encode("utf-8"))
        with Site(root) as site, HoldingRelay(site.host, "/launcher/meio.php", hold_after=100) as relay:
            ClientFolder(self.client, host=relay.host)
            self.run_ = self.wine.start_launcher(self.client)
            # The window shows and the update check ends while the page is held.
            window = wait_ready(self.wine, NOTHING_TO_UPDATE, TITLE)
            self.assertTrue(relay.holding.wait(WAIT))
            self.assertTrue(self.wine.answers(window))
            began = time.monotonic()
            self.screen.key("Escape")
            self.assertEqual(self.run_.wait_exit(), 0)
            self.assertLess(time.monotonic() - began, 10)


if __name__ == "__main__":
    import unittest
    unittest.main()
