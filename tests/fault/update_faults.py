"""launcher-tool update killed at random moments (SIGKILL).

A client of the old version is brought to the new one by `launcher-tool update`,
which runs the launcher's own update code; the process is killed at moments
spread over the length of one whole run. After every kill the client folder
must hold, for each file, exactly its old or its new content (a file new in
this version: absent or its new content; a file the site no longer lists: its
old content), and besides them only protect.dat, download files (NAME.rar, and
the list Lista.rar, each a beginning of what the site serves) and partial files
(NAME.~partial, a beginning of the new content), and the chunk cache of the
delta updates (launcher-chunks.~partial/HASH, byte for byte the chunk the
site stores under that name, or HASH.part, a beginning of it).

The next run starts from what the killed one left. After every tenth kill
(the 5th, 15th, ..., 95th) the next run is let finish instead, after some
leftovers are made worse (a complete download file of the old content, a
partial file of the new size with a wrong byte): it must end with exit code 0,
the new version byte for byte and no download or partial file, whatever it
found (a cached chunk with a wrong byte among the leftovers made worse). The
client then goes back to the old version. A run that ends before
its kill (one from leftovers has less to do) is checked the same way, and the
client goes back to the old version. After the last kill one more run must
complete from the leftovers of the kills before it, and it must fetch no
chunk that the cache already held whole.

FAULT_SEED=N repeats a run's client and kill moments (the seed is printed;
what a moment hits still depends on the machine's speed), FAULT_KILLS=N
changes the number of kills, FAULT_KEEP=1 keeps the scratch folder.
"""

import shutil
import sys
import time
import unittest
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import fault_support as fs  # noqa: E402


class UpdateKilledAtRandomMoments(fs.FaultRun):
    PREFIX = "fault-update-"

    def test_every_kill_leaves_old_or_new_files_and_a_run_completes(self):
        old, new = fs.two_versions(self.rng)
        self.old, self.new = old, new
        site = self.root / "site"
        self.site = site
        source_old = self.root / "source-old"
        source_new = self.root / "source-new"
        fs.write_client(source_old, old, 1_600_000_000 * 10**9)
        fs.write_client(source_new, new, 1_700_000_000 * 10**9)
        fs.write_site_config(site)
        # The site had the old version, then the new one was published over it.
        fs.publish(source_old, site, self.scratch)
        fs.publish(source_new, site, self.scratch)
        self.served = {
            name: (site / "Lista" / "Update" / (name + fs.DOWNLOAD_SUFFIX)).read_bytes() for name in new
        }
        self.served_list = (site / "Lista" / fs.LIST_NAME).read_bytes()
        for name, packed in self.served.items():
            self.assertEqual(zlib.decompress(packed), new[name], name)

        server = fs.SiteServer(site, self.root / "site.log")
        try:
            self.run_kills(server)
        finally:
            self.assertEqual(server.stop(), 0, "launcher-site ends cleanly on SIGTERM")

    def run_kills(self, server):
        # The old layout: the old version and the site file naming the server.
        layout = self.root / "layout-old"
        fs.write_client(layout, self.old, 1_600_000_000 * 10**9)
        fs.protect(server.host_port, layout, self.scratch)
        self.protect_dat = (layout / fs.SITE_FILE).read_bytes()
        self.final = dict(self.new)  # the client once up to date
        for name in self.old.keys() - self.new.keys():
            self.final[name] = self.old[name]  # not listed: left as it is
        self.final[fs.SITE_FILE] = self.protect_dat

        # Whole runs on copies: each must complete, and the middle one of
        # their lengths is the span over which the kills are spread.
        client = self.root / "client"
        lengths = []
        for attempt in range(3):
            shutil.rmtree(client, ignore_errors=True)
            shutil.copytree(layout, client)
            whole = fs.run(fs.update_argv(client), fs.UPDATE_TIMEOUT + 30, self.scratch)
            self.check_completed(client, whole, f"seed {self.seed}, whole run {attempt + 1} from the old version")
            lengths.append(whole.seconds)
        length = sorted(lengths)[1]
        print(f"whole runs: {', '.join(f'{s * 1000:.1f}' for s in lengths)} ms; "
              f"kills spread over 0 to {length * 1000:.1f} ms", flush=True)

        shutil.rmtree(client)
        shutil.copytree(layout, client)
        counts = {"runs killed": 0, "runs that ended before their kill": 0, "runs let finish after a kill": 0,
                  "download files seen": 0, "partial files seen": 0, "files new after the kill": 0,
                  "cached chunks seen": 0, "chunks found cached by a run let finish": 0}
        kill = 0
        for attempt in range(1, 4 * self.kills + 1):
            if kill == self.kills:
                break
            # A run that started from leftovers has less to do and may end
            # first: it is then checked as complete, and the kill tried again.
            delay = self.rng.uniform(0.0, length)
            result = fs.run_until(fs.update_argv(client), delay, fs.UPDATE_TIMEOUT + 30, self.scratch)
            where = f"seed {self.seed}, run {attempt} killed at {delay * 1000:.1f} ms"
            if not result.killed:
                counts["runs that ended before their kill"] += 1
                self.check_completed(client, result, f"seed {self.seed}, run {attempt} (ended before its kill)")
                print(f"run {attempt:3}: {delay * 1000:7.1f} ms, ended first", flush=True)
                shutil.rmtree(client)
                shutil.copytree(layout, client)
                continue
            kill += 1
            counts["runs killed"] += 1
            found = self.check_old_or_new(client, f"{where} (kill {kill})")
            for key, value in found.items():
                counts[key] += value
            print(f"run {attempt:3}: {delay * 1000:7.1f} ms, kill {kill:3}: {found['files new after the kill']} "
                  f"files new, {found['download files seen']} download, {found['partial files seen']} partial",
                  flush=True)
            if kill % 10 == 5:
                spoiled = self.spoil_leftovers(client)
                finish, cached = self.finish(server, client, f"{where} (kill {kill}), the run after it "
                                                             f"(leftovers made worse: {', '.join(spoiled) or 'none'})")
                counts["chunks found cached by a run let finish"] += cached
                counts["runs let finish after a kill"] += 1
                print(f"           the run after it completed ({finish.seconds * 1000:.1f} ms, "
                      f"leftovers made worse: {', '.join(spoiled) or 'none'})", flush=True)
                shutil.rmtree(client)
                shutil.copytree(layout, client)

        if kill < self.kills:
            print(f"only {kill} of {attempt} runs ended by their kill", flush=True)
        _, cached = self.finish(server, client, f"seed {self.seed}, the run after the last kill")
        counts["chunks found cached by a run let finish"] += cached
        counts["runs let finish after a kill"] += 1
        print("; ".join(f"{key}: {value}" for key, value in counts.items()), flush=True)
        self.assert_most_kills_landed(kill, attempt, "runs")

    # --- checks ------------------------------------------------------------

    def check_old_or_new(self, client, where):
        files, folders = fs.tree(client)
        problems = []
        seen = {"download files seen": 0, "partial files seen": 0, "files new after the kill": 0,
                "cached chunks seen": 0}
        for name in self.old.keys() | self.new.keys():
            have = files.get(name)
            old, new = self.old.get(name), self.new.get(name)
            if have is None:
                if old is not None:
                    problems.append(f"{name}: missing (old content: {fs.short(old)})")
            elif have == new:
                seen["files new after the kill"] += old != new
            elif have != old:
                problems.append(f"{name}: neither old nor new: {fs.short(have)}; "
                                f"old {fs.short(old) if old is not None else 'absent'}, new {fs.short(new)}")
        for name, content in files.items():
            if name in self.old or name in self.new:
                continue
            if name == fs.SITE_FILE:
                if content != self.protect_dat:
                    problems.append(f"{name} changed")
            elif name == fs.RECORD_NAME:
                if problem := self.record_problem(content):
                    problems.append(problem)
            elif name == fs.RECORD_NAME + fs.PARTIAL_SUFFIX:
                pass  # killed while the record was written: the next run writes it again
            elif name == fs.LIST_NAME:
                seen["download files seen"] += 1
                if not self.served_list.startswith(content):
                    problems.append(f"{name}: not a beginning of the served list: {fs.short(content)}")
            elif name.endswith(fs.DOWNLOAD_SUFFIX) and name[:-len(fs.DOWNLOAD_SUFFIX)] in self.served:
                seen["download files seen"] += 1
                if not self.served[name[:-len(fs.DOWNLOAD_SUFFIX)]].startswith(content):
                    problems.append(f"{name}: a download file that is not a beginning of the served "
                                    f"update file: {fs.short(content)}")
            elif name.endswith(fs.PARTIAL_SUFFIX) and name[:-len(fs.PARTIAL_SUFFIX)] in self.new:
                seen["partial files seen"] += 1
                if not self.new[name[:-len(fs.PARTIAL_SUFFIX)]].startswith(content):
                    problems.append(f"{name}: a partial file that is not a beginning of the new content: "
                                    f"{fs.short(content)}")
            elif name.startswith(fs.CHUNK_CACHE + "/"):
                seen["cached chunks seen"] += 1
                problem = self.cache_problem(name[len(fs.CHUNK_CACHE) + 1:], content)
                if problem:
                    problems.append(f"{name}: {problem}")
            else:
                problems.append(f"{name}: a file that should not be there: {fs.short(content)}")
        for folder in folders - fs.ancestors(self.old.keys() | self.new.keys()) - {fs.CHUNK_CACHE}:
            problems.append(f"{folder}/: a folder that should not be there")
        if problems:
            self.fail(f"{where}: the client folder after the kill:\n  " + "\n  ".join(sorted(problems)))
        return seen

    def finish(self, server, client, where):
        """Runs the update to its end from what is in `client`: it must
        complete, and fetch no chunk that the cache held whole."""
        cached = self.cached_chunks(client)
        log_before = server.log_size()
        result = fs.run(fs.update_argv(client), fs.UPDATE_TIMEOUT + 30, self.scratch)
        self.check_completed(client, result, where)
        fetched_again = sorted(target.rsplit("/", 1)[1] for target in server.requests_since(log_before)
                               if target.startswith("/Lista/Chunks/") and target.rsplit("/", 1)[1] in cached)
        self.assertEqual(fetched_again, [], f"{where}: chunks the cache held whole were fetched again")
        return result, len(cached)

    def stored_chunk(self, name):
        path = self.site / "Lista" / "Chunks" / name[:2] / name
        return path.read_bytes() if len(name) == 64 and path.is_file() else None

    def cache_problem(self, name, content):
        """Why a file in the chunk cache is wrong, or None."""
        whole = not name.endswith(".part")
        stored = self.stored_chunk(name if whole else name[:-len(".part")])
        if stored is None:
            return "no chunk of the site has this name"
        if whole and content != stored:
            return f"not the chunk the site stores under its name: {fs.short(content)}"
        if not whole and not stored.startswith(content):
            return f"not a beginning of the chunk the site stores: {fs.short(content)}"
        return None

    def cached_chunks(self, client):
        """The names of the chunks the cache holds whole."""
        cache = client / fs.CHUNK_CACHE
        if not cache.is_dir():
            return set()
        return {item.name for item in cache.iterdir()
                if item.is_file() and self.stored_chunk(item.name) == item.read_bytes()}

    def record_problem(self, content):
        """Why the placed-files record is not put in place whole, naming no file but the update's."""
        lines = content[2:].decode("utf-16-le", "replace").split("\r\n")
        updated = {n.replace("/", "\\") for n in self.new}
        if not content.startswith(b"\xff\xfe") or lines[-1] != "" or not set(lines[:-1]) <= updated:
            return f"{fs.RECORD_NAME}: not a whole record of the update's files: {fs.short(content)}"
        return None

    def check_completed(self, client, result, where):
        self.assertEqual(result.code, 0, f"{where}: the update did not complete:\n{result.describe()}")
        files, folders = fs.tree(client)
        problems = []
        # The record is the launcher's own, beside the client files.
        if fs.RECORD_NAME in files and (problem := self.record_problem(files.pop(fs.RECORD_NAME))):
            problems.append(problem)
        for name in sorted(self.final.keys() | files.keys()):
            want, have = self.final.get(name), files.get(name)
            if want is None:
                problems.append(f"{name}: left behind: {fs.short(have)}")
                stem = name[:-len(fs.DOWNLOAD_SUFFIX)]
                if name.endswith(fs.DOWNLOAD_SUFFIX) and stem in self.new and files.get(stem) == self.new[stem]:
                    problems.append(f"  a download file beside its client file, which is new: no later run fetches "
                                    f"{stem} again, so none removes it (a run killed after the client file was "
                                    f"replaced and before its download file was deleted leaves this)")
            elif have is None:
                problems.append(f"{name}: missing")
            elif have != want:
                problems.append(f"{name}: {fs.short(have)}, not the new {fs.short(want)}")
        for folder in folders - fs.ancestors(self.final.keys()):
            problems.append(f"{folder}/: a folder that should not be there")
        if problems:
            self.fail(f"{where}: the client folder after the update:\n  " + "\n  ".join(problems) +
                      f"\n{result.describe()}")

    def spoil_leftovers(self, client):
        """Leftovers a run must not trust, beside files that are not new yet:
        a complete download file of the old content (as left when the site
        changed between two runs) and a partial file of the new size with one
        byte wrong."""
        spoiled = []
        pending = sorted(name for name, content in self.new.items()
                         if content and not ((client / name).is_file() and (client / name).read_bytes() == content))
        for name in self.rng.sample(pending, min(2, len(pending))):
            (client / name).parent.mkdir(parents=True, exist_ok=True)
            if name in self.old and self.rng.random() < 0.5:
                (client / (name + fs.DOWNLOAD_SUFFIX)).write_bytes(zlib.compress(self.old[name]))
                spoiled.append(name + fs.DOWNLOAD_SUFFIX)
            else:
                wrong = bytearray(self.new[name])
                wrong[self.rng.randrange(len(wrong))] ^= 0x20
                (client / (name + fs.PARTIAL_SUFFIX)).write_bytes(bytes(wrong))
                spoiled.append(name + fs.PARTIAL_SUFFIX)
        cache = client / fs.CHUNK_CACHE
        chunks = sorted(item for item in cache.iterdir() if item.is_file()) if cache.is_dir() else []
        if chunks:
            chunk = self.rng.choice(chunks)
            wrong = bytearray(chunk.read_bytes())
            if wrong:
                wrong[self.rng.randrange(len(wrong))] ^= 0x20
                chunk.write_bytes(bytes(wrong))
                spoiled.append(f"{fs.CHUNK_CACHE}/{chunk.name}")
        return spoiled


if __name__ == "__main__":
    started = time.monotonic()
    try:
        unittest.main(verbosity=2)
    finally:
        print(f"{time.monotonic() - started:.1f} s", flush=True)
