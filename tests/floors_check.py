#!/usr/bin/env python3
"""Checks that every folder of src/ includes only its own floor's folders and
those below it (docs/architecture.md). Prints each include that goes up or
sideways and exits 1 when there is one."""
import re
import sys
from pathlib import Path

# Bottom to top; folders on one floor do not include each other.
FLOORS = [
    ["text"],
    ["platform"],
    ["checksum"],
    ["update"],
    ["delta", "trust"],
    ["settings"],
    ["game", "shop", "ui"],
    ["launcher"],
    ["native", "win32"],
]
FLOOR_OF = {folder: level for level, folders in enumerate(FLOORS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z0-9_]+)/[^"]+"', re.MULTILINE)


def offences(src: Path):
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".in") or not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in FLOOR_OF:
            yield f"{path}: the folder {folder} has no floor"
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if target == folder:
                continue
            if target not in FLOOR_OF:
                yield f"{path}: includes {target}/, which has no floor"
            elif FLOOR_OF[target] >= FLOOR_OF[folder]:
                yield f"{path}: {folder}/ includes {target}/, on its floor or above"


def main() -> int:
    src = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "src"
    found = list(offences(src))
    for line in found:
        print(line)
    print(f"{len(found)} includes against the floors" if found else "every include goes down a floor")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
