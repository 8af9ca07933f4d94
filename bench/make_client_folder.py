#!/usr/bin/env python3
"""Writes a deterministic game client folder for the publish benchmark.

usage: make_client_folder.py FOLDER [FILES] [TOTAL_MB]

Sizes follow a log-normal spread (many small files, a few large ones) scaled
to the total; contents are random bytes (incompressible), word text
(compressible) or half of each, so that compression work is realistic.
"""
import os
import random
import sys

folder = sys.argv[1]
file_count = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
total = (int(sys.argv[3]) if len(sys.argv) > 3 else 500) * 1024 * 1024
largest = 64 * 1024 * 1024

rng = random.Random(20240613)

sizes = [rng.lognormvariate(10.0, 2.0) for _ in range(file_count)]
for _ in range(8):  # scale to the total, capping the largest files
    scale = total / sum(sizes)
    sizes = [min(largest, s * scale) for s in sizes]
sizes = [int(s) for s in sizes]

words = [
    "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10)))
    for _ in range(4000)
]
text_pool = " ".join(rng.choice(words) for _ in range(800000)).encode()  # about 5 MB


def text(n, seed):
    out = bytearray()
    at = seed % len(text_pool)
    while len(out) < n:
        piece = text_pool[at:at + n - len(out)]
        out += piece
        at = 0
    return bytes(out)


folders = ["data", "data/maps", "data/models", "data/sound", "data/sound/voices",
           "bin", "ui", "ui/fonts", "ui/skins", "patch", "patch/2024"]
folders += [f"data/maps/region{r:02d}" for r in range(20)]
folders += [f"data/models/set{m:02d}/lod{l}" for m in range(10) for l in range(2)]

written = 0
for i, size in enumerate(sizes):
    path = os.path.join(folder, rng.choice(folders), f"file{i:04d}.dat")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    kind = i % 5
    if kind in (0, 1):
        content = rng.randbytes(size)
    elif kind in (2, 3):
        content = text(size, i * 7919)
    else:
        content = rng.randbytes(size // 2) + text(size - size // 2, i * 104729)
    with open(path, "wb") as f:
        f.write(content)
    written += size

print(f"{file_count} files, {written / 1048576:.1f} MB, largest {max(sizes) / 1048576:.1f} MB")
