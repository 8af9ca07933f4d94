#!/usr/bin/python3
"""Shrinking the artwork to a density it was not drawn for, beside Pillow and ImageMagick.

On a screen of 125% the window shrinks each 150% picture, and on one of 175%
each 200% picture, to the 100% picture's size at that density (rounded as the
generator rounds). This draws the artwork at 100%, 150% and 200% with
tools/artwork/generate.py and times, on the skin and the Play button:

  launcher     ui::resizedPicture (area average, premultiplied), alone and after decoding the PNG
  Pillow       Image.resize with the box filter (also premultiplied), alone and after opening the PNG
  ImageMagick  convert -filter Box -resize WxH!, the whole command (start, decode, resize)

Times are in milliseconds: the launcher's the median of 5 repetitions (each
Google Benchmark's mean of many runs), Pillow's the fastest of 20 runs,
ImageMagick's the fastest of 5.

  bench/picture_resize_bench.py [BIN_DIR]
"""

import json
import shutil
import subprocess
import sys
import tempfile
import time
from fractions import Fraction
from pathlib import Path

from PIL import Image

ROOT = Path(__file__).resolve().parent.parent
GENERATOR = ROOT / "tools" / "artwork" / "generate.py"
# (picture, drawing shrunk, screen dpi)
CASES = [("skin", 150, 120), ("skin", 200, 168), ("play_normal", 150, 120)]
RUNS = 20


def px(design, dpi):
    """As the launcher sizes it: to the nearest, a half to the even neighbour."""
    return round(Fraction(design * dpi, 96))


def fastest(action, runs=RUNS):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        action()
        best = min(best, time.perf_counter() - start)
    return best * 1000


def launcher_times(bench, cases):
    args = [str(a) for path, width, height in cases for a in (path, width, height)]
    out = subprocess.run([bench, "--benchmark_format=json", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true", *args],
                         check=True, capture_output=True, text=True, timeout=600).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b["aggregate_name"] == "median":
            kind, size = b["run_name"].split("/", 1)
            times[(kind, size)] = b["real_time"]
    return times


def main(argv):
    bin_dir = Path(argv[1] if len(argv) > 1 else ROOT / "build" / "native" / "bin")
    bench = bin_dir / "picture_resize_bench"
    if not bench.exists():
        sys.exit(f"{bench} is missing: make native first")
    convert = shutil.which("convert")
    with tempfile.TemporaryDirectory() as work:
        for scale in ("1", "1.5", "2"):
            subprocess.run([sys.executable, GENERATOR, work, "--scale", scale], check=True, timeout=600)
        cases = []
        for name, drawn, dpi in CASES:
            design = Image.open(Path(work) / f"{name}.png")
            path = Path(work) / f"{name}@{drawn}.png"
            cases.append((path, px(design.width, dpi), px(design.height, dpi), name, drawn, dpi))
        native = launcher_times(bench, [(p, w, h) for p, w, h, *_ in cases])

        print(f"{'picture':<12} {'from':>9} {'to':>9} {'launcher':>9} {'+decode':>8} "
              f"{'Pillow':>7} {'+open':>7} {'convert':>8}   (ms)")
        for path, width, height, name, drawn, dpi in cases:
            picture = Image.open(path)
            picture.load()
            size = f"{picture.width}x{picture.height}->{width}x{height}"
            pillow = fastest(lambda: picture.resize((width, height), Image.Resampling.BOX))

            def open_and_resize():
                with Image.open(path) as p:
                    p.resize((width, height), Image.Resampling.BOX)
            pillow_open = fastest(open_and_resize)
            magick = fastest(lambda: subprocess.run(
                [convert, str(path), "-filter", "Box", "-resize", f"{width}x{height}!", "null:"],
                check=True, timeout=60), runs=5) if convert else float("nan")
            print(f"{name:<12} {f'{drawn}%':>9} {f'{dpi * 100 // 96}%':>9} "
                  f"{native[('Resize', size)]:>9.1f} {native[('DecodeAndResize', size)]:>8.1f} "
                  f"{pillow:>7.1f} {pillow_open:>7.1f} {magick:>8.1f}")
            print(f"{'':<12} {f'{picture.width}x{picture.height}':>9} {f'{width}x{height}':>9}")


if __name__ == "__main__":
    main(sys.argv)
