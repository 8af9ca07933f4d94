"""The game run under Wine and Xvfb with the stand-in game (standin_game.exe)
as the client's game.exe: Play clicked with the real pointer, hotkeys pressed
on the keyboard, and what the stand-in logs of what it received.

The stand-in reads standin.cfg in its working folder (the client folder) for
its window class, first title and log; it ends when standin.stop appears there.
The X server's keyboard focus follows the pointer here, so a key reaches Wine
(and its hotkeys) while the pointer rests on a Wine window."""

import functools
import os
import tempfile
import time
import zlib
from pathlib import Path

from harness import (ClientFolder, ESC, NOTHING_TO_UPDATE, Site, WineTestCase, events_in_order, is_launcher,
                     support_log, wait_for, wait_ready, write_site)

STANDIN_EXE = Path(os.environ.get("STANDIN_EXE", "standin_game.exe"))


@functools.cache
def game_bytes() -> bytes:
    """The stand-in as the client's game.exe, with trailing bytes (which a
    program ignores) added until its CRC-32 has a hexadecimal letter, so that
    the CRC in lower case differs from the configured one."""
    data = STANDIN_EXE.read_bytes()
    pad = 0
    while not set("%08X" % zlib.crc32(data + bytes(pad))) & set("ABCDEF"):
        pad += 1
    return data + bytes(pad)

SHOTS = Path(os.environ.get("SCREENSHOT_DIR", tempfile.gettempdir())) / "game"
TITLE = "Jogo Teste"
FIRST_TITLE = "Jogo"  # occurs within TITLE, so the watch counts the game as running before its retitling
ARGS = " connect /u127.0.0.1 /p44405"
PLAY = (484, 363, 153, 72)  # the Play button in window coordinates
GAME_SPOT = (160, 100)  # inside the stand-in's window, which stands at the screen's top left
LEFT_DOWN, LEFT_UP, RIGHT_DOWN, RIGHT_UP = 0x201, 0x202, 0x204, 0x205
SC_MAXIMIZE, SC_MINIMIZE = 0xF030, 0xF020
QUIET = 1.0  # seconds in which nothing may arrive
HELD = 1.5  # seconds a key is held down: well past the X server's repeat delay (660 ms)
HOTKEY_ATOMS = ("Hotkey1", "Hotkey2", "Hotkey3")
# Seconds after the game's retitling at which F7 starts and stops the left
# clicks: the first period begins before the watch's first pass.
F7_PERIODS = ((1, 3), (5, 8))


def record(game_exe="game.exe", close_mode="F", crc=None, hotkeys="S"):
    crc = crc or "%08X" % zlib.crc32(game_bytes())
    return f"{game_exe}|{TITLE}|127.0.0.1|44405|http://loja.example|x|{hotkeys}|{hotkeys}|{close_mode}|{crc}"


def windows_path(path: Path) -> str:
    """How Wine shows a path of this machine's file system."""
    return "Z:" + str(path).replace("/", "\\")


class StandinLog:
    """What the stand-ins appended to their log: (ms, pid, event, details) tuples."""

    def __init__(self, path: Path):
        self.path = path

    def entries(self, event=None):
        if not self.path.exists():
            return []
        seen = []
        for line in self.path.read_text("utf-8").splitlines():
            ms, pid, name, *rest = line.split(" ", 3) + [""]
            if event is None or name == event:
                seen.append((int(ms), int(pid), name, rest[0]))
        return seen

    def details(self, event):
        return [e[3] for e in self.entries(event)]

    def buttons(self, *messages):
        """(message, wParam, lParam) of the button messages among `messages`."""
        out = [tuple(map(int, d.split())) for d in self.details("button")]
        return [b for b in out if b[0] in messages]

    def wait(self, what, probe):
        return wait_for(f"the stand-in's log to show {what}", probe)


class Game(WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        SHOTS.mkdir(parents=True, exist_ok=True)

    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="case-", dir=self.tmp.name))
        self.client = self.work / "client"
        self.log = StandinLog(self.work / "standin.log")
        self.addCleanup(self.stop_game)

    # Steps.
    def start(self, rec, game_at="game.exe"):
        """A launcher ready to play, over a site serving `rec` and an empty update
        list, with the stand-in at `game_at` (relative to the client folder)."""
        write_site(self.work / "site", rec)
        self.site = Site(self.work / "site").__enter__()
        self.addCleanup(self.site.__exit__, None, None, None)
        ClientFolder(self.client, host=self.site.host)
        game = (self.client / game_at).resolve()
        game.parent.mkdir(parents=True, exist_ok=True)
        game.write_bytes(game_bytes())
        config = f"class={TITLE}\ntitle={FIRST_TITLE}\nlog={windows_path(self.log.path)}\nseconds=300\n"
        for folder in {self.client, game.parent}:
            (folder / "standin.cfg").write_text(config, "utf-8")
        self.run_ = self.wine.start_launcher(self.client)
        return wait_ready(self.wine, NOTHING_TO_UPDATE, TITLE)

    def click_play(self, window):
        left, top = window["rect"][:2]
        self.screen.click(left + PLAY[0] + PLAY[2] // 2, top + PLAY[1] + PLAY[3] // 2)

    def launcher_shown(self):
        return next((w for w in self.wine.windows() if is_launcher(w, TITLE)), None)

    def launcher_hidden(self):
        classes = {w["class"] for w in self.wine.windows()}
        return "Tflauncher" not in classes and "LauncherApplication" not in classes

    def game_windows(self):
        return [w for w in self.wine.windows() if w["class"] == TITLE]

    def stop_game(self):
        if self.client.exists():
            (self.client / "standin.stop").write_text("")

    def game_ended(self, count=1):
        return len(self.log.entries("end")) >= count

    def play_and_wait_for_the_game(self, window, starts=1):
        self.click_play(window)
        self.log.wait("the game's start", lambda: len(self.log.entries("commandline")) >= starts)
        self.log.wait("its retitling", lambda: self.log.details("title").count(TITLE) >= starts)
        wait_for("the launcher to hide to the tray", self.launcher_hidden)

    def press(self, key, settle=0.3):
        """A key pressed while the pointer rests on the game's window."""
        self.screen.move(*GAME_SPOT)
        self.screen.key(key)
        time.sleep(settle)

    # Cases.
    def test_play_starts_the_game_retitles_it_and_close_mode_F_ends_with_it(self):
        window = self.start(record(close_mode="F"))
        self.play_and_wait_for_the_game(window)
        self.screen.shot(SHOTS / "playing.png")
        exe = windows_path(self.client / "game.exe")
        self.assertEqual(self.log.details("commandline"), [f'"{exe}"{ARGS}'])
        self.assertEqual(self.log.details("folder"), [windows_path(self.client)])
        self.assertEqual(self.log.details("title"), [TITLE])
        self.assertEqual([w["title"] for w in self.game_windows()], [TITLE])
        # The watch keeps the launcher while the game's window is there.
        time.sleep(4)
        self.assertTrue(self.run_.running())
        self.stop_game()
        self.assertEqual(self.run_.wait_exit(), 0)
        self.assertEqual(len(self.log.entries("commandline")), 1)
        # The support log tells the game's start, its window, its end and the close.
        events = support_log(self.client)
        self.assertTrue(events_in_order(events, [f'game started: "{exe}"{ARGS}', f'game window found: "{FIRST_TITLE}"',
                                                 "game ended, exit code ", "launcher closing"]), events)

    def test_close_mode_M_brings_the_launcher_back_and_play_starts_the_game_again(self):
        window = self.start(record(close_mode="M"))
        self.play_and_wait_for_the_game(window)
        self.stop_game()
        window = wait_for("the launcher to come back", self.launcher_shown)
        (self.client / "standin.stop").unlink()
        self.play_and_wait_for_the_game(window, starts=2)
        first, second = self.log.entries("commandline")
        self.assertNotEqual(first[1], second[1], "another game process")
        self.stop_game()
        window = wait_for("the launcher to come back again", self.launcher_shown)
        self.assertTrue(self.run_.running())
        self.wine.key(window, ESC)
        self.assertEqual(self.run_.wait_exit(), 0)

    def test_the_keyboard_reaches_every_button_and_enter_plays(self):
        window = self.start(record(close_mode="M"))
        left, top = window["rect"][:2]
        named = {c["hwnd"]: c["text"] for c in window["children"] if c["class"] == "TImageButton"}

        def focused():
            focus = self.wine.focus(self.launcher_shown())
            return named.get(focus["hwnd"]) if focus else None

        def key(name, expected_focus):
            self.screen.key(name)
            wait_for(f"the focus on {expected_focus!r} after {name}", lambda: focused() == expected_focus, timeout=10)

        # A click on the skin, away from every button, and nothing has the focus:
        # Enter presses Play.
        self.screen.click(left + 330, top + 447)
        self.assertIsNone(focused())
        self.screen.key("Return")
        self.log.wait("the game's start", lambda: len(self.log.entries("commandline")) >= 1)
        wait_for("the launcher to hide to the tray", self.launcher_hidden)
        self.stop_game()
        window = wait_for("the launcher to come back", self.launcher_shown)
        (self.client / "standin.stop").unlink()

        # Tab and Shift+Tab go round the buttons, Play last while it shows.
        before = self.screen.shot()
        for name in ["Loja", "Opções", "Esconder", "Fechar", "Jogar", "Loja"]:
            key("Tab", name)
        key("shift+Tab", "Jogar")
        marked = self.screen.shot(SHOTS / "keyboard-focus-on-play.png")
        top_edge = (left + PLAY[0] + PLAY[2] // 2, top + PLAY[1] + 1)
        self.assertEqual(marked.getpixel(top_edge), (255, 234, 168), "the gold focus frame")
        self.assertNotEqual(before.getpixel(top_edge), (255, 234, 168))

        # Space on Options opens the panel; its own Exit closes it again.
        key("Tab", "Loja")
        key("Tab", "Opções")
        self.screen.key("space")
        panel = wait_for("the options panel", lambda: next(
            (c for c in self.launcher_shown()["children"] if c["class"] == "TPanel" and c["visible"]), None))
        self.screen.click(panel["rect"][0] + 595, panel["rect"][1] + 69)
        wait_for("the panel to close", lambda: not any(
            c["class"] == "TPanel" and c["visible"] for c in self.launcher_shown()["children"]))

        # Enter on the focused Play starts the game again.
        for _ in range(5):
            if focused() == "Jogar":
                break
            was = focused()
            self.screen.key("Tab")
            wait_for("the focus to move on", lambda: focused() != was, timeout=10)
        self.assertEqual(focused(), "Jogar")
        self.screen.key("Return")
        self.log.wait("the game's second start", lambda: len(self.log.entries("commandline")) >= 2)
        self.stop_game()
        window = wait_for("the launcher to come back again", self.launcher_shown)
        self.wine.key(window, ESC)
        self.assertEqual(self.run_.wait_exit(), 0)

    def expect_alert_without_start(self, crc):
        others = self.wine.tray_icon_windows()  # launchers stopped by earlier cases may have left theirs
        window = self.start(record(crc=crc))
        own = self.wine.tray_icon_windows() - others
        self.assertEqual(len(own), 1, "the launcher's icon is in the tray")
        self.assertTrue(all(self.wine.atom_exists(a) for a in HOTKEY_ATOMS))
        self.click_play(window)
        box = self.wine.wait_message_box()
        self.assertEqual(box["title"], "Alerta!!")
        self.assertIn("O main que esta tentando ser aberto não é o correto!", self.wine.texts(box))
        self.wine.press(box)
        self.assertEqual(self.run_.wait_exit(), 0)
        self.assertEqual(self.log.entries(), [], "nothing was started")
        # An orderly end: no icon left in the tray, the hotkeys' atoms given back.
        wait_for("the tray icon to go", lambda: not own & self.wine.tray_icon_windows())
        self.assertEqual([a for a in HOTKEY_ATOMS if self.wine.atom_exists(a)], [])

    def test_a_wrong_crc_alerts_and_ends_without_starting_the_game(self):
        self.expect_alert_without_start("0BADC0DE")

    def test_the_right_crc_in_lower_case_is_wrong_too(self):
        self.expect_alert_without_start("%08x" % zlib.crc32(game_bytes()))

    def expect_no_start(self, game_exe):
        window = self.start(record(game_exe=game_exe, close_mode="F"), game_at="../outside/game.exe")
        self.click_play(window)
        # The rest of Play runs as for a missing game: hidden, then the watch
        # finds no game and close mode "F" ends the launcher.
        wait_for("the launcher to hide to the tray", self.launcher_hidden)
        self.assertEqual(self.run_.wait_exit(), 0)
        self.assertEqual(self.log.entries(), [], "nothing was started")

    def test_a_game_exe_leaving_the_client_folder_is_not_started(self):
        self.expect_no_start("..\\outside\\game.exe")

    def test_an_absolute_game_exe_is_not_started(self):
        self.expect_no_start(windows_path(self.work / "outside" / "game.exe"))

    def test_hotkeys_click_and_resize_the_game_window(self):
        window = self.start(record(close_mode="F"))
        self.play_and_wait_for_the_game(window)

        # F7 held down past the keyboard's repeat delay is one press: the left
        # clicks start and keep coming (repeats would switch them off again).
        self.screen.move(*GAME_SPOT)
        self.screen._run("xdotool", "keydown", "F7")
        time.sleep(HELD)
        self.screen._run("xdotool", "keyup", "F7")
        self.log.wait("left clicks", lambda: self.log.buttons(LEFT_DOWN))
        self.press("F7", settle=QUIET)
        stopped = len(self.log.buttons(LEFT_DOWN, LEFT_UP))
        time.sleep(QUIET)
        self.assertEqual(len(self.log.buttons(LEFT_DOWN, LEFT_UP)), stopped, "F7 again stops them")

        # F7: left clicks at the point (0, 0) about ten a second, until F7 again;
        # the rate is taken from the times the game logged them at.
        self.press("F7", settle=0)
        self.log.wait("fifteen left clicks", lambda: len(self.log.buttons(LEFT_DOWN, LEFT_UP)) >= stopped + 30)
        self.press("F7", settle=0)
        wait_for("the last click's release",
                 lambda: self.log.buttons(LEFT_DOWN, LEFT_UP)[-1][0] == LEFT_UP)
        clicks = self.log.buttons(LEFT_DOWN, LEFT_UP)[stopped:]
        self.assertTrue(clicks and all(c[1:] == (0, 0) for c in clicks), clicks[:4])
        downs = [c for c in clicks if c[0] == LEFT_DOWN]
        self.assertEqual(clicks, [(LEFT_DOWN, 0, 0), (LEFT_UP, 0, 0)] * len(downs))
        pressed_at = [ms for ms, _, _, details in self.log.entries("button")
                      if int(details.split()[0]) == LEFT_DOWN][-len(downs):]
        elapsed = max(pressed_at[-1] - pressed_at[0], 1) / 1000
        self.assertTrue(4 <= (len(downs) - 1) / elapsed <= 15, f"{len(downs)} clicks in {elapsed:.1f} s")
        time.sleep(QUIET)
        self.assertEqual(len(self.log.buttons(LEFT_DOWN, LEFT_UP)), stopped + len(clicks), "F7 again stops them")

        # F8: the first press only arms, the second starts right clicks, the third stops them.
        self.press("F8", settle=QUIET)
        self.assertEqual(self.log.buttons(RIGHT_DOWN, RIGHT_UP), [])
        self.press("F8", settle=QUIET)
        right = self.log.buttons(RIGHT_DOWN, RIGHT_UP)
        self.assertGreater(len(right), 0)
        self.assertEqual(set(right), {(RIGHT_DOWN, 0, 0), (RIGHT_UP, 0, 0)})
        self.press("F8", settle=0.3)
        stopped = len(self.log.buttons(RIGHT_DOWN, RIGHT_UP))
        time.sleep(QUIET)
        self.assertEqual(len(self.log.buttons(RIGHT_DOWN, RIGHT_UP)), stopped)

        # F11: maximise first, then minimise.
        self.press("F11")
        self.log.wait("SC_MAXIMIZE", lambda: self.log.details("syscommand"))
        self.press("F11")
        self.log.wait("SC_MINIMIZE", lambda: len(self.log.details("syscommand")) >= 2)
        self.assertEqual([int(d) for d in self.log.details("syscommand")], [SC_MAXIMIZE, SC_MINIMIZE])

        self.stop_game()
        self.assertEqual(self.run_.wait_exit(), 0)

    def test_f7_clicks_from_the_first_second_after_the_retitling(self):
        window = self.start(record(close_mode="F"))
        self.click_play(window)
        self.screen.move(*GAME_SPOT)
        wait_for("the game's retitling", lambda: TITLE in self.log.details("title"), interval=0.05)
        retitled = time.monotonic()

        def until(seconds):
            time.sleep(max(0.0, retitled + seconds - time.monotonic()))

        def f7():
            self.screen.key("F7")
            return time.monotonic()

        def clicks():
            return self.log.buttons(LEFT_DOWN, LEFT_UP)

        stopped = []
        for start, stop in F7_PERIODS:
            until(start)
            self.assertEqual(clicks(), stopped, "no clicks while stopped")
            on = f7()
            wait_for(f"left clicks after F7 at {start} s", lambda: len(clicks()) > len(stopped),
                     timeout=retitled + stop - time.monotonic())
            until(stop)
            off = f7()
            time.sleep(QUIET)  # a tick under way at the press still lands
            new = clicks()[len(stopped):]
            downs = len(new) // 2
            self.assertEqual(new, [(LEFT_DOWN, 0, 0), (LEFT_UP, 0, 0)] * downs)
            self.assertTrue(4 <= downs / (off - on) <= 15, f"{downs} clicks from {start} s to {stop} s")
            stopped = clicks()
        time.sleep(QUIET)
        self.assertEqual(clicks(), stopped, "no clicks after the last F7")
        self.assertTrue(self.run_.running())
        self.stop_game()
        self.assertEqual(self.run_.wait_exit(), 0)


if __name__ == "__main__":
    import unittest
    unittest.main()
