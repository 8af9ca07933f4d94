"""The players' installer (launcher-tool installer) and its uninstaller under
Wine: silent installs into a fresh prefix, shortcuts, the uninstall entry, the
launcher started through its Start-menu shortcut fetching the whole client and
playing, an offline install laid byte for byte, an uninstall that removes only
what it can account for, the refused folders, and both programs driven through
their pages with the keyboard (screenshots in SCREENSHOT_DIR/installer).

Environment: LAUNCHER_TOOL, LAUNCHER_SITE, LAUNCHER_EXE, STANDIN_EXE, WINPROBE_EXE,
WINE_RUN, SCREENSHOT_DIR, E2E_PREFIX (a prefix of this module's own: it is made afresh).
"""

import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib
from pathlib import Path

from harness import (ESC, LAUNCHER_EXE, LAUNCHER_TOOL, UPDATED, WINE_RUN, Display, Screen, Site, Wine, is_launcher,
                     publish, read_files, wait_for, wait_ready, write_files, write_site)

NAME = "Jogo Teste"
UNINSTALL_KEY = rf"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{NAME}"
GAME_KEY = r"HKCU\Software\GameClient\Config"
CLIENT = {
    "game.exe": os.urandom(70000),
    "data/mapa.bin": os.urandom(300000),
    "data/sons/Ação.wav": os.urandom(1000),
    # makensis would read "${...}" as one of its own defines.
    "data/${NAME} $1.txt": b"dollars",
}
STEP = 120  # seconds for one install or uninstall
STANDIN_EXE = Path(os.environ.get("STANDIN_EXE", "standin_game.exe"))
SHOTS = Path(os.environ.get("SCREENSHOT_DIR", tempfile.gettempdir())) / "installer"
GAME_TITLE = "Jogo Teste"
PLAY = (484, 363, 153, 72)  # the Play button in window coordinates
# What an install holds besides the client: the installer's files and the launcher's own.
INSTALLED = ("launcher.exe", "protect.dat", "Desinstalar.exe", "launcher-files.txt", "launcher.log")


def buttons(texts):
    """Captions as a player reads them, without their access keys' marks."""
    return [t.replace("&", "") for t in texts]


def windows_path(path: Path) -> str:
    """How Wine shows a path of this machine's file system."""
    return "Z:" + str(path).replace("/", "\\")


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
        root = cls.root = Path(cls.tmp.name)
        home = root / "home"
        (home / "Desktop").mkdir(parents=True)
        SHOTS.mkdir(parents=True, exist_ok=True)
        client = root / "client"
        write_files(client, CLIENT)
        (client / "Lista.rar").write_bytes(b"left out")

        # The site a web install fetches its client from: the stand-in as the game.
        game = STANDIN_EXE.read_bytes()
        cls.published = {"game.exe": game, "data/mapa.bin": os.urandom(200000), "data/Ação/voz.wav": os.urandom(5000)}
        write_files(root / "published", cls.published)
        record = f"game.exe|{GAME_TITLE}|127.0.0.1|44405|http://loja.example|x|S|S|F|{zlib.crc32(game):08X}"
        write_site(root / "site", record)
        publish(root / "published", root / "site")
        cls.site = Site(root / "site").__enter__()

        # A copy: the build may replace its launcher.exe while the module runs.
        cls.launcher = root / "launcher.exe"
        shutil.copyfile(LAUNCHER_EXE, cls.launcher)
        cls.web = root / "web.exe"
        cls.offline = root / "offline.exe"
        try:
            for out, extra in ((cls.web, []), (cls.offline, ["--client", str(client)])):
                subprocess.run([LAUNCHER_TOOL, "installer", str(out), "--name", NAME, "--site", cls.site.host,
                                "--launcher", str(cls.launcher), "--publisher", "Estúdio Teste", *extra],
                               check=True, timeout=STEP, stdout=subprocess.DEVNULL)
            prefix = Path(os.environ["E2E_PREFIX"])
            shutil.rmtree(prefix, ignore_errors=True)  # a fresh prefix for every run
            cls.display = Display().__enter__()
        except Exception:
            cls.site.__exit__(None, None, None)
            cls.tmp.cleanup()
            raise
        try:
            wine = Wine(prefix, cls.display)
            # Wine links the prefix's Desktop and Documents into HOME.
            wine.env.update(HOME=str(home), LC_ALL="C.UTF-8")
            cls.wine = wine.__enter__()
        except Exception:
            cls.display.__exit__(None, None, None)
            cls.site.__exit__(None, None, None)
            cls.tmp.cleanup()
            raise
        cls.screen = Screen(cls.display)
        cls.drive_c = prefix / "drive_c"
        cls.home = home

    @classmethod
    def tearDownClass(cls):
        cls.wine.kill_launchers()
        cls.wine.__exit__(None, None, None)
        cls.display.__exit__(None, None, None)
        cls.site.__exit__(None, None, None)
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

    def test_web_install_then_the_start_menu_shortcut_fetches_the_client_and_plays(self):
        self.assertEqual(self.run_wine(self.web, "/S"), 0)
        folders = list((self.drive_c / "users").glob(f"*/AppData/Local/Programs/{NAME}"))
        self.assertEqual(len(folders), 1)
        folder = folders[0]
        try:
            self.assertEqual(sorted(p.name for p in folder.iterdir()),
                             ["Desinstalar.exe", "launcher.exe", "protect.dat"])
            self.assertEqual((folder / "launcher.exe").read_bytes(), self.launcher.read_bytes())
            self.assertEqual(bytes((b - 100) % 256 for b in (folder / "protect.dat").read_bytes()),
                             self.site.host.encode() + b"|")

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

            self.play_through_the_shortcut(folder, start[0])
            self.assertEqual(read_files(folder, leave_out=INSTALLED + ("standin.cfg",)), self.published)
            (folder / "screenshot.bmp").write_bytes(b"the player's")
        finally:
            self.wine.kill_launchers()
            self.uninstall(folder)
        # What the test put there as the player stays; everything the game brought is gone.
        self.assertEqual(sorted(p.relative_to(folder).as_posix() for p in folder.rglob("*")),
                         ["screenshot.bmp", "standin.cfg"])
        self.assertEqual(self.shortcuts(), ([], []))

    def play_through_the_shortcut(self, folder: Path, link: Path):
        """Starts the launcher as the Start menu does, from another current
        folder; waits for the whole client, clicks Play and ends the game."""
        log = self.root / "standin.log"
        log.unlink(missing_ok=True)
        (folder / "standin.cfg").write_text(
            f"class={GAME_TITLE}\ntitle=Jogo\nlog={windows_path(log)}\nseconds=120\n", "utf-8")
        elsewhere = self.root / "elsewhere"
        elsewhere.mkdir(exist_ok=True)
        subprocess.run([WINE_RUN, "start", "/unix", str(link)], env=self.wine.env, cwd=elsewhere, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, timeout=STEP)
        window = wait_ready(self.wine, UPDATED, GAME_TITLE, timeout=STEP)
        left, top = window["rect"][:2]
        self.screen.click(left + PLAY[0] + PLAY[2] // 2, top + PLAY[1] + PLAY[3] // 2)
        wait_for("the game's start", lambda: log.exists() and " commandline " in log.read_text("utf-8"))
        self.assertIn("connect /u127.0.0.1 /p44405", log.read_text("utf-8"))
        # Close mode F: the launcher ends with the game.
        (folder / "standin.stop").write_text("")
        self.wine.wait_launchers_gone(timeout=STEP)
        (folder / "standin.stop").unlink(missing_ok=True)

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
        self.assertEqual(record, "\ufeffdata\\${NAME} $1.txt\r\ndata\\mapa.bin\r\ndata\\sons\\Ação.wav\r\n"
                                 "game.exe\r\n".encode("utf-16-le"))

        # Run again, it keeps what an update placed since, and every recorded name.
        updated = b"placed by an update"
        (folder / "game.exe").write_bytes(updated)
        self.assertEqual(self.run_wine(self.offline, "/S", r"/D=C:\Jogos\Ação"), 0)
        self.assertEqual((folder / "game.exe").read_bytes(), updated)
        self.assertEqual((folder / "data" / "mapa.bin").read_bytes(), CLIENT["data/mapa.bin"])
        record = (folder / "launcher-files.txt").read_bytes()
        lines = record.decode("utf-16-le").lstrip("\ufeff").split("\r\n")
        self.assertEqual(set(lines) - {""}, {"data\\${NAME} $1.txt", "data\\mapa.bin", "data\\sons\\Ação.wav",
                                             "game.exe"})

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
                             ["Desinstalar.exe", "launcher.exe", "launcher.log", "protect.dat"])
            self.assertIsNotNone(reg_values(self.wine.env, UNINSTALL_KEY))
        finally:
            run.stop()
            self.wine.runs.remove(run)
        self.assertEqual(self.run_wine(folder / "Desinstalar.exe", "/S", r"_?=C:\Aberto"), 0)
        # Run in place, the uninstaller cannot remove itself; the rest is gone.
        self.assertEqual([p.name for p in folder.iterdir()], ["Desinstalar.exe"])
        self.assertIsNone(reg_values(self.wine.env, UNINSTALL_KEY))

    def test_folders_the_player_cannot_own_are_refused(self):
        # The folder's short name, as the system makes it.
        listing = self.wine.run("cmd", "/c", "dir", "/x", "C:\\").splitlines()
        short = "C:\\" + next(line.split()[-3] for line in listing if line.endswith(" Program Files"))
        # /D= takes the rest of the command line, blanks and all.
        for case in ([r"/D=C:\Program", r"Files\Jogo Teste"], [rf"/D={short}\Jogo"], [r"/D=Z:\proc\Jogo"]):
            with self.subTest(case=case):
                self.assertEqual(self.run_wine(self.web, "/S", *case), 2)
                self.assertIsNone(reg_values(self.wine.env, UNINSTALL_KEY))
                self.assertEqual(self.shortcuts(), ([], []))
        self.assertFalse((self.drive_c / "Program Files" / "Jogo Teste").exists())
        self.assertFalse((self.drive_c / "Program Files" / "Jogo").exists())

    # The interactive programs, driven with the keyboard as a player would.
    def page(self, what, predicate):
        """The installer's or uninstaller's window once `predicate` holds for the texts of its controls."""
        def match(w):
            texts = [c["text"] for c in w["children"] if c["visible"]]
            return w["class"] == "#32770" and NAME in w["title"] and predicate(texts) and w
        return wait_for(what, lambda: next((w for w in self.wine.windows() if match(w)), None), timeout=STEP)

    def shoot(self, name):
        self.screen.shot(SHOTS / f"{name}.png")


    def test_the_installer_and_uninstaller_driven_with_the_keyboard(self):
        folder = self.drive_c / "Meus Jogos" / "Teste"
        setup = subprocess.Popen([WINE_RUN, str(self.web)], env=self.wine.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        try:
            self.page("the welcome page", lambda t: any(x.startswith("Bem-vindo") for x in t))
            self.shoot("1-bem-vindo")
            self.screen.key("Return")
            # The folder page: the folder typed over the suggested one; the space needed shown.
            page = self.page("the folder page", lambda t: any("Espaço" in x for x in t))
            edit = next(c for c in page["children"] if c["class"] == "Edit")
            left, top, right, bottom = edit["rect"]
            self.screen.click((left + right) // 2, (top + bottom) // 2)
            self.screen.key("ctrl+a")
            self.screen._run("xdotool", "type", "--delay", "20", r"C:\Meus Jogos\Teste")
            self.shoot("2-pasta")
            self.screen.key("Return")
            finish = self.page("the finish page", lambda t: f"Iniciar {NAME}" in t)
            box = next(c for c in finish["children"] if c["text"] == f"Iniciar {NAME}")
            self.assertTrue(self.wine.checked(box))
            self.shoot("3-concluido")
            self.screen.key("Return")
            self.assertEqual(setup.wait(STEP), 0)
        finally:
            if setup.poll() is None:
                setup.kill()
        try:
            # "Iniciar" started the launcher in its folder: it fetches the client.
            window = wait_ready(self.wine, UPDATED, GAME_TITLE, timeout=STEP)
            self.assertEqual(read_files(folder, leave_out=INSTALLED), self.published)
            self.wine.key(window, ESC)
            self.wine.wait_launchers_gone(timeout=STEP)
            self.assertIn(NAME, self.wine.run("uninstaller", "--list"))
            self.shoot_the_uninstaller_list()
        finally:
            self.wine.kill_launchers()

        self.assertEqual(self.run_wine("reg", "add", GAME_KEY, "/v", "Resolucao", "/d", "800x600", "/f"), 0)
        remove = subprocess.Popen([WINE_RUN, str(folder / "Desinstalar.exe")], env=self.wine.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        try:
            first = self.page("the uninstaller's first page", lambda t: "Desinstalar" in buttons(t))
            wait_for("the page painted", lambda: self.wine.answers(first))
            self.shoot("4-desinstalar")
            self.screen.key("Return")
            question = self.page("the settings question", lambda t: "Remover também as configurações do jogo?" in t)
            # "Não" is the default: the player clicks "Sim" (the box's buttons speak the system's language).
            yes = next(c for c in question["children"]
                       if c["class"] == "Button" and buttons([c["text"]])[0] in ("Sim", "Yes"))
            left, top, right, bottom = yes["rect"]
            self.screen.click((left + right) // 2, (top + bottom) // 2)
            self.page("the uninstaller's last page", lambda t: True)
            wait_for("Fechar to be offered", lambda: next(
                (c for w in self.wine.windows() if w["class"] == "#32770" and NAME in w["title"]
                 for c in w["children"] if buttons([c["text"]]) == ["Fechar"] and c["enabled"]), None), timeout=STEP)
            self.shoot("5-desinstalado")
            self.shoot("5-desinstalado")
            self.screen.key("Return")
            remove.wait(STEP)
        finally:
            if remove.poll() is None:
                remove.kill()
        wait_for("the uninstaller to be gone", lambda: not folder.exists(), timeout=STEP)
        self.assertIsNone(reg_values(self.wine.env, GAME_KEY))
        self.assertIsNone(reg_values(self.wine.env, UNINSTALL_KEY))

    def shoot_the_uninstaller_list(self):
        """Wine's list of installed programs (Add/Remove Programs), for a person to look at."""
        shown = subprocess.Popen([WINE_RUN, "uninstaller"], env=self.wine.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        try:
            window = wait_for("Wine's uninstaller", lambda: next(
                (w for w in self.wine.windows() if w["class"] == "#32770" and w["pid"] and
                 any(c["class"] == "ListBox" or c["class"] == "SysListView32" for c in w["children"])), None),
                timeout=STEP)
            self.shoot("6-lista-de-programas")
            self.wine.key(window, ESC)
            shown.wait(STEP)
        finally:
            if shown.poll() is None:
                shown.kill()


if __name__ == "__main__":
    unittest.main()
