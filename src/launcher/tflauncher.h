// Tflauncher, the launcher's one controller: it sequences the program's steps,
// each calling small functions of its subsystem and the ports. Its state is
// the subsystems' own structs, held as bases so that steps use their names.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "checksum/content_hash.h"
#include "checksum/hash_pipeline.h"
#include "delta/delta_update.h"
#include "game/game_run_state.h"
#include "launcher/launcher_ports.h"
#include "launcher/start_up_state.h"
#include "launcher/support_log.h"
#include "launcher/update_reports.h"
#include "launcher/view_batch.h"
#include "platform/own_build.h"
#include "platform/sync.h"
#include "settings/accepted_version_registry.h"
#include "settings/game_settings.h"
#include "settings/rejected_build_registry.h"
#include "settings/trusted_key_registry.h"
#include "trust/signed_manifest.h"
#include "trust/trust_settings.h"
#include "ui/image_button.h"
#include "ui/window_drag.h"
#include "update/budgeted_http_client.h"
#include "update/client_file_checks.h"
#include "update/download_budget.h"
#include "update/fetch_ahead.h"
#include "update/transfer_threads.h"
#include "update/inflate_file.h"
#include "update/update_options.h"
#include "update/update_run_state.h"

class Tflauncher : public launcher::StartUpState,
                   public update::UpdateRunState,
                   public game::GameRunState,
                   public settings::OptionsState,
                   public update::UpdateOptions,
                   public trust::TrustSettings,
                   public launcher::UpdateReports,
                   private platform::TransferEvents {
 public:
  // `clientFolder` is the game client's folder, the launcher's working
  // directory; `applicationTitle` the title until the configuration names the game.
  Tflauncher(std::filesystem::path clientFolder, LauncherPorts ports, std::string applicationTitle);
  // Stops a running download worker and waits for it.
  ~Tflauncher() override;
  Tflauncher(const Tflauncher&) = delete;
  Tflauncher& operator=(const Tflauncher&) = delete;

  // Start-up, before the window is first shown. Ends the process (through the
  // Instance port) for a second launcher or a missing site file; reports any
  // other error once and leaves the launcher running idle.
  void FormCreate();
  void FormDestroy();  // gives the hotkeys back
  void FormKeyDown(std::uint16_t key);
  // The window is closing, whichever way that was asked for (Esc, the close
  // button, Alt+F4, the taskbar, the end of the session): transfers and the
  // download chain stop, so that nothing holds the process once the event loop ends.
  void FormClose();
  void ImageButton1Click();
  void Fechar1Click();

  // Dragging by the window's own surface or by the skin picture Image1, which
  // share one drag; X, Y in the pressed surface's client coordinates.
  void FormMouseDown(ui::MouseButton button, std::int32_t x, std::int32_t y);
  void FormMouseMove(std::int32_t x, std::int32_t y);
  void FormMouseUp(ui::MouseButton button, std::int32_t x, std::int32_t y);
  void Image1MouseDown(ui::MouseButton button, std::int32_t x, std::int32_t y);
  void Image1MouseMove(std::int32_t x, std::int32_t y);
  void Image1MouseUp(ui::MouseButton button, std::int32_t x, std::int32_t y);
  void ImageButton2Click();  // minimises the application (the hidden button)
  void ImageButton3Click();  // minimises to the tray

  // PopupMenu1, the tray icon's menu and the skin's context menu.
  void MostrarLauncher1Click();
  void AbrirVendrix1Click();
  void Sair2Click();
  void Vendrix1Click();
  void Sobreosistema1Click();
  void BarradeTarefas1Click();
  void AbrirPastadoJogo1Click();  // the client folder in the file manager
  // "Pausar atualização" / "Continuar atualização": holds every transfer of the
  // running update, or lets it go on from what arrived.
  void PausarAtualizacao1Click();
  // The menu's pause item as it reads now; nothing while no update runs.
  std::optional<std::string> pauseItemCaption() const;
  // The cap and the pause every update transfer shares.
  const update::DownloadBudget& downloadBudget() const { return downloadBudget_; }

  // The game run: Play starts the checked game, retitles its windows, hides
  // the launcher to the tray and starts the watch.
  void playClick();
  // False when the game executable differs from the configured CRC: the user
  // was told and the process ended (a fake Instance returns).
  bool ChekaCRC();
  // Lists one top-level window's title, retitles the game's. Always true.
  bool EnumJanelasProc(platform::WindowHandle window, std::intptr_t userValue);
  std::string PegaModuloJanela(platform::WindowHandle window);
  bool ChecaWindowsNT() const { return true; }  // built for the NT family only (Windows 7 on)
  void MudaMain();
  void TFechaTimer();  // one game-watch pass, every three seconds after Play
  void F_FechaLauncher();
  void HotkeyMessage(std::uint32_t id);  // WM_HOTKEY with the pressed hotkey's identifier
  void autoclickE();
  void autoclickD();
  void Minimizer();
  void AutoCliqueRunTimer();
  void BotaodireitoTimer();

  // The options panel: opened by its button (at top 15) or from the tray menu
  // (Sair2Click, at top 44), saved by GRAVAR, closed by SAIR. A registry error
  // while opening is shown by the general error report.
  void optionsClick();
  void ImageButton6Click();
  void ImageButton7Click();
  // The login box's placeholder, removed on entering the box, back when left empty.
  void editwloginEnter();
  void editwloginExit();
  void PwDClick();  // the password box follows "Salvar Senha": enabled while it is ticked
  // Sets "Salvar Senha"; a change of state runs PwDClick, the same state nothing.
  void setPwD(bool ticked);

  // The shop: the shop program beside the launcher, or the shop target.
  void ImageButton4Click();
  bool f_abre_shop();  // the shop program from the launcher's folder; false: told why

  // The update check, once, two seconds after start-up; errors it raises are
  // shown by the general error report. Then the list, the selection, and the
  // download chain of one worker turn (Execute) per queued file.
  void TUpdateTimer();
  void f_verifica_lista();  // tests the site, downloads the update list, then reads it
  void VerificaUpdate();  // reads the list, then the selection or (empty) the ready state
  void VerificaUpCRC();   // queues missing and changed files, starts the chain or shows ready
  void BaixarUpDate();  // starts the worker for the queue head; updates the overall line
  void Descompacta();   // on the worker: inflates the downloaded head into its client file
  // On the worker: dequeues the head, then starts the next worker or shows the ready state.
  void EliminaLinha();
  // The transfer events of HttpClient1, on the thread that makes the request.
  void HttpClient1WorkBegin(platform::WorkMode mode, std::int64_t expected);
  void HttpClient1Work(platform::WorkMode mode, std::int64_t count);
  void HttpClient1WorkEnd(platform::WorkMode mode);

  // True from the start of the download chain until it ends or stops.
  bool downloadActive() const;
  delta::DeltaTotals deltaTotals() const;
  // The signed manifest this run accepted; nothing without a key or before the list's check.
  const std::optional<trust::Manifest>& acceptedManifest() const { return manifest_; }
  // The program file a signed site's build replaces; null: no self-update.
  platform::OwnBuild* ownBuild = nullptr;
  // For the support log's first line: the system the front-end runs on.
  launcher::events::SystemFacts systemFacts;

  bool f_verifica();  // first single-instance guard; false when another launcher runs
  void Pega_Infos();  // the configuration request: the reply's body into `retorno`
  // Scrambling; the output is left in CryptResult.
  void F_CRIPTOGRAFA(std::string text);
  void F_DESCRIPTOGRAFA(std::string text);
  // The site file into Memo1, and SiteHost from it. False, touching nothing, without
  // a file "protect.dat"; throws platform::FileError when it cannot be read.
  bool readSiteFile();
  void splitConfigReply();  // `retorno` into the record and AppTitle; ConfigReply the rest
  void deriveTexts();  // NewsUrl, ListBaseUrl and GameArgs from SiteHost and the record
  // The game's registry values: defaults, reading into the panel, saving it.
  void ChekaRegistro();
  void BuscaRegistro();
  void GravaRegistro();
  // Number of bytes of `text` before its first byte found in `delimiters` (or
  // a zero byte); its length when there is none.
  std::size_t FirstDelimiter(std::string_view delimiters, std::string_view text) const;
  // Reads the downloaded list "Lista.rar" (its bytes read once after the
  // download, else the file) into ListBox1 and ListBox2, then deletes it.
  // Throws platform::FileError when it cannot be read.
  void readUpdateList();
  // FileChecksum of a client file (relative to the client folder) into
  // CrcValue, CrcByteCount, CrcError and CrcHex.
  void checksumClientFile(std::string_view name);

  ui::WindowDrag Drag;  // DragOriginX, DragOriginY, Dragging

 private:
  void startUp();  // steps 4 to 16; any error they raise ends start-up

  // The support log (tflauncher_support_log.cpp): one call per event.
  void note(const std::string& event) { ports_.log.write(event); }
  void noteStart();
  void noteTurnBegun();
  void noteFileDone();
  std::vector<std::string> passwordForms();  // every form the player's password may take
  update::RetryPolicy loggedRetries();       // transferRetries, each retry noted
  void registerHotkeys();
  void releaseHotkeys();
  void openOptions(int top);  // shows the options panel at `top`, filled from the registry
  void setCaption(platform::Label label, const std::string& text);
  void closeMainWindow();  // breaking off a list download in progress
  void applyDownloadLimit();  // downloadLimit, else the game's LimiteDownload
  void prepareTransfers();   // their threads started while the window waits for the update check
  void showFileStatus(const std::string& line);  // the status line, unless paused

  bool autoClickHotkeysOn() const;
  bool minimizeHotkeyOn() const;
  void enumerateWindows();  // the whole enumeration, with EnumJanelasProc
  platform::WindowHandle findGameWindow();  // by its class (the configured window name)
  void sendClick(std::uint32_t down, std::uint32_t up);

  // Trust (tflauncher_own_build.cpp and the list's check): with a trusted
  // key, the list, the files, the game and a new launcher build must be the
  // ones the accepted manifest names.
  bool acceptSignedList(const std::filesystem::path& listPath);  // false: refused, player told
  std::optional<std::string> fetchSignedText(const char* name);  // nothing: the window closed
  // The format 2 manifest, or the format 1 one of a site that serves no
  // format 2 to a client that never accepted one, when the build allows it.
  std::optional<std::string> fetchManifestText(unsigned acceptedFormat);
  void openSiteTrust();  // the registry stores at this site's subkey, today's values carried over once
  trust::TrustedKey currentTrustedKey();  // kept after the last rotation, else the launcher's own
  // Starts the manifest's launcher build in this one's place and ends this
  // process once it came up (true); on any failure says so and the update
  // goes on (false). A build that did not come up is never taken again.
  bool handOverToNewBuild();
  // Starts the fetched build and waits for it; false, reason given: it is
  // gone (a build that did not come up remembered) and this process goes on.
  bool successorCameUp(const std::filesystem::path& successor, std::string& reason);
  trust::RejectedBuildStore& rejectedBuildStore() { return rejectedBuilds ? *rejectedBuilds : registryRejected_; }
  // True when another launcher holds a single-instance guard's mutex (a
  // hand-over's predecessor, about to end, does not count).
  bool heldByAnother(const platform::MutexResult& guard);
  std::optional<std::filesystem::path> fetchNewBuild(const std::filesystem::path& own,
                                                     const checksum::ContentDigest& build, std::string& reason);
  // Whether the offered build is newer than the running one (`own`): before
  // the download by the version the manifest records, if any; after it by the
  // fetched build's own version resource. A launcher never goes back.
  bool offeredBuildIsNewer(const std::filesystem::path& own, const std::filesystem::path* fetched = nullptr) const;
  std::optional<checksum::ContentDigest> signedContentOf(const std::string& clientName);
  bool gameMatchesManifest(const std::filesystem::path& exe);

  // The download chain: one worker replaces the queue's files in turn, each turn
  // asking for the next; they are fetched, inflated and checked ahead, each into its partial file.
  bool roomForUpdate(const update::ClientFileChecks& checks);  // false: the disk is too small, the player told, nothing fetched
  std::string diskFullMessage();  // for a disk that filled during the update: what the rest needs
  void startFetchingAhead();  // every queued file but the delta ones
  // For the uninstaller, before any is replaced: written on a kept thread
  // while the first files arrive; the chain's first turn waits for it.
  void startRecordingQueuedFiles();
  void runChain(std::stop_token stop);
  void Execute(std::stop_token stop);  // the worker's body for one file
  update::InflateOptions inflateOptions(std::size_t at, const std::optional<checksum::ContentDigest>& signedContent);
  std::optional<update::InflateAhead> inflateAhead(std::size_t at);

  // Delta updates (tflauncher_delta.cpp).
  void planDeltaUpdates();    // large files the site's catalogue indexes, with an old file
  void seedFromLocalFiles();  // a local file of the same size as a base for a missing one
  static constexpr std::size_t kSeedWalkLimit = 200000;  // entries that search looks at
  // False, reason noted: fetch the head whole; `chunks` its chunks the cache may hold.
  bool deltaTurn(std::stop_token stop, std::vector<checksum::ContentHash>& chunks);
  void fetchWholeNow(std::stop_token stop);
  void dropChunkCache();  // once nothing is left to update

  // The view, from the chain: changes go to the user-interface thread, a slot's
  // replacing its last not handed over; the bars' maxima are kept to fill them.
  void flushUi();
  void showReady(const std::string& overall);
  void tellReadyWhenHidden();  // a balloon for a player whose launcher waits in the tray
  void onUi(std::function<void()> change, launcher::ViewBatch::Slot slot = {});
  void setBarMax(platform::ProgressBar bar, std::int64_t max);
  void setBarPosition(platform::ProgressBar bar, std::int64_t position);
  void fillBar(platform::ProgressBar bar);

  // HttpClient1's events.
  void workBegin(platform::WorkMode mode, std::int64_t expected) override;
  void work(platform::WorkMode mode, std::int64_t count) override;
  void workEnd(platform::WorkMode mode) override;

  std::filesystem::path clientFolder_;
  LauncherPorts ports_;
  // Everything the update fetches shares one budget: the cap and the pause.
  update::DownloadBudget downloadBudget_;
  update::BudgetedHttpClient updateHttp_{ports_.http, downloadBudget_};
  std::string fileStatus_;  // user-interface side: the status line a pause covers

  // Kept from before the update check for its transfers; outlives fetchAhead_.
  update::TransferThreads transferThreads_;
  update::KeptJob recordJob_;  // writing the queue's record
  std::unique_ptr<update::FetchAhead> fetchAhead_;
  std::optional<trust::Manifest> manifest_;  // accepted for this run, when a key is trusted
  // Worker-side: hashes each inflated file against the manifest beside the inflating.
  std::unique_ptr<checksum::HashPipeline> hashPipeline_;
  settings::RegistryAcceptedVersion registryVersions_{ports_.registry};
  settings::RegistryTrustedKey registryKeys_{ports_.registry};
  settings::RegistryRejectedBuilds registryRejected_{ports_.registry};
  mutable platform::Mutex workerMutex_;
  update::KeptJob worker_;  // the chain, on a kept thread
  bool shuttingDown_ = false;
  bool nextTurn_ = false;  // worker-side: the finished turn asked for another
  launcher::ViewBatch uiBatch_;  // worker-side view changes not yet handed over
  std::chrono::steady_clock::time_point lastUiFlush_;
  std::atomic<bool> chainRunning_{false};
  std::stop_source closing_;  // requested when the window closes
  // Per ListUp entry: its listed size and CRC-32, and for a delta update its
  // chunk index and the local file chunks are copied from.
  std::vector<std::int64_t> queuedSizes_;
  std::vector<std::optional<std::uint32_t>> queuedCrcs_;
  std::vector<bool> noEarlierDownloads_;  // per ListUpBaixar entry: its download file surely is not there
  std::vector<std::optional<checksum::ContentHash>> queuedIndices_;
  std::vector<std::filesystem::path> queuedBases_;
  mutable platform::Mutex deltaMutex_;
  delta::DeltaTotals deltaTotals_;
  char decimalSeparator_ = '.';
  // Worker-side transfer state.
  std::int64_t updateMax_ = 0;        // the announced length of the body in transfer
  std::int64_t bytesDoneBefore_ = 0;  // listed sizes of the files already fetched
  std::chrono::steady_clock::time_point lastProgress_;
  launcher::events::FileOutcome turnOutcome_;  // the file whose turn it is, for the log
  std::chrono::steady_clock::time_point turnStart_;
  bool closeNoted_ = false;
  std::int64_t barMax_[2] = {100, 100};  // user-interface side
};
