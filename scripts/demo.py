#!/usr/bin/python3
"""The player's whole path, shown step by step: a demo client is published to a
site folder and served by launcher-site on loopback; the player's Setup.exe (an
offline installer carrying an out-of-date copy of the client) installs silently
under Wine; launcher.exe, started through its Start-menu shortcut, brings the
client up to date, Play is pressed with the real pointer, the game (the
stand-in, as game.exe) starts and is retitled, and when it ends the launcher
ends with it.

    scripts/demo.py [BUILD_WINDOWS_DIR] [NATIVE_BIN_DIR] [DEMO_DIR]

The launcher's window appears on $DISPLAY when that display answers, else on an
Xvfb started here. Screenshots of the main moments go to DEMO_DIR/screenshots
(replaced on each run); the demo's files to DEMO_DIR/work, its Wine prefix is
DEMO_DIR/wine-prefix, whose home folder (where Wine puts the desktop) is
DEMO_DIR/home. Everything started here is stopped at the end, also on
failure or Ctrl-C. Exit code 0 only when the client folder ends byte for byte as
published and the game ran.
"""

import filecmp
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import zlib
from contextlib import ExitStack
from pathlib import Path

root = Path(__file__).resolve().parent.parent
windows_dir = Path(sys.argv[1] if len(sys.argv) > 1 else root / "build/windows").resolve()
native_bin = Path(sys.argv[2] if len(sys.argv) > 2 else root / "build/native/bin").resolve()
demo_dir = Path(sys.argv[3] if len(sys.argv) > 3 else root / "build/demo").resolve()
os.environ.update(LAUNCHER_EXE=str(windows_dir / "bin/launcher.exe"), WINPROBE_EXE=str(windows_dir / "bin/winprobe.exe"),
                  STANDIN_EXE=str(windows_dir / "bin/standin_game.exe"),
                  LAUNCHER_SITE=str(native_bin / "launcher-site"), LAUNCHER_TOOL=str(native_bin / "launcher-tool"),
                  WINE_RUN=str(root / "tests/wine/wine-run"))
sys.path.insert(0, str(root / "tests/e2e"))
sys.dont_write_bytecode = True  # nothing left beside the tests

from PIL import Image, ImageDraw, ImageFont  # noqa: E402 (Debian's python3-pil: run with /usr/bin/python3)

from harness import (Display, LAUNCHER_EXE, NOTHING_TO_UPDATE, Screen, Site, UPDATED,  # noqa: E402
                     WAIT, WINE_RUN, Wine, is_launcher, launcher_tool, publish, wait_for, wait_ready, write_files,
                     write_site)
from test_game import PLAY as PLAY_BUTTON, STANDIN_EXE, StandinLog, windows_path  # noqa: E402

TITLE = "Veltrano Online"  # the game window's class, retitled to this by the launcher
FIRST_TITLE = "Veltrano"   # the stand-in's own first title, within TITLE
BIG_FILE = "data/pacote-principal.pak"
BIG_SIZE = 40 << 20
ACCENTED = "Música/tema ção.txt"
NEW_FOLDER = "data/mapas/além-mar/"  # a region the player's client does not have yet
STANDIN_FILES = ("standin.cfg", "standin.stop", "standin.log")
INSTALLED = ("launcher.exe", "protect.dat", "Desinstalar.exe", "launcher-files.txt", "launcher.log")
NOT_PUBLISHED = INSTALLED + STANDIN_FILES
NEWS = ("<html><head><meta charset=\"utf-8\"></head><body><h1>Veltrano Online</h1>"  # write_site writes UTF-8
        "<p>Nova região: Além-mar! Atualize e jogue.</p></body></html>")
UPDATE_TIMEOUT = 300.0  # seconds for the whole update under Wine
POLL = 0.1  # between looks at the window (each look takes a few tenths of a second)
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

SHOTS = demo_dir / "screenshots"
WORK = demo_dir / "work"
PREFIX = demo_dir / "wine-prefix"
HOME = demo_dir / "home"

started_at = time.monotonic()


class DemoFailed(Exception):
    """Why the demo did not reach its good end."""


def step(text):
    print(f"[{time.monotonic() - started_at:6.1f} s] {text}", flush=True)


def detail(text):
    print(f"           {text}", flush=True)


# The published client and the player's out-of-date copy.
def demo_client(game: bytes) -> dict:
    """{path: bytes} of the game client as published: folders, accented names,
    a large package file and game.exe (the stand-in)."""
    rng = random.Random(2024)
    files = {
        "game.exe": game,
        "leia-me.txt": "Bem-vindo a Veltrano!\r\nBoa sorte na aventura.\r\n".encode("cp1252"),
        ACCENTED: "Letra da canção de abertura\r\n".encode("utf-8"),
        BIG_FILE: rng.randbytes(BIG_SIZE),
    }
    for i in range(60):
        files[f"Música/faixa {i:02d}.ogg"] = rng.randbytes(rng.randint(20_000, 120_000))
    for region in ("norte", "sul", "leste", "oeste", "além-mar"):
        for i in range(30):
            files[f"data/mapas/{region}/área {i:02d}.map"] = rng.randbytes(rng.randint(2_000, 40_000))
    for i in range(80):
        files[f"data/texturas/textura_{i:03d}.tex"] = rng.randbytes(rng.randint(10_000, 60_000))
    for i in range(20):
        files[f"Configuração/opções {i:02d}.ini"] = f"[seção {i}]\r\nvolume={i * 5}\r\n".encode("cp1252") * 40
    return files


def out_of_date_copy(published: dict):
    """The player's client: about a tenth of the files missing (and one whole
    new folder), a tenth changed, the rest current. Returns (files, missing, changed)."""
    rng = random.Random(7)
    files, missing, changed = {}, [], []
    for i, (name, data) in enumerate(sorted(published.items())):
        if name.startswith(NEW_FOLDER) or name == ACCENTED or (i % 10 == 3 and name != BIG_FILE):
            missing.append(name)
        elif name in ("game.exe", BIG_FILE) or i % 10 == 7:
            files[name] = older_version(data, rng)
            changed.append(name)
        else:
            files[name] = data
    return files, missing, changed


def older_version(data: bytes, rng) -> bytes:
    """Another version of a file: other bytes, sometimes another size."""
    if len(data) > 1 << 20:
        return data[: len(data) * 3 // 4] + rng.randbytes(1 << 20)
    return rng.randbytes(len(data) + rng.choice((0, 0, -100, 500)))


def config_record(game: bytes) -> str:
    """The site's configuration record: close mode F (the launcher ends with the
    game), field 10 the CRC-32 of game.exe."""
    return f"game.exe|{TITLE}|127.0.0.1|44405|http://loja.example|x|S|S|F|{zlib.crc32(game):08X}"


def publish_demo_site(published_dir: Path, site_dir: Path, game: bytes) -> dict:
    files = demo_client(game)
    write_files(published_dir, files)
    total = sum(map(len, files.values()))
    step(f"publishing {len(files)} files ({total / (1 << 20):.1f} MB) with launcher-tool publish")
    write_site(site_dir, config_record(game), news=NEWS)
    began = time.monotonic()
    publish(published_dir, site_dir)
    detail(f"published to {site_dir} in {time.monotonic() - began:.1f} s "
           f"(launcher/config.txt: {config_record(game)})")
    return files


def build_setup(setup: Path, packed_dir: Path, published: dict, host: str, log: Path):
    """The player's Setup.exe: an offline installer carrying an out-of-date
    copy of the client (and the stand-in's settings), for the site at `host`."""
    files, missing, changed = out_of_date_copy(published)
    write_files(packed_dir, files)
    settings = f"class={TITLE}\ntitle={FIRST_TITLE}\nlog={windows_path(log)}\nseconds=600\n"
    (packed_dir / "standin.cfg").write_text(settings, "utf-8")
    began = time.monotonic()
    launcher_tool("installer", setup, "--name", TITLE, "--site", host, "--launcher", LAUNCHER_EXE,
                  "--publisher", "Estúdio Veltrano", "--client", packed_dir)
    step(f"Setup.exe written by launcher-tool installer in {time.monotonic() - began:.1f} s "
         f"({setup.stat().st_size / (1 << 20):.1f} MB)")
    detail(f"it carries {len(files) - len(changed)} current files, {len(changed)} changed, {len(missing)} missing: "
           f"missing e.g. {ACCENTED!r}, all of {NEW_FOLDER!r}; changed e.g. game.exe, {BIG_FILE}")
    return len(missing) + len(changed)


def install(wine: Wine, setup: Path) -> Path:
    """Setup.exe run silently into its default folder, after removing an
    earlier demo's install; the install folder."""
    def folders():
        return list((PREFIX / "drive_c" / "users").glob(f"*/AppData/Local/Programs/{TITLE}"))
    for earlier in folders():
        wine.run(earlier / "Desinstalar.exe", "/S", f"_?={windows_path(earlier)}", timeout=120)
        shutil.rmtree(earlier, ignore_errors=True)
    began = time.monotonic()
    wine.run(setup, "/S", timeout=300)
    found = folders()
    if len(found) != 1:
        raise DemoFailed(f"Setup.exe /S left no install folder under {PREFIX / 'drive_c/users'}")
    step(f"Setup.exe /S installed the game in {time.monotonic() - began:.1f} s: {found[0]}")
    return found[0]


class ShortcutRun:
    """launcher.exe as the shell started it: no process of ours to wait on,
    so it is followed in Wine's process list (its exit code is not known)."""

    def __init__(self, wine: Wine):
        self.wine = wine

    def running(self) -> bool:
        return bool(self.wine.launcher_processes())

    def wait_exit(self, timeout=WAIT) -> int:
        self.wine.wait_launchers_gone(timeout)
        return 0

    def stop(self):
        self.wine.kill_launchers()


def start_from_the_start_menu(wine: Wine) -> ShortcutRun:
    """launcher.exe started as the Start menu starts it, from another current folder."""
    link = next((PREFIX / "drive_c" / "users").glob(
        f"*/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/{TITLE}.lnk"), None)
    if link is None:
        raise DemoFailed(f"the installer made no Start-menu shortcut {TITLE}.lnk")
    subprocess.run([WINE_RUN, "start", "/unix", str(link)], cwd=WORK, env=wine.env, check=True, timeout=WAIT,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    run = ShortcutRun(wine)
    wine.runs.append(run)
    wait_for("launcher.exe to start", run.running)
    step(f"launcher.exe started through the Start-menu shortcut {link.name} (from {WORK})")
    return run


# The display and Wine.
def display_answers(name: str) -> bool:
    try:
        return subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=name), timeout=10,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def open_display(stack: ExitStack):
    """The user's display when it answers, else an Xvfb of our own."""
    name = os.environ.get("DISPLAY")
    if name and display_answers(name):
        display = stack.enter_context(Display(name))
        step(f"using your display {name}")
        return display, Screen(display)
    if name:
        step(f"display {name} does not answer; starting Xvfb")
    display = stack.enter_context(Display())
    step(f"Xvfb started on display {display.name}")
    return display, Screen(display)


def stop_leftover_wine_server():
    """A Wine server an earlier, killed run may have left in the demo's prefix."""
    subprocess.run([WINE_RUN, "--stop"], env=dict(os.environ, WINEPREFIX=str(PREFIX)), timeout=60,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start_wine(stack: ExitStack, display) -> Wine:
    stop_leftover_wine_server()
    # Wine links the prefix's desktop into HOME: the installer's shortcuts stay in the demo's folder.
    HOME.mkdir(parents=True, exist_ok=True)
    desktops = list((PREFIX / "drive_c" / "users").glob("*/Desktop"))
    if any(d.is_symlink() and HOME not in d.resolve().parents for d in desktops):
        step(f"making the Wine prefix {PREFIX} anew: an earlier demo's desktop was outside {HOME}")
        shutil.rmtree(PREFIX)
    if not (PREFIX / "system.reg").exists():
        step(f"creating the Wine prefix {PREFIX} (first run only, about a minute)")
    wine = Wine(PREFIX, display)
    wine.env.update(HOME=str(HOME))
    stack.callback(wine.__exit__, None, None, None)  # stops the server even if starting it fails midway
    wine.__enter__()
    step("Wine server running")
    return wine


# Following the launcher.
def message_box_text(windows):
    box = next((w for w in windows if w["class"] == "#32770"), None)
    return None if box is None else f"{box['title']}: {' / '.join(Wine.texts(box))}"


def follow_update(wine: Wine, screen: Screen, run, timeout=UPDATE_TIMEOUT):
    """Prints the window's texts as they change until the update has ended,
    taking screenshots when the window shows and while files download."""
    deadline = time.monotonic() + timeout
    shown = updating_shot = False
    last = []
    while True:
        if not run.running():
            raise DemoFailed("launcher.exe ended during the update")
        windows = wine.windows()
        box = message_box_text(windows)
        if box:
            raise DemoFailed(f"the launcher shows a message box: {box}")
        window = next((w for w in windows if is_launcher(w)), None)
        if window is not None:
            if not shown:
                shown = True
                step(f"launcher window shown, titled {window['owner_title']!r}")
                shoot(screen, "1-window-shown.png", "launcher.exe started: it checks the site for updates")
            texts = Wine.texts(window)
            new = [t for t in texts if t not in last]
            if new:
                detail("window: " + " | ".join(new))
                last = texts
            if not updating_shot and any(t.startswith("Baixando Arquivo") for t in texts):
                updating_shot = True
                shoot(screen, "2-updating.png", "launcher.exe bringing the client up to date")
            if UPDATED in texts:
                break
            if NOTHING_TO_UPDATE in texts:
                raise DemoFailed(f"the launcher found nothing to update ({NOTHING_TO_UPDATE!r})")
        if time.monotonic() > deadline:
            raise DemoFailed(f"the update did not end within {timeout:.0f} s; the window showed last: {last}")
        time.sleep(POLL)
    if not updating_shot:
        detail("(the update ended before a download could be caught on a screenshot)")
    window = wait_ready(wine, UPDATED, TITLE)
    step(f"{UPDATED!r} - the client is up to date, Play is shown")
    return window


def shoot(screen: Screen, name: str, caption: str):
    """A screenshot of the whole display with a caption strip below it."""
    shot = screen.shot()
    try:
        font = ImageFont.truetype(FONT, 16)
    except OSError:
        font = ImageFont.load_default()
    image = Image.new("RGB", (shot.width, shot.height + 32), (24, 24, 24))
    image.paste(shot, (0, 0))
    ImageDraw.Draw(image).text((10, shot.height + 7), caption, fill=(240, 240, 240), font=font)
    image.save(SHOTS / name)
    detail(f"screenshot {name}")


def press_play(screen: Screen, window):
    """Clicks Play with the real pointer, as a player does."""
    left, top = window["rect"][:2]
    x, y, width, height = PLAY_BUTTON
    screen.move(left + x + width // 2, top + y + height // 2)
    time.sleep(0.5)  # the button's hover look
    shoot(screen, "3-ready.png", f"{UPDATED} - the pointer on Play (Jogar)")
    screen.down()  # the pointer is there already: moving it again would wait for a motion that never comes
    screen.up()
    step("Play pressed (xdotool, real pointer)")


def launcher_hidden(wine: Wine) -> bool:
    classes = {w["class"] for w in wine.windows()}
    return "Tflauncher" not in classes and "LauncherApplication" not in classes


def follow_game(wine: Wine, screen: Screen, log: StandinLog, client_dir: Path, run):
    """The game's start, its retitling, a moment of play, its end and the launcher's."""
    log.wait("the game's start", lambda: log.details("commandline"))
    step(f"game started: {log.details('commandline')[0]}")
    log.wait("its retitling", lambda: TITLE in log.details("title"))
    step(f"game window retitled {FIRST_TITLE!r} -> {TITLE!r} by the launcher")
    wait_for("the launcher to hide to the tray", lambda: launcher_hidden(wine))
    step("launcher hidden to the tray, watching the game")
    game_window = wait_for("the game's window", lambda: next((w for w in wine.windows() if w["class"] == TITLE), None))
    left, top, right, bottom = game_window["rect"]
    screen.move((left + right) // 2, (top + bottom) // 2)
    time.sleep(0.5)
    shoot(screen, "4-game-running.png", f"game.exe running: its window at ({left}, {top}) titled "
                                        f"{game_window['title']!r}; the launcher waits in the tray")
    time.sleep(2)
    (client_dir / "standin.stop").write_text("")
    step("game told to end (standin.stop written)")
    log.wait("the game's end", lambda: log.entries("end"))
    step("game ended")
    try:
        run.wait_exit(WAIT)
    except TimeoutError:
        raise DemoFailed(f"launcher.exe did not end within {WAIT:.0f} s of the game's end (close mode F)")
    step("launcher ended with the game (close mode F)")


# The verdict.
def differences(published_dir: Path, client_dir: Path):
    """Lines naming each file that is missing, different or extra in the client."""
    def names(folder):
        return {p.relative_to(folder).as_posix() for p in folder.rglob("*") if p.is_file()}
    want = names(published_dir)
    have = names(client_dir) - set(NOT_PUBLISHED)
    out = [f"missing: {n}" for n in sorted(want - have)]
    out += [f"different: {n}" for n in sorted(want & have)
            if not filecmp.cmp(published_dir / n, client_dir / n, shallow=False)]
    out += [f"extra: {n}" for n in sorted(have - want)]
    return out


def check_result(published_dir: Path, client_dir: Path, log: StandinLog):
    wrong = differences(published_dir, client_dir)
    if wrong:
        raise DemoFailed(f"the client folder differs from the published one in {len(wrong)} files: "
                         + "; ".join(wrong[:10]))
    step("client folder matches the published one byte for byte")
    if not log.details("commandline") or TITLE not in log.details("title"):
        raise DemoFailed(f"the game's log {log.path} does not show its start and retitling")


# The whole path.
def fresh_folders():
    for folder in (SHOTS, WORK):
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)


def check_programs():
    for path in map(Path, (LAUNCHER_EXE, STANDIN_EXE, os.environ["WINPROBE_EXE"], os.environ["LAUNCHER_SITE"],
                           os.environ["LAUNCHER_TOOL"])):
        if not path.is_file():
            raise DemoFailed(f"{path} is missing: build the native and windows presets first (make native windows)")


def run_demo():
    check_programs()
    fresh_folders()
    published_dir, site_dir, setup = WORK / "published", WORK / "site", WORK / "Setup.exe"
    log = StandinLog(WORK / "standin.log")
    game = STANDIN_EXE.read_bytes()
    published = publish_demo_site(published_dir, site_dir, game)
    with ExitStack() as stack:
        site = stack.enter_context(Site(site_dir))
        step(f"launcher-site serving {site_dir} on http://{site.host}")
        to_fetch = build_setup(setup, WORK / "packed", published, site.host, log.path)
        display, screen = open_display(stack)
        wine = start_wine(stack, display)
        client_dir = install(wine, setup)
        began = time.monotonic()
        run = start_from_the_start_menu(wine)
        window = follow_update(wine, screen, run)
        fetched = sum(1 for method, path in site.requests() if method == "GET" and path.startswith("/Lista/Update/"))
        detail(f"{time.monotonic() - began:.1f} s from the launcher's start; the site served {fetched} update files "
               f"({to_fetch} were out of date)")
        press_play(screen, window)
        follow_game(wine, screen, log, client_dir, run)
    step("site and Wine server stopped" if display.process is None else "site, Wine server and Xvfb stopped")
    check_result(published_dir, client_dir, log)


STOPPING_SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def end_on_signals():
    """Ctrl-C, SIGTERM and SIGHUP end the demo, stopping what it started; signals
    coming after the first are ignored, so that they cannot cut the stopping short."""
    def interrupt(signum, frame):
        for other in STOPPING_SIGNALS:
            signal.signal(other, signal.SIG_IGN)
        raise KeyboardInterrupt
    for each in STOPPING_SIGNALS:
        signal.signal(each, interrupt)


def main() -> int:
    end_on_signals()
    try:
        run_demo()
    except KeyboardInterrupt:
        print("\ndemo interrupted; what it started is stopped", file=sys.stderr)
        return 130
    except (DemoFailed, TimeoutError, RuntimeError, subprocess.SubprocessError, OSError) as e:
        print(f"\nDEMO FAILED: {e}\n(what the demo started is stopped; its files are left in {WORK}, "
              f"screenshots so far in {SHOTS})", file=sys.stderr)
        return 1
    step(f"demo passed: the client was brought up to date and the game ran (total {time.monotonic() - started_at:.1f} s)")
    print(f"screenshots in {SHOTS}: {', '.join(sorted(p.name for p in SHOTS.glob('*.png')))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
