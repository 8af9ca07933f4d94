#include "launcher/tflauncher.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>

#include "checksum/crc32.h"
#include "checksum/file_checksum.h"
#include "launcher/reply_limits.h"
#include "launcher/scramble.h"
#include "launcher/site_file.h"
#include "launcher/site_paths.h"
#include "launcher/update_refusal.h"
#include "platform/file_text.h"
#include "platform/limited_sink.h"
#include "settings/site_trust_key.h"
#include "text/integer_text.h"
#include "trust/manifest_trust.h"
#include "text/text.h"
#include "update/client_file_checks.h"
#include "update/disk_space.h"
#include "update/download_file.h"
#include "update/entry_names.h"
#include "update/inflate_file.h"
#include "update/installed_files.h"
#include "update/status_text.h"
#include "update/update_list.h"

using platform::Label;
using platform::ProgressBar;
using launcher::ViewBatch;

namespace {

constexpr char kFirstGuardMutex[] = "AplicativoMutex2";
constexpr std::uint32_t kVkF7 = 118;
constexpr std::uint32_t kVkF8 = 119;
constexpr std::uint32_t kVkF11 = 122;
constexpr std::uint32_t kBlack = 0;
constexpr std::uint32_t kRed = 255;  // colour reference: red 255, green 0, blue 0
// Transfer progress reaches the view at most this often; the last block always
// does. Ten times a second moves smoothly to the eye; each hand-over repaints
// the labels and bars at once, which under Wine is a few dozen trips to the
// Wine server, so more often would cost small files a share of their time.
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// The controller whose download chain runs on this thread, if any.
thread_local Tflauncher* tChainOwner = nullptr;

}  // namespace

Tflauncher::Tflauncher(std::filesystem::path clientFolder, LauncherPorts ports, std::string applicationTitle)
    : clientFolder_(std::move(clientFolder)), ports_(ports) {
  ApplicationTitle = std::move(applicationTitle);
}

Tflauncher::~Tflauncher() {
  // No new worker starts from here on; the transfers are broken off (those
  // made with the closing token too, such as a refetch), and the worker is
  // stopped and waited for.
  closing_.request_stop();
  {
    std::lock_guard lock(workerMutex_);
    shuttingDown_ = true;
  }
  if (fetchAhead_) fetchAhead_->stop();
  worker_.requestStop();
  worker_.wait();
  recordJob_.wait();
}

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
  const bool siteFound = readSiteFile();
  noteStart();
  if (!siteFound) {
    ports_.dialogs.showMessage("protect.dat não encontrado no Cliente!", ApplicationTitle);
    ports_.instance.exitProcess(0);
    return;
  }
  // 5 to 7. The configuration record and the texts derived from it.
  Pega_Infos();
  splitConfigReply();
  note(launcher::events::configuration(Config));
  deriveTexts();
  // 8.
  ApplicationTitle = AppTitle;
  ports_.view.setApplicationTitle(ApplicationTitle);
  // 9. Only one launcher per game.
  if (heldByAnother(ports_.instance.createMutex(AppTitle, false))) {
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
  applyDownloadLimit();
  // 13.
  ports_.browser.navigate(NewsUrl);
  // 14.
  setCaption(Label::wl_totalupdate, "Verificando se existem atualizações.....");
  setCaption(Label::wsituacao, "");
  // 15.
  setBarMax(ProgressBar::UpDateTotal, 100);
  setBarPosition(ProgressBar::UpDateTotal, 0);
  setBarMax(ProgressBar::UpDate, 100);
  setBarPosition(ProgressBar::UpDate, 0);
  // 16. The update check begins two seconds after the window shows.
  ports_.timers.setEnabled(platform::Timer::TUpdate, true);
  prepareTransfers();
}

void Tflauncher::prepareTransfers() {
  // Beside the transfers: the chain, and the record of the queued files.
  constexpr std::size_t kChainThreads = 2;
  // Started now, the threads cost the update nothing; one that cannot start
  // now is started when a transfer needs it.
  try {
    transferThreads_.prestart(parallelTransfers + kChainThreads);
    updateHttp_.prepare(parallelTransfers);
  } catch (const std::system_error&) {
  }
}

bool Tflauncher::f_verifica() {
  const platform::MutexResult m = ports_.instance.createMutex(kFirstGuardMutex, true);
  return m.created && (m.lastError == 0 || (m.lastError == platform::kErrorAlreadyExists && !heldByAnother(m)));
}

bool Tflauncher::heldByAnother(const platform::MutexResult& guard) {
  // The predecessor holds them until it ends, moments after this process came
  // up; this process's handles keep them from then on.
  return guard.lastError == platform::kErrorAlreadyExists && !(ownBuild && ownBuild->handedOver());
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

void Tflauncher::FormDestroy() { releaseHotkeys(); }

void Tflauncher::releaseHotkeys() {
  // Once only: given back for a hand-over's successor, then at the end.
  for (std::uint32_t* atom : {&HotkeyAtom1, &HotkeyAtom2, &HotkeyAtom3}) {
    if (*atom == 0) continue;
    ports_.hotkeys.unregisterHotkey(*atom);
    ports_.hotkeys.deleteAtom(static_cast<std::uint16_t>(*atom));
    *atom = 0;
  }
}

void Tflauncher::FormKeyDown(std::uint16_t key) {
  if (key == 27) closeMainWindow();
}

void Tflauncher::ImageButton1Click() { closeMainWindow(); }

void Tflauncher::Fechar1Click() { closeMainWindow(); }

void Tflauncher::closeMainWindow() {
  FormClose();
  ports_.view.closeMainWindow();
}

void Tflauncher::FormClose() {
  if (!std::exchange(closeNoted_, true)) note(launcher::events::closing());
  closing_.request_stop();
}

void Tflauncher::TUpdateTimer() {
  ports_.timers.setEnabled(platform::Timer::TUpdate, false);
  try {
    f_verifica_lista();
  } catch (const std::exception& e) {
    ports_.dialogs.showErrorReport(e.what(), ApplicationTitle);
  }
}

void Tflauncher::f_verifica_lista() {
  setCaption(Label::wl_totalupdate, "Verificando Disponibilidade do Site");
  if (!ports_.http.checkConnection(ListBaseUrl)) {
    note(launcher::events::error("site unreachable", ListBaseUrl));
    ports_.dialogs.showErrorBox("Servidor indisponível, tente mais tarde!", "Informação");
    return;
  }
  // Window shown, site reached: a hand-over's successor is up.
  if (ownBuild) ownBuild->cameUp();
  ListBaseUrl += launcher::site::kListFolder;
  setCaption(Label::wl_totalupdate, "Web Disponivel, verificando Listagem dos updates...");
  const std::string url = ListBaseUrl + launcher::site::kListName;
  const auto listPath = platform::clientPath(clientFolder_, launcher::site::kListName);
  update::DownloadFile list(listPath);
  platform::LimitedSink limited(list, launcher::kUpdateListLimit, url);
  try {
    updateHttp_.get(url, limited, *this, closing_.get_token());
  } catch (const platform::HttpError& e) {
    // A download broken off because the window is closing is no failure to report.
    if (!closing_.stop_requested()) {
      note(launcher::events::error("update list " + url, e.what()));
      if (onListFailed) onListFailed(e.what());
      ports_.dialogs.showErrorBox("Problema ao Baixar a Lista de Update!", "Informação");
    }
    list.close();
    // A list refused for its length is no list at all: none of it stays behind.
    if (limited.exceeded()) {
      std::error_code ignored;
      std::filesystem::remove(listPath, ignored);
    }
    return;
  }
  list.close();
  // Read once: the bytes the manifest is checked against are the ones read into the lists.
  ListBytes = update::readListFile(listPath, launcher::kUpdateListLimit);
  if (trustedKey && !acceptSignedList(listPath)) return;
  if (handOverToNewBuild()) return;
  setCaption(Label::wl_totalupdate, "Lista baixada, verificando arquivos para Update...");
  VerificaUpdate();
}

bool Tflauncher::acceptSignedList(const std::filesystem::path& listPath) {
  std::optional<trust::ManifestProblem> problem;
  std::string reason;
  try {
    openSiteTrust();
    trust::AcceptedVersionStore& versions = acceptedVersions ? *acceptedVersions : registryVersions_;
    const unsigned acceptedFormat = versions.highestFormat();
    const auto text = fetchManifestText(acceptedFormat);
    if (!text) return false;
    const trust::TrustedKey trusted = currentTrustedKey();
    const auto keyChain = [this] {
      try {
        return fetchSignedText(launcher::site::kKeyChainName).value_or("");
      } catch (const platform::HttpError& e) {
        throw trust::ManifestError(trust::ManifestProblem::WrongKey,
                                    std::string("the update manifest names another key, and no key rotation "
                                                "statements came: ") + e.what());
      }
    };
    trust::AcceptedManifest accepted =
        trust::acceptManifest(*text, trusted, std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()),
                               versions.highest(), keyChain);
    if (accepted.manifest.format < acceptedFormat) {
      throw trust::ManifestError(trust::ManifestProblem::Rollback,
                                  "the update manifest is of format " + std::to_string(accepted.manifest.format) +
                                      "; one of format " + std::to_string(acceptedFormat) + " was accepted before");
    }
    trust::checkList(accepted.manifest, ListBytes.value_or(std::string()));
    // The whole record as received at start-up, before it was split.
    trust::checkConfigRecord(accepted.manifest, launcher::descramble(std::string(text::upToNul(retorno))));
    // Kept only once the manifest, its list and the configuration hold: from
    // then on the replaced key is never accepted again.
    if (accepted.key != trusted) (trustedKeys ? *trustedKeys : registryKeys_).keep(accepted.key);
    versions.accept(accepted.manifest.version);
    versions.acceptFormat(accepted.manifest.format);
    manifest_ = std::move(accepted.manifest);
    note(launcher::events::manifestAccepted(manifest_->version, manifest_->format));
    return true;
  } catch (const trust::ManifestError& e) {
    problem = e.problem();
    reason = e.what();
  } catch (const std::exception& e) {  // no manifest, or one that cannot be read or kept
    reason = e.what();
  }
  if (closing_.stop_requested()) return false;
  note(launcher::events::refused("update list", reason));
  ListBytes.reset();
  std::error_code ignored;  // the refused list is not left for anything to read
  std::filesystem::remove(listPath, ignored);
  if (onListFailed) onListFailed(reason);
  ports_.dialogs.showErrorBox(launcher::refusalMessage(problem), launcher::kRefusalCaption);
  return false;
}

std::optional<std::string> Tflauncher::fetchSignedText(const char* name) {
  const std::string url = ListBaseUrl + name;
  platform::LimitedText reply(launcher::kUpdateListLimit, url);
  try {
    updateHttp_.get(url, reply, *this, closing_.get_token());
  } catch (const platform::HttpError&) {
    if (closing_.stop_requested()) return std::nullopt;
    throw;
  }
  return reply.text();
}

std::optional<std::string> Tflauncher::fetchManifestText(unsigned acceptedFormat) {
  try {
    return fetchSignedText(launcher::site::kManifest2Name);
  } catch (const platform::HttpError& e) {
    // A site published before format 2 has none (some hosts answer 403 for
    // a missing file); once one was accepted, it must be there.
    // A launcher built for signed configurations takes no other, unless its
    // operator's old site opted out.
    if (!allowManifestFormat1 || acceptedFormat >= 2 || e.status() < 400 || e.status() >= 500) throw;
  }
  return fetchSignedText(launcher::site::kManifestName);
}

void Tflauncher::openSiteTrust() {
  // Per site and built-in key: players of several sites of one game share its registry key.
  const std::string site = settings::siteTrustKeyName(SiteHost, *trustedKey);
  if (!acceptedVersions || !trustedKeys) settings::carryOverTrustState(ports_.registry, site);
  registryVersions_.keepIn(settings::siteTrustKeyPath(SiteHost, *trustedKey));
  registryKeys_.keepIn(settings::siteTrustKeyPath(SiteHost, *trustedKey));
}

trust::TrustedKey Tflauncher::currentTrustedKey() {
  if (auto kept = (trustedKeys ? *trustedKeys : registryKeys_).kept()) return *kept;
  return {*trustedKey, 0};
}

std::optional<checksum::ContentDigest> Tflauncher::signedContentOf(const std::string& clientName) {
  if (!trustedKey) return std::nullopt;
  // With a key, a file the manifest does not name is not the operator's.
  if (!manifest_) throw std::runtime_error("No signed manifest was accepted in this run.");
  auto expected = trust::expectedFile(*manifest_, clientName);
  if (!expected) throw std::runtime_error("The signed manifest does not name \"" + clientName + "\".");
  return expected;
}

void Tflauncher::VerificaUpdate() {
  readUpdateList();
  if (!ListBox1.empty()) {
    setCaption(Label::wl_totalupdate, "Verificando Itens da Listagem..");
    VerificaUpCRC();
  } else {
    showReady("Nenhuma atualização encontrada...");
  }
}

void Tflauncher::VerificaUpCRC() {
  ListUp.clear();
  ListUpBaixar.clear();
  // Every client file the selection will ask about is checksummed first, on
  // every core; the selection then takes the results in the list's order, each
  // leaving CrcValue, CrcByteCount, CrcError and CrcHex as checksumClientFile would.
  update::ClientFileChecks checks(clientFolder_, ListBox2);
  const update::ClientFileInspector inspect = [this, &checks](const std::string& name) -> std::optional<std::string> {
    if (!checks.take(name).replay(CrcValue, CrcByteCount, CrcError)) return std::nullopt;
    CrcHex = checksum::crcHex(CrcValue);
    return CrcHex;
  };
  update::UpdateSelection selection;
  try {
    selection = update::selectUpdates(ListBox1, ListBox2, inspect);
  } catch (const update::SizeFieldError& e) {
    ListUp = e.partial().ListUp;
    ListUpBaixar = e.partial().ListUpBaixar;
    ExpectedCrc = e.partial().ExpectedCrc;
    throw;
  }
  ListUp = std::move(selection.ListUp);
  ListUpBaixar = std::move(selection.ListUpBaixar);
  ExpectedCrc = std::move(selection.ExpectedCrc);
  RefusedEntries = std::move(selection.refused);
  note(launcher::events::listChecked(ListBox1.size(), ListUp.size(),
                                     static_cast<std::uint64_t>(std::max<std::int64_t>(selection.totalBytes, 0))));
  if (ListUp.empty()) {
    dropChunkCache();
    showReady("Nenhuma atualização encontrada...");
    return;
  }
  queuedSizes_.clear();
  queuedCrcs_.clear();
  for (const std::string& line : ListUp) {
    const std::string_view head = std::string_view(line).substr(0, line.find(','));
    queuedSizes_.push_back(text::parseInteger(update::sizeFieldOf(head)).value_or(0));
    queuedCrcs_.push_back(update::listedCrcOf(head));
  }
  noEarlierDownloads_ = update::downloadsSurelyAbsent(checks, ListUpBaixar);
  decimalSeparator_ = ports_.locale.decimalSeparator();
  if (!roomForUpdate(checks)) return;
  TotalBytes = static_cast<double>(selection.totalBytes);
  setBarMax(ProgressBar::UpDateTotal, selection.totalBytes);
  setBarPosition(ProgressBar::UpDateTotal, 0);
  setCaption(Label::wl_totalupdate, update::overallStatusLine(0, ListUp.size(), TotalBytes, decimalSeparator_));
  setCaption(Label::wsituacao, "Iniciando Update de arquivos...");
  DownloadIndex = 0;
  bytesDoneBefore_ = 0;
  chainRunning_ = true;
  planDeltaUpdates();
  startRecordingQueuedFiles();
  startFetchingAhead();
  BaixarUpDate();
}

bool Tflauncher::roomForUpdate(const update::ClientFileChecks& checks) {
  // The client files the checks just found are not looked up again.
  const update::KnownFileSize found = [&checks](std::string_view name) { return checks.sizeFound(name); };
  const std::uint64_t needed =
      update::requiredBytes(update::queuedFiles(clientFolder_, ListUpBaixar, queuedSizes_, 0, found));
  const std::optional<std::uint64_t> available = freeDiskSpace ? freeDiskSpace(clientFolder_) : std::nullopt;
  RoomAhead = available ? *available - std::min(*available, needed) : std::numeric_limits<std::uint64_t>::max();
  note(launcher::events::freeSpace(needed, available));
  if (!available || *available >= needed) return true;
  const std::string message = update::diskSpaceShortMessage(needed, *available, decimalSeparator_);
  note(launcher::events::refused("update", message));
  ports_.dialogs.showErrorBox(message, "Informação");
  return false;
}

std::string Tflauncher::diskFullMessage() {
  // What the files left need now, against what another program left free.
  const auto at = static_cast<std::size_t>(DownloadIndex - 1);
  const std::uint64_t needed =
      update::requiredBytes(update::queuedFiles(clientFolder_, ListUpBaixar, queuedSizes_, at));
  const std::optional<std::uint64_t> available = freeDiskSpace ? freeDiskSpace(clientFolder_) : std::nullopt;
  return update::diskSpaceShortMessage(needed, available.value_or(0), decimalSeparator_);
}

void Tflauncher::startRecordingQueuedFiles() {
  // Recorded before any is placed, so that an update broken off leaves none
  // the uninstaller cannot account for.
  std::vector<std::string> names;
  names.reserve(ListUpBaixar.size());
  for (const std::string& head : ListUpBaixar) names.push_back(update::clientFileName(head));
  const auto record = [file = platform::clientPath(clientFolder_, update::kInstalledFilesName),
                       names = std::move(names)](std::stop_token) {
    try {
      update::addInstalledFiles(file, names);
    } catch (const std::exception&) {
      // The update goes on; a later one that queues them records them again.
    }
  };
  // Its flush to the disk takes milliseconds, spent while the first files
  // download; the chain's turns wait for it.
  try {
    recordJob_.start(transferThreads_, record);
  } catch (const std::system_error&) {
    record({});
  }
}

void Tflauncher::startFetchingAhead() {
  std::vector<update::FetchJob> jobs;
  jobs.reserve(ListUpBaixar.size());
  for (std::size_t i = 0; i < ListUpBaixar.size(); ++i) {
    const std::string& head = ListUpBaixar[i];
    // A file updated by chunks is fetched whole only if that gives up; a
    // download an earlier run broke off goes on where it ended.
    update::FetchJob job{queuedIndices_[i] ? std::string() : ListBaseUrl + update::updateUrlPath(head),
                         platform::clientPath(clientFolder_, update::downloadFileName(head)), true, inflateAhead(i),
                         update::downloadCap(queuedSizes_[i])};
    // Ahead of its turn a job holds its download, and its inflated file beside.
    if (!job.url.empty()) job.room = job.inflate ? update::stepBytes(queuedSizes_[i]) : job.cap;
    job.noEarlierDownload = noEarlierDownloads_[i];
    jobs.push_back(std::move(job));
  }
  fetchAhead_ = std::make_unique<update::FetchAhead>(updateHttp_, std::move(jobs), parallelTransfers, loggedRetries(),
                                                     closing_.get_token(), RoomAhead, &transferThreads_);
}

std::optional<update::InflateAhead> Tflauncher::inflateAhead(std::size_t at) {
  // A file whose checks cannot be stated fails at its turn, as ever.
  if (!queuedCrcs_[at]) return std::nullopt;
  const std::string target = update::clientFileName(ListUpBaixar[at]);
  std::optional<checksum::ContentDigest> signedContent;
  try {
    signedContent = signedContentOf(target);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return update::InflateAhead{platform::clientPath(clientFolder_, target), inflateOptions(at, signedContent)};
}

update::InflateOptions Tflauncher::inflateOptions(std::size_t at,
                                                  const std::optional<checksum::ContentDigest>& signedContent) {
  return {.flushToDisk = false,
          .removeSourceBeforeReplace = true,
          .expectedSize = queuedSizes_[at],
          .expectedCrc = queuedCrcs_[at],
          .expectedContent = signedContent,
          .hashPipeline = hashPipeline_.get()};
}

void Tflauncher::BaixarUpDate() {
  ++DownloadIndex;
  const std::string overall =
      update::overallStatusLine(DownloadIndex, ListUp.size(), TotalBytes, decimalSeparator_);
  if (tChainOwner == this) {
    // Called by the finishing turn: the same worker takes the next file as
    // soon as this turn ends.
    nextTurn_ = true;
  } else {
    std::lock_guard lock(workerMutex_);
    if (!shuttingDown_) worker_.start(transferThreads_, [this](std::stop_token stop) { runChain(stop); });
  }
  onUi([this, overall] { setCaption(Label::wl_totalupdate, overall); }, ViewBatch::caption(Label::wl_totalupdate));
}

void Tflauncher::runChain(std::stop_token stop) {
  tChainOwner = this;
  do {
    nextTurn_ = false;
    Execute(stop);
  } while (nextTurn_ && !stop.stop_requested());
  flushUi();
  tChainOwner = nullptr;
}

void Tflauncher::Execute(std::stop_token stop) {
  // No error leaves the worker: it ends the chain, which the launcher does not report.
  try {
    // The head's update file was asked for ahead of its turn (its folders
    // made, its download file created); its transfer is waited for here, its
    // progress shown as it arrives.
    const auto at = static_cast<std::size_t>(DownloadIndex - 1);
    recordJob_.wait();
    noteTurnBegun();
    std::vector<checksum::ContentHash> chunks;  // a delta file's in the cache, until it is in place whole
    if (queuedIndices_[at]) {
      if (deltaTurn(stop, chunks)) {
        EliminaLinha();
        return;
      }
      if (!stop.stop_requested()) fetchWholeNow(stop);
    } else {
      fetchAhead_->await(at, *this, stop, [this] { flushUi(); });
    }
    if (stop.stop_requested()) {
      chainRunning_ = false;
      return;
    }
    Descompacta();
    delta::dropCachedChunks(platform::clientPath(clientFolder_, delta::kChunkCacheFolder), chunks);
  } catch (const std::exception& e) {
    // The chain stops at this file: nothing more is fetched, and nothing
    // inflated ahead for a later file stays.
    fetchAhead_->end();
    chainRunning_ = false;
    // A disk another program filled is the player's to mend: told as before the start.
    const auto* file = dynamic_cast<const platform::FileError*>(&e);
    const bool diskFull = file != nullptr && platform::isDiskFull(file->code());
    const std::string reason = diskFull ? diskFullMessage() : e.what();
    note(launcher::events::error("update stopped at \"" + turnOutcome_.name + "\"", reason));
    onUi([this, reason, diskFull] {
      if (diskFull) ports_.dialogs.showErrorBox(reason, "Informação");
      if (onChainStopped) onChainStopped(reason);
    });
  }
}

void Tflauncher::Descompacta() {
  const std::string head = ListUpBaixar.front();
  const auto download = platform::clientPath(clientFolder_, update::downloadFileName(head));
  // The client file is replaced only once the whole stream has checked out, so
  // ending the process at any moment leaves the old file or the new one. The
  // bytes are not forced to the disk first: that would cost seconds over a few
  // thousand files, and a file a power cut spoils fails its CRC at the next
  // start and is fetched again.
  // The list's size and CRC-32 are checked as the stream inflates and before
  // the replace: a stream that is not the listed file stops the chain like a
  // damaged one, and one that inflates far beyond its size is given up early.
  const auto at = static_cast<std::size_t>(DownloadIndex - 1);
  const std::optional<std::uint32_t> listedCrc = queuedCrcs_[at];
  if (!listedCrc) {
    throw std::runtime_error("The update list gives no CRC-32 of 8 hexadecimal digits for \"" + head + "\".");
  }
  const std::string target = update::clientFileName(head);
  const std::optional<checksum::ContentDigest> signedContent = signedContentOf(target);
  if (signedContent && !hashPipeline_) {
    hashPipeline_ = std::make_unique<checksum::HashPipeline>(update::kInflateOutputBlock);
  }
  const auto clientFile = platform::clientPath(clientFolder_, target);
  const auto inflate = [&] { return update::inflateFile(download, clientFile, inflateOptions(at, signedContent)); };
  // Most files were inflated and checked as they arrived, ahead of their turn.
  std::optional<update::InflateResult> ahead = fetchAhead_->takeInflated(at);
  update::InflateResult result = ahead ? std::move(*ahead) : inflate();
  if (ahead && result.ok()) {
    result = update::putInflatedInPlace(download, clientFile, !fetchAhead_->heldInMemory(at), result.openPartial.get());
  }
  // A download that went on from an earlier run's bytes may join two
  // publishes of the file: it is fetched whole once more.
  if (result.failure == update::InflateFailure::damagedData && !queuedIndices_[at] && fetchAhead_->resumed(at)) {
    std::error_code ignored;
    std::filesystem::remove(download, ignored);
    fetchWholeNow(closing_.get_token());
    result = inflate();
  }
  if (!result.ok() && result.systemError != 0) throw platform::FileError(result.systemError, result.error);
  if (!result.ok()) throw std::runtime_error(result.error);
  EliminaLinha();
}

void Tflauncher::EliminaLinha() {
  noteFileDone();
  ListUpBaixar.erase(ListUpBaixar.begin());
  bytesDoneBefore_ += queuedSizes_[static_cast<std::size_t>(DownloadIndex - 1)];
  if (!ListUpBaixar.empty()) {
    BaixarUpDate();
  } else {
    chainRunning_ = false;
    dropChunkCache();
    note(launcher::events::updateDone(ListUp.size()));
    onUi([this] {
      showReady("Cliente Atualizado...");
      tellReadyWhenHidden();
    });
  }
}

bool Tflauncher::downloadActive() const { return chainRunning_.load(); }

void Tflauncher::showReady(const std::string& overall) {
  setCaption(Label::wl_totalupdate, overall);
  setCaption(Label::wsituacao, "Pronto para iniciar o Jogo!");
  ports_.view.setPlayVisible(true);
  fillBar(ProgressBar::UpDateTotal);
  fillBar(ProgressBar::UpDate);
}

void Tflauncher::HttpClient1WorkBegin(platform::WorkMode, std::int64_t expected) {
  updateMax_ = expected;
  if (tChainOwner == this) turnOutcome_.bytes = static_cast<std::uint64_t>(std::max<std::int64_t>(expected, 0));
  TransferStart = std::chrono::steady_clock::now();
  lastProgress_ = {};
  onUi([this] { setBarPosition(ProgressBar::UpDate, 0); }, ViewBatch::barPosition(ProgressBar::UpDate));
  onUi([this, expected] { setBarMax(ProgressBar::UpDate, expected); }, ViewBatch::barRange(ProgressBar::UpDate));
}

void Tflauncher::HttpClient1Work(platform::WorkMode mode, std::int64_t count) {
  if (ListUpBaixar.empty()) return;  // the list download moves only the file bar
  const auto now = std::chrono::steady_clock::now();
  const bool last = updateMax_ > 0 && count >= updateMax_;
  if (now - lastProgress_ < kProgressInterval && !last) return;
  lastProgress_ = now;
  CurrentFileName = update::displayName(ListUpBaixar.front());
  const std::string line = update::fileStatusLine(CurrentFileName, count, updateMax_, decimalSeparator_);
  std::optional<std::string> rate;
  if (mode == platform::WorkMode::Read) {
    TransferElapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - TransferStart).count();
    if (const auto kbps = update::kilobytesPerSecond(count, TransferElapsedMs)) {
      rate = update::rateText(*kbps, decimalSeparator_);
    }
  }
  // The overall bar moves through each file's listed size as its body arrives.
  const auto listed = queuedSizes_[static_cast<std::size_t>(DownloadIndex - 1)];
  const auto fraction = updateMax_ > 0 ? static_cast<double>(std::min(count, updateMax_)) / static_cast<double>(updateMax_) : 0.0;
  const auto overall = bytesDoneBefore_ + static_cast<std::int64_t>(static_cast<double>(listed) * fraction);
  onUi([this, count] { setBarPosition(ProgressBar::UpDate, count); }, ViewBatch::barPosition(ProgressBar::UpDate));
  onUi([this, line] { showFileStatus(line); }, ViewBatch::caption(Label::wsituacao));
  if (rate) onUi([this, rate] { setCaption(Label::wl_perc, *rate); }, ViewBatch::caption(Label::wl_perc));
  onUi([this, overall] { setBarPosition(ProgressBar::UpDateTotal, overall); },
       ViewBatch::barPosition(ProgressBar::UpDateTotal));
}

void Tflauncher::HttpClient1WorkEnd(platform::WorkMode) {
  onUi([this] { fillBar(ProgressBar::UpDate); }, ViewBatch::barPosition(ProgressBar::UpDate));
}

void Tflauncher::workBegin(platform::WorkMode mode, std::int64_t expected) { HttpClient1WorkBegin(mode, expected); }
void Tflauncher::work(platform::WorkMode mode, std::int64_t count) { HttpClient1Work(mode, count); }
void Tflauncher::workEnd(platform::WorkMode mode) { HttpClient1WorkEnd(mode); }

void Tflauncher::onUi(std::function<void()> change, ViewBatch::Slot slot) {
  if (tChainOwner != this) {
    ports_.uiThread.post(std::move(change));
    return;
  }
  // The chain's changes go over in batches, in their order: one hand-over
  // per interval instead of several per file keeps the user-interface thread
  // (and, under Wine, the window server) free while small files stream by.
  uiBatch_.add(std::move(change), slot);
  if (std::chrono::steady_clock::now() - lastUiFlush_ >= kProgressInterval) flushUi();
}

void Tflauncher::flushUi() {
  lastUiFlush_ = std::chrono::steady_clock::now();
  if (uiBatch_.empty()) return;
  ports_.uiThread.post([batch = uiBatch_.take()] {
    for (const auto& change : batch) change();
  });
}

void Tflauncher::setBarMax(ProgressBar bar, std::int64_t max) {
  barMax_[static_cast<std::size_t>(bar)] = max;
  ports_.view.setProgressMax(bar, max);
}

void Tflauncher::setBarPosition(ProgressBar bar, std::int64_t position) {
  ports_.view.setProgressPosition(bar, position);
}

void Tflauncher::fillBar(ProgressBar bar) { setBarPosition(bar, barMax_[static_cast<std::size_t>(bar)]); }

void Tflauncher::Pega_Infos() {
  const std::string url = "http://" + SiteHost + launcher::site::kConfigPath;
  platform::LimitedText reply(launcher::kConfigReplyLimit, url);
  ports_.http.postForm(url, {{"acao", "configuracao"}}, reply);
  retorno = std::string(text::upToNul(reply.text()));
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
  // "Salvar Senha" is unticked first, then ticked for a shop login, each change
  // of state moving the password box with it.
  const bool ticked = POptions.PwD;
  settings::fillPanel(GameSettings, POptions);
  POptions.PwD = ticked;
  setPwD(false);
  if (GameSettings.LogadoShop == 1) setPwD(true);
  ports_.options.fillPanel(POptions);
}

void Tflauncher::GravaRegistro() {
  // A click or keys still queued reach the controls before they are read.
  ports_.options.processPendingMessages();
  POptions = ports_.options.readPanel();
  std::string scrambledPassword;
  if (!POptions.editwsenha.empty()) {
    F_CRIPTOGRAFA(POptions.editwsenha);
    scrambledPassword = CryptResult;
  }
  if (settings::writePanel(ports_.registry, POptions, scrambledPassword)) {
    applyDownloadLimit();  // a running update takes the new cap at once
    POptions.visible = false;
    ports_.options.hidePanel();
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
  // The bytes read after the download, which a signed site's manifest was
  // checked against; the file itself only when nothing read it yet.
  if (!ListBytes) ListBytes = update::readListFile(path, launcher::kUpdateListLimit);
  // A first pass counts the entries so that each list takes its room once
  // instead of growing by copies.
  std::size_t entries = 0;
  update::forEachListLineOf(*ListBytes, [&entries](std::string_view) { ++entries; });
  ListBox1.reserve(ListBox1.size() + entries);
  ListBox2.reserve(ListBox2.size() + entries);
  update::forEachListLineOf(*ListBytes, [this](std::string_view line) {
    auto halves = update::splitListLine(line);
    ListBox1.push_back(std::move(halves.head));
    ListBox2.push_back(std::move(halves.path));
  });
  ListBytes.reset();
  std::error_code ignored;  // a list that cannot be deleted is simply left behind
  std::filesystem::remove(path, ignored);
}

void Tflauncher::checksumClientFile(std::string_view name) {
  checksum::FileChecksum(platform::clientPath(clientFolder_, name), CrcValue, CrcByteCount, CrcError);
  CrcHex = checksum::crcHex(CrcValue);
}
