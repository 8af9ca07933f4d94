"""The window on screens of 125%, 150% and 200%: drawn from the artwork made
for that density (or the drawing above it, shrunk), at its size, and used with
the pointer at the scaled positions. The prefix's density is set for each case
and put back."""

import os
import tempfile
import time
from pathlib import Path

from harness import wait_for
from skin_look import WINDOW, button_look, largest_difference, px, scaled, skin_under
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
        self.screen.move(5, 5)
        time.sleep(0.5)

    def child(self, text):
        return next(c for c in self.shown()["children"] if c["text"] == text)

    def check_drawn_at(self, dpi, name):
        """The window's size, and its skin and buttons exactly as drawn for `dpi`."""
        left, top, right, bottom = self.shown()["rect"]
        self.assertEqual((right - left, bottom - top), scaled(WINDOW, dpi))
        shot = self.screen.shot(SHOTS / f"{name}.png")
        bare = scaled(BARE_SKIN, dpi)
        # Not a pixel stretched: the skin is the drawing made for this density
        # (at 125%, the 150% drawing shrunk, which rounds a little differently).
        exact = dpi != 120
        self.assertLessEqual(largest_difference(self.region(bare, shot), skin_under(bare, dpi).convert("RGB")),
                             0 if exact else 2)
        for box, picture_name in ((SHOP, "shop_normal"), (OPTIONS, "options_normal"), (PLAY, "play_normal")):
            box = scaled(box, dpi)
            # Blending rounds differently from Pillow by a unit at most.
            self.assertLessEqual(largest_difference(self.region(box, shot), button_look(box, picture_name, dpi)),
                                 2, picture_name)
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
        time.sleep(0.5)
        self.assertEqual(tuple(self.shown()["rect"][:2]), (before[0] + 40, before[1] + 25))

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
        time.sleep(0.5)
        self.check_drawn_at(96, "moved-to-100")
        self.use_at(96)
        self.close(96)


if __name__ == "__main__":
    import unittest
    unittest.main()
