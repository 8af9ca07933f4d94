"""The players' installer (launcher-tool installer) and its uninstaller under
Wine: silent installs into a fresh prefix, shortcuts, the uninstall entry, an
offline install laid byte for byte, and an uninstall that removes only what it
can account for.

Environment: LAUNCHER_TOOL, LAUNCHER_EXE, WINPROBE_EXE, WINE_RUN, E2E_PREFIX (a prefix of
this module's own: it is made afresh).
"""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

from harness import LAUNCHER_EXE, LAUNCHER_TOOL, WINE_RUN, Display, Wine, wait_for

NAME = "Jogo Teste"
UNINSTALL_KEY = rf"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{NAME}"
GAME_KEY = r"HKCU\Software\GameClient\Config"
CLIENT = {
    "game.exe": os.urandom(70000),
    "data/mapa.bin": os.urandom(300000),
    "data/sons/Ação.wav": os.urandom(1000),
}
STEP = 120  # seconds for one install or uninstall


def lnk_fields(path: Path) -> dict:
    """The target (LinkInfo's local base path) and working folder (StringData)
    of a shell link."""
    data = path.read_bytes()
    flags = struct.unpack_from("<I", data, 20)[0]
    at = 76
    if flags & 0x1:  # HasLinkTargetIDList
        at += 2 + struct.unpack_from("<H", data, at)[0]
    fields = {}
    if flags & 0x2:  # HasLinkInfo
        size, header = struct.unpack_from("<II", data, at)
        base = struct.unpack_from("<I", data, at + 16)[0]
        if header >= 0x24:
            unicode_base = struct.unpack_from("<I", data, at + 28)[0]
            end = data.index(b"\0\0", at + unicode_base)
            fields["target"] = data[at + unicode_base:end + 1].decode("utf-16-le")
        else:
            fields["target"] = data[at + base:data.index(b"\0", at + base)].decode("cp1252")
        at += size
    unicode = bool(flags & 0x80)
    for flag, name in ((0x4, "name"), (0x8, "relative"), (0x10, "workdir"), (0x20, "arguments"), (0x40, "icon")):
        if flags & flag:
            count = struct.unpack_from("<H", data, at)[0]
            at += 2
            length = count * 2 if unicode else count
            # Wine counts the terminating zero in.
            fields[name] = data[at:at + length].decode("utf-16-le" if unicode else "cp1252").rstrip("\0")
            at += length
    return fields


def reg_values(wine_env, key) -> dict:
    """The values of a registry key as `reg query` lists them; None when absent."""
    with tempfile.TemporaryFile() as out:
        rc = subprocess.run([WINE_RUN, "reg", "query", key], env=wine_env, stdout=out,
                            stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=STEP).returncode
        out.seek(0)
        text = out.read().decode("utf-8", "replace")
    if rc != 0:
        return None
    values = {}
    for line in text.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2] if len(parts) == 3 else ""
    return values


class InstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="launcher-installer-")
        root = Path(cls.tmp.name)
        home = root / "home"
        (home / "Desktop").mkdir(parents=True)
        client = root / "client"
        for name, content in CLIENT.items():
            (client / name).parent.mkdir(parents=True, exist_ok=True)
            (client / name).write_bytes(content)
        (client / "Lista.rar").write_bytes(b"left out")
        # A copy: the build may replace its launcher.exe while the module runs.
        cls.launcher = root / "launcher.exe"
        shutil.copyfile(LAUNCHER_EXE, cls.launcher)
        cls.web = root / "web.exe"
        cls.offline = root / "offline.exe"
        for out, extra in ((cls.web, []), (cls.offline, ["--client", str(client)])):
            subprocess.run([LAUNCHER_TOOL, "installer", str(out), "--name", NAME, "--site", "127.0.0.1:8080",
                            "--launcher", str(cls.launcher), "--publisher", "Estúdio Teste", *extra],
                           check=True, timeout=STEP, stdout=subprocess.DEVNULL)
        prefix = Path(os.environ["E2E_PREFIX"])
        shutil.rmtree(prefix, ignore_errors=True)  # a fresh prefix for every run
        cls.display = Display().__enter__()
        try:
            wine = Wine(prefix, cls.display)
            # Wine links the prefix's Desktop and Documents into HOME.
            wine.env.update(HOME=str(home), LC_ALL="C.UTF-8")
            cls.wine = wine.__enter__()
        except Exception:
            cls.display.__exit__(None, None, None)
            cls.tmp.cleanup()
            raise
        cls.drive_c = prefix / "drive_c"
        cls.home = home

    @classmethod
    def tearDownClass(cls):
        cls.wine.__exit__(None, None, None)
        cls.display.__exit__(None, None, None)
        cls.tmp.cleanup()

    def run_wine(self, *args) -> int:
        return subprocess.run([WINE_RUN, *map(str, args)], env=self.wine.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=STEP).returncode

    def shortcuts(self):
        users = self.drive_c / "users"
        start = list(users.glob(f"*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/{NAME}.lnk"))
        # The prefix's Desktop may be a link to HOME's.
        desktop = {p.resolve() for p in [*users.glob(f"*/Desktop/{NAME}.lnk"), *self.home.glob(f"Desktop/{NAME}.lnk")]}
        return start, sorted(desktop)

    def uninstall(self, folder: Path):
        self.assertEqual(self.run_wine(folder / "Desinstalar.exe", "/S"), 0)
        # The uninstaller works on from a copy of itself after its own process ends.
        wait_for("the uninstall to end", lambda: reg_values(self.wine.env, UNINSTALL_KEY) is None, timeout=STEP)
        wait_for("the uninstaller to be gone", lambda: not (folder / "Desinstalar.exe").exists(), timeout=STEP)

    def test_web_install_into_the_default_folder(self):
        self.assertEqual(self.run_wine(self.web, "/S"), 0)
        folders = list((self.drive_c / "users").glob(f"*/AppData/Local/Programs/{NAME}"))
        self.assertEqual(len(folders), 1)
        folder = folders[0]
        try:
            self.assertEqual(sorted(p.name for p in folder.iterdir()),
                             ["Desinstalar.exe", "launcher.exe", "protect.dat"])
            self.assertEqual((folder / "launcher.exe").read_bytes(), self.launcher.read_bytes())
            self.assertEqual(bytes((b - 100) % 256 for b in (folder / "protect.dat").read_bytes()),
                             b"127.0.0.1:8080|")

            start, desktop = self.shortcuts()
            self.assertEqual((len(start), len(desktop)), (1, 1))
            windows_folder = rf"C:\users\{folder.parent.parent.parent.parent.name}\AppData\Local\Programs\{NAME}"
            for link in start + desktop:
                fields = lnk_fields(link)
                self.assertEqual(fields.get("target", "").lower(), rf"{windows_folder}\launcher.exe".lower(), fields)
                self.assertEqual(fields.get("workdir", "").lower(), windows_folder.lower(), fields)
                self.assertIn("launcher.exe", fields.get("icon", "").lower(), fields)

            values = reg_values(self.wine.env, UNINSTALL_KEY)
            self.assertIsNotNone(values)
            self.assertEqual(values["DisplayName"], NAME)
            self.assertEqual(values["InstallLocation"].lower(), windows_folder.lower())
            self.assertEqual(values["UninstallString"].lower(), f'"{windows_folder}\\Desinstalar.exe"'.lower())
            self.assertEqual(values["QuietUninstallString"].lower(),
                             f'"{windows_folder}\\Desinstalar.exe" /S'.lower())
            self.assertIn("launcher.exe", values["DisplayIcon"].lower())
            for name in ("DisplayVersion", "Publisher"):
                self.assertTrue(values[name], name)
            self.assertEqual(int(values["NoModify"], 16), 1)
            self.assertEqual(int(values["NoRepair"], 16), 1)
            self.assertGreaterEqual(int(values["EstimatedSize"], 16), self.launcher.stat().st_size // 1024)
        finally:
            self.uninstall(folder)
        self.assertFalse(folder.exists())
        self.assertEqual(self.shortcuts(), ([], []))

    def test_offline_install_and_uninstall_in_a_shared_folder(self):
        games = self.drive_c / "Jogos"
        folder = games / "Ação"
        games.mkdir(exist_ok=True)
        (games / "vitima.txt").write_bytes(b"not the game's")
        self.assertEqual(self.run_wine(self.offline, "/S", r"/D=C:\Jogos\Ação"), 0)
        for name, content in CLIENT.items():
            self.assertEqual((folder / name).read_bytes(), content, name)
        self.assertFalse((folder / "Lista.rar").exists())
        record = (folder / "launcher-files.txt").read_bytes()
        self.assertEqual(record, "\ufeffdata\\mapa.bin\r\ndata\\sons\\Ação.wav\r\ngame.exe\r\n".encode("utf-16-le"))

        # Run again, it keeps what an update placed since, and every recorded name.
        updated = b"placed by an update"
        (folder / "game.exe").write_bytes(updated)
        self.assertEqual(self.run_wine(self.offline, "/S", r"/D=C:\Jogos\Ação"), 0)
        self.assertEqual((folder / "game.exe").read_bytes(), updated)
        self.assertEqual((folder / "data" / "mapa.bin").read_bytes(), CLIENT["data/mapa.bin"])
        record = (folder / "launcher-files.txt").read_bytes()
        lines = record.decode("utf-16-le").lstrip("\ufeff").split("\r\n")
        self.assertEqual(set(lines) - {""}, {"data\\mapa.bin", "data\\sons\\Ação.wav", "game.exe"})

        # What the player and the launcher leave, and lines no uninstaller may follow.
        (folder / "screenshot.bmp").write_bytes(b"the player's")
        (folder / "data" / "mapa.bin.~partial").write_bytes(b"partial")
        (folder / "game.exe.rar").write_bytes(b"download")
        (folder / "Lista.rar").write_bytes(b"list")
        (folder / "launcher-chunks.~partial" / "ab").mkdir(parents=True)
        (folder / "launcher-chunks.~partial" / "ab" / "chunk").write_bytes(b"chunk")
        hostile = "..\\vitima.txt\r\nC:\\Jogos\\vitima.txt\r\n\\Jogos\\vitima.txt\r\n*.txt\r\n"
        (folder / "launcher-files.txt").write_bytes(record + hostile.encode("utf-16-le"))
        self.assertEqual(self.run_wine("reg", "add", GAME_KEY, "/v", "Resolucao", "/d", "800x600", "/f"), 0)

        self.uninstall(folder)
        self.assertEqual([p.name for p in folder.iterdir()], ["screenshot.bmp"])
        self.assertEqual((games / "vitima.txt").read_bytes(), b"not the game's")
        self.assertEqual(self.shortcuts(), ([], []))
        # A silent uninstall keeps the game's settings.
        self.assertEqual((reg_values(self.wine.env, GAME_KEY) or {}).get("Resolucao"), "800x600")

    def test_a_running_launcher_is_never_replaced_or_removed(self):
        folder = self.drive_c / "Aberto"
        self.assertEqual(self.run_wine(self.web, "/S", r"/D=C:\Aberto"), 0)
        run = self.wine.start_launcher(folder)
        try:
            # The launcher is up once it shows a window (its own, or its complaint about the site).
            self.wine.wait_window(lambda w: True, "the launcher's window")
            # The installer gives up (a silent one cannot ask the player to close it).
            self.assertEqual(self.run_wine(self.web, "/S", r"/D=C:\Aberto"), 3)
            # _?= runs the uninstaller in place, so its exit code is its own.
            self.assertEqual(self.run_wine(folder / "Desinstalar.exe", "/S", r"_?=C:\Aberto"), 2)
            self.assertEqual(sorted(p.name for p in folder.iterdir()),
                             ["Desinstalar.exe", "launcher.exe", "protect.dat"])
            self.assertIsNotNone(reg_values(self.wine.env, UNINSTALL_KEY))
        finally:
            run.stop()
            self.wine.runs.remove(run)
        self.assertEqual(self.run_wine(folder / "Desinstalar.exe", "/S", r"_?=C:\Aberto"), 0)
        # Run in place, the uninstaller cannot remove itself; the rest is gone.
        self.assertEqual([p.name for p in folder.iterdir()], ["Desinstalar.exe"])
        self.assertIsNone(reg_values(self.wine.env, UNINSTALL_KEY))


if __name__ == "__main__":
    unittest.main()
