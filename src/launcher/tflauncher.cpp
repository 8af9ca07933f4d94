#include "launcher/tflauncher.h"

#include <exception>
#include <system_error>
#include <utility>

#include "launcher/scramble.h"
#include "launcher/site_file.h"
#include "launcher/site_paths.h"
#include "platform/file_text.h"
#include "text/text.h"
#include "update/crc32.h"
#include "update/file_checksum.h"
#include "update/update_list.h"

using platform::Label;
using platform::ProgressBar;

namespace {

constexpr char kFirstGuardMutex[] = "AplicativoMutex2";
constexpr std::uint32_t kVkF7 = 118;
constexpr std::uint32_t kVkF8 = 119;
constexpr std::uint32_t kVkF11 = 122;
constexpr std::uint32_t kBlack = 0;
constexpr std::uint32_t kRed = 255;  // colour reference: red 255, green 0, blue 0

}  // namespace

Tflauncher::Tflauncher(std::filesystem::path clientFolder, LauncherPorts ports, std::string applicationTitle)
    : ApplicationTitle(std::move(applicationTitle)), clientFolder_(std::move(clientFolder)), ports_(ports) {}

void Tflauncher::FormCreate() {
  // 1. Only one launcher at a time.
  if (!f_verifica()) {
    ports_.dialogs.showErrorBox("Programa já em execução.", "Aviso");
    ports_.instance.exitProcess(0);
    return;
  }
  // 2. Borderless, shaped by the colour key.
  ports_.view.applyWindowStyle();
  // 3. Black progress bars with a red bar.
  ports_.view.setProgressColours(ProgressBar::UpDate, kBlack, kRed);
  ports_.view.setProgressColours(ProgressBar::UpDateTotal, kBlack, kRed);
  // 4 to 16. An error ends start-up here; the window then runs idle.
  try {
    startUp();
  } catch (const std::exception& e) {
    ports_.dialogs.showErrorReport(e.what(), ApplicationTitle);
  }
}

void Tflauncher::startUp() {
  // 4. The site file names the site.
  if (!readSiteFile()) {
    ports_.dialogs.showMessage("protect.dat não encontrado no Cliente!", ApplicationTitle);
    ports_.instance.exitProcess(0);
    return;
  }
  // 5 to 7. The configuration record and the texts derived from it.
  Pega_Infos();
  splitConfigReply();
  deriveTexts();
  // 8.
  ApplicationTitle = AppTitle;
  ports_.view.setApplicationTitle(ApplicationTitle);
  // 9. Only one launcher per game.
  if (ports_.instance.createMutex(AppTitle, false).lastError == platform::kErrorAlreadyExists) {
    ports_.dialogs.showErrorBox("O Sistema já se encontra em execução!", "Atenção");
    ports_.instance.exitProcess(0);
    return;
  }
  // 10.
  AutoLeftState = "0";
  AutoRightState = "0";
  GameShownState = "1";
  // 11.
  registerHotkeys();
  // 12.
  ChekaRegistro();
  // 13.
  ports_.browser.navigate(NewsUrl);
  // 14.
  setCaption(Label::wl_totalupdate, "Verificando se existem atualizações.....");
  setCaption(Label::wsituacao, "");
  // 15.
  ports_.view.setProgressMax(ProgressBar::UpDateTotal, 100);
  ports_.view.setProgressPosition(ProgressBar::UpDateTotal, 0);
  ports_.view.setProgressMax(ProgressBar::UpDate, 100);
  ports_.view.setProgressPosition(ProgressBar::UpDate, 0);
  // 16. The update check begins two seconds after the window shows.
  ports_.timers.setEnabled(platform::Timer::TUpdate, true);
}

bool Tflauncher::f_verifica() {
  const platform::MutexResult m = ports_.instance.createMutex(kFirstGuardMutex, true);
  return m.created && m.lastError == 0;
}

bool Tflauncher::autoClickHotkeysOn() const { return text::upperAscii(Config.AutoClickHotkeys) == "S"; }
bool Tflauncher::minimizeHotkeyOn() const { return text::upperAscii(Config.MinimizeHotkey) == "S"; }

void Tflauncher::registerHotkeys() {
  // A key that another program holds is simply not available; nothing is reported.
  auto& hk = ports_.hotkeys;
  if (autoClickHotkeysOn()) {
    HotkeyAtom1 = hk.addAtom("Hotkey1");
    hk.registerHotkey(HotkeyAtom1, 0, kVkF7);
    HotkeyAtom2 = hk.addAtom("Hotkey2");
    hk.registerHotkey(HotkeyAtom2, 0, kVkF8);
  }
  if (minimizeHotkeyOn()) {
    HotkeyAtom3 = hk.addAtom("Hotkey3");
    hk.registerHotkey(HotkeyAtom3, 0, kVkF11);
  }
}

void Tflauncher::FormDestroy() {
  auto& hk = ports_.hotkeys;
  if (autoClickHotkeysOn()) {
    hk.unregisterHotkey(HotkeyAtom1);
    hk.deleteAtom(static_cast<std::uint16_t>(HotkeyAtom1));
    hk.unregisterHotkey(HotkeyAtom2);
    hk.deleteAtom(static_cast<std::uint16_t>(HotkeyAtom2));
  }
  if (minimizeHotkeyOn()) {
    hk.unregisterHotkey(HotkeyAtom3);
    hk.deleteAtom(static_cast<std::uint16_t>(HotkeyAtom3));
  }
}

void Tflauncher::FormKeyDown(std::uint16_t key) {
  if (key == 27) ports_.view.closeMainWindow();
}

void Tflauncher::ImageButton1Click() { ports_.view.closeMainWindow(); }

void Tflauncher::Fechar1Click() { ports_.view.closeMainWindow(); }

void Tflauncher::TUpdateTimer() { ports_.timers.setEnabled(platform::Timer::TUpdate, false); }

void Tflauncher::Pega_Infos() {
  const std::string body =
      ports_.http.postForm("http://" + SiteHost + launcher::site::kConfigPath, {{"acao", "configuracao"}});
  retorno = std::string(text::upToNul(body));
}

void Tflauncher::setCaption(Label label, const std::string& text) { ports_.view.setCaption(label, text); }

void Tflauncher::F_CRIPTOGRAFA(std::string text) { CryptResult = launcher::scramble(text); }

void Tflauncher::F_DESCRIPTOGRAFA(std::string text) { CryptResult = launcher::descramble(text); }

bool Tflauncher::readSiteFile() {
  const auto path = platform::clientPath(clientFolder_, launcher::site::kSiteFileName);
  if (!platform::isRegularFile(path)) return false;
  Memo1 = launcher::memoText(platform::readWholeFile(path));
  F_DESCRIPTOGRAFA(Memo1);
  SiteHost = launcher::siteHostOf(CryptResult);
  return true;
}

void Tflauncher::splitConfigReply() {
  F_DESCRIPTOGRAFA(std::string(text::upToNul(retorno)));
  ConfigReply = CryptResult;
  Config = launcher::splitConfigRecord(ConfigReply);
  AppTitle = Config.GameWindowName;
}

void Tflauncher::deriveTexts() {
  NewsUrl = "http://" + SiteHost + launcher::site::kNewsPath;
  ListBaseUrl = "http://" + SiteHost;
  GameArgs = " connect /u" + Config.ServerIp + " /p" + Config.ServerPort;
}

void Tflauncher::ChekaRegistro() { settings::ensureDefaults(ports_.registry); }

void Tflauncher::BuscaRegistro() {
  GameSettings = settings::readGameSettings(ports_.registry);
  F_DESCRIPTOGRAFA(GameSettings.PwD);
  GameSettings.PwD = CryptResult;
  settings::fillPanel(GameSettings, POptions);
}

void Tflauncher::GravaRegistro() {
  std::string scrambledPassword;
  if (!POptions.editwsenha.empty()) {
    F_CRIPTOGRAFA(POptions.editwsenha);
    scrambledPassword = CryptResult;
  }
  if (settings::writePanel(ports_.registry, POptions, scrambledPassword)) {
    POptions.visible = false;
  } else {
    ports_.dialogs.showMessage("Falha na criacao/Alteracao do Registro!", ApplicationTitle);
  }
}

std::size_t Tflauncher::FirstDelimiter(std::string_view delimiters, std::string_view text) const {
  return text::firstDelimiter(delimiters, text);
}

void Tflauncher::readUpdateList() {
  // The download creates "Lista.rar"; the same name is read back, so that the
  // client folder may also live on a case-sensitive file system.
  const auto path = platform::clientPath(clientFolder_, launcher::site::kListName);
  const std::string content = platform::readWholeFile(path);
  for (const std::string_view line : update::listLines(content)) {
    auto halves = update::splitListLine(line);
    ListBox1.push_back(std::move(halves.head));
    ListBox2.push_back(std::move(halves.path));
  }
  std::error_code ignored;  // a list that cannot be deleted is simply left behind
  std::filesystem::remove(path, ignored);
}

void Tflauncher::checksumClientFile(std::string_view name) {
  update::FileChecksum(platform::clientPath(clientFolder_, name), CrcValue, CrcByteCount, CrcError);
  CrcHex = update::crcHex(CrcValue);
}
