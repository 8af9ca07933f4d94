"""launcher.exe starting and ending, seen from outside under Wine and Xvfb."""

import re
import tempfile
import unittest
from pathlib import Path

from harness import (ClientFolder, ESC, NOTHING_TO_UPDATE, Site, WineTestCase, free_port, is_launcher, wait_for,
                     wait_ready, write_site)

RECORD = "game.exe|Jogo Teste|127.0.0.1|44405|http://loja.example|x|S|S|F|ABCDEF01"
KEY = r"HKCU\Software\GameClient\Config"
CONFIG_POST = ("POST", "/launcher/launcher.php")
# The overall line from start-up to the end of the update check of an empty list.
OVERALL_LINES = ["Verificando se existem atualizações.....", "Verificando Disponibilidade do Site",
                 "Web Disponivel, verificando Listagem dos updates...",
                 "Lista baixada, verificando arquivos para Update...", NOTHING_TO_UPDATE]


class StartUp(WineTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.site_root = Path(cls.tmp.name) / "site"
        write_site(cls.site_root, RECORD)

    def setUp(self):
        self.wine.reg_delete(KEY)
        self.folders = tempfile.TemporaryDirectory(prefix="client-", dir=self.tmp.name)

    def tearDown(self):
        super().tearDown()
        self.folders.cleanup()

    def client(self, name, host):
        return ClientFolder(Path(self.folders.name) / name, host)

    def launcher_window(self, title):
        return self.wine.wait_window(lambda w: is_launcher(w, title),
                                     f"the launcher window titled {title!r}")

    def test_normal_start_then_esc(self):
        with Site(self.site_root) as site:
            run = self.wine.start_launcher(self.client("a", site.host).path)
            window = self.launcher_window("Jogo Teste")
            # The update check starts two seconds after start-up and may have begun already.
            self.assertTrue(set(self.wine.texts(window)) & set(OVERALL_LINES), self.wine.texts(window))
            self.assertEqual(self.wine.message_boxes(), [])

            values = self.wine.reg_query(KEY)
            self.assertEqual(values, {
                "Resolution": ("REG_DWORD", "0x0"), "SoundOnOff": ("REG_DWORD", "0x0"),
                "MusicOnOff": ("REG_DWORD", "0x0"), "WindowMode": ("REG_DWORD", "0x0"),
                "ID": ("REG_SZ", "Digite Aqui seu Login"), "ResolucaoStr": ("REG_SZ", "800 x 600"),
                "ColorDepth": ("REG_DWORD", "0x0"), "LangSelection": ("REG_SZ", "Por"),
                "PwD": ("REG_SZ", ""), "LogadoShop": ("REG_DWORD", "0x0")})
            self.assertEqual(site.requests().count(CONFIG_POST), 1)
            # The news area navigates to the site's news page.
            wait_for("the news page request", lambda: ("GET", "/launcher/meio.php") in site.requests())
            window = wait_ready(self.wine, NOTHING_TO_UPDATE, "Jogo Teste")

            self.wine.key(window, ESC)
            self.assertEqual(run.wait_exit(), 0)

    def test_started_in_another_folder_works_in_its_own(self):
        # As from a pinned taskbar icon: the current folder holds no protect.dat.
        elsewhere = Path(self.folders.name) / "elsewhere"
        elsewhere.mkdir()
        with Site(self.site_root) as site:
            run = self.wine.start_launcher(self.client("a", site.host).path, cwd=elsewhere)
            window = wait_ready(self.wine, NOTHING_TO_UPDATE, "Jogo Teste")
            self.assertEqual(self.wine.message_boxes(), [])
            self.assertEqual(site.requests().count(CONFIG_POST), 1)
            self.wine.key(window, ESC)
            self.assertEqual(run.wait_exit(), 0)
        self.assertEqual(list(elsewhere.iterdir()), [], "nothing written where it was started")

    def test_second_launch_is_refused_before_any_request(self):
        with Site(self.site_root) as site:
            first = self.wine.start_launcher(self.client("a", site.host).path)
            window = wait_ready(self.wine, NOTHING_TO_UPDATE, "Jogo Teste")  # no message box of its own
            second = self.wine.start_launcher(self.client("b", site.host).path)
            box = self.wine.wait_message_box()
            self.assertEqual(box["title"], "Aviso")
            self.assertEqual(self.wine.texts(box), ["Programa já em execução."])
            self.wine.press(box)
            self.assertEqual(second.wait_exit(), 0)
            self.assertEqual(site.requests().count(CONFIG_POST), 1, "the second launcher asked nothing")
            self.wine.key(window, ESC)
            self.assertEqual(first.wait_exit(), 0)

    def test_missing_site_file_ends_without_a_request(self):
        with Site(self.site_root) as site:
            others = self.wine.tray_icon_windows()  # launchers stopped by earlier cases may have left theirs
            run = self.wine.start_launcher(self.client("a", host=None).path)
            box = self.wine.wait_message_box()
            self.assertEqual(box["title"], "launcher")
            self.assertEqual(self.wine.texts(box), ["protect.dat não encontrado no Cliente!"])
            own = self.wine.tray_icon_windows() - others
            self.assertEqual(len(own), 1, "the launcher's icon is in the tray before the message")
            self.wine.press(box)
            self.assertEqual(run.wait_exit(), 0)
            self.assertEqual(site.requests(), [])
            # An orderly end, as after a closed window: no icon left behind.
            wait_for("the tray icon to go", lambda: not own & self.wine.tray_icon_windows())

    def test_site_down_shows_one_error_then_runs_idle(self):
        host = f"127.0.0.1:{free_port()}"
        run = self.wine.start_launcher(self.client("a", host).path)
        box = self.wine.wait_message_box()
        self.assertEqual(box["title"], "launcher")
        # The error's own text: what failed, where, and the system's reason for
        # a refused connection (under Wine, which has no texts for WinHTTP's
        # codes, its number).
        texts = self.wine.texts(box)
        self.assertEqual(len(texts), 1, texts)
        self.assertRegex(texts[0], f"^Could not send the request to http://{re.escape(host)}/launcher/launcher\\.php: "
                                   "(error 12029|A connection with the server could not be established)$")
        self.wine.press(box)
        window = self.launcher_window("launcher")
        texts = self.wine.texts(window)
        self.assertIn("Total de arquivos a serem baixados", texts)
        self.assertIn("Baixando Arquivo", texts)
        self.assertEqual(self.wine.message_boxes(), [], "exactly one error box")
        self.wine.key(window, ESC)
        self.assertEqual(run.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
