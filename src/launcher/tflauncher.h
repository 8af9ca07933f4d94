// Tflauncher, the launcher's one controller: it owns the launcher state and
// sequences the program's steps, each of which calls small functions of its
// subsystem and the ports.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "checksum/content_hash.h"
#include "checksum/hash_pipeline.h"
#include "launcher/config_record.h"
#include "launcher/launcher_ports.h"
#include "launcher/view_batch.h"
#include "platform/own_build.h"
#include "settings/accepted_version_registry.h"
#include "settings/game_settings.h"
#include "settings/trusted_key_registry.h"
#include "trust/accepted_version.h"
#include "trust/manifest_trust.h"
#include "trust/signed_manifest.h"
#include "trust/trusted_key_store.h"
#include "ui/image_button.h"
#include "ui/window_drag.h"
#include "update/disk_space.h"
#include "update/fetch_ahead.h"
#include "update/update_selection.h"

class Tflauncher : private platform::TransferEvents {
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
  // Gives the hotkeys back.
  void FormDestroy();
  void FormKeyDown(std::uint16_t key);
  void ImageButton1Click();
  void Fechar1Click();

  // Dragging the window by its own surface or by the skin picture Image1;
  // X, Y in the pressed surface's client coordinates. Both share one drag.
  void FormMouseDown(ui::MouseButton button, std::int32_t x, std::int32_t y);
  void FormMouseMove(std::int32_t x, std::int32_t y);
  void FormMouseUp(ui::MouseButton button, std::int32_t x, std::int32_t y);
  void Image1MouseDown(ui::MouseButton button, std::int32_t x, std::int32_t y);
  void Image1MouseMove(std::int32_t x, std::int32_t y);
  void Image1MouseUp(ui::MouseButton button, std::int32_t x, std::int32_t y);
  // Minimise the application (the hidden button), and minimise to the tray.
  void ImageButton2Click();
  void ImageButton3Click();

  // PopupMenu1, the tray icon's menu and the skin's context menu.
  void MostrarLauncher1Click();
  void AbrirVendrix1Click();
  void Sair2Click();
  void Vendrix1Click();
  void Sobreosistema1Click();
  void BarradeTarefas1Click();

  // The game run: Play starts the checked game, retitles its windows, hides
  // the launcher to the tray and starts the watch.
  void playClick();
  // False when the game executable differs from the configured CRC: the user
  // was told and the process ended (a fake Instance returns).
  bool ChekaCRC();
  // Examines one top-level window: lists its title, retitles the game's. Always true.
  bool EnumJanelasProc(platform::WindowHandle window, std::intptr_t userValue);
  std::string PegaModuloJanela(platform::WindowHandle window);
  // launcher.exe is built for the Windows NT family only (Windows 7 on).
  bool ChecaWindowsNT() const { return true; }
  void MudaMain();
  // One game-watch pass, every three seconds after Play.
  void TFechaTimer();
  void F_FechaLauncher();
  // WM_HOTKEY with the pressed hotkey's identifier.
  void HotkeyMessage(std::uint32_t id);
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
  // The login box's placeholder, removed on entering it and put back when it is left empty.
  void editwloginEnter();
  void editwloginExit();
  // The password box follows "Salvar Senha": enabled while it is ticked.
  void PwDClick();
  // Sets "Salvar Senha"; a change of state runs PwDClick, the same state nothing.
  void setPwD(bool ticked);

  // The shop: the shop program beside the launcher, or the shop target.
  void ImageButton4Click();
  // Starts the shop program from the launcher's folder; false (after a
  // message) when it did not start.
  bool f_abre_shop();

  // The update check: once, two seconds after start-up. Errors it raises are
  // shown by the general error report.
  void TUpdateTimer();
  // Tests the site, downloads the update list, then reads it.
  void f_verifica_lista();
  // Reads the list into ListBox1 and ListBox2 and goes on with the selection,
  // or shows the ready state for an empty list.
  void VerificaUpdate();
  // Queues the missing and changed client files and starts the download chain,
  // or shows the ready state.
  void VerificaUpCRC();
  // Starts the download worker for the queue head and updates the overall line.
  void BaixarUpDate();
  // On the worker: inflates the downloaded head into its client file.
  void Descompacta();
  // On the worker: dequeues the head, then starts the next worker or shows the
  // ready state.
  void EliminaLinha();
  // The transfer events of HttpClient1, on the thread that makes the request.
  void HttpClient1WorkBegin(platform::WorkMode mode, std::int64_t expected);
  void HttpClient1Work(platform::WorkMode mode, std::int64_t count);
  void HttpClient1WorkEnd(platform::WorkMode mode);

  // True from the start of the download chain until it ends or stops.
  bool downloadActive() const;
  // Called on the user-interface thread when a download worker ends with an
  // error, which stops the chain. The launcher shows nothing then; a headless
  // front-end reports the reason.
  std::function<void(const std::string& reason)> onChainStopped;
  // Called with the HTTP error's text when the list download fails, just
  // before the launcher's message; a headless front-end reports it.
  std::function<void(const std::string& reason)> onListFailed;
  // How many update files are fetched at once, ahead of their turn; set
  // before the chain starts.
  std::size_t parallelTransfers = update::kDefaultParallelTransfers;
  // The pauses between the tries of a transfer that failed for a passing reason.
  update::RetryPolicy transferRetries;
  // Whether files the site has chunk indices for are updated by their
  // changed chunks only (whole otherwise, and always when false).
  bool deltaUpdates = true;
  // Called on the worker when a file's delta update gives up, just before the
  // file is fetched whole; a headless front-end reports it.
  std::function<void(const std::string& file, const std::string& reason)> onDeltaFallback;
  // What the delta updates of this run fetched and reused, summed over files.
  struct DeltaTotals {
    std::size_t files = 0;         // put in place from chunks
    std::size_t fallbacks = 0;     // given up and fetched whole
    std::uint64_t fetchedBytes = 0;
    std::size_t requests = 0;
    std::size_t chunksLocal = 0, chunksCached = 0, chunksFetched = 0;
  };
  DeltaTotals deltaTotals() const;
  // The key the site's signed manifest must carry (a build setting of
  // launcher.exe), or one the site's key rotation statements hand over to
  // from it: the list, every file put in place and the game started must
  // then be the ones it names. None: the list and its CRCs are trusted.
  std::optional<trust::PublicKey> trustedKey;
  // Where the highest accepted manifest version is kept; null: the game's
  // registry key.
  trust::AcceptedVersionStore* acceptedVersions = nullptr;
  // Where the key a followed rotation led to is kept; null: the game's
  // registry key.
  trust::TrustedKeyStore* trustedKeys = nullptr;
  // launcher.exe's own program file, replaced by the build a signed site's
  // manifest names; null: this program does not update itself.
  platform::OwnBuild* ownBuild = nullptr;
  // The bytes free on the client folder's volume; nothing when the system
  // cannot tell (the update then goes ahead).
  std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> freeDiskSpace = update::availableBytes;

  // First single-instance guard; false when another launcher runs.
  bool f_verifica();
  // The configuration request: the reply's body into `retorno`.
  void Pega_Infos();

  // Scrambling; the output is left in CryptResult.
  void F_CRIPTOGRAFA(std::string text);
  void F_DESCRIPTOGRAFA(std::string text);

  // Reads the site file into Memo1 and takes SiteHost from it. Returns false,
  // touching nothing, when the client folder holds no file "protect.dat" (a
  // folder of that name does not count); throws platform::FileError when it
  // exists but cannot be read.
  bool readSiteFile();

  // Splits the configuration reply held in `retorno` into the record's fields
  // and AppTitle; ConfigReply keeps the unsplit remainder.
  void splitConfigReply();

  // NewsUrl, ListBaseUrl and GameArgs from SiteHost and the record.
  void deriveTexts();

  // The game's registry values: defaults at start-up, reading into the
  // options panel, saving the panel.
  void ChekaRegistro();
  void BuscaRegistro();
  void GravaRegistro();

  // Number of bytes of `text` before its first byte found in `delimiters` (or a
  // zero byte); its length when there is none.
  std::size_t FirstDelimiter(std::string_view delimiters, std::string_view text) const;

  // Reads the downloaded update list "Lista.rar" of the client folder into
  // ListBox1 and ListBox2, then deletes it. Throws platform::FileError when it
  // cannot be read.
  void readUpdateList();

  // FileChecksum of a client file (named relative to the client folder) into
  // CrcValue, CrcByteCount and CrcError, and CrcHex.
  void checksumClientFile(std::string_view name);

  // The launcher state.
  std::string ApplicationTitle;
  std::string CryptResult;

  std::string Memo1;    // the site file's text
  std::string retorno;  // the configuration reply's text
  std::string SiteHost;
  std::string ConfigReply;
  launcher::ConfigRecord Config;
  std::string AppTitle;
  std::string NewsUrl;
  std::string ListBaseUrl;
  std::string GameArgs;

  std::string AutoLeftState;
  std::string AutoRightState;
  std::string GameShownState;
  std::uint32_t HotkeyAtom1 = 0;
  std::uint32_t HotkeyAtom2 = 0;
  std::uint32_t HotkeyAtom3 = 0;
  platform::WindowHandle ClickTarget = 0;

  std::string FoundWindowTitle;
  std::string WatchResult;
  std::vector<std::string> ListJanelas;  // the titles of a watch pass

  settings::GameSettings GameSettings;
  platform::OptionsPanelState POptions;

  std::vector<std::string> ListBox1;  // size|CRC half of each update list line
  std::vector<std::string> ListBox2;  // path half of each update list line
  std::vector<std::string> ListUp;        // queued list lines
  std::vector<std::string> ListUpBaixar;  // the download queue: path fields, head first

  std::string ExpectedCrc;
  double TotalBytes = 0;
  std::int32_t DownloadIndex = 0;
  std::chrono::steady_clock::time_point TransferStart;
  std::int64_t TransferElapsedMs = 0;
  std::string CurrentFileName;
  // List entries left out because their path would leave the client folder.
  std::vector<update::RefusedEntry> RefusedEntries;

  ui::WindowDrag Drag;  // DragOriginX, DragOriginY, Dragging

  std::uint32_t CrcValue = 0;
  std::uint16_t CrcError = 0;
  std::int64_t CrcByteCount = 0;
  std::string CrcHex;

 private:
  // Start-up steps 4 to 16; any error they raise ends start-up.
  void startUp();
  void registerHotkeys();
  // Shows the options panel at `top` and fills it from the registry.
  void openOptions(int top);
  bool autoClickHotkeysOn() const;
  bool minimizeHotkeyOn() const;
  void setCaption(platform::Label label, const std::string& text);
  // Closes the window, breaking off a list download in progress.
  void closeMainWindow();
  // The whole enumeration of the game run, with EnumJanelasProc.
  void enumerateWindows();
  // The game's window, found by its class (the configured window name).
  platform::WindowHandle findGameWindow();
  void sendClick(std::uint32_t down, std::uint32_t up);

  // With a trusted key: fetches and checks the signed manifest and the list
  // against it; false (the player told why, the list deleted) when refused.
  bool acceptSignedList(const std::filesystem::path& listPath);
  // The site's signed text `name` in the list folder; nothing when the
  // window closed while it was fetched.
  std::optional<std::string> fetchSignedText(const char* name);
  // The format 2 manifest, or the format 1 one of a site that serves no
  // format 2 to a client that never accepted one.
  std::optional<std::string> fetchManifestText(unsigned acceptedFormat);
  // The key kept after the last rotation followed, else the launcher's own.
  trust::TrustedKey currentTrustedKey();
  // When the accepted manifest names another launcher build than the one
  // running: fetches and checks it, starts it in this one's place and ends
  // this process (true). On any failure says so and returns false: the
  // update goes on with this build.
  bool handOverToNewBuild();
  // The checked new build beside the program file; nothing, with `reason`,
  // when it could not be fetched or did not check out.
  std::optional<std::filesystem::path> fetchNewBuild(const std::filesystem::path& own,
                                                     const checksum::ContentDigest& build, std::string& reason);
  // The signed manifest's hash and size of a client file, when a key is trusted.
  std::optional<checksum::ContentDigest> signedContentOf(const std::string& clientName);
  // With a trusted key: whether the game's executable is the one the signed
  // manifest names.
  bool gameMatchesManifest(const std::filesystem::path& exe);
  // Whether the client folder's disk holds what the queued files need; when
  // it does not, the player is told so and nothing is fetched.
  bool roomForUpdate();
  // Which queued files are updated by chunks: those the site's index
  // catalogue names, large enough and with an old client file to start from.
  void planDeltaUpdates();
  // For planned files the client lacks: a local file of the same size as a
  // base to copy chunks from.
  void seedFromLocalFiles();
  // How many entries of the client folder the search for such files looks at.
  static constexpr std::size_t kSeedWalkLimit = 200000;
  // Starts fetching every queued file but those, ahead of its turn.
  void startFetchingAhead();
  // The worker's turn for a file planned for a delta update: true when it
  // is in place; false, with the reason noted, when it is to be fetched whole.
  bool deltaTurn(std::stop_token stop);
  // The head's update file fetched now, in its turn (after a delta update
  // gave up).
  void fetchWholeNow(std::stop_token stop);
  // Removes the chunk cache once nothing is left to update.
  void dropChunkCache();
  // The worker: one turn (Execute) per queued file, as long as each turn
  // leaves a next one.
  void runChain(std::stop_token stop);
  // How queued file `at` is inflated and checked; ahead of its turn when the
  // checks are known before it.
  update::InflateOptions inflateOptions(std::size_t at, const std::optional<checksum::ContentDigest>& signedContent);
  std::optional<update::InflateAhead> inflateAhead(std::size_t at);
  // The worker's body for one file (the worker thread class's Execute).
  void Execute(std::stop_token stop);
  // Hands the chain's pending view changes to the user-interface thread.
  void flushUi();
  void showReady(const std::string& overall);
  // Runs a view change on the user-interface thread; from the chain, a
  // change of a slot replaces the one of that slot not yet handed over.
  void onUi(std::function<void()> change, launcher::ViewBatch::Slot slot = {});
  // Progress bars, on the user-interface thread; the controller keeps their
  // maxima so that it can fill them.
  void setBarMax(platform::ProgressBar bar, std::int64_t max);
  void setBarPosition(platform::ProgressBar bar, std::int64_t position);
  void fillBar(platform::ProgressBar bar);

  // TransferEvents: HttpClient1's events.
  void workBegin(platform::WorkMode mode, std::int64_t expected) override;
  void work(platform::WorkMode mode, std::int64_t count) override;
  void workEnd(platform::WorkMode mode) override;

  std::filesystem::path clientFolder_;
  LauncherPorts ports_;

  // The download chain: one worker takes the queue's files in turn (each
  // turn asks for the next), so the client files are replaced one at a time,
  // in the queue's order. The files are fetched, inflated and checked ahead
  // of their turns, each into its own partial file.
  std::unique_ptr<update::FetchAhead> fetchAhead_;
  // The manifest accepted for this run, when a key is trusted.
  std::optional<trust::Manifest> manifest_;
  // Worker-side: hashes each inflated file against the manifest beside the inflating.
  std::unique_ptr<checksum::HashPipeline> hashPipeline_;
  settings::RegistryAcceptedVersion registryVersions_{ports_.registry};
  settings::RegistryTrustedKey registryKeys_{ports_.registry};
  mutable std::mutex workerMutex_;
  std::jthread worker_;
  bool shuttingDown_ = false;
  bool nextTurn_ = false;  // worker-side: the finished turn asked for another
  launcher::ViewBatch uiBatch_;  // worker-side view changes not yet handed over
  std::chrono::steady_clock::time_point lastUiFlush_;
  std::atomic<bool> chainRunning_{false};
  std::stop_source closing_;  // requested when the window closes
  std::vector<std::int64_t> queuedSizes_;  // listed size of each ListUp entry
  std::vector<std::optional<std::uint32_t>> queuedCrcs_;  // listed CRC-32 of each, when it is one
  std::vector<std::optional<checksum::ContentHash>> queuedIndices_;  // the chunk index of each delta update
  std::vector<std::filesystem::path> queuedBases_;  // the local file each delta update copies chunks from
  mutable std::mutex deltaMutex_;
  DeltaTotals deltaTotals_;
  char decimalSeparator_ = '.';
  // Worker-side transfer state.
  std::int64_t updateMax_ = 0;        // the announced length of the body in transfer
  std::int64_t bytesDoneBefore_ = 0;  // listed sizes of the files already fetched
  std::chrono::steady_clock::time_point lastProgress_;
  // User-interface-side state.
  std::int64_t barMax_[2] = {100, 100};
};
