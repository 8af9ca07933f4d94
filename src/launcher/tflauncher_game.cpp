// Tflauncher's game run: Play, the window enumeration and retitling, the game
// watch, and the hotkeys with their click timers.
#include "launcher/tflauncher.h"

#include "checksum/file_digest.h"
#include "game/hotkey_toggles.h"
#include "game/launch.h"
#include "game/watch.h"
#include "game/window_messages.h"
#include "platform/file_text.h"

using platform::Timer;

namespace {

constexpr auto kWaitForGameWindow = std::chrono::milliseconds(2000);
constexpr auto kFarewellPause = std::chrono::milliseconds(1000);
constexpr std::uint8_t kFarewellSeconds = 10;

}  // namespace

void Tflauncher::playClick() {
  if (!ChekaCRC()) return;
  // Only a file inside the client folder is started, by its full path; any
  // other GameExe counts as missing, which fails silently.
  if (game::startableGameExe(Config.GameExe)) {
    const auto exe = platform::clientPath(clientFolder_, Config.GameExe);
    const bool started = ports_.processes.start(exe, GameArgs, clientFolder_);
    note(launcher::events::gameStarted(exe, GameArgs, passwordForms(), started));
  }
  // To the tray before the wait, not after the retitling: hiding can hold this
  // thread for seconds (under Wine without a window manager, two for each
  // window), and hotkeys pressed meanwhile would all be handled at once after
  // it, so an F7 soon after the retitling and the next one would cancel out.
  ports_.view.minimizeApplication();
  ports_.tray.HideMainWindow();
  ports_.instance.sleep(kWaitForGameWindow);
  enumerateWindows();
  ports_.timers.setEnabled(Timer::TFecha, true);
}

bool Tflauncher::ChekaCRC() {
  if (!game::startableGameExe(Config.GameExe)) return true;
  const auto exe = platform::clientPath(clientFolder_, Config.GameExe);
  if (!platform::isRegularFile(exe)) return true;
  checksumClientFile(Config.GameExe);
  if (CrcHex == Config.GameExeCrc && gameMatchesManifest(exe)) return true;
  note(launcher::events::refused("game \"" + Config.GameExe + "\"", "not the configured build (CRC-32 " + CrcHex + ")"));
  ports_.dialogs.showErrorBox("O main que esta tentando ser aberto não é o correto!", "Alerta!!");
  ports_.instance.exitProcess(0);
  return false;
}

bool Tflauncher::gameMatchesManifest(const std::filesystem::path& exe) {
  if (!trustedKey) return true;
  try {
    return checksum::fileDigest(exe) == signedContentOf(Config.GameExe);
  } catch (const std::exception&) {  // unreadable, or not named by the manifest
    return false;
  }
}

void Tflauncher::enumerateWindows() {
  ports_.windows.forEachTopLevelWindow([this](platform::WindowHandle w) { return EnumJanelasProc(w, 0); });
}

bool Tflauncher::EnumJanelasProc(platform::WindowHandle window, std::intptr_t) {
  try {
    if (!ports_.windows.isVisible(window) || ports_.windows.hasOwner(window)) return true;
    const std::string title = game::readTitle(ports_.windows.title(window));
    const std::string module = PegaModuloJanela(window);
    if (title.empty()) return true;
    ListJanelas.push_back(title);
    if (game::isGameModule(module, Config.GameExe)) {
      FoundWindowTitle = title;
      MudaMain();
    }
  } catch (...) {
    // One window that cannot be examined does not stop the enumeration.
  }
  return true;
}

std::string Tflauncher::PegaModuloJanela(platform::WindowHandle window) {
  if (!ChecaWindowsNT()) return {};
  return ports_.windows.modulePath(window);
}

void Tflauncher::MudaMain() {
  const platform::WindowHandle found = ports_.windows.findByTitle(FoundWindowTitle);
  if (found != 0) {
    note(launcher::events::gameWindowFound(FoundWindowTitle));
    ports_.windows.setTitle(found, Config.GameWindowName);
  } else {
    ports_.dialogs.showMessage("Não encontrado", ApplicationTitle);
  }
}

void Tflauncher::TFechaTimer() {
  WatchResult.clear();
  // Off first, so that a message shown during the pass cannot start another.
  ports_.timers.setEnabled(Timer::TFecha, false);
  ListJanelas.clear();
  enumerateWindows();
  F_FechaLauncher();
  if (WatchResult.empty()) ports_.timers.setEnabled(Timer::TFecha, true);
  if (!WatchResult.empty()) note(launcher::events::gameEnded(ports_.processes.exitCodeOfLastStarted()));
  if (WatchResult == "F") closeMainWindow();
  if (WatchResult == "M") ports_.tray.ShowMainWindow();
}

void Tflauncher::F_FechaLauncher() {
  const game::WatchDecision d = game::decideWatch(ListJanelas, Config.GameWindowName, Config.CloseMode);
  WatchResult = d.result;
  if (WatchResult != "F") return;
  ports_.tray.ShowBalloon("Atenção", game::farewellText(SiteHost), platform::BalloonIcon::info, kFarewellSeconds);
  ports_.instance.sleep(kFarewellPause);
}

void Tflauncher::HotkeyMessage(std::uint32_t id) {
  // Three separate comparisons, not a chain: an unset atom is 0 on each side.
  if (id == HotkeyAtom1) autoclickE();
  if (id == HotkeyAtom2) autoclickD();
  if (id == HotkeyAtom3) Minimizer();
}

platform::WindowHandle Tflauncher::findGameWindow() { return ports_.windows.findByClass(Config.GameWindowName); }

void Tflauncher::autoclickE() {
  const game::AutoLeftPress press = game::autoLeftPress(AutoLeftState);
  if (press.lookUpTarget) ClickTarget = findGameWindow();
  ports_.timers.setEnabled(Timer::AutoCliqueRun, press.timerOn);
  AutoLeftState = press.state;
}

void Tflauncher::autoclickD() {
  ClickTarget = findGameWindow();
  const game::AutoRightPress press = game::autoRightPress(AutoRightState, ClickTarget != 0);
  AutoRightState = press.state;
  if (press.timer) ports_.timers.setEnabled(Timer::Botaodireito, *press.timer);
}

void Tflauncher::Minimizer() {
  const platform::WindowHandle window = findGameWindow();
  const game::MinimizerPress press = game::minimizerPress(GameShownState, window != 0);
  GameShownState = press.state;
  if (press.command) ports_.windows.sendMessage(window, game::kSysCommand, *press.command, 0);
}

void Tflauncher::AutoCliqueRunTimer() { sendClick(game::kLeftButtonDown, game::kLeftButtonUp); }

void Tflauncher::BotaodireitoTimer() { sendClick(game::kRightButtonDown, game::kRightButtonUp); }

void Tflauncher::sendClick(std::uint32_t down, std::uint32_t up) {
  if (ClickTarget == 0) return;
  ports_.windows.sendMessage(ClickTarget, down, 0, 0);
  ports_.windows.sendMessage(ClickTarget, up, 0, 0);
}
