"""What the skinned window should look like, made from the artwork the build
drew (ARTWORK_DIR): the skin and button pictures as the launcher places them,
on a screen of 96 dpi (100%), 144 (150%) or 192 (200%)."""

import os
from pathlib import Path

from PIL import Image, ImageChops

ARTWORK = Path(os.environ.get("ARTWORK_DIR", "artwork"))
KEY = (128, 0, 128)  # the window's see-through colour
WINDOW = (666, 463)  # at 96 dpi


def px(value, dpi=96):
    """A length at 96 dpi on a screen of `dpi`, as the launcher scales it: to
    the nearest, halves to even (Python's round)."""
    return round(value * dpi / 96)


def scaled(box, dpi=96):
    return tuple(px(v, dpi) for v in box)


def area_shrunk(image, size, box=None):
    """`image` (RGBA) resized to `size`, each new pixel the average of the old
    ones weighed by the area it covers of each, colours weighed by alpha; only
    the part in `box` (left, top, right, bottom of the new picture; all of it
    by default). Plain Python: meant for small pictures and regions."""
    width, height = size
    left, top, right, bottom = box or (0, 0, width, height)
    sx, sy = image.width / width, image.height / height
    pixels = image.load()

    def taps(i, step, limit):
        start, end = i * step, (i + 1) * step
        first = int(start)
        return [(s, (min(end, s + 1) - max(start, s)) / step) for s in range(first, min(limit, int(end) + 1))
                if min(end, s + 1) > max(start, s)]

    out = Image.new("RGBA", (right - left, bottom - top))
    for y in range(top, bottom):
        down = taps(y, sy, image.height)
        for x in range(left, right):
            total = [0.0, 0.0, 0.0, 0.0]
            for sx_, wx in taps(x, sx, image.width):
                for sy_, wy in down:
                    r, g, b, a = pixels[sx_, sy_]
                    w = wx * wy
                    total[0] += r * a * w
                    total[1] += g * a * w
                    total[2] += b * a * w
                    total[3] += a * w
            a = total[3]
            colour = tuple(round(c / a) for c in total[:3]) if a > 0 else (0, 0, 0)
            out.putpixel((x - left, y - top), colour + (round(a),))
    return out


def picture(name, dpi=96, box=None):
    """The picture drawn for the density, or the part of it in `box`. For 120
    (125%) the launcher shrinks the 150% drawing to the 100% picture's size
    scaled: the same is done here."""
    if dpi == 120:
        with Image.open(ARTWORK / f"{name}.png") as design:
            size = scaled(design.size, dpi)
        return area_shrunk(picture(name, 144), size, box)
    suffix = {96: "", 144: "@150", 192: "@200"}[dpi]
    image = Image.open(ARTWORK / f"{name}{suffix}.png").convert("RGBA")
    return image.crop(box) if box else image


def skin_under(box, dpi=96):
    """The window's background under `box` (screen pixels): the skin at
    (0, -1), scaled, over the key colour."""
    left, top, width, height = box
    skin_top = px(-1, dpi)
    # Only the skin's part under the box is made.
    with Image.open(ARTWORK / "skin.png") as design:
        skin_width, skin_height = scaled(design.size, dpi)
    part = (max(left, 0), max(top - skin_top, 0), min(left + width, skin_width),
            min(top + height - skin_top, skin_height))
    skin = picture("skin", dpi, part)
    under = Image.new("RGBA", (width, height), KEY + (255,))
    under.alpha_composite(skin, (part[0] - left, part[1] + skin_top - top))
    return under


def button_look(box, name, dpi=96, pressed=False):
    """A button's picture centred in its box over the skin, moved 2 right and
    down (scaled) when pressed."""
    left, top, width, height = box
    look = skin_under(box, dpi)
    image = picture(name, dpi)
    shift = px(2, dpi) if pressed else 0
    look.alpha_composite(image, ((width - image.width) // 2 + shift, (height - image.height) // 2 + shift))
    return look.convert("RGB")


def largest_difference(a, b):
    return max(hi for lo, hi in ImageChops.difference(a, b).getextrema())
