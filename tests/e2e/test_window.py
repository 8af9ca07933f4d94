"""The skinned main window and the tray icon as a player uses them: real pointer
and keyboard input on the Xvfb display, pixels read from screenshots."""

import os
import tempfile
import time
from pathlib import Path

from harness import wait_for
from skin_look import KEY, button_look, largest_difference, skin_under
from window_case import LauncherWindowCase

SHOTS = Path(os.environ.get("SCREENSHOT_DIR", tempfile.gettempdir())) / "window"
BACKGROUND = (32, 192, 64)  # the desktop's colour, set for the test
RED = (255, 0, 0)
SC_RESTORE = 0xF120
WM_CONTEXTMENU = 0x7B
TRAY_CALLBACK = 0x800  # the tray icon's callback message (WM_USER + 1024)
NIN_BALLOONUSERCLICK = 0x405  # a click on the icon's balloon, as the shell tells it

# Where the pictures stand, in window coordinates: (left, top, width, height).
SHOP = (24, 22, 176, 41)
CLOSE = (613, 17, 42, 30)
TO_TRAY = (578, 11, 38, 22)
TITLE_BAND = (300, 100)  # a spot of bare skin
UPDATE_BAR = (47, 409, 406, 9)
TOTAL_BAR = (50, 385, 404, 9)


class Window(LauncherWindowCase):
    SHOTS = SHOTS

    # Steps.
    def start(self):
        """An out-of-date client's launcher once its update has ended."""
        self.window = self.start_launcher()
        self.screen.set_background("#%02x%02x%02x" % BACKGROUND)
        wait_for("the desktop's colour left of the window",
                 lambda: self.screen.shot().getpixel(self.at(-5, 200)) == BACKGROUND)
        return self.window

    def assert_look(self, box, name, pressed=False):
        """The button in `box` shows the picture `name`, once it has been drawn.
        Blending rounds differently from Pillow by a unit at most."""
        expected = button_look(box, name, pressed=pressed)
        shot = self.settled_shot(lambda shot: largest_difference(self.region(box, shot), expected) <= 2)
        self.assertLessEqual(largest_difference(self.region(box, shot), expected), 2, name)
        return shot

    def application_window(self):
        """The window that carries the launcher's taskbar button, when visible."""
        return next((w for w in self.wine.windows() if w["class"] == "LauncherApplication"), None)

    def close(self):
        self.screen.click(*self.centre(CLOSE))
        self.assertEqual(self.run_.wait_exit(), 0)

    # Cases.
    def test_skin_bars_and_see_through_key(self):
        self.start()
        shot = self.screen.shot(SHOTS / "ready.png")
        # The skin, exactly, where no control lies on it.
        bare = (210, 90, 240, 20)
        self.assertEqual(largest_difference(self.region(bare, shot), skin_under(bare).convert("RGB")), 0)
        # Both bars full: red segments on black, no trace of a themed (blue or white) bar.
        for box in (UPDATE_BAR, TOTAL_BAR):
            colours = {colour for _, colour in self.region(box, shot).getcolors(4096)}
            self.assertIn(RED, colours, box)
            self.assertIn((0, 0, 0), colours, box)
            self.assertEqual([c for c in colours if c[2] > c[0] or min(c) > 128], [], box)
        # The strip right of and below the skin is key-coloured: never drawn as
        # such, and the pointer goes through it to the desktop.
        for x, y in ((663, 200), (665, 30), (300, 462)):
            self.assertNotEqual(self.region((x, y, 1, 1), shot).getpixel((0, 0)), KEY)
            self.assertEqual(self.screen.window_under(*self.at(x, y)), self.screen.root(), (x, y))
        self.assertNotEqual(self.screen.window_under(*self.at(*TITLE_BAND)), self.screen.root())
        # The hidden controls stay hidden.
        self.assertNotIn("Minimizar", self.wine.buttons(self.shown()))
        self.assertNotIn("0", self.wine.texts(self.shown()))
        self.close()

    def test_button_pictures_follow_the_pointer_and_click_on_release_inside(self):
        self.start()
        self.assert_look(SHOP, "shop_normal")
        self.screen.move(*self.centre(SHOP))
        self.assert_look(SHOP, "shop_over")
        self.screen.down()
        self.assert_look(SHOP, "shop_down", pressed=True).save(SHOTS / "shop-pressed.png")
        self.screen.move(*self.at(*TITLE_BAND))  # dragged out: the normal picture, unshifted
        self.assert_look(SHOP, "shop_normal")
        self.screen.up()

        # The close button pressed, dragged out and released outside: no click.
        self.screen.move(*self.centre(CLOSE))
        self.screen.down()
        time.sleep(0.2)
        self.screen.move(*self.at(*TITLE_BAND))
        self.screen.up()
        time.sleep(1)
        self.assertTrue(self.run_.running())
        # Released inside, it closes the launcher.
        self.close()

    def test_dragging_the_background_with_either_button(self):
        self.start()
        before = self.origin()
        x, y = self.at(*TITLE_BAND)
        self.screen.drag((x, y), [(x + 20, y + 10), (x + 300, y - 150), (x + 50, y + 30)])
        self.wait_origin((before[0] + 50, before[1] + 30))

        before = self.origin()
        x, y = self.at(*TITLE_BAND)
        self.screen.drag((x, y), [(x - 10, y - 5), (x - 40, y - 20)], button=3)
        self.wait_origin((before[0] - 40, before[1] - 20))
        # The right button's release over the skin opens the launcher's menu.
        wait_for("the context menu", self.menu_open)
        self.screen.key("Escape")
        wait_for("the menu to close", lambda: not self.menu_open())

        # A press on a status line, a bar or the news area does not drag.
        before = self.origin()
        for spot in ((60, 375), (100, 389), (300, 200)):
            x, y = self.at(*spot)
            self.screen.drag((x, y), [(x + 30, y + 20)])
            self.assertEqual(self.origin(), before, spot)
        self.close()

    def show_from_the_tray(self):
        """Right press on the tray icon, then a click on the menu's first item, "&Mostrar Launcher"."""
        self.screen.move(*self.tray_icon())
        self.screen.down(3)
        menu = wait_for("the tray menu", self.menu_open)[0]
        self.screen.up(3)
        left, top = menu["rect"][:2]
        self.screen.click(left + 40, top + 11)

    def choose_from_the_tray_menu(self, key):
        """Right press on the tray icon, then an item by its access key."""
        self.screen.move(*self.tray_icon())
        self.screen.down(3)
        menu = wait_for("the tray menu", self.menu_open)[0]
        self.screen.up(3)
        # The keyboard follows the pointer here: it rests on the menu for the key.
        left, top = menu["rect"][:2]
        self.screen.move(left + 40, top + 11)
        self.screen.key(key)
        wait_for("the menu to close", lambda: not self.menu_open())

    def open_the_tray_menu_from_the_keyboard(self):
        """What the shell sends for Shift+F10 or the Applications key on the icon
        (WM_CONTEXTMENU through the icon's callback message)."""
        handler = next(w for w in self.wine.all_windows() if w["class"] == "TTrayIconHandler")
        self.wine.post(handler["hwnd"], TRAY_CALLBACK, 1, WM_CONTEXTMENU)
        return wait_for("the tray menu", self.menu_open)[0]

    def choose_from_the_skin_menu(self, key):
        """Right click on the skin, then an item by its access key."""
        self.screen.click(*self.at(*TITLE_BAND), button=3)
        wait_for("the context menu", self.menu_open)
        self.screen.key(key)
        wait_for("the menu to close", lambda: not self.menu_open())

    def test_the_tray_menu_opens_from_the_keyboard_and_the_buttons_carry_their_names(self):
        window = self.start()
        # Each picture button carries its caption as its name (the window text
        # the standard accessible object reads).
        buttons = [c for c in window["children"] if c["class"] == "TImageButton" and c["visible"]]
        self.assertEqual(sorted(c["text"] for c in buttons), sorted(["Loja", "Opções", "Esconder", "Fechar", "Jogar"]))
        self.screen.click(*self.centre(TO_TRAY))
        wait_for("the window to hide", lambda: self.launcher() is None)
        menu = self.open_the_tray_menu_from_the_keyboard()
        left, top = menu["rect"][:2]
        self.screen.move(left + 40, top + 11)
        self.screen.key("m")  # "&Mostrar Launcher"
        wait_for("the window to come back", self.launcher)
        self.close()

    def test_hide_to_the_tray_and_back(self):
        self.start()
        self.screen.click(*self.centre(TO_TRAY))
        wait_for("the window to hide", lambda: self.launcher() is None and self.application_window() is None)
        self.show_from_the_tray()
        wait_for("the window and its taskbar button to come back", lambda: self.launcher() and self.application_window())
        self.screen.shot(SHOTS / "back-from-tray.png")
        # A click on a balloon of the icon (the update's "pronto para jogar") brings it back too.
        self.screen.click(*self.centre(TO_TRAY))
        wait_for("the window to hide", lambda: self.launcher() is None)
        handler = next(w for w in self.wine.all_windows() if w["class"] == "TTrayIconHandler")
        self.wine.post(handler["hwnd"], TRAY_CALLBACK, 1, NIN_BALLOONUSERCLICK)
        wait_for("the window to come back from the balloon", self.launcher)

        # "&Barra de Tarefas" takes the taskbar button away and leaves the window.
        self.choose_from_the_skin_menu("b")
        wait_for("the taskbar button to go", lambda: self.application_window() is None)
        self.shown()
        # Hidden to the tray ("&Esconder Launcher") and shown again, the button stays off.
        self.choose_from_the_skin_menu("e")
        wait_for("the window to hide", lambda: self.launcher() is None)
        self.show_from_the_tray()
        wait_for("the window to come back", self.launcher)
        self.assertIsNone(self.application_window())
        # A second "&Barra de Tarefas" brings it back.
        self.choose_from_the_skin_menu("b")
        wait_for("the taskbar button to come back", self.application_window)

        # Hidden to the tray, then the taskbar button switched on from the tray
        # menu: the button comes back as a minimised launcher's, and a click on
        # it (the taskbar restores its window) brings the launcher back.
        self.choose_from_the_skin_menu("e")
        wait_for("the window and its button to go", lambda: self.launcher() is None and not self.application_window())
        self.choose_from_the_tray_menu("b")
        button = wait_for("the taskbar button", self.application_window)
        self.assertEqual(self.menu_open(), [], "the right click's context menu event opens no second menu")
        self.assertTrue(button["minimized"], button)
        self.assertIsNone(self.launcher())
        self.wine.syscommand(button, SC_RESTORE)
        wait_for("the launcher to come back from its taskbar button", self.launcher)
        self.assertFalse(self.application_window()["minimized"])

        # "&Fechar" closes the launcher.
        self.screen.click(*self.at(*TITLE_BAND), button=3)
        wait_for("the context menu", self.menu_open)
        self.screen.key("f")
        self.assertEqual(self.run_.wait_exit(), 0)


if __name__ == "__main__":
    import unittest
    unittest.main()
