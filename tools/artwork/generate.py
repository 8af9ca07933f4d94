#!/usr/bin/python3
# Draws the launcher's artwork: window skin, button pictures, options panel and
# program icon. Usage: generate.py OUTPUT_DIR. Same bytes on every run.
import os
import random
import struct
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
SUPER = 4  # shapes are drawn this many times larger than the output, then shrunk, for smooth edges
SCALE = 1  # the output's scale (1, 1.5 or 2), for screens of 96, 144 and 192 dpi; main() sets it
SS = SUPER * SCALE  # canvas pixels per design pixel

# Palette: blue-black steel with gold accents.
INK = (4, 6, 11)
EDGE = (18, 13, 6)
STEEL = ((40, 55, 82), (12, 18, 30))
BAND = ((30, 43, 67), (13, 19, 32))
BODY = ((16, 23, 37), (7, 10, 17))
GOLD = ((255, 234, 168), (224, 174, 76), (150, 104, 36))
GOLD_LINE = (196, 150, 64)
GOLD_DIM = (120, 86, 34)
HIGHLIGHT = (46, 62, 90)
COLOUR_KEY = (128, 0, 128)

# Window layout; the skin is drawn at SKIN_AT, so skin y = window y + 1.
SKIN_SIZE = (661, 460)
SKIN_AT = (0, -1)
TITLE_BAND_BOTTOM = 95
LOGO_SPAN = (210, 460)
SHOP = (24, 22, 176, 41)       # x, y, width, height
OPTIONS = (470, 42, 161, 39)   # the tray and close buttons stand on the plain band at the top right
PLAY = (484, 363, 153, 72)
NEWS = (35, 118, 587, 214)     # the embedded browser covers this; the frame goes outside it
STATUS_PLATE = (38, 358, 428, 74)   # holds the two text lines (y 370 and 393) and the tracks
TRACKS = ((50, 385, 404, 9), (47, 409, 406, 9))


def font(name, px):
    return ImageFont.truetype(f"{FONT_DIR}/{name}.ttf", px)


class Pic:
    """An RGBA picture drawn SS times larger; coordinates are given in real
    pixels relative to `origin`, so the skin can be drawn in window coordinates."""

    def __init__(self, w, h, origin=(0, 0), bg=(0, 0, 0, 0)):
        self.w, self.h, self.origin = w, h, origin
        self.im = Image.new("RGBA", (w * SS, h * SS), bg)

    def xy(self, x, y):
        return ((x - self.origin[0]) * SS, (y - self.origin[1]) * SS)

    def mask(self, draw_fn):
        m = Image.new("L", self.im.size, 0)
        draw_fn(ImageDraw.Draw(m))
        return m

    def box(self, b, inset=0):
        x0, y0 = self.xy(b[0] + inset, b[1] + inset)
        x1, y1 = self.xy(b[2] - inset, b[3] - inset)
        return (x0, y0, x1 - 1, y1 - 1)

    def rect(self, b, inset=0, radius=0, chamfer=0):
        """Mask of box b = (x0, y0, x1, y1), x1/y1 exclusive, shrunk by inset."""
        x0, y0, x1, y1 = self.box(b, inset)
        if chamfer:
            c = max(chamfer - inset, 1) * SS
            pts = [(x0 + c, y0), (x1 - c, y0), (x1, y0 + c), (x1, y1 - c),
                   (x1 - c, y1), (x0 + c, y1), (x0, y1 - c), (x0, y0 + c)]
            return self.mask(lambda d: d.polygon(pts, fill=255))
        r = max(radius - inset, 0) * SS
        return self.mask(lambda d: d.rounded_rectangle((x0, y0, x1, y1), r, fill=255))

    def ring(self, b, outer, inner, **shape):
        return ImageChops.subtract(self.rect(b, outer, **shape), self.rect(b, inner, **shape))

    def gradient(self, y0, y1, stops):
        return vgradient(self.im.size, self.xy(0, y0)[1], self.xy(0, y1)[1], stops)

    def paint(self, mask, paint):
        """Lays a colour or a full-size picture over the canvas through mask."""
        box = mask.getbbox()
        if not box:
            return
        mask = mask.crop(box)
        if isinstance(paint, tuple):
            layer = Image.new("RGBA", mask.size, paint)
        else:
            layer = paint.crop(box).convert("RGBA")
        layer.putalpha(ImageChops.multiply(layer.getchannel("A"), mask))
        self.im.alpha_composite(layer, box[:2])

    def shrink(self):
        return self.im.resize(scaled((self.w, self.h)), Image.LANCZOS)


def scaled(size):
    """A size in design pixels, in output pixels."""
    return tuple(round(v * SCALE) for v in size)


def vgradient(size, y0, y1, stops):
    """Vertical gradient through evenly spaced colour stops between rows y0 and y1."""
    h = size[1]
    column = []
    for y in range(h):
        t = min(max((y - y0) / max(y1 - y0, 1), 0.0), 1.0) * (len(stops) - 1)
        i = min(int(t), len(stops) - 2)
        f = t - i
        a, b = stops[i], stops[i + 1]
        column.append(tuple(round(a[k] + (b[k] - a[k]) * f) for k in range(3)))
    strip = Image.new("RGB", (1, h))
    strip.putdata(column)
    return strip.resize(size, Image.NEAREST)


def bevel(pic, b, width, top_left, bottom_right):
    """A frame `width` wide around box b whose top/left and bottom/right differ,
    mitred at the corners: sunken when top_left is the darker."""
    pic.paint(pic.ring(b, -width, 0), bottom_right)
    x0, y0, x1, y1 = pic.box(b, -width)
    w = width * SS
    pts = [(x0, y0), (x1, y0), (x1 - w, y0 + w), (x0 + w, y0 + w), (x0 + w, y1 - w), (x0, y1)]
    pic.paint(ImageChops.multiply(pic.mask(lambda d: d.polygon(pts, fill=255)),
                                  pic.ring(b, -width, 0)), top_left)


def text_mask(pic, text, name, px, centre, tracking=0.0):
    """Mask of `text` whose capitals are centred on `centre` (accents may stand out)."""
    f = font(name, px * SS)
    cap = -f.getbbox("H", anchor="ls")[1]
    cx, base = pic.xy(*centre)
    base += cap / 2

    def draw(d):
        x = cx - (f.getlength(text) + tracking * SS * (len(text) - 1)) / 2
        for ch in text:
            d.text((x, base), ch, font=f, fill=255, anchor="ls")
            x += f.getlength(ch) + tracking * SS
    m = pic.mask(draw)
    ink = m.getbbox()
    return ImageChops.offset(m, round(cx - (ink[0] + ink[2]) / 2), 0) if ink else m


def fit_px(text, name, max_w, max_cap, tracking=0.0):
    """Largest font size whose lettering fits max_w wide and max_cap tall capitals."""
    px = 6
    while True:
        f = font(name, px + 1)
        cap = -f.getbbox("H", anchor="ls")[1]
        w = f.getlength(text) + tracking * (len(text) - 1)
        if w > max_w or cap > max_cap:
            return px
        px += 1


def grow(mask, px):
    """The mask widened by px on every side (filtered around its ink only, for speed)."""
    r = round(px * SS)
    box = mask.getbbox()
    if not box:
        return mask
    box = (max(box[0] - r, 0), max(box[1] - r, 0),
           min(box[2] + r, mask.width), min(box[3] + r, mask.height))
    out = Image.new("L", mask.size, 0)
    out.paste(mask.crop(box).filter(ImageFilter.MaxFilter(2 * r + 1)), box[:2])
    return out


def blur(mask, px, gain=1.0):
    # Soft light needs no supersampling: blur at real size, which is much faster.
    small = mask.resize((mask.width // SUPER, mask.height // SUPER), Image.BOX)
    m = small.filter(ImageFilter.GaussianBlur(px * SCALE)).resize(mask.size, Image.BILINEAR)
    return m.point(lambda v: min(255, round(v * gain)))


def shifted(mask, dx, dy):
    return ImageChops.offset(mask, round(dx * SS), round(dy * SS))


def lettering(pic, m, fill, outline=None, shadow=None, glow=None):
    """Paints a text mask: glow (colour, radius), drop shadow, outline, then fill."""
    if glow:
        pic.paint(blur(grow(m, 1), glow[1], 2.0), glow[0])
    if shadow:
        pic.paint(shifted(grow(m, 0.5), 0, 1.2), shadow)
    if outline:
        pic.paint(grow(m, 1), outline)
    pic.paint(m, fill)


# ---- the skin ---------------------------------------------------------------

def rect_of(r, pad=0):
    x, y, w, h = r
    return (x - pad, y - pad, x + w + pad, y + h + pad)


def draw_skin():
    p = Pic(*SKIN_SIZE, origin=SKIN_AT)
    panel = (0, -1, SKIN_SIZE[0], SKIN_SIZE[1] - 1)
    shape = p.rect(panel, chamfer=14)
    p.paint(shape, EDGE)
    p.paint(p.rect(panel, 1, chamfer=14), p.gradient(0, 458, GOLD + GOLD[::-1]))
    p.paint(p.rect(panel, 3, chamfer=14), EDGE)
    p.paint(p.rect(panel, 4, chamfer=14), p.gradient(0, 458, BODY))
    inner = p.rect(panel, 4, chamfer=14)

    band = p.mask(lambda d: d.rectangle(p.box((0, -1, 661, TITLE_BAND_BOTTOM + 1)), fill=255))
    p.paint(ImageChops.multiply(band, inner), p.gradient(0, TITLE_BAND_BOTTOM, BAND))
    line = lambda y0, y1: ImageChops.multiply(inner, p.mask(
        lambda d: d.rectangle(p.box((0, y0, 661, y1)), fill=255)))
    p.paint(line(TITLE_BAND_BOTTOM + 1, TITLE_BAND_BOTTOM + 3), GOLD_LINE)
    p.paint(line(TITLE_BAND_BOTTOM + 3, TITLE_BAND_BOTTOM + 4), EDGE)
    p.paint(blur(line(TITLE_BAND_BOTTOM + 3, TITLE_BAND_BOTTOM + 6), 3), (0, 0, 0, 150))

    for r in (SHOP, OPTIONS):   # quiet recessed seats under the band's buttons
        seat = rect_of(r, 3)
        p.paint(p.rect(seat, -1, radius=8), (58, 76, 108))
        p.paint(p.rect(seat, radius=7), (8, 12, 20))
        well = p.gradient(seat[1], seat[3], ((12, 17, 28), (20, 28, 44)))
        p.paint(p.rect(seat, 1, radius=7), well)
    draw_logo(p)
    draw_news_frame(p)
    draw_status(p)
    draw_play_niche(p)
    p.paint(text_mask(p, "© Veltrano", "DejaVuSans", 9, (84, 443)), (92, 104, 128))

    im = brushed(p.shrink(), seed=1994)
    # Alpha only 0 or 255: a half-transparent outline would blend with the colour key.
    size = scaled(SKIN_SIZE)
    alpha = shape.resize(size, Image.LANCZOS).point(lambda v: 255 if v >= 128 else 0)
    out = Image.new("RGBA", size, (0, 0, 0, 0))
    out.paste(im.convert("RGB"), (0, 0), alpha)
    # The colour key would punch holes: move any pixel that hits it off by one.
    px = out.load()
    for y in range(size[1]):
        for x in range(size[0]):
            if px[x, y] == COLOUR_KEY + (255,):
                px[x, y] = (129, 0, 128, 255)
    return out


def brushed(im, seed, amp=3):
    """Faint horizontal grain, from a fixed seed."""
    w, h = im.size
    rnd = random.Random(seed)
    grain = Image.frombytes("L", (w // 6, h), rnd.randbytes(w // 6 * h))
    grain = grain.resize((w, h), Image.BILINEAR).point(lambda v: round(v * 2 * amp / 255))
    grain = Image.merge("RGB", (grain,) * 3)
    rgb = ImageChops.add(im.convert("RGB"), grain, 1.0, -amp)
    rgb.putalpha(im.getchannel("A"))
    return rgb


def draw_logo(p):
    left, right = LOGO_SPAN
    cx = (left + right) / 2
    # A plate hanging from the top edge, holding the game's name.
    x0, x1, y1 = left + 6, right - 6, 86
    pts = lambda i: [p.xy(x0 + i, 0), p.xy(x1 - i, 0), p.xy(x1 - i, y1 - 16 - i * 0.4),
                     p.xy(x1 - 22 - i * 0.6, y1 - i), p.xy(x0 + 22 + i * 0.6, y1 - i),
                     p.xy(x0 + i, y1 - 16 - i * 0.4)]
    plate = lambda i: p.mask(lambda d: d.polygon(pts(i), fill=255))
    p.paint(blur(plate(0), 5), (0, 0, 0, 170))
    p.paint(plate(0), EDGE)
    p.paint(plate(1), p.gradient(0, y1, GOLD))
    p.paint(plate(3), EDGE)
    p.paint(plate(4), p.gradient(0, y1, ((22, 31, 50), (8, 12, 21))))
    name = "VELTRANO"
    px = fit_px(name, "DejaVuSerifCondensed-Bold", x1 - x0 - 34, 30, tracking=2)
    m = text_mask(p, name, "DejaVuSerifCondensed-Bold", px, (cx, 38), tracking=2)
    lettering(p, m, p.gradient(24, 52, GOLD), outline=(36, 22, 6),
              shadow=(0, 0, 0), glow=((255, 170, 40, 110), 5))
    # Ornament under the name: two rules meeting a diamond.
    y = 64
    for a, b in ((cx - 80, cx - 9), (cx + 9, cx + 80)):
        p.paint(p.mask(lambda d: d.rectangle(p.box((a, y, b, y + 1)), fill=255)), GOLD_LINE)
    d = [p.xy(cx, y - 5), p.xy(cx + 5, y + 0.5), p.xy(cx, y + 6), p.xy(cx - 5, y + 0.5)]
    p.paint(p.mask(lambda dr: dr.polygon(d, fill=255)), GOLD[1])
    p.paint(text_mask(p, "ONLINE", "DejaVuSans-Bold", 7, (cx, 75), tracking=4), GOLD_DIM)


def draw_news_frame(p):
    b = rect_of(NEWS)
    p.paint(p.rect(b, -6), GOLD_DIM)
    p.paint(p.rect(b, -5), EDGE)
    bevel(p, b, 4, (3, 4, 8), HIGHLIGHT)
    p.paint(p.rect(b, -2), (0, 0, 0))
    p.paint(p.rect(b), INK)


def draw_status(p):
    b = rect_of(STATUS_PLATE)
    p.paint(p.rect(b, -3, radius=6), GOLD_DIM)
    p.paint(p.rect(b, -2, radius=5), EDGE)
    bevel(p, b, 2, (2, 3, 6), HIGHLIGHT)
    p.paint(p.rect(b), p.gradient(b[1], b[3], ((6, 9, 16), (9, 13, 22))))
    for t in TRACKS:
        tb = rect_of(t)
        bevel(p, tb, 2, (0, 0, 0), (40, 54, 80))
        p.paint(p.rect(tb, -1), (0, 0, 0))
        p.paint(p.rect(tb), p.gradient(tb[1], tb[3], ((2, 3, 6), (14, 19, 30))))


def draw_play_niche(p):
    b = rect_of(PLAY, 10)
    glow = p.rect(b, 6, radius=12)
    p.paint(p.rect(b, -2, radius=13), EDGE)
    p.paint(p.rect(b, -1, radius=12), p.gradient(b[1], b[3], GOLD))
    p.paint(p.rect(b, radius=11), EDGE)
    p.paint(p.rect(b, 1, radius=10), p.gradient(b[1], b[3], ((3, 5, 9), (16, 22, 34))))
    p.paint(blur(glow, 10, 0.5), (255, 160, 40, 70))   # warm light spilling from the button
    top = p.mask(lambda d: d.rectangle(p.box((b[0], b[1], b[2], b[1] + 5)), fill=255))
    p.paint(ImageChops.multiply(blur(top, 3), p.rect(b, 1, radius=10)), (0, 0, 0, 200))


# ---- buttons ----------------------------------------------------------------

STYLES = {  # state: (body gradient, rim, lettering gradient, glow)
    "steel": {
        "normal": (((52, 70, 104), (24, 34, 54), (14, 20, 33)), GOLD[1], GOLD, None),
        "over": (((76, 100, 144), (36, 50, 78), (20, 29, 46)), GOLD[0],
                 ((255, 250, 230), (255, 220, 130)), (255, 184, 60, 190)),
        "down": (((8, 11, 19), (16, 23, 37), (28, 39, 60)), GOLD[2],
                 ((206, 164, 90), (150, 106, 40)), None),
    },
    "gold": {
        "normal": (((255, 226, 140), (226, 168, 62), (160, 102, 26)), (70, 42, 8),
                   ((58, 32, 4), (40, 20, 2)), None),
        "over": (((255, 244, 190), (248, 196, 84), (190, 126, 34)), (92, 56, 10),
                 ((40, 20, 0), (20, 10, 0)), (255, 196, 80, 230)),
        "down": (((126, 80, 18), (180, 124, 40), (214, 160, 64)), (50, 30, 6),
                 ((44, 24, 2), (30, 16, 0)), None),
    },
    "close": {
        "over": (((196, 60, 50), (130, 24, 26), (80, 12, 16)), GOLD[0],
                 ((255, 255, 245), (255, 226, 180)), (255, 90, 50, 200)),
        "down": (((50, 8, 10), (86, 16, 18), (112, 26, 26)), GOLD[2],
                 ((220, 170, 150), (170, 120, 100)), None),
    },
}
STYLES["close"]["normal"] = STYLES["steel"]["normal"]


def button(size, body, state, glyph, style="steel", radius=6):
    """One button picture: body of `body` size centred in `size`, glyph(pic, centre)
    returns the lettering's mask."""
    w, h = size
    p = Pic(w, h)
    fill, rim, ink, glow = STYLES[style][state]
    bx, by = (w - body[0]) / 2, (h - body[1]) / 2
    b = (bx, by, bx + body[0], by + body[1])
    radius = min(radius, body[1] / 2 - 1)
    if glow:   # as wide as the picture's margin allows
        spread = max(0.7, min(2.2, (min(w - body[0], h - body[1]) / 2 - 1) * 0.6))
        p.paint(blur(p.rect(b, radius=radius), spread, 1.4), glow)
    p.paint(p.rect(b, radius=radius), EDGE)
    p.paint(p.rect(b, 0.6, radius=radius), rim)
    p.paint(p.rect(b, 1.6, radius=radius), p.gradient(b[1], b[3], fill))
    face = p.rect(b, 1.6, radius=radius)
    if state == "down":   # pressed in: shadow along the top inside edge
        top = p.mask(lambda d: d.rectangle(p.box((0, 0, w, b[1] + 3)), fill=255))
        p.paint(ImageChops.multiply(blur(top, 1.5), face), (0, 0, 0, 170))
    else:                 # raised: a thin light line under the top rim
        sheen = ImageChops.subtract(face, shifted(face, 0, 1))
        p.paint(sheen, (255, 255, 255, 90 if state == "over" else 50))
    drop = 0.8 if state == "down" else 0
    m = glyph(p, (w / 2, h / 2 + drop))
    shade = (255, 236, 180, 110) if style == "gold" else (0, 0, 0, 230)
    lettering(p, m, p.gradient(h / 2 - body[1] / 4, h / 2 + body[1] / 4, ink), shadow=shade,
              glow=((255, 210, 120, 120), 2) if glow and style != "gold" else None)
    im = p.shrink()
    # A clear outermost ring, so the picture never shows its own rectangle.
    clear = Image.new("L", im.size, 0)
    clear.paste(255, (1, 1, im.width - 1, im.height - 1))
    im.putalpha(ImageChops.multiply(im.getchannel("A"), clear))
    return im


def label(text, body, name="DejaVuSans-Bold", tracking=1.5, cap=None):
    cap = cap or body[1] * 0.38
    px = fit_px(text, name, body[0] - 16, cap, tracking)
    return lambda p, c: text_mask(p, text, name, px, c, tracking)


def cross(arm, width):
    def draw(p, c):
        a = [p.xy(c[0] - arm, c[1] - arm), p.xy(c[0] + arm, c[1] + arm)]
        b = [p.xy(c[0] - arm, c[1] + arm), p.xy(c[0] + arm, c[1] - arm)]
        def lines(d):
            for seg in (a, b):
                d.line(seg, fill=255, width=round(width * SS))
                for pt in seg:
                    r = width * SS / 2
                    d.ellipse((pt[0] - r, pt[1] - r, pt[0] + r, pt[1] + r), fill=255)
        return p.mask(lines)
    return draw


def bar(length, thick, dy):
    def draw(p, c):
        b = (c[0] - length / 2, c[1] + dy - thick / 2, c[0] + length / 2, c[1] + dy + thick / 2)
        return p.rect(b, radius=thick / 2)
    return draw


def button_set(out, name, sizes, body, glyph, style="steel", radius=6):
    states = ("normal", "over", "down")
    for state, size in zip(states, sizes):
        save(button(size, body, state, glyph, style, radius), out, f"{name}_{state}.png")


# ---- options panel ----------------------------------------------------------

def draw_panel():
    w, h = 679, 421
    p = Pic(w, h, bg=(0, 0, 0, 255))
    b = (0, 0, w, h)
    p.paint(p.rect(b), EDGE)
    p.paint(p.rect(b, 1), p.gradient(0, h, STEEL))
    p.paint(p.rect(b, 7), GOLD_LINE)
    p.paint(p.rect(b, 8), EDGE)
    inside = p.rect(b, 9)
    p.paint(inside, p.gradient(9, h - 9, ((240, 233, 214), (226, 216, 190))))
    edge = ImageChops.subtract(inside, shifted(p.rect(b, 9), 2, 2))
    p.paint(blur(edge, 2), (60, 40, 10, 90))   # the frame's shadow on the parchment
    heading = text_mask(p, "Configuração", "DejaVuSerif-Bold", 22, (w / 2, 32), 0.5)
    lettering(p, heading, (28, 36, 60), shadow=(255, 255, 250, 160))
    for a, bb in ((w / 2 - 150, w / 2 - 12), (w / 2 + 12, w / 2 + 150)):
        p.paint(p.rect((a, 55, bb, 56)), GOLD_DIM)
    dm = [p.xy(w / 2, 51.5), p.xy(w / 2 + 4, 55.5), p.xy(w / 2, 59.5), p.xy(w / 2 - 4, 55.5)]
    p.paint(p.mask(lambda d: d.polygon(dm, fill=255)), GOLD_DIM)
    im = brushed(p.shrink(), seed=2012, amp=2)
    return im.convert("RGB")


# ---- icon -------------------------------------------------------------------

def emblem(n):
    """A gold-rimmed shield bearing a V, drawn for an n x n icon."""
    p = Pic(n, n)
    rim = max(1.0, n / 18)

    def shield(i):
        top, l, r, mid, tip = n * 0.06 + i, n * 0.12 + i, n * 0.88 - i, n * 0.45, n * 0.96 - i * 1.5
        pts = [(l, top), (r, top)]
        for k in range(17):   # right flank curving into the point (quadratic Bezier)
            t = k / 16
            pts.append(((1 - t) ** 2 * r + 2 * t * (1 - t) * r + t * t * n / 2,
                        (1 - t) ** 2 * mid + 2 * t * (1 - t) * (n * 0.8 - i * 0.5) + t * t * tip))
        pts += [(n - x, y) for x, y in reversed(pts[2:-1])]
        return p.mask(lambda d: d.polygon([p.xy(x, y) for x, y in pts], fill=255))
    p.paint(shield(0), EDGE)
    p.paint(shield(n / 64), p.gradient(0, n, GOLD))
    p.paint(shield(rim + n / 64), p.gradient(0, n, ((44, 62, 96), (10, 15, 27))))
    s = max(n * 0.15, 2.2)
    v = [(n * 0.24, n * 0.22), (n * 0.24 + s, n * 0.22), (n / 2, n * 0.62),
         (n * 0.76 - s, n * 0.22), (n * 0.76, n * 0.22), (n / 2 + s * 0.45, n * 0.8),
         (n / 2 - s * 0.45, n * 0.8)]
    p.paint(p.mask(lambda d: d.polygon([p.xy(x, y) for x, y in v], fill=255)),
            p.gradient(n * 0.2, n * 0.8, GOLD[:2]))
    return p.shrink()


def ico_bytes(images):
    """A Windows icon of 32-bit BMP images (colour rows bottom-up, then the AND mask)."""
    entries, payloads = [], []
    offset = 6 + 16 * len(images)
    for im in images:
        w, h = im.size
        rows = [im.crop((0, y, w, y + 1)).tobytes("raw", "BGRA") for y in range(h - 1, -1, -1)]
        stride = (w + 31) // 32 * 4
        alpha = im.getchannel("A").load()
        mask = b""
        for y in range(h - 1, -1, -1):
            bits = bytearray(stride)
            for x in range(w):
                if alpha[x, y] == 0:
                    bits[x // 8] |= 0x80 >> (x % 8)
            mask += bytes(bits)
        data = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0,
                           len(mask) + 4 * w * h, 0, 0, 0, 0) + b"".join(rows) + mask
        entries.append(struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset))
        payloads.append(data)
        offset += len(data)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(payloads)


# ---- output -----------------------------------------------------------------

def save(im, out, name):
    im.save(os.path.join(out, name), "PNG")


def main(argv):
    global SCALE, SS
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--scale"):
        sys.exit("usage: generate.py OUTPUT_DIR [--scale 1|1.5|2]")
    out = argv[1]
    SCALE = float(argv[3]) if len(argv) == 4 else 1
    if SCALE not in (1, 1.5, 2):
        sys.exit("generate.py: the scale is 1, 1.5 or 2")
    SS = round(SUPER * SCALE)
    # The pictures of a scale other than 1 are named "<name>@<percent>.png".
    suffix = "" if SCALE == 1 else f"@{round(SCALE * 100)}"
    global save
    plain_save = save
    save = lambda im, folder, name: plain_save(im, folder, name.replace(".png", suffix + ".png"))
    os.makedirs(out, exist_ok=True)
    save(draw_skin(), out, "skin.png")
    button_set(out, "close", ((36, 26), (39, 31), (39, 31)), (32, 22), cross(4.5, 2.6), "close")
    button_set(out, "play", ((148, 69), (152, 75), (152, 75)), (144, 65),
               label("JOGAR", (144, 65), "DejaVuSerifCondensed-Bold", 3, 24), "gold", 12)
    button_set(out, "shop", ((170, 38),) * 3, (164, 32),
               label("LOJA", (164, 32), tracking=3, cap=13))
    button_set(out, "options", ((159, 38), (164, 44), (164, 44)), (155, 34),
               label("OPÇÕES", (155, 34), tracking=2, cap=12))
    button_set(out, "totray", ((30, 13), (33, 16), (33, 16)), (26, 9), bar(11, 2.2, 1), radius=4)
    for state in ("normal", "over"):
        save(button((17, 18), (13, 14), state, bar(6, 2, 2.5), radius=3),
             out, f"minimize_{state}.png")
    save(draw_panel(), out, "panel.png")
    gravar = label("GRAVAR", (66, 34), tracking=0.8, cap=9)
    # The save button has no pressed look of its own.
    for state, look in (("normal", "normal"), ("over", "over"), ("down", "normal")):
        save(button((72, 42), (66, 34), look, gravar), out, f"save_{state}.png")
    button_set(out, "exit", ((71, 41),) * 3, (65, 33),
               label("SAIR", (65, 33), tracking=1.5, cap=10))
    if SCALE != 1:
        return  # the icon holds every size itself
    with open(os.path.join(out, "launcher.ico"), "wb") as f:
        f.write(ico_bytes([emblem(n) for n in (16, 20, 24, 32, 48, 64)]))


if __name__ == "__main__":
    main(sys.argv)
