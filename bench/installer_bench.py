#!/usr/bin/env python3
"""The players' installer beside a zip of the same files, in one run:

- the web installer's size beside launcher.exe zipped at level 9;
- an offline installer of a generated client (about 3,000 files, 300 MB):
  its build time beside a level-9 zip of the same folder, and its silent
  install under Wine beside unpacking that zip natively and beside Wine's
  xcopy of the unpacked folder (Wine has no unzip of its own).

usage: installer_bench.py NATIVE_BIN WINDOWS_BIN [FILES] [TOTAL_MB]

The zips are Python's zipfile at level 9 (zlib, one thread, the same as
`zip -9`); unpacking is zipfile's extractall (the same work as `unzip`).
Wine runs in a prefix of its own under build/, with HOME in a temporary
folder, on an Xvfb of its own.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from pathlib import Path

root = Path(__file__).resolve().parent.parent
native_bin, windows_bin = Path(sys.argv[1]), Path(sys.argv[2])
files = sys.argv[3] if len(sys.argv) > 3 else "3000"
total_mb = sys.argv[4] if len(sys.argv) > 4 else "300"
tool = native_bin / "launcher-tool"
launcher = windows_bin / "launcher.exe"
wine_run = root / "tests" / "wine" / "wine-run"


def timed(action):
    start = time.monotonic()
    action()
    return time.monotonic() - start


def zip_folder(folder: Path, out: Path):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
        for path in sorted(folder.rglob("*")):
            if path.is_file():
                z.write(path, path.relative_to(folder).as_posix())


def mb(size):
    return f"{size / 1048576:.2f} MB"


def main():
    for need in (tool, launcher):
        if not need.exists():
            sys.exit(f"installer_bench: {need} is missing (build both presets first)")
    (root / "build").mkdir(exist_ok=True)
    with tempfile.TemporaryDirectory(dir=root / "build", prefix="installer-bench.") as work:
        work = Path(work)
        # The web installer beside the launcher zipped.
        subprocess.run([tool, "installer", work / "web.exe", "--name", "Bench", "--site", "127.0.0.1:8080",
                        "--launcher", launcher], check=True, stdout=subprocess.DEVNULL)
        with zipfile.ZipFile(work / "launcher.zip", "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
            z.write(launcher, "launcher.exe")
        web, zipped = (work / "web.exe").stat().st_size, (work / "launcher.zip").stat().st_size
        print(f"web installer            {mb(web):>12}   launcher.exe zipped -9 {mb(zipped):>10}   "
              f"({web / zipped:.2f}x)")

        client = work / "client"
        subprocess.run([sys.executable, root / "bench" / "make_client_folder.py", client, files, total_mb],
                       check=True, stdout=subprocess.DEVNULL)
        count = sum(1 for p in client.rglob("*") if p.is_file())
        size = sum(p.stat().st_size for p in client.rglob("*") if p.is_file())
        print(f"client: {count} files, {mb(size)}")
        offline = work / "offline.exe"
        built = timed(lambda: subprocess.run([tool, "installer", offline, "--name", "Bench", "--site",
                                              "127.0.0.1:8080", "--launcher", launcher, "--client", client],
                                             check=True, stdout=subprocess.DEVNULL))
        zipped_folder = work / "client.zip"
        zip_time = timed(lambda: zip_folder(client, zipped_folder))
        print(f"offline installer build  {built:>10.1f} s   zip -9 of the folder   {zip_time:>8.1f} s   "
              f"({built / zip_time:.2f}x); sizes {mb(offline.stat().st_size)} and "
              f"{mb(zipped_folder.stat().st_size)}")

        unpacked = work / "unpacked"
        unzip_time = timed(lambda: zipfile.ZipFile(zipped_folder).extractall(unpacked))

        prefix = root / "build" / "installer-bench-prefix"
        shutil.rmtree(prefix, ignore_errors=True)
        home = work / "home"
        home.mkdir()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            display = xvfb.stdout.readline().decode().strip()
            env = dict(os.environ, WINEPREFIX=str(prefix), HOME=str(home), DISPLAY=f":{display}")
            subprocess.run([wine_run, "--init"], env=env, check=True, timeout=600,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([wine_run, "--serve"], env=env, check=True, timeout=120,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            install_time = timed(lambda: subprocess.run([wine_run, offline, "/S", r"/D=C:\Bench"], env=env,
                                                        check=True, timeout=1800, stdout=subprocess.DEVNULL,
                                                        stderr=subprocess.DEVNULL))
            # Wine has no unzip of its own: its xcopy of the unpacked folder does
            # the same file creation without inflating, a floor for any
            # unpacking under Wine.
            source = "Z:" + str(unpacked).replace("/", "\\")
            copy_time = timed(lambda: subprocess.run([wine_run, "xcopy", "/E", "/I", "/Q", "/Y", source, r"C:\Copia"],
                                                     env=env, check=True, timeout=1800, stdout=subprocess.DEVNULL,
                                                     stderr=subprocess.DEVNULL))
            subprocess.run([wine_run, "--stop"], env=env, timeout=120,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        finally:
            xvfb.terminate()
            xvfb.wait(timeout=30)
            shutil.rmtree(prefix, ignore_errors=True)
        print(f"silent install (Wine)    {install_time:>10.1f} s   unzip natively         {unzip_time:>8.1f} s   "
              f"({install_time / unzip_time:.2f}x)")
        print(f"silent install (Wine)    {install_time:>10.1f} s   xcopy of it (Wine)     {copy_time:>8.1f} s   "
              f"({install_time / copy_time:.2f}x)")


if __name__ == "__main__":
    main()
