"""launcher.exe bringing a client folder up to date from a site published with
launcher-tool and served by launcher-site, seen from outside under Wine and Xvfb."""

import random
import re
import tempfile
import unittest
from pathlib import Path

from harness import (ClientFolder, ESC, HoldingRelay, NOTHING_TO_UPDATE, PLAY, Site, UPDATED, WAIT, WineTestCase,
                     events_in_order, leftovers, protect, publish, read_files, support_log, update_path, wait_for,
                     wait_ready, write_files, write_site)

RECORD = "game.exe|Jogo Teste|127.0.0.1|44405|http://loja.example|x|S|S|F|ABCDEF01"
LIST_GET = ("GET", "/Lista/Lista.rar")
PROMPTLY = 15.0  # seconds for the launcher to end once closed, also in mid-download
WM_CLOSE = 0x0010
WM_ENDSESSION = 0x0016
SC_CLOSE = 0xF060


def noise(size: int, seed: int) -> bytes:
    return random.Random(seed).randbytes(size)


# The published client: several blocks, an empty file, folders, accents and spaces.
PUBLISHED = {
    "game.exe": noise(200_000, 1),
    "same.txt": b"unchanged\r\n",
    "changed.dat": noise(100_000, 2),
    "missing.bin": noise(700_000, 3),
    "empty.txt": b"",
    "sub/dir/deep.txt": b"deep inside\r\n",
    "Música/tema ção.txt": "acentuação".encode("utf-8"),
}
# What the out-of-date client lacks or has otherwise, and so fetches.
OUT_OF_DATE = {"changed.dat", "missing.bin", "empty.txt", "sub/dir/deep.txt", "Música/tema ção.txt"}


class Update(WineTestCase):
    def setUp(self):
        self.work = Path(tempfile.mkdtemp(prefix="case-", dir=self.tmp.name))

    # Steps.
    def published_site(self, files: dict) -> Path:
        """A site folder serving `files` as the published client."""
        published, root = self.work / "published", self.work / "site"
        published.mkdir()
        write_files(published, files)
        write_site(root, RECORD)
        publish(published, root)
        return root

    def client(self, files: dict, host: str) -> Path:
        """A client folder holding launcher.exe, `files` and protect.dat naming `host`."""
        folder = ClientFolder(self.work / "client").path
        write_files(folder, files)
        protect(host, folder)
        return folder

    def close_and_expect_exit(self, window, run, timeout=WAIT):
        self.wine.key(window, ESC)
        self.assertEqual(run.wait_exit(timeout), 0)

    def update_gets(self, site):
        return sorted(path for method, path in site.requests() if method == "GET" and path.startswith("/Lista/Update/"))

    # Cases.
    def test_an_out_of_date_client_is_brought_up_to_date(self):
        old = {name: data for name, data in PUBLISHED.items() if name not in OUT_OF_DATE}
        old["changed.dat"] = noise(len(PUBLISHED["changed.dat"]), 99)  # same size, other bytes
        old["empty.txt"] = b"was not empty"
        root = self.published_site(PUBLISHED)
        with Site(root) as site:
            folder = self.client(old, site.host)
            run = self.wine.start_launcher(folder)
            window = wait_ready(self.wine, UPDATED, "Jogo Teste")

            self.assertEqual(self.wine.message_boxes(), [])
            self.assertEqual(read_files(folder), PUBLISHED, "the client files are the published ones, byte for byte")
            self.assertEqual(leftovers(folder), [], "no download or partial file is left")
            record = (folder / "launcher-files.txt").read_bytes()
            self.assertTrue(record.startswith(b"\xff\xfe"), "the uninstaller reads UTF-16LE with its mark")
            self.assertEqual(sorted(record[2:].decode("utf-16-le").split("\r\n")),
                             sorted([""] + [name.replace("/", "\\") for name in OUT_OF_DATE]),
                             "the record names the files the update placed, one a line")
            self.assertEqual(site.requests().count(LIST_GET), 1)
            self.assertEqual(self.update_gets(site), sorted(update_path(name) for name in OUT_OF_DATE),
                             "exactly the missing and changed files are fetched")
            self.close_and_expect_exit(window, run)
            # The support log tells the run from its start to its close.
            events = support_log(folder)
            self.assertRegex(events[0], r'^start: launcher 2\.0\.0\.0 \(build [0-9a-f]{16}\), Windows \d+\.\d+\.\d+, '
                             r'client folder "Z:\\.*\\client", site 127\.0\.0\.1:\d+, proxy .+$')
            files = [e for e in events if e.startswith("file ")]
            self.assertEqual(sorted(f.split('"')[1] for f in files),
                             sorted(name.replace("/", "\\") for name in OUT_OF_DATE), events)
            self.assertTrue(all(re.fullmatch(r'file ".*": fetched whole, \d+ bytes fetched in \d+ ms', f) for f in files),
                            files)
            self.assertTrue(events_in_order(events, [
                "configuration received: game \"game.exe\"", "update list: ", "free space: ", "file ",
                f"update finished: {len(OUT_OF_DATE)} files replaced", "launcher closing"]), events)

    def test_a_missing_update_file_stops_the_chain_without_a_message(self):
        root = self.published_site({"changed.dat": PUBLISHED["changed.dat"]})
        (root / "Lista" / "Update" / "changed.dat.rar").unlink()  # the site answers 404
        old = noise(len(PUBLISHED["changed.dat"]), 99)
        with Site(root) as site:
            folder = self.client({"changed.dat": old}, site.host)
            run = self.wine.start_launcher(folder)
            wait_for("the request of the missing file", lambda: update_path("changed.dat") in self.update_gets(site))
            download = folder / "changed.dat.rar"
            wait_for("the empty download file", lambda: download.is_file() and download.stat().st_size == 0)
            window = self.wine.wait_window(lambda w: w["class"] == "Tflauncher" and self.wine.answers(w),
                                           "the launcher running on")

            self.assertEqual(self.wine.message_boxes(), [])
            self.assertNotIn(PLAY, self.wine.buttons(window))
            self.assertEqual((folder / "changed.dat").read_bytes(), old, "the client file is untouched")
            self.close_and_expect_exit(window, run)

    def test_an_empty_list_needs_nothing(self):
        root = self.published_site({})
        with Site(root) as site:
            folder = self.client({}, site.host)
            run = self.wine.start_launcher(folder)
            window = wait_ready(self.wine, NOTHING_TO_UPDATE, "Jogo Teste")

            self.assertEqual(self.wine.message_boxes(), [])
            self.assertEqual(site.requests().count(LIST_GET), 1)
            self.assertEqual(self.update_gets(site), [])
            self.assertEqual(read_files(folder), {}, "the downloaded list is deleted")
            self.close_and_expect_exit(window, run)

    def test_a_current_client_needs_nothing(self):
        root = self.published_site(PUBLISHED)
        with Site(root) as site:
            folder = self.client(PUBLISHED, site.host)
            run = self.wine.start_launcher(folder)
            window = wait_ready(self.wine, NOTHING_TO_UPDATE, "Jogo Teste")

            self.assertEqual(self.update_gets(site), [])
            self.assertEqual(read_files(folder), PUBLISHED)
            self.close_and_expect_exit(window, run)

    def test_closing_during_a_download_ends_promptly_and_keeps_the_old_file(self):
        big_new, big_old = noise(8 << 20, 4), noise(8 << 20, 5)
        root = self.published_site({"big.bin": big_new})
        # A site without the chunk store: the file comes whole.
        (root / "Lista" / "Indices.txt").unlink()
        held = update_path("big.bin")
        with Site(root) as site, HoldingRelay(site.host, held, hold_after=1 << 20) as relay:
            folder = self.client({"big.bin": big_old}, relay.host)
            run = self.wine.start_launcher(folder)
            self.assertTrue(relay.holding.wait(WAIT), "the download began and was held")
            window = self.wine.wait_window(
                lambda w: w["class"] == "Tflauncher"
                and any(t.startswith("Baixando Arquivo big.bin -> ") for t in self.wine.texts(w)),
                "the file line of big.bin in transfer")
            self.assertNotIn(PLAY, self.wine.buttons(window))

            self.close_and_expect_exit(window, run, timeout=PROMPTLY)
            self.assertEqual((folder / "big.bin").read_bytes(), big_old, "the old client file is intact")
            self.assertEqual(self.wine.message_boxes(), [])

    def test_the_window_answers_while_the_list_downloads(self):
        # The list's reply is held mid-body while the user-interface thread
        # waits for it: the window still handles its messages.
        root = self.published_site(PUBLISHED)
        with Site(root) as site, HoldingRelay(site.host, "/Lista/Lista.rar", hold_after=100) as relay:
            folder = self.client({}, relay.host)
            run = self.wine.start_launcher(folder)
            self.assertTrue(relay.holding.wait(WAIT), "the list download began and was held")
            window = self.wine.wait_window(
                lambda w: w["class"] == "Tflauncher"
                and "Web Disponivel, verificando Listagem dos updates..." in self.wine.texts(w),
                "the launcher downloading the list")
            self.assertTrue(self.wine.answers(window), "the window answers during the list download")

            relay.release()
            window = wait_ready(self.wine, UPDATED, "Jogo Teste")
            self.assertEqual(read_files(folder), PUBLISHED)
            self.close_and_expect_exit(window, run)

    def test_esc_during_the_list_download_closes_the_launcher_once_the_list_is_in(self):
        root = self.published_site(PUBLISHED)
        with Site(root) as site, HoldingRelay(site.host, "/Lista/Lista.rar", hold_after=100) as relay:
            folder = self.client(PUBLISHED, relay.host)
            run = self.wine.start_launcher(folder)
            self.assertTrue(relay.holding.wait(WAIT), "the list download began and was held")
            window = self.wine.wait_window(lambda w: w["class"] == "Tflauncher", "the launcher")
            self.wine.key(window, ESC)
            relay.release()
            self.assertEqual(run.wait_exit(PROMPTLY), 0)

    def test_every_way_of_closing_ends_a_launcher_whose_site_stalls(self):
        # The site goes quiet in the middle of the list. Each way of closing
        # ends the launcher promptly, and the next launcher, started right
        # after, comes up (no "Programa já em execução.") to be closed the next way.
        def alt_f4(window):
            # The keyboard follows the pointer: it rests on bare skin for the keys.
            left, top = window["rect"][:2]
            self.screen.move(left + 300, top + 100)
            self.screen.key("alt+F4")

        def from_the_taskbar(window):
            button = next(w for w in self.wine.windows() if w["class"] == "LauncherApplication")
            self.wine.syscommand(button, SC_CLOSE)

        def wm_close(window):
            self.wine.post(window["hwnd"], WM_CLOSE, 0, 0)

        def session_end(window):
            self.wine.post(window["hwnd"], WM_ENDSESSION, 1, 0)

        ways = [("Alt+F4", alt_f4), ("the taskbar's close", from_the_taskbar), ("WM_CLOSE", wm_close),
                ("the session's end", session_end), ("Esc", lambda window: self.wine.key(window, ESC))]
        root = self.published_site(PUBLISHED)
        with Site(root) as site, HoldingRelay(site.host, "/Lista/Lista.rar", hold_after=100) as relay:
            folder = self.client(PUBLISHED, relay.host)
            for what, close in ways:
                relay.holding.clear()
                run = self.wine.start_launcher(folder)
                shown = wait_for(f"a launcher to close by {what}, or a message",
                                 lambda: self.wine.message_boxes() or relay.holding.is_set())
                self.assertIs(shown, True, f"the launcher to close by {what} came up without a message")
                window = self.wine.wait_window(
                    lambda w: w["class"] == "Tflauncher"
                    and "Web Disponivel, verificando Listagem dos updates..." in self.wine.texts(w),
                    "the launcher downloading the list")
                close(window)
                self.assertEqual(run.wait_exit(PROMPTLY), 0, what)

    def test_a_list_cut_short_is_reported_and_the_launcher_runs_on(self):
        root = self.published_site(PUBLISHED)
        with Site(root) as site:
            with HoldingRelay(site.host, "/Lista/Lista.rar", hold_after=100) as relay:
                folder = self.client({}, relay.host)
                run = self.wine.start_launcher(folder)
                self.assertTrue(relay.holding.wait(WAIT), "the list download began and was held")
            # The relay has ended, cutting the reply.
            box = self.wine.wait_message_box()
            self.assertEqual(box["title"], "Informação")
            self.assertEqual(self.wine.texts(box), ["Problema ao Baixar a Lista de Update!"])
            self.wine.press(box)
            window = self.wine.wait_window(lambda w: w["class"] == "Tflauncher" and self.wine.answers(w),
                                           "the launcher running on")
            self.assertIn("Web Disponivel, verificando Listagem dos updates...", self.wine.texts(window))
            self.assertNotIn(PLAY, self.wine.buttons(window))
            self.assertEqual(self.update_gets(site), [])
            self.close_and_expect_exit(window, run)

    def test_a_large_file_changed_in_places_fetches_only_its_changed_chunks(self):
        old = noise(3 << 20, 6)
        changed = bytearray(old)
        for at in (300_000, 1_500_000, 2_700_000):
            changed[at:at + 4096] = noise(4096, at)
        new = bytes(changed)
        root = self.published_site({"pak.bin": new, "same.txt": b"unchanged\r\n"})
        held = changed_chunk_path(root, "pak.bin.rar", new, old)
        with Site(root) as site, HoldingRelay(site.host, held, hold_after=1000) as relay:
            folder = self.client({"pak.bin": old, "same.txt": b"unchanged\r\n"}, relay.host)
            run = self.wine.start_launcher(folder)
            self.assertTrue(relay.holding.wait(WAIT), f"a changed chunk was asked for and held: {site.requests()}")
            # The file line counts what is fetched: the changed chunks, not the file.
            line = re.compile(r"^Baixando Arquivo pak\.bin -> .* de ([0-9]+[.,][0-9]+) MB$")
            window = self.wine.wait_window(
                lambda w: w["class"] == "Tflauncher" and any(line.match(t) for t in self.wine.texts(w)),
                "the file line of pak.bin during its delta update")
            fetching = next(float(m.group(1).replace(",", ".")) for m in map(line.match, self.wine.texts(window)) if m)
            self.assertLess(fetching, 1.0, "well under the 3 MB of the whole file")
            self.assertEqual((folder / "pak.bin").read_bytes(), old, "the old file stays until the new one is whole")

            relay.release()
            window = wait_ready(self.wine, UPDATED, "Jogo Teste")
            self.assertEqual(self.wine.message_boxes(), [])
            self.assertEqual((folder / "pak.bin").read_bytes(), new)
            self.assertEqual(leftovers(folder), [])
            self.assertFalse((folder / "launcher-chunks.~partial").exists(), "the chunk cache goes once current")
            gets = [path for method, path in site.requests() if method == "GET"]
            self.assertNotIn(update_path("pak.bin"), gets, "the file is not fetched whole")
            self.assertEqual(gets.count("/Lista/Indices.txt"), 1)
            index = index_path(root, "pak.bin.rar")
            self.assertEqual((gets.count(index + ".packed"), gets.count(index + ".idx")), (1, 0),
                             "the packed index alone")
            self.assertIn(held, gets)
            self.close_and_expect_exit(window, run)


def index_hash_of(site: Path, path_field: str) -> str:
    """The hash the site's index catalogue names for `path_field`'s index."""
    for line in (site / "Lista" / "Indices.txt").read_text("latin-1").splitlines()[1:]:
        index_hash, path = line.split(" ", 1)
        if path == path_field:
            return index_hash
    raise AssertionError(f"no index for {path_field}")


def index_path(site: Path, path_field: str) -> str:
    """The request path of `path_field`'s index, without the form's suffix."""
    index_hash = index_hash_of(site, path_field)
    return f"/Lista/Index/{index_hash[:2]}/{index_hash}"


def changed_chunk_path(site: Path, path_field: str, new: bytes, old: bytes) -> str:
    """The request path of the first chunk of `new` that `old` lacks, from the
    site's index catalogue and the file's index."""
    index_hash = index_hash_of(site, path_field)
    index = (site / "Lista" / "Index" / index_hash[:2] / (index_hash + ".idx")).read_text("ascii").splitlines()
    start = 0
    for chunk in index[3:]:
        if chunk == "end":
            break
        end, chunk_hash = int(chunk.split()[0]), chunk.split()[1]
        if new[start:end] not in old:
            return f"/Lista/Chunks/{chunk_hash[:2]}/{chunk_hash}"
        start = end
    raise AssertionError("no changed chunk")


if __name__ == "__main__":
    unittest.main()
