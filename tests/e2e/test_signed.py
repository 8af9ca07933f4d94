"""launcher.exe built with a public key (the test key in test_signing.key),
under Wine and Xvfb: a site published with launcher-tool publish --sign
updates the client; a site someone else altered is refused with the message,
and nothing in the client folder changes."""

import os
import random
import shutil
import tempfile
import time
import unittest
import zlib
from pathlib import Path

from harness import (ClientFolder, PLAY, READY_FILE_LINE, Site, UPDATED, WAIT, WineTestCase, is_launcher, launcher_tool,
                     events_in_order, leftovers, protect, read_files, support_log, update_path, wait_for, wait_ready,
                     write_files, write_site)

PINNED_EXE = Path(os.environ.get("PINNED_LAUNCHER_EXE", "launcher_pinned.exe"))
# The same build standing for a newer release (another version resource).
NEXT_EXE = Path(os.environ.get("NEXT_LAUNCHER_EXE", "launcher_pinned_next.exe"))
# No launcher at all, under a newer launcher release's version: the stand-in game.
STANDIN_NEXT_EXE = Path(os.environ.get("STANDIN_NEXT_EXE", "standin_next.exe"))
TEST_KEY = Path(__file__).with_name("test_signing.key")
RECORD = "game.exe|Jogo Assinado|127.0.0.1|44405|http://loja.example|x|S|S|F|ABCDEF01"
KEY = r"HKCU\Software\GameClient\Config"
ACCEPTED = "UpdateManifestVersion"
FORMAT = "UpdateManifestFormat"
TRUSTED = "UpdateTrustedKey"
CARRIED = "UpdateTrustCarriedTo"
REJECTED = "UpdateRejectedBuilds"


def trust_key_name(host: str) -> str:
    """The subkey launcher.exe keeps a site's trust state in: one per host and
    port and built-in key (the test key's first 16 hex digits)."""
    public = next(line.split()[1] for line in TEST_KEY.read_text().splitlines() if line.startswith("public "))
    return f"{host.replace(':', '_')}_{public[:16]}"


def trust_key(host: str) -> str:
    return rf"{KEY}\UpdateTrust\{trust_key_name(host)}"


def manifest_version(root: Path) -> int:
    manifest = (root / "Lista" / "Manifesto2.txt").read_text()
    return int(next(line.split()[1] for line in manifest.splitlines() if line.startswith("version ")))


def noise(size: int, seed: int) -> bytes:
    return random.Random(seed).randbytes(size)


PUBLISHED = {
    "game.exe": noise(150_000, 11),
    "data/mapa.bin": noise(90_000, 12),
    "Música/tema.txt": "acentuação".encode("utf-8"),
}
OLD = {"game.exe": noise(150_000, 21), "data/mapa.bin": b"old map"}


class SignedUpdate(WineTestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="case-", dir=self.tmp.name))
        values = self.wine.reg_query(KEY)
        for value in (ACCEPTED, FORMAT, TRUSTED, CARRIED, REJECTED):
            if value in values:
                self.wine.run("reg", "delete", KEY, "/v", value, "/f")
        self.wine.run("reg", "delete", KEY + r"\UpdateTrust", "/f")

    def signed_site(self, *publish_options, name="site") -> Path:
        published, root = self.work / "published", self.work / name
        write_files(published, PUBLISHED)
        write_site(root, RECORD)
        key = self.work / "operator.key"
        shutil.copy(TEST_KEY, key)
        key.chmod(0o600)
        launcher_tool("publish", published, root, "--sign", key, *publish_options)
        return root

    def client(self, host: str, name="client") -> Path:
        folder = ClientFolder(self.work / name, exe=PINNED_EXE).path
        write_files(folder, OLD)
        protect(host, folder)
        return folder

    def test_a_signed_site_updates_the_client_and_its_version_is_kept(self):
        root = self.signed_site()
        with Site(root) as site:
            folder = self.client(site.host)
            run = self.wine.start_launcher(folder)
            window = wait_ready(self.wine, UPDATED, "Jogo Assinado")

            self.assertEqual(self.wine.message_boxes(), [])
            self.assertEqual(read_files(folder), PUBLISHED)
            self.assertEqual(leftovers(folder), [])
            self.assertIn(("GET", "/Lista/Manifesto2.txt"), site.requests())
            self.assertNotIn(("GET", "/Lista/Manifesto.txt"), site.requests())
            values = self.wine.reg_query(trust_key(site.host))
            self.assertEqual(values.get(ACCEPTED, ("", ""))[1], str(manifest_version(root)))
            self.assertEqual(values.get(FORMAT, ("", ""))[1], "2")
            self.wine.key(window, 0x1B)
            self.assertEqual(run.wait_exit(), 0)

    def test_two_sites_of_one_game_keep_their_own_accepted_versions(self):
        """Players of two sites share the game's registry key: after site A's
        newer manifest was accepted, a client of site B, whose manifest is
        older, still updates. What an earlier release kept in the game's key
        goes to the site that starts first only."""
        root_b = self.signed_site(name="site-b")
        version_b = manifest_version(root_b)
        (self.work / "site-a").mkdir()
        (self.work / "site-a" / ".launcher-manifest-version").write_text(f"{version_b + 1000}\n")
        root_a = self.signed_site(name="site-a")
        version_a = manifest_version(root_a)
        self.assertGreater(version_a, version_b)
        self.wine.run("reg", "add", KEY, "/v", ACCEPTED, "/t", "REG_SZ", "/d", str(version_b + 1), "/f")
        with Site(root_a) as site_a, Site(root_b) as site_b:
            for site, root, name in ((site_a, root_a, "client-a"), (site_b, root_b, "client-b")):
                with self.subTest(site=name):
                    folder = self.client(site.host, name)
                    run = self.wine.start_launcher(folder)
                    window = wait_ready(self.wine, UPDATED, "Jogo Assinado")
                    self.assertEqual(self.wine.message_boxes(), [])
                    self.assertEqual(read_files(folder), PUBLISHED)
                    self.wine.key(window, 0x1B)
                    self.assertEqual(run.wait_exit(), 0)
            self.assertEqual(self.wine.reg_query(trust_key(site_a.host)).get(ACCEPTED, ("", ""))[1], str(version_a))
            self.assertEqual(self.wine.reg_query(trust_key(site_b.host)).get(ACCEPTED, ("", ""))[1], str(version_b))
            self.assertEqual(self.wine.reg_query(KEY).get(CARRIED, ("", ""))[1], trust_key_name(site_a.host))

    def test_a_newer_launcher_build_is_taken_first_and_runs_the_rest_of_the_update(self):
        self.assertIn("2.0.99.0".encode("utf-16-le"), NEXT_EXE.read_bytes())
        root = self.signed_site("--with-launcher", NEXT_EXE)
        with Site(root) as site:
            folder = self.client(site.host)
            run = self.wine.start_launcher(folder)
            try:
                self.assertEqual(run.wait_exit(), 0, "the running launcher hands over and ends")
                window = wait_ready(self.wine, UPDATED, "Jogo Assinado")

                self.assertEqual((folder / "launcher.exe").read_bytes(), NEXT_EXE.read_bytes())
                self.assertEqual(read_files(folder), PUBLISHED)
                self.assertEqual(leftovers(folder), [])
                paths = [p for m, p in site.requests()]
                self.assertEqual(paths.count("/Lista/Launcher.rar"), 1, "taken once, not again by the new build")
                first_file = next(i for i, p in enumerate(paths) if p.startswith("/Lista/Update/"))
                self.assertLess(paths.index("/Lista/Launcher.rar"), first_file, "the launcher before any file")
                self.wine.key(window, 0x1B)
                self.wine.wait_launchers_gone()
            finally:
                self.wine.kill_launchers()

    def test_a_hand_over_killed_at_any_moment_leaves_a_whole_build_and_the_next_start_finishes_it(self):
        root = self.signed_site("--with-launcher", NEXT_EXE)
        old, new = PINNED_EXE.read_bytes(), NEXT_EXE.read_bytes()
        seed = int(os.environ.get("FAULT_SEED", random.randrange(1 << 30)))
        rng = random.Random(seed)
        with Site(root) as site:
            folder = self.client(site.host)
            try:
                # Over the whole hand-over: fetching and checking the build, the
                # old process ending, the new one taking its place and updating.
                for kill in range(int(os.environ.get("HANDOVER_KILLS", "5"))):
                    delay = rng.uniform(0.3, 11.0)
                    with self.subTest(kill=kill, delay=round(delay, 2), seed=seed):
                        (folder / "launcher.exe").write_bytes(old)
                        self.wine.start_launcher(folder)
                        time.sleep(delay)
                        self.wine.kill_launchers()
                        self.wine.wait_launchers_gone()
                        self.assertIn((folder / "launcher.exe").read_bytes(), (old, new), "a whole build, old or new")
                        # The next start finishes the job (the client files may be
                        # current already).
                        self.wine.start_launcher(folder)
                        window = self.wine.wait_window(
                            lambda w: is_launcher(w, "Jogo Assinado") and READY_FILE_LINE in self.wine.texts(w)
                            and PLAY in self.wine.buttons(w), "the launcher ready")
                        self.assertEqual((folder / "launcher.exe").read_bytes(), new)
                        self.assertEqual(read_files(folder), PUBLISHED)
                        self.assertEqual(leftovers(folder), [])
                        self.wine.key(window, 0x1B)
                        self.wine.wait_launchers_gone()
            finally:
                self.wine.kill_launchers()

    def test_a_signed_build_that_never_comes_up_leaves_the_working_one_and_is_not_taken_again(self):
        root = self.signed_site("--with-launcher", STANDIN_NEXT_EXE)
        log = self.work / "standin.log"
        with Site(root) as site:
            folder = self.client(site.host)
            # Started, the offered program shows a window of its own and stays: no launcher comes up.
            windows_log = "Z:" + str(log).replace("/", "\\")
            (folder / "standin.cfg").write_text(f"class=NotALauncher\nlog={windows_log}\n")
            published = dict(PUBLISHED, **{"standin.cfg": (folder / "standin.cfg").read_bytes()})
            try:
                for start in ("the run it was offered in", "the next start"):
                    with self.subTest(start):
                        run = self.wine.start_launcher(folder)
                        # Past the bound the launcher gives the offered build up.
                        window = self.wine.wait_window(
                            lambda w: is_launcher(w, "Jogo Assinado") and READY_FILE_LINE in self.wine.texts(w)
                            and PLAY in self.wine.buttons(w), "the launcher ready", timeout=2 * WAIT)

                        self.assertEqual(log.read_text().count(" commandline "), 1, "started once, in the first run")
                        self.assertEqual((folder / "launcher.exe").read_bytes(), PINNED_EXE.read_bytes())
                        self.assertEqual(read_files(folder), published)
                        self.assertEqual(leftovers(folder), [])
                        paths = [p for m, p in site.requests()]
                        self.assertEqual(paths.count("/Lista/Launcher.rar"), 1, "fetched once, in the first run")
                        self.wine.key(window, 0x1B)
                        self.assertEqual(run.wait_exit(), 0)
                        self.wine.wait_launchers_gone()
            finally:
                self.wine.kill_launchers()

    def test_an_older_launcher_build_is_not_taken_and_the_client_is_brought_up_to_date(self):
        # The operator offers the build an installer already replaced by a newer one.
        root = self.signed_site("--with-launcher", PINNED_EXE)
        self.assertIn("\nlauncher-version 2.0.0.0\n", (root / "Lista" / "Manifesto2.txt").read_text())
        with Site(root) as site:
            folder = self.client(site.host)
            (folder / "launcher.exe").write_bytes(NEXT_EXE.read_bytes())
            run = self.wine.start_launcher(folder)
            window = wait_ready(self.wine, UPDATED, "Jogo Assinado")

            self.assertTrue(run.running(), "no hand-over")
            self.assertNotIn(("GET", "/Lista/Launcher.rar"), site.requests(), "an older build is not even fetched")
            self.assertEqual(self.wine.message_boxes(), [])
            self.assertEqual((folder / "launcher.exe").read_bytes(), NEXT_EXE.read_bytes())
            self.assertEqual(read_files(folder), PUBLISHED)
            self.assertEqual(leftovers(folder), [])
            self.wine.key(window, 0x1B)
            self.assertEqual(run.wait_exit(), 0)

    def test_a_forged_launcher_build_is_refused_and_the_running_one_goes_on(self):
        root = self.signed_site("--with-launcher", NEXT_EXE)
        forged = bytearray(NEXT_EXE.read_bytes())
        forged[-64:] = bytes(64)  # the signed size, other bytes
        (root / "Lista" / "Launcher.rar").write_bytes(zlib.compress(bytes(forged)))
        with Site(root) as site:
            folder = self.client(site.host)
            run = self.wine.start_launcher(folder)
            window = wait_ready(self.wine, UPDATED, "Jogo Assinado")

            self.assertTrue(run.running(), "no hand-over")
            self.assertIn(("GET", "/Lista/Launcher.rar"), site.requests())
            self.assertEqual((folder / "launcher.exe").read_bytes(), PINNED_EXE.read_bytes())
            self.assertEqual(read_files(folder), PUBLISHED)
            self.assertEqual(leftovers(folder), [])
            self.wine.key(window, 0x1B)
            self.assertEqual(run.wait_exit(), 0)

    def test_a_launcher_of_the_old_key_follows_a_rotation_and_takes_the_build_the_new_key_signed(self):
        root = self.signed_site()
        new_key = self.work / "new.key"
        public = launcher_tool("keygen", new_key).strip()
        launcher_tool("rotate-key", self.work / "operator.key", new_key, root)
        launcher_tool("publish", self.work / "published", root, "--sign", new_key, "--with-launcher", NEXT_EXE)
        with Site(root) as site:
            folder = self.client(site.host)
            run = self.wine.start_launcher(folder)
            try:
                self.assertEqual(run.wait_exit(), 0, "the running launcher hands over and ends")
                window = wait_ready(self.wine, UPDATED, "Jogo Assinado")

                self.assertEqual(self.wine.message_boxes(), [])
                self.assertEqual((folder / "launcher.exe").read_bytes(), NEXT_EXE.read_bytes())
                self.assertEqual(read_files(folder), PUBLISHED)
                self.assertIn(("GET", "/Lista/Chaves.txt"), site.requests())
                self.assertEqual(self.wine.reg_query(trust_key(site.host)).get(TRUSTED, ("", ""))[1], "1 " + public)
                self.wine.key(window, 0x1B)
                self.wine.wait_launchers_gone()
            finally:
                self.wine.kill_launchers()

    def test_a_configuration_other_than_the_signed_one_is_refused_and_play_never_shows(self):
        root = self.signed_site()
        # Someone on the path sends players to another game server.
        (root / "launcher" / "config.txt").write_bytes(
            RECORD.replace("127.0.0.1|44405", "203.0.113.9|44405").encode("cp1252") + b"\r\n")
        host = self.expect_refused(root, "Atualização recusada: a configuração do servidor foi alterada.")
        self.assertNotIn(ACCEPTED, self.wine.reg_query(trust_key(host)))

    def test_an_altered_list_is_refused_and_nothing_changes(self):
        root = self.signed_site()
        listing = root / "Lista" / "Lista.rar"
        evil = b"MZ not the operator's"
        listing.write_bytes(listing.read_bytes()
                            + b"%d|%08X,evil.exe.rar\r\n" % (len(evil), zlib.crc32(evil)))
        (root / "Lista" / "Update" / "evil.exe.rar").write_bytes(zlib.compress(evil))
        self.expect_refused(root, "Atualização recusada: a lista de atualização foi alterada.")

    def expect_refused(self, root: Path, message: str) -> str:
        """launcher.exe refuses the site with `message`, fetches no update file,
        changes nothing in the client folder and never shows Play; the site's
        host and port."""
        with Site(root) as site:
            folder = self.client(site.host)
            # Nothing but the support log, which tells the refusal.
            before = read_files(folder, leave_out=("launcher.log",))
            run = self.wine.start_launcher(folder)
            box = self.wine.wait_message_box()

            self.assertEqual(box["title"], "Atenção")
            self.assertEqual(self.wine.texts(box), [message])
            self.assertEqual(read_files(folder, leave_out=("launcher.log",)), before,
                             "nothing in the client folder changed")
            self.assertTrue(events_in_order(support_log(folder), ["start: ", "refused: update list: "]),
                            support_log(folder))
            self.assertFalse([p for m, p in site.requests() if p.startswith("/Lista/Update/")])
            self.wine.press(box)
            window = self.wine.wait_window(lambda w: w["class"] == "Tflauncher" and self.wine.answers(w),
                                           "the launcher running on")
            self.assertNotIn(PLAY, self.wine.buttons(window))
            self.assertEqual(read_files(folder, leave_out=("launcher.log",)), before)
            self.wine.key(window, 0x1B)
            self.assertEqual(run.wait_exit(), 0)
            return site.host

    def test_a_file_altered_to_its_listed_crc_keeps_the_old_one(self):
        root = self.signed_site()
        real = PUBLISHED["game.exe"]
        forged = bytearray(real)
        forged[:4] = b"EVIL"
        forged[-4:] = crc_patch(bytes(forged[:-4]), zlib.crc32(real))
        self.assertEqual(zlib.crc32(bytes(forged)), zlib.crc32(real))
        (root / "Lista" / "Update" / "game.exe.rar").write_bytes(zlib.compress(bytes(forged)))
        with Site(root) as site:
            folder = self.client(site.host)
            run = self.wine.start_launcher(folder)
            download = folder / "game.exe.rar"
            served = (root / "Lista" / "Update" / "game.exe.rar").stat().st_size
            wait_for("the altered file fetched",
                     lambda: update_path("game.exe") in [p for m, p in site.requests()]
                     and download.is_file() and download.stat().st_size == served)
            time.sleep(1)  # its inflate and check, a few milliseconds
            window = self.wine.wait_window(lambda w: w["class"] == "Tflauncher" and self.wine.answers(w),
                                           "the launcher running on")
            # The chain stops at the altered file, without a message of its own.
            self.assertEqual(self.wine.message_boxes(), [])
            self.assertNotIn(PLAY, self.wine.buttons(window))
            self.assertEqual((folder / "game.exe").read_bytes(), OLD["game.exe"])
            self.wine.key(window, 0x1B)
            self.assertEqual(run.wait_exit(), 0)


def crc_patch(head: bytes, wanted: int) -> bytes:
    """Four bytes that, after `head`, make the CRC-32 `wanted`: anyone can
    match a CRC, which is why the manifest carries a cryptographic hash."""
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = 0xEDB88320 ^ (c >> 1) if c & 1 else c >> 1
        table.append(c)
    by_top = {t >> 24: n for n, t in enumerate(table)}
    x = wanted ^ 0xFFFFFFFF
    for _ in range(4):
        k = by_top[x >> 24]
        x = ((x ^ table[k]) << 8 | k) & 0xFFFFFFFF
    x ^= zlib.crc32(head) ^ 0xFFFFFFFF
    return x.to_bytes(4, "little")


if __name__ == "__main__":
    unittest.main()
