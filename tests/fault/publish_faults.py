"""launcher-tool publish killed at random moments (SIGKILL).

A site published from version A gets version B published over it, and the
publish is killed at moments spread over the length of one whole run. What
publish promises (tools/tool/publisher.cpp): the changed update files are
written to hidden temporary files and renamed into place, then the list is
renamed over the old one, then the update files the new list does not name are
deleted, then the publish state is written. So at any moment:

- the served list is whole: A's list or B's list, byte for byte;
- every update file the served list names is in place and whole: under B's
  list, B's; under A's list, A's or, for a file changed in B and already
  renamed into place, B's;
- the publish state is A's or B's, and B's only under B's list.

For a launcher this means an update of a fresh client gives exactly A or
exactly B, or, while A's list is served beside some of B's update files, stops
at the first such file as damaged (its size or CRC-32 is not the listed one)
with exit code 1, every client file absent or A's, and no other file than
download files (NAME.rar). A missing update file (HTTP 404), a partial file
left, a client file of neither version, or a failure under B's list are
faults. After each kill these are checked, on the disk and by such an update
over HTTP from launcher-site.

The kills are spread over the length of a whole publish; every other one
instead falls at a random moment of the short stretch from the first update
file renamed into place to the end (the renames, the list, the removals, the
state), which kills spread over the whole run would seldom hit.

The next publish starts from what the killed one left (its temporary files,
half-renamed update files, A's state); only once a publish has completed (B's
state written) does the site go back to A. After the last kill one more
publish must run to its end and leave exactly B's site: B's list and state,
B's update files and nothing else below Lista/, from which an update gives
exactly B.

FAULT_SEED=N repeats a run's client and kill moments (the seed is printed;
what a moment hits still depends on the machine's speed), FAULT_KILLS=N
changes the number of kills, FAULT_KEEP=1 keeps the scratch folder.
"""

import hashlib
import os
import re
import shutil
import sys
import time
import unittest
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import fault_support as fs  # noqa: E402

STATE_NAME = ".launcher-publish-state"
TEMPORARY = re.compile(r"(^|/)\.[^/]+\.tmp$")  # publish's hidden temporary files
STORE_TEMPORARY = ".launcher-store-temp"  # the chunk store's temporary folder
CATALOGUE_RECORDS = ".launcher-catalogues"  # each publish's catalogue, for prune


class PublishKilledAtRandomMoments(fs.FaultRun):
    PREFIX = "fault-publish-"

    def test_every_kill_leaves_a_site_that_updates_to_a_or_b_or_fails_cleanly(self):
        self.a, self.b = fs.two_versions(self.rng)
        source_a = self.root / "source-a"
        source_b = self.root / "source-b"
        fs.write_client(source_a, self.a, 1_600_000_000 * 10**9)
        fs.write_client(source_b, self.b, 1_700_000_000 * 10**9)
        # B made from A as an operator does: the files B does not change keep their time.
        for name in self.a.keys() & self.b.keys():
            if self.a[name] == self.b[name]:
                os.utime(source_b / name, ns=(1_600_000_000 * 10**9,) * 2)

        pristine = self.root / "site-a"  # the site as version A left it
        fs.write_site_config(pristine)
        fs.publish(source_a, pristine, self.scratch)
        self.list_a = (pristine / "Lista" / fs.LIST_NAME).read_bytes()
        self.state_a = (pristine / STATE_NAME).read_bytes()

        # Whole publishes of B over A on copies: the middle one of their
        # lengths spreads the kills, and of the time from the first update
        # file renamed into place to the end; they give B's list and state.
        lengths, commits = [], []
        for attempt in range(3):
            measured = self.root / "site-measure"
            shutil.rmtree(measured, ignore_errors=True)
            shutil.copytree(pristine, measured)
            whole = fs.run_until([fs.LAUNCHER_TOOL, "publish", source_b, measured], None, 120, self.scratch,
                                 event=self.renamed_into_place(measured))
            self.assertEqual(whole.code, 0, whole.describe())
            lengths.append(whole.seconds)
            # A rename too close to the end to be seen: the stretch is short.
            commits.append(whole.seconds - whole.event_at if whole.event_at is not None else 0.0)
        length, commit = sorted(lengths)[1], max(sorted(commits)[1], 0.001)
        self.list_b = (measured / "Lista" / fs.LIST_NAME).read_bytes()
        self.state_b = (measured / STATE_NAME).read_bytes()
        self.assertNotEqual(self.list_a, self.list_b)
        print(f"whole publishes: {', '.join(f'{s * 1000:.1f}' for s in lengths)} ms, of which from the first "
              f"rename on: {', '.join(f'{s * 1000:.1f}' for s in commits)} ms; kills spread over 0 to "
              f"{length * 1000:.1f} ms, or 0 to {commit * 1000:.1f} ms after the first rename", flush=True)

        site = self.root / "site"
        shutil.copytree(pristine, site)
        server = fs.SiteServer(site, self.root / "site.log")
        try:
            self.run_kills(server, site, source_b, length, commit)
        finally:
            self.assertEqual(server.stop(), 0, "launcher-site ends cleanly on SIGTERM")

    def run_kills(self, server, site, source_b, length, commit):
        pristine = self.root / "site-a"
        self.site = site
        self.server = server
        layout = self.root / "layout-fresh"  # a fresh client: the site file alone
        layout.mkdir()
        fs.protect(server.host_port, layout, self.scratch)
        self.protect_dat = (layout / fs.SITE_FILE).read_bytes()
        self.layout = layout

        counts = {"publishes killed": 0, "publishes that ended before their kill": 0,
                  "A's list, A's update files": 0, "A's list, some of B's update files": 0,
                  "B's list, A's state": 0, "B's list and state": 0, "temporary files left": 0,
                  "updates giving A": 0, "updates giving B": 0, "updates stopped at a B file under A's list": 0}
        kill = 0
        for attempt in range(1, 4 * self.kills + 1):
            if kill == self.kills:
                break
            # Every other kill falls where the site changes: the renames, the
            # list, the removals, the state.
            argv = [fs.LAUNCHER_TOOL, "publish", source_b, site]
            if kill % 2 == 0:
                delay = self.rng.uniform(0.0, length)
                result = fs.run_until(argv, delay, 120, self.scratch)
                moment = f"{delay * 1000:.1f} ms"
            else:
                delay = self.rng.uniform(0.0, commit)
                result = fs.run_until(argv, delay, 120, self.scratch, event=self.renamed_into_place(site))
                moment = f"{delay * 1000:.1f} ms after the first rename"
            where = f"seed {self.seed}, publish {attempt} killed at {moment}"
            state = self.check_site_on_disk(where)
            if result.killed:
                kill += 1
                counts["publishes killed"] += 1
                where += f" (kill {kill})"
            else:
                counts["publishes that ended before their kill"] += 1
                where = f"seed {self.seed}, publish {attempt} (ended before its kill)"
                self.assertEqual(result.code, 0, f"{where}: the publish failed:\n{result.describe()}")
                self.assertEqual(state, "B's list and state", f"{where}: the site is not B's")
            counts[state] += 1
            temporaries = [name for name in fs.tree(site)[0] if TEMPORARY.search(name)]
            counts["temporary files left"] += bool(temporaries)
            # A publish that ended is checked by the update after the last one.
            outcome = self.check_fresh_update(where, state) if result.killed else "not updated"
            counts[outcome] = counts.get(outcome, 0) + 1
            print(f"publish {attempt:3}: {moment}, "
                  f"{f'kill {kill:3}' if result.killed else 'ended first'}; {state}"
                  f"{'; temporary files' if temporaries else ''}; {outcome}", flush=True)
            if state == "B's list and state":
                fs.replace_contents(site, pristine)
        if kill < self.kills:
            print(f"only {kill} of {attempt} publishes ended by their kill", flush=True)

        final = fs.publish(source_b, site, self.scratch)
        self.check_site_is_b(f"seed {self.seed}, the publish after the last kill ({final.seconds * 1000:.1f} ms)")
        outcome = self.check_fresh_update(f"seed {self.seed}, after the last publish", "B's list and state")
        self.assertEqual(outcome, "updates giving B")
        print("; ".join(f"{key}: {value}" for key, value in counts.items()), flush=True)
        self.assert_most_kills_landed(kill, attempt, "publishes")

    def renamed_into_place(self, site):
        """A test of whether publish has put an update file into place since
        now: one that is new, or another file than before, under Lista/Update/."""
        update = Path(site) / "Lista" / "Update"

        def files():
            found = {}
            for dirpath, _, filenames in os.walk(update):
                for name in filenames:
                    if name.endswith(fs.DOWNLOAD_SUFFIX) and not name.startswith("."):
                        try:
                            found[os.path.join(dirpath, name)] = os.stat(os.path.join(dirpath, name)).st_ino
                        except FileNotFoundError:
                            pass
            return found

        before = files()
        return lambda: any(before.get(path) != inode for path, inode in files().items())

    # --- checks ------------------------------------------------------------

    def rar_path(self, name):
        return self.site / "Lista" / "Update" / (name + fs.DOWNLOAD_SUFFIX)

    def check_site_on_disk(self, where):
        """Which state the site is in; fails when it is none that publish allows."""
        listed = (self.site / "Lista" / fs.LIST_NAME).read_bytes()
        state_path = self.site / STATE_NAME
        state = state_path.read_bytes() if state_path.is_file() else None
        problems = []
        if listed not in (self.list_a, self.list_b):
            self.fail(f"{where}: the site's list is neither A's nor B's: {fs.short(listed, 200)}")
        if state not in (self.state_a, self.state_b):
            problems.append(f"the publish state is neither A's nor B's: {fs.short(state or b'(none)', 200)}")
        if state == self.state_b and listed != self.list_b:
            problems.append("B's publish state beside A's list")
        version = self.a if listed == self.list_a else self.b
        b_files = 0
        for name, content in version.items():
            path = self.rar_path(name)
            if not path.is_file():
                problems.append(f"{path.name}: missing, the list names it")
                continue
            try:
                inflated = zlib.decompress(path.read_bytes())
            except zlib.error as e:
                problems.append(f"{name}.rar: not a whole zlib stream ({e})")
                continue
            if inflated == content:
                continue
            if version is self.a and inflated == self.b.get(name):
                b_files += 1  # renamed into place before the list
            else:
                problems.append(f"{name}.rar: inflates to {fs.short(inflated)}, "
                                f"not the listed version's {fs.short(content)}")
        if problems:
            self.fail(f"{where}: the site after the kill:\n  " + "\n  ".join(problems))
        if listed == self.list_a:
            return "A's list, some of B's update files" if b_files else "A's list, A's update files"
        return "B's list and state" if state == self.state_b else "B's list, A's state"

    def check_fresh_update(self, where, state):
        """Updates a fresh client from the site over HTTP; returns the outcome."""
        served = self.server.get("/Lista/" + fs.LIST_NAME)
        self.assertEqual(served, self.list_b if state.startswith("B's list") else self.list_a,
                         f"{where}: launcher-site serves another list than the one on the disk")
        version = self.b if served == self.list_b else self.a
        client = self.root / "client"
        shutil.rmtree(client, ignore_errors=True)
        shutil.copytree(self.layout, client)
        result = fs.run(fs.update_argv(client), fs.UPDATE_TIMEOUT + 30, self.scratch)
        files, folders = fs.tree(client)
        files.pop(fs.SITE_FILE, None)
        files.pop(fs.RECORD_NAME, None)  # the launcher's record of what it placed, not a client file
        if result.code == 0:
            problems = [f"{name}: {fs.short(files[name]) if name in files else 'missing'}, "
                        f"not {fs.short(content)}"
                        for name, content in version.items() if files.get(name) != content]
            problems += [f"{name}: left behind" for name in files.keys() - version.keys()]
            if problems:
                self.fail(f"{where}: the update ended with exit code 0 but the client is not exactly "
                          f"{'B' if version is self.b else 'A'}:\n  " + "\n  ".join(sorted(problems)) +
                          f"\n{result.describe()}")
            return "updates giving B" if version is self.b else "updates giving A"

        # A failure is clean only under A's list, at an update file B replaced.
        problems = []
        if version is not self.a:
            problems.append("the update failed under B's list, whose update files are all in place")
        stopped_at = re.search(rb'The update file "(.+?)" is damaged: it inflates to', result.err)
        if stopped_at is None:
            problems.append("the update did not stop at a damaged update file (size or CRC-32 not the listed)")
        else:
            # The download file's path, in UTF-8 or code page 1252.
            shown = stopped_at.group(1)
            named = [name for name in self.a.keys() & self.b.keys()
                     if shown in {str(client / (name + fs.DOWNLOAD_SUFFIX)).encode(encoding)
                                  for encoding in ("utf-8", "cp1252")}]
            if not named or not (self.a[named[0]] != self.b[named[0]] and
                                 zlib.decompress(self.rar_path(named[0]).read_bytes()) == self.b[named[0]]):
                problems.append(f"it stopped at {shown!r}, which is no update file B replaced under A's list")
        for name, content in files.items():
            if name in self.a:
                if content != self.a[name]:
                    problems.append(f"{name}: {fs.short(content)}, not A's {fs.short(self.a[name])}")
            elif not (name.endswith(fs.DOWNLOAD_SUFFIX) and name[:-len(fs.DOWNLOAD_SUFFIX)] in self.a):
                problems.append(f"{name}: a file that should not be there: {fs.short(content)}")
        for folder in folders - fs.ancestors(self.a.keys()):
            problems.append(f"{folder}/: a folder that should not be there")
        if problems:
            self.fail(f"{where}: the update of a fresh client failed, not cleanly:\n  " + "\n  ".join(problems) +
                      f"\n{result.describe()}")
        return "updates stopped at a B file under A's list"

    def check_store(self, files, folders):
        """The chunk store beside B's list: a catalogue naming, for every listed
        file, an index of its size and CRC whose chunks are all in place.
        Chunks of earlier publishes may stay (they are pruned, not published
        away); the store's temporary folder is empty. Takes the store's files and
        folders out of `files` and `folders` and returns the problems."""
        problems = []
        store = {name: files.pop(name) for name in list(files)
                 if name.startswith(("Lista/Chunks/", "Lista/Index/")) or name == "Lista/Indices.txt"}
        records = [name for name in files if name.startswith(CATALOGUE_RECORDS + "/")]
        if not any(files[name] == store.get("Lista/Indices.txt") for name in records):
            problems.append(f"no record in {CATALOGUE_RECORDS}/ of the catalogue served")
        for name in records:
            files.pop(name)
        for folder in [f for f in folders if f.startswith(("Lista/Chunks", "Lista/Index", STORE_TEMPORARY,
                                                            CATALOGUE_RECORDS))]:
            folders.discard(folder)
        problems += [f"{name}: left in the store's temporary folder"
                     for name in files if name.startswith(STORE_TEMPORARY)]
        for name in [n for n in files if n.startswith(STORE_TEMPORARY)]:
            files.pop(name)
        catalogue = store.get("Lista/Indices.txt", b"").decode("cp1252").split("\n")
        if catalogue[0] != "launcher-index-catalogue 1":
            return problems + ["Lista/Indices.txt: missing or not a catalogue"]
        listed = {}
        for line in self.list_b.decode("cp1252").split("\r\n"):
            if line:
                head, path = line.split(",", 1)
                listed[path] = head
        named = {}
        for line in filter(None, catalogue[1:]):
            digest, path = line.split(" ", 1)
            named[path] = digest
        if set(named) != set(listed):
            problems.append(f"Lista/Indices.txt names {sorted(named)}, the list {sorted(listed)}")
        for path, digest in named.items():
            index = store.get(f"Lista/Index/{digest[:2]}/{digest}.idx")
            if index is None or hashlib.sha256(index).hexdigest() != digest:
                problems.append(f"{path}: its index {digest} is missing or not what its name says")
                continue
            lines = index.decode().split("\n")
            size, crc = lines[2].split(" ")[1:3]
            if f"{size}|{crc}" != listed.get(path):
                problems.append(f"{path}: its index gives {size}|{crc}, the list {listed.get(path)}")
            for chunk in lines[3:-2]:
                _, chunk_hash, stored, _ = chunk.split(" ")
                content = store.get(f"Lista/Chunks/{chunk_hash[:2]}/{chunk_hash}")
                if content is None or len(content) != int(stored):
                    problems.append(f"{path}: chunk {chunk_hash} missing or of another size")
        problems += [f"{name}: a temporary file in the store" for name in store if TEMPORARY.search(name)]
        return problems

    def check_site_is_b(self, where):
        files, folders = fs.tree(self.site)
        want = {"launcher/config.txt": fs.CONFIG_RECORD, "Lista/" + fs.LIST_NAME: self.list_b,
                STATE_NAME: self.state_b}
        problems = self.check_store(files, folders)
        for name, content in files.items():
            if name.startswith("Lista/Update/") and name.endswith(fs.DOWNLOAD_SUFFIX):
                client_name = name[len("Lista/Update/"):-len(fs.DOWNLOAD_SUFFIX)]
                if client_name not in self.b:
                    problems.append(f"{name}: left behind")
                elif zlib.decompress(content) != self.b[client_name]:
                    problems.append(f"{name}: does not inflate to B's {client_name}")
            elif name not in want:
                problems.append(f"{name}: left behind")
            elif content != want[name]:
                problems.append(f"{name}: {fs.short(content)}, not B's")
        for name in self.b:
            if "Lista/Update/" + name + fs.DOWNLOAD_SUFFIX not in files:
                problems.append(f"Lista/Update/{name}.rar: missing")
        for name in want.keys() - files.keys():
            problems.append(f"{name}: missing")
        expected_folders = {"launcher", "Lista", "Lista/Update"} | {
            "Lista/Update/" + f for f in fs.ancestors(self.b.keys())}
        for folder in folders - expected_folders:
            problems.append(f"{folder}/: a folder left behind")
        if problems:
            self.fail(f"{where}: the site is not exactly B's:\n  " + "\n  ".join(sorted(problems)))


if __name__ == "__main__":
    started = time.monotonic()
    try:
        unittest.main(verbosity=2)
    finally:
        print(f"{time.monotonic() - started:.1f} s", flush=True)
