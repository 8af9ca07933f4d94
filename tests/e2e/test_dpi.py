"""The window on screens of 125%, 150% and 200%: drawn from the artwork made
for that density (or the drawing above it, shrunk), at its size, and used with
the pointer at the scaled positions. The prefix's density is set for each case
and put back."""

import os
import tempfile
from pathlib import Path

from PIL import Image

from harness import WINPROBE_EXE, wait_for
from skin_look import ARTWORK, WINDOW, button_look, largest_difference, px, scaled, skin_under
from window_case import LauncherWindowCase

SHOTS = Path(os.environ.get("SCREENSHOT_DIR", tempfile.gettempdir())) / "dpi"
RED = (255, 0, 0)

# At 96 dpi, in window coordinates: (left, top, width, height).
SHOP = (24, 22, 176, 41)
OPTIONS = (470, 42, 161, 39)
CLOSE = (613, 17, 42, 30)
PLAY = (484, 363, 153, 72)
BARE_SKIN = (210, 90, 240, 20)
TITLE_BAND = (300, 100)
UPDATE_BAR = (47, 409, 406, 9)
SEE_THROUGH = ((665, 30), (300, 462))  # key-coloured: right of and below the skin
PANEL_AT = (6, 15)  # the open options panel
PANEL = (647, 430)
EXIT = (558, 41, 75, 56)  # in the panel


class HighDpi(LauncherWindowCase):
    SCREEN = "2048x1536"  # 1024 x 768 at 200%
    SHOTS = SHOTS

    def start(self, dpi):
        """An out-of-date client's launcher, on a screen of `dpi`, once its update has ended."""
        self.wine.set_dpi(dpi)
        self.addCleanup(self.wine.set_dpi, None)
        self.start_launcher()
        self.screen.move(5, 5)  # off the buttons: their normal pictures

    def child(self, text):
        return next(c for c in self.shown()["children"] if c["text"] == text)

    def check_drawn_at(self, dpi, name):
        """The window's size, and its skin and buttons exactly as drawn for `dpi`."""
        left, top, right, bottom = self.shown()["rect"]
        self.assertEqual((right - left, bottom - top), scaled(WINDOW, dpi))
        bare = scaled(BARE_SKIN, dpi)
        # Not a pixel stretched: the skin is the drawing made for this density
        # (at 125%, the 150% drawing shrunk, which rounds a little differently).
        exact = dpi != 120
        skin = (bare, skin_under(bare, dpi).convert("RGB"), 0 if exact else 2)
        # Blending rounds differently from Pillow by a unit at most.
        buttons = [(scaled(box, dpi), button_look(scaled(box, dpi), picture_name, dpi), 2, picture_name)
                   for box, picture_name in ((SHOP, "shop_normal"), (OPTIONS, "options_normal"),
                                             (PLAY, "play_normal"))]
        looks = [skin + ("skin",)] + buttons

        def drawn(shot):
            return all(largest_difference(self.region(box, shot), look) <= most for box, look, most, _ in looks)
        shot = self.settled_shot(drawn)
        shot.save(SHOTS / f"{name}.png")
        for box, look, most, what in looks:
            self.assertLessEqual(largest_difference(self.region(box, shot), look), most, what)
        bar = scaled(UPDATE_BAR, dpi)
        self.assertIn(RED, {colour for _, colour in self.region(bar, shot).getcolors(1 << 16)})
        # The window's shape is cut from the skin drawn for the density: the
        # pointer goes through the key-coloured strips to the desktop.
        for x, y in SEE_THROUGH:
            self.assertEqual(self.screen.window_under(*self.at(px(x, dpi), px(y, dpi))), self.screen.root(), (x, y))
        self.assertNotEqual(self.screen.window_under(*self.at(px(TITLE_BAND[0], dpi), px(TITLE_BAND[1], dpi))),
                            self.screen.root())
        return shot

    def use_at(self, dpi):
        """Drag, the options panel, the tray menu and the close button, at the scaled positions."""
        # A drag moves the window by the pointer's own distance.
        before = self.shown()["rect"][:2]
        x, y = self.at(px(TITLE_BAND[0], dpi), px(TITLE_BAND[1], dpi))
        self.screen.drag((x, y), [(x + 20, y + 10), (x + 40, y + 25)])
        self.wait_origin((before[0] + 40, before[1] + 25))

        # Options opens the panel at its scaled place and size; SAIR in it closes it.
        self.screen.click(*self.centre(scaled(OPTIONS, dpi)))
        panel = wait_for("the options panel", lambda: next(
            (c for c in self.shown()["children"] if c["class"] == "TPanel" and c["visible"]), None))
        left, top = self.shown()["rect"][:2]
        panel_left, panel_top = px(PANEL_AT[0], dpi), px(PANEL_AT[1], dpi)
        self.assertEqual(panel["rect"], [left + panel_left, top + panel_top, left + panel_left + px(PANEL[0], dpi),
                                         top + panel_top + px(PANEL[1], dpi)])
        self.screen.shot(SHOTS / f"options-{dpi}.png")
        exit_box = scaled(EXIT, dpi)
        self.screen.click(*self.at(panel_left + exit_box[0] + exit_box[2] // 2,
                                   panel_top + exit_box[1] + exit_box[3] // 2))
        wait_for("the panel to close", lambda: not self.child("POptions")["visible"])

        # The tray menu.
        self.screen.move(*self.tray_icon())
        self.screen.down(3)
        wait_for("the tray menu", self.menu_open)
        self.screen.up(3)
        self.screen.key("Escape")
        wait_for("the menu to close", lambda: not self.menu_open())

    def close(self, dpi):
        self.screen.click(*self.centre(scaled(CLOSE, dpi)))
        self.assertEqual(self.run_.wait_exit(), 0)

    def test_at_125_percent_from_the_150_percent_drawing(self):
        self.start(120)
        self.check_drawn_at(120, "ready-125")
        self.use_at(120)
        self.close(120)

    def test_at_150_percent(self):
        self.start(144)
        self.check_drawn_at(144, "ready-150")
        self.use_at(144)
        self.close(144)

    def test_at_200_percent_and_moved_to_a_100_percent_monitor(self):
        self.start(192)
        self.check_drawn_at(192, "ready-200")
        self.use_at(192)
        # Moved to a monitor of 96 dpi: the system suggests the new rectangle,
        # and the window is drawn again as at 100%, where it was put.
        left, top = self.shown()["rect"][:2]
        self.wine.dpi_change(self.launcher(), 96, (left + 10, top + 20, left + 10 + 666, top + 20 + 463))
        self.assertEqual(self.shown()["rect"], [left + 10, top + 20, left + 676, top + 483])
        self.check_drawn_at(96, "moved-to-100")
        self.use_at(96)
        self.close(96)

    def tray_look(self):
        """The tray icon as drawn on the screen, once it is drawn."""
        def drawn():
            left, top, right, bottom = next(iter(self.wine.tray_icons()), {"rect": (0, 0, 0, 0)})["rect"]
            look = self.screen.shot().crop((left, top, right, bottom)).convert("RGB")
            return look if right > left and len(look.getcolors(1 << 16)) > 4 else None
        return wait_for("the tray icon", drawn)

    def off_the_100_percent_icon(self):
        """How far the tray icon's opaque pixels are from the icon's drawing for
        16 pixels (the tray's size at 100%): 0 when that drawing is shown. Only
        opaque pixels count: Wine blends the others into what was there."""
        with Image.open(ARTWORK / "launcher.ico") as ico:
            ico.size = (16, 16)
            drawing = ico.convert("RGBA")
        look = self.tray_look()
        offset = (look.width - 16) // 2
        return max(max(abs(a - b) for a, b in zip(look.getpixel((x + offset, y + offset)), colour[:3]))
                   for (x, y), colour in zip(((x, y) for y in range(16) for x in range(16)), drawing.getdata())
                   if colour[3] == 255)

    def test_the_tray_icon_follows_a_new_scaling_of_the_primary_monitor(self):
        # Wine reads the density once, when a program starts: what Windows
        # sends when the primary monitor's scaling changes is sent here by
        # hand. WM_DPICHANGED (to the windows on that monitor, the tray's
        # hidden one among them) says 200%; each of the messages that reach
        # every window then makes the icon follow the system's density again,
        # which Wine keeps at 100%.
        self.start(96)
        pid = self.launcher()["pid"]
        handler = next(w for w in self.wine.all_windows() if w["class"] == "TTrayIconHandler" and w["pid"] == pid)
        self.assertEqual(self.off_the_100_percent_icon(), 0)
        tells = {
            "WM_SETTINGCHANGE": lambda: self.wine.run(WINPROBE_EXE, "send", handler["hwnd"], "1a", "0", "0"),
            "WM_DISPLAYCHANGE": lambda: self.wine.run(WINPROBE_EXE, "send", handler["hwnd"], "7e", "20", "3000400"),
            # Windows 10 broadcasts it too at a new scaling, the icon still in place.
            "TaskbarCreated": lambda: self.wine.run(WINPROBE_EXE, "postregistered", handler["hwnd"], "TaskbarCreated"),
        }
        for name, tell in tells.items():
            self.wine.dpi_change(handler, 192, (0, 0, 0, 0))
            # The drawing for 32 pixels, which the tray shrinks to its 16.
            wait_for("the icon drawn for 200%", lambda: self.off_the_100_percent_icon() > 32)
            tell()
            wait_for(f"the icon drawn for 100% again after {name}", lambda: self.off_the_100_percent_icon() == 0)
            self.assertEqual(len(self.wine.tray_icons()), 1, name)
        # The icon the shell shows is still the launcher's: its menu opens.
        self.screen.move(*self.tray_icon())
        self.screen.down(3)
        wait_for("the tray menu", self.menu_open)
        self.screen.up(3)
        self.screen.key("Escape")
        wait_for("the menu to close", lambda: not self.menu_open())
        self.close(96)

if __name__ == "__main__":
    import unittest
    unittest.main()
