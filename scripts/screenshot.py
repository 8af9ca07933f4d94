#!/usr/bin/python3
"""Regenerates docs/screenshot.png: launcher.exe under Wine on Xvfb, right after
it has brought a small client folder up to date from a local site. The pixels
of the window's key colour, see-through on the desktop, are transparent in the
picture. With DPI (144 or 192), the screen has that density (150% or 200%).

    scripts/screenshot.py [BUILD_WINDOWS_DIR] [NATIVE_BIN_DIR] [OUTPUT] [DPI]
"""

import os
import random
import sys
import tempfile
import time
from pathlib import Path

root = Path(__file__).resolve().parent.parent
windows_dir = Path(sys.argv[1] if len(sys.argv) > 1 else root / "build/windows").resolve()
native_bin = Path(sys.argv[2] if len(sys.argv) > 2 else root / "build/native/bin").resolve()
output = Path(sys.argv[3] if len(sys.argv) > 3 else root / "docs/screenshot.png").resolve()
dpi = int(sys.argv[4]) if len(sys.argv) > 4 else 96
if dpi not in (96, 144, 192):
    sys.exit("screenshot.py: DPI is 96, 144 or 192")
os.environ.update(LAUNCHER_EXE=str(windows_dir / "bin/launcher.exe"), WINPROBE_EXE=str(windows_dir / "bin/winprobe.exe"),
                  LAUNCHER_SITE=str(native_bin / "launcher-site"), LAUNCHER_TOOL=str(native_bin / "launcher-tool"),
                  WINE_RUN=str(root / "tests/wine/wine-run"))
sys.path.insert(0, str(root / "tests/e2e"))

from PIL import Image  # noqa: E402

from harness import (ClientFolder, Display, Screen, Site, UPDATED, Wine, protect, publish, wait_ready,  # noqa: E402
                     write_files, write_site)
from skin_look import px as scaled_px  # noqa: E402

RECORD = "game.exe|Veltrano|127.0.0.1|44405|http://loja.example|x|S|S|F|00000000"
NEWS = """<html><head><meta charset="utf-8"></head><body>
<h1>Temporada de Inverno</h1>
<p>O servidor recebe <b>novos mapas</b>, eventos e ajustes de equilíbrio nesta semana.
A manutenção programada começa na <i>quarta-feira às 6h</i>.</p>
<ul><li>Novo mapa: <b>Vale Sombrio</b></li><li>Evento de neve com recompensas diárias</li>
<li>Loja com itens de temporada</li></ul>
<p><a href="http://loja.example/temporada">Leia as notas completas</a></p>
</body></html>"""
KEY = (128, 0, 128)


def px(value):
    return scaled_px(value, dpi)


def shape_mask(skin_png: Path) -> Image.Image:
    """Opaque where the window is drawn: the skin's opaque pixels at (0, -1) in the 666 x 463 window, scaled."""
    skin = Image.open(skin_png).convert("RGBA")
    mask = Image.new("L", (px(666), px(463)), 0)
    mask.paste(skin.getchannel("A").point(lambda a: 255 if a else 0), (0, px(-1)))
    return mask


with tempfile.TemporaryDirectory(prefix="screenshot-") as tmp:
    tmp = Path(tmp)
    rng = random.Random(3)
    published = {"game.exe": rng.randbytes(300_000), "data/mapas/norte.map": rng.randbytes(200_000),
                 "data/música/tema.ogg": rng.randbytes(400_000), "leia-me.txt": "Bem-vindo!\r\n".encode("cp1252")}
    write_files(tmp / "published", published)
    write_site(tmp / "site", RECORD, news=NEWS)
    publish(tmp / "published", tmp / "site")
    size = f"{px(1024)}x{px(768)}"
    with Display(size=size) as display, Wine(windows_dir / "e2e-prefix", display) as wine, Site(tmp / "site") as site:
        wine.set_dpi(None if dpi == 96 else dpi)
        try:
            client = ClientFolder(tmp / "client").path
            write_files(client, {"leia-me.txt": "Bem-vindo!\r\n".encode("cp1252")})
            protect(site.host, client)
            run = wine.start_launcher(client)
            window = wait_ready(wine, UPDATED, "Veltrano", timeout=60)
            screen = Screen(display)
            screen.move(px(1000), px(760))  # the pointer away from the buttons
            time.sleep(1)
            left, top, right, bottom = window["rect"]
            shot = screen.shot().crop((left, top, right, bottom)).convert("RGBA")
            run.stop()
        finally:
            wine.set_dpi(None)
    suffix = {96: "", 144: "@150", 192: "@200"}[dpi]
    shot.putalpha(shape_mask(windows_dir / f"artwork/skin{suffix}.png"))
    output.parent.mkdir(parents=True, exist_ok=True)
    shot.save(output, optimize=True)
    print(f"wrote {output}")
