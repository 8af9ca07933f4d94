"""The options panel and the shop button under Wine and Xvfb, used as a player
would (real clicks and typing), judged by what lands in the registry and by
what the stand-in program (standin_game.exe, taking the shop program's or a
browser's place) logs of its command line."""

import os
import random
import signal
import subprocess
import tempfile
import time
from pathlib import Path

from harness import (ClientFolder, ESC, LAUNCHER_TOOL, NOTHING_TO_UPDATE, PLAY, UPDATED, Site, WineTestCase,
                     is_launcher, protect, publish, support_log, update_path, wait_for, wait_ready, write_files,
                     write_site)
from test_game import StandinLog, windows_path
from test_window import NIN_BALLOONUSERCLICK, TRAY_CALLBACK
from window_case import LauncherWindowCase

KEY = r"HKCU\Software\GameClient\Config"
BROWSER_KEY = r"HKCR\http\shell\open\command"
TITLE = "Jogo Teste"
STANDIN_EXE = Path(os.environ.get("STANDIN_EXE", "standin_game.exe"))
SHOTS = Path(os.environ.get("SCREENSHOT_DIR", tempfile.gettempdir())) / "options"

# Window coordinates of what the player clicks.
SHOP = (112, 42)
OPTIONS = (550, 61)
SKIN = (300, 100)
# Panel coordinates.
SAVE = (81, 68)
EXIT = (595, 69)
LOGIN = (110, 192)
SAVE_PASSWORD = (180, 172)
PASSWORD = (220, 192)
WINDOW_MODE = (502, 187)
RESOLUTION_TEXT = (360, 191)
DOWNLOAD_LIMIT = (230, 302)
TO_TRAY = (597, 22)
# The inputs' top left corners, in the keyboard's tab order.
TAB_ORDER = [("editwlogin", (53, 182)), ("PwD", (174, 165)), ("editwsenha", (173, 182)),
             ("resolucao", (306, 180)), ("modojanela", (496, 180)), ("SomEfeitos", (17, 241)),
             ("SomTemas", (17, 261)), ("mincor", (201, 244)), ("maxcor", (201, 263)), ("Linguagem", (432, 244)),
             ("LimiteDownload", (190, 292))]
INFO_BACKGROUND = (255, 255, 225)  # the system's tooltip colour, which the boxes stand on


def record(shop="http://loja.example"):
    return f"game.exe|{TITLE}|127.0.0.1|44405|{shop}|x|S|S|F|ABCDEF01"


class Options(WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        SHOTS.mkdir(parents=True, exist_ok=True)

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="case-", dir=self.tmp.name))
        self.client = self.work / "client"
        self.log = StandinLog(self.work / "standin.log")
        self.wine.reg_delete(KEY)

    def start(self, rec=None, vendrix=False):
        write_site(self.work / "site", rec or record())
        site = Site(self.work / "site").__enter__()
        self.addCleanup(site.__exit__, None, None, None)
        ClientFolder(self.client, host=site.host)
        (self.client / "standin.cfg").write_text(
            f"class=Standin\ntitle=Standin\nlog={windows_path(self.log.path)}\nseconds=20\n", "utf-8")
        if vendrix:
            (self.client / "Vendrix.exe").write_bytes(STANDIN_EXE.read_bytes())
        self.run_ = self.wine.start_launcher(self.client)
        self.window = wait_ready(self.wine, NOTHING_TO_UPDATE, TITLE)
        self.addCleanup(lambda: (self.client / "standin.stop").write_text(""))

    def launcher(self):
        return next(w for w in self.wine.windows() if is_launcher(w))

    def at(self, x, y):
        left, top = self.launcher()["rect"][:2]
        return left + x, top + y

    def panel(self):
        """The panel's rectangle relative to the launcher's window, while shown."""
        window = self.launcher()
        panel = next((c for c in window["children"] if c["class"] == "TPanel" and c["visible"]), None)
        if panel is None:
            return None
        left, top = window["rect"][:2]
        return [panel["rect"][0] - left, panel["rect"][1] - top, panel["rect"][2] - left, panel["rect"][3] - top]

    def in_panel(self, x, y):
        left, top = self.panel()[:2]
        return self.at(left + x, top + y)

    def open_panel(self):
        self.screen.click(*self.at(*OPTIONS))
        return wait_for("the options panel", self.panel)

    def saved(self):
        return self.wine.reg_query(KEY)

    # Cases.
    def test_a_fresh_panel_saved_untouched(self):
        self.start()
        self.assertEqual(self.open_panel(), [6, 15, 653, 445])
        self.screen.click(*self.in_panel(*SAVE))
        wait_for("the panel to close", lambda: self.panel() is None)
        values = self.saved()
        self.assertEqual(values["Resolution"], ("REG_DWORD", "0x1"))
        self.assertEqual(values["ID"], ("REG_SZ", "Digite Aqui seu Login"))
        self.assertEqual(values["LangSelection"], ("REG_SZ", "Por"))
        self.assertEqual(values["ResolucaoStr"], ("REG_SZ", "800 x 600"))
        self.assertEqual(values["LogadoShop"], ("REG_DWORD", "0x0"))

    def test_login_and_password_typed_and_saved_and_exit_discards(self):
        self.start()
        self.open_panel()
        self.screen.click(*self.in_panel(*LOGIN))  # the placeholder goes
        self.screen._run("xdotool", "type", "--delay", "30", "jogador")
        self.screen.click(*self.in_panel(*SAVE_PASSWORD))
        self.screen.click(*self.in_panel(*PASSWORD))
        self.screen._run("xdotool", "type", "--delay", "30", "segredo")
        self.screen.click(*self.in_panel(*SAVE))
        wait_for("the panel to close", lambda: self.panel() is None)
        values = self.saved()
        self.assertEqual(values["ID"], ("REG_SZ", "jogador"))
        self.assertEqual(values["LogadoShop"], ("REG_DWORD", "0x1"))
        stored = values["PwD"][1]
        self.assertEqual(len(stored), len("segredo"))
        self.assertNotEqual(stored, "segredo", "stored scrambled")
        # The support log keeps nothing of the panel: neither the password, clear or stored, nor the login.
        log = "\n".join(support_log(self.client))
        for secret in ("segredo", stored, "jogador"):
            self.assertNotIn(secret, log)

        # Edits then SAIR: nothing saved.
        self.open_panel()
        self.screen.click(*self.in_panel(*LOGIN))
        self.screen._run("xdotool", "key", "ctrl+a", "BackSpace")
        self.screen._run("xdotool", "type", "--delay", "30", "outro")
        self.screen.click(*self.in_panel(*EXIT))
        wait_for("the panel to close", lambda: self.panel() is None)
        self.assertEqual(self.saved(), values)

    def panel_origin(self):
        window = self.launcher()
        return next(c for c in window["children"] if c["class"] == "TPanel" and c["visible"])["rect"][:2]

    def focused_input(self):
        """Which of the panel's inputs has the keyboard focus (a combo box's own edit counts as the combo box)."""
        focus = self.wine.focus(self.launcher())
        if focus is None:
            return None
        left, top = self.panel_origin()
        x, y = focus["rect"][0] - left, focus["rect"][1] - top
        inside = [name for name, (cx, cy) in TAB_ORDER if cx <= x <= cx + 4 and cy <= y <= cy + 4]
        return inside[0] if inside else (focus["class"], x, y)

    def panel_input(self, name):
        """The child window of an input, found by its position in the panel."""
        left, top = self.panel_origin()
        cx, cy = dict(TAB_ORDER)[name]
        return next(c for c in self.launcher()["children"] if c["rect"][:2] == [left + cx, top + cy])

    def test_keyboard_colours_and_save_password_keeping_what_was_typed(self):
        self.start()
        self.open_panel()
        shot = self.screen.shot(SHOTS / "panel.png")
        # Above and below the picture the panel shows its own colour, the
        # window-text colour (black here), not grey strips.
        for x, y in ((100, 1), (400, 2), (100, 427), (400, 428)):
            self.assertEqual(shot.getpixel(self.in_panel(x, y)), (0, 0, 0), (x, y))

        # Tab and Shift+Tab go through the inputs in their order, round.
        self.screen.click(*self.in_panel(*LOGIN))
        names = [name for name, _ in TAB_ORDER]
        seen = [self.focused_input()]
        for _ in names:
            self.screen.key("Tab")
            seen.append(wait_for("the focus to move", self.focused_input))
        self.assertEqual(seen, names + names[:1])
        seen = [self.focused_input()]
        for _ in names:
            self.screen.key("shift+Tab")
            seen.append(wait_for("the focus to move", self.focused_input))
        self.assertEqual(seen, names[:1] + names[::-1])

        # A password typed, the window mode ticked and a resolution typed, and
        # only then "Salvar Senha" ticked: GRAVAR saves what was typed.
        self.screen.click(*self.in_panel(*PASSWORD))
        self.screen._run("xdotool", "type", "--delay", "30", "segredo")
        self.screen.click(*self.in_panel(*WINDOW_MODE))
        self.screen.click(*self.in_panel(*RESOLUTION_TEXT))
        self.screen._run("xdotool", "key", "End", "shift+Home", "BackSpace")
        self.screen._run("xdotool", "type", "--delay", "30", "1024 x 768")
        self.screen.click(*self.in_panel(*SAVE_PASSWORD))
        wait_for("Salvar Senha ticked", lambda: self.wine.checked(self.panel_input("PwD")))
        self.assertTrue(self.panel_input("editwsenha")["enabled"])

        # Unticked, the password box is disabled and looks it: not the boxes' yellow.
        self.screen.click(*self.in_panel(*SAVE_PASSWORD))
        wait_for("the password box to be disabled", lambda: not self.panel_input("editwsenha")["enabled"])
        shot = self.screen.shot(SHOTS / "password-disabled.png")
        inside = shot.getpixel(self.in_panel(PASSWORD[0] + 30, PASSWORD[1]))
        self.assertNotEqual(inside, INFO_BACKGROUND)
        self.assertEqual(inside, shot.getpixel(self.in_panel(PASSWORD[0] + 30, PASSWORD[1] + 4)))
        self.assertTrue(inside[0] == inside[1] == inside[2] and 150 <= inside[0] < 255, inside)
        self.screen.click(*self.in_panel(*SAVE_PASSWORD))
        wait_for("the password box to be enabled", lambda: self.panel_input("editwsenha")["enabled"])

        self.screen.click(*self.in_panel(*SAVE))
        wait_for("the panel to close", lambda: self.panel() is None)
        values = self.saved()
        self.assertEqual(values["LogadoShop"], ("REG_DWORD", "0x1"))
        self.assertEqual(len(values["PwD"][1]), len("segredo"))
        self.assertEqual(values["WindowMode"], ("REG_DWORD", "0x1"))
        self.assertEqual(values["ResolucaoStr"], ("REG_SZ", "1024 x 768"))

    def test_the_tray_menu_opens_the_panel_at_44(self):
        self.start()
        self.screen.click(*self.at(*SKIN), button=3)
        wait_for("the context menu", lambda: [w for w in self.wine.windows() if w["class"] == "#32768"])
        self.screen.key("c")  # "&Configurações"
        self.assertEqual(wait_for("the options panel", self.panel), [6, 44, 653, 474])

    def test_the_shop_program_beside_the_launcher_starts_with_its_parameter(self):
        self.start(vendrix=True)
        self.screen.click(*self.at(*SHOP))
        line = self.log.wait("the shop program's command line", lambda: self.log.details("commandline"))[0]
        self.assertTrue(line.endswith(" zephyrtonic"), line)
        self.assertIn("Vendrix.exe", line)

    def test_a_web_shop_target_goes_to_the_browser(self):
        browser = self.work / "browser" / "standin_game.exe"
        browser.parent.mkdir(parents=True)
        browser.write_bytes(STANDIN_EXE.read_bytes())
        # The prefix's browser for http addresses is the stand-in, for this case.
        original = self.wine.reg_query(BROWSER_KEY).get("(Default)", ("", ""))[1]
        self.wine.run("reg", "add", BROWSER_KEY, "/ve", "/d", f'"{windows_path(browser)}" "%1"', "/f")
        self.addCleanup(self.wine.run, "reg", "add", BROWSER_KEY, "/ve", "/d", original, "/f")
        self.start(record(shop="http://loja.example/vitrine"))
        self.screen.click(*self.at(*SHOP))
        line = self.log.wait("the browser's command line", lambda: self.log.details("commandline"))[0]
        self.assertIn("http://loja.example/vitrine", line)

    def test_a_shop_target_that_names_a_program_is_not_started(self):
        program = self.work / "other" / "standin_game.exe"
        program.parent.mkdir(parents=True)
        program.write_bytes(STANDIN_EXE.read_bytes())
        self.start(record(shop=windows_path(program)))
        self.screen.click(*self.at(*SHOP))
        time.sleep(3)
        self.assertEqual(self.log.entries(), [])
        self.assertTrue(self.run_.running())

    # The download cap and the pause.
    def choose_first_tray_item(self):
        """Right press on the tray icon, then a click on the menu's first item."""
        self.screen.move(*LauncherWindowCase.tray_icon(self))
        self.screen.down(3)
        menu = wait_for("the tray menu", lambda: LauncherWindowCase.menu_open(self))[0]
        self.screen.up(3)
        left, top = menu["rect"][:2]
        self.screen.click(left + 40, top + 11)
        wait_for("the menu to close", lambda: not LauncherWindowCase.menu_open(self))

    def see_the_ready_notification(self):
        """The balloon over the tray icon, seen on the screen; a click on it (as
        the shell reports one) brings the window back."""
        balloon = self.wine.wait_window(
            lambda w: w["class"] == "tooltips_class32" and w["owner_title"] == "Wine System Tray", "the notification")
        left, top, right, bottom = balloon["rect"]
        # Inside the balloon's rounded outline, below the stem pointing at the icon.
        shot = self.screen.shot(SHOTS / "ready-notification.png").crop((left + 8, top + 20, right - 8, bottom - 8))
        colours = shot.getcolors(shot.width * shot.height)
        light = sum(count for count, rgb in colours if min(rgb) >= 200)
        dark = sum(count for count, rgb in colours if max(rgb) <= 80)
        self.assertGreater(light, shot.width * shot.height // 2, "the balloon is drawn")
        self.assertGreater(dark, 200, "with its title and text")
        handler = next(w for w in self.wine.all_windows() if w["class"] == "TTrayIconHandler")
        self.wine.post(handler["hwnd"], TRAY_CALLBACK, 1, NIN_BALLOONUSERCLICK)

    def test_a_cap_typed_in_the_panel_holds_the_next_update_which_pauses_and_goes_on_from_the_tray(self):
        cap, held = 256 * 1024, 3.0
        # Typed into a launcher with nothing to update; a letter is refused by the field.
        self.start()
        self.open_panel()
        self.screen.click(*self.in_panel(*DOWNLOAD_LIMIT))
        self.screen._run("xdotool", "key", "End", "shift+Home", "BackSpace")
        self.screen._run("xdotool", "type", "--delay", "30", "2x56")
        self.screen.shot(SHOTS / "download-limit.png")
        self.screen.click(*self.in_panel(*SAVE))
        wait_for("the panel to close", lambda: self.panel() is None)
        self.assertEqual(self.saved()["LimiteDownload"], ("REG_DWORD", "0x100"))
        self.wine.key(self.launcher(), ESC)
        self.assertEqual(self.run_.wait_exit(), 0)

        # The next start's update: one file, whole, through a relay that counts what the launcher takes.
        published, site = self.work / "published", self.work / "site"
        big = random.Random(5).randbytes(10 * cap)
        write_files(published, {"big.bin": big})
        publish(published, site)
        (site / "Lista" / "Indices.txt").unlink(missing_ok=True)
        down_log = self.work / "relay.down"
        with Site(site) as served, CountingRelay(served.host, down_log) as relay:
            protect(relay.host, self.client)
            self.run_ = self.wine.start_launcher(self.client)
            download = self.client / "big.bin.rar"
            wait_for("a quarter of the file", lambda: download.exists() and download.stat().st_size >= len(big) // 4)
            self.choose_first_tray_item()  # "Pausar atualização"
            window = self.wine.wait_window(
                lambda w: is_launcher(w) and "Atualização pausada" in self.wine.texts(w), "the paused status")
            self.screen.shot(SHOTS / "paused.png")
            self.assertNotIn(PLAY, self.wine.buttons(window))
            time.sleep(held)  # the player waits; nothing may arrive meanwhile
            self.assertNotIn(PLAY, self.wine.buttons(self.launcher()))
            self.choose_first_tray_item()  # "Continuar atualização"
            # Sent to the tray before the end, the player is told when it is ready.
            self.screen.click(*self.at(*TO_TRAY))
            wait_for("the window to hide", lambda: not any(is_launcher(w) for w in self.wine.windows()))
            self.see_the_ready_notification()
            wait_ready(self.wine, UPDATED, TITLE)
            self.assertEqual((self.client / "big.bin").read_bytes(), big)
            gets = [path for method, path in served.requests() if method == "GET" and path.startswith("/Lista/Update/")]
            self.assertEqual(gets, [update_path("big.bin")], "asked for once: nothing fetched twice")
        slots = relay.slots()

        # The file's transfer: the last two stretches of the relay's counts, split by the pause.
        stretches = [[]]
        for ms in sorted(slots):
            if stretches[-1] and ms - stretches[-1][-1] >= 1000:
                stretches.append([])
            stretches[-1].append(ms)
        self.assertGreaterEqual(len(stretches), 2, "the pause shows as a stretch without bytes")
        before, after = stretches[-2], stretches[-1]
        self.assertGreaterEqual(after[0] - before[-1], (held - 1.0) * 1000, "every transfer stopped within a second")
        # The average leaves out each stretch's first second: on loopback the kernel's socket buffers
        # take a few hundred kilobytes from the relay at once, before the launcher has read them.
        steady = [ms for stretch in (before, after) for ms in stretch if ms >= stretch[0] + 1000]
        active = sum(max(0, stretch[-1] + 10 - (stretch[0] + 1000)) for stretch in (before, after))
        taken = sum(slots[ms] for ms in steady)
        self.assertAlmostEqual(taken / (active / 1000), cap, delta=0.1 * cap)
        for stretch in (before, after):
            for start in range(stretch[0] + 1000, stretch[-1] - 990, 10):
                window_bytes = sum(slots.get(ms, 0) for ms in range(start, start + 1000, 10))
                self.assertLessEqual(window_bytes, 1.5 * cap, f"the second from {start} ms")


class CountingRelay:
    """bench/delay_relay between the launcher and the site, counting by 10 ms
    the bytes it passes on to the launcher (read once it has stopped)."""

    def __init__(self, upstream: str, log: Path):
        self.upstream, self.log = upstream, log

    def __enter__(self):
        relay = LAUNCHER_TOOL.parent / "delay_relay"
        self.process = subprocess.Popen([relay, "--upstream", self.upstream, "--delay-ms", "0", "--down-log", self.log],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = wait_for("the relay's listening line", self.process.stdout.readline, timeout=15).decode().strip()
        if not line.startswith("listening on "):
            self.__exit__()
            raise RuntimeError(f"unexpected first line from delay_relay: {line!r}")
        self.host = line.removeprefix("listening on ")
        return self

    def __exit__(self, *exc):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)
        self.process.stdout.close()

    def slots(self):
        counts = {}
        for line in self.log.read_text().splitlines():
            ms, count = line.split()
            counts[int(ms)] = int(count)
        return counts


if __name__ == "__main__":
    import unittest
    unittest.main()
