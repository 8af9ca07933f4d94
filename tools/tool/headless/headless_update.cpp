// The headless run: the launcher's controller over the native HTTP client, the
// terminal view, the task queue and the other headless ports, and its loop.
#include "tool/headless/headless_update.h"

#include <sys/utsname.h>

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

#include "launcher/tflauncher.h"
#include "platform/log_file.h"
#include "native/curl_http_client.h"
#include "text/cp1252.h"
#include "tool/headless/folder_accepted_version.h"
#include "tool/headless/folder_trusted_key.h"
#include "tool/headless/headless_ports.h"
#include "tool/headless/offered_build_check.h"
#include "tool/headless/terminal_view.h"
#include "tool/headless/ui_queue.h"
#include "tool/terminal_text.h"

namespace headless {

namespace {

using Clock = std::chrono::steady_clock;

// The system and proxy for the log's first line; curl takes its proxy from the environment.
launcher::events::SystemFacts systemFacts() {
  launcher::events::SystemFacts facts;
  utsname name{};
  facts.system = uname(&name) == 0 ? std::string(name.sysname) + " " + name.release : "unknown system";
  const char* proxy = std::getenv("http_proxy");
  facts.proxy = proxy && *proxy ? std::string("proxy ") + proxy : "direct";
  return facts;
}

// How long past the time-out the controller may keep the loop's thread before
// the process is ended from outside.
constexpr auto kOverrunGrace = std::chrono::seconds(10);

// Error texts come from the core (code page 1252) or from the system (UTF-8).
std::string readableText(const std::string& text) {
  return text::isValidUtf8(text) ? text : text::cp1252ToUtf8(text);
}

std::string seconds(std::chrono::duration<double> d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", d.count());
  return text;
}

// Ends the process when `limit` passes before it is dismissed: the loop's own
// time-out cannot interrupt a controller call that does not return.
class Watchdog {
 public:
  Watchdog(Clock::time_point limit, std::function<void()> onExpiry)
      : thread_([this, limit, onExpiry = std::move(onExpiry)](std::stop_token stop) {
          std::unique_lock lock(mutex_);
          if (!wake_.wait_until(lock, stop, limit, [] { return false; }) && !stop.stop_requested()) onExpiry();
        }) {}

 private:
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;  // last: stopped and joined first
};

}  // namespace

std::string summaryLine(const UpdateRunOutcome& o) {
  std::string line;
  if (!o.upToDate) {
    line = "update failed: " + o.failure;
  } else if (o.queued > 0) {
    char size[32];
    std::snprintf(size, sizeof size, "%.2f MB", o.queuedBytes / 1048576.0);
    line = "up to date: fetched " + std::to_string(o.queued) + " of " + std::to_string(o.listed) + " listed files (" +
           size + ")";
  } else if (o.listed > 0) {
    line = "up to date: all " + std::to_string(o.listed) + " listed files current";
  } else {
    line = "up to date: the update list is empty";
  }
  if (o.deltaFiles > 0) {
    char size[32];
    std::snprintf(size, sizeof size, "%.2f MB", static_cast<double>(o.deltaBytes) / 1048576.0);
    line += ", " + std::to_string(o.deltaFiles) + " of them by changed chunks (" + size + " fetched)";
  }
  if (o.deltaFallbacks > 0) line += ", " + std::to_string(o.deltaFallbacks) + " fetched whole after a failed delta";
  if (o.leftOut > 0) line += ", " + std::to_string(o.leftOut) + " list entries left out";
  return line + " in " + seconds(o.elapsed);
}

UpdateRunOutcome runUpdate(const UpdateRunOptions& options) {
  const auto start = Clock::now();
  const auto deadline = options.timeout ? start + *options.timeout : Clock::time_point::max();
  const std::string timedOut =
      options.timeout ? "timed out after " + seconds(*options.timeout) : std::string("timed out");

  std::optional<Watchdog> watchdog;
  if (options.timeout) {
    watchdog.emplace(deadline + kOverrunGrace, [start, timedOut] {
      UpdateRunOutcome abandoned;
      abandoned.failure = timedOut + " (the launcher did not return)";
      abandoned.elapsed = Clock::now() - start;
      std::fprintf(stdout, "%s\n", summaryLine(abandoned).c_str());
      std::fflush(stdout);
      std::_Exit(1);
    });
  }

  TerminalView view(options.statusOut, options.interactive, options.columns);
  StderrDialogs dialogs(options.statusOut, [&view] { view.makeRoom(); });
  FolderLockInstance instance(options.clientFolder);
  NoHotkeys hotkeys;
  MemoryRegistry registry;
  native::CurlHttpClient http;
  NoBrowser browser;
  LoopTimers timers;
  UiQueue ui;
  PointLocale locale;
  NoTray tray;
  NoWindows windows;
  NoProcesses processes;
  NoOptionsPanel optionsPanel;
  platform::NoEventLog noLog;
  std::optional<platform::LogFile> logFile;
  if (options.logFile) logFile.emplace(*options.logFile);
  platform::EventLog& log = logFile ? static_cast<platform::EventLog&>(*logFile) : noLog;
  FolderAcceptedVersion acceptedVersions(options.clientFolder);
  FolderTrustedKey trustedKeys(options.clientFolder);

  UpdateRunOutcome outcome;
  std::optional<std::string> chainStopped;
  std::optional<std::string> listFailed;
  std::mutex fallbackMutex;
  std::vector<std::string> fallbacks;
  {
    Tflauncher launcher(options.clientFolder,
                        LauncherPorts{dialogs, instance, hotkeys, registry, http, browser, timers, view, ui, locale, tray,
                                      windows, processes, optionsPanel, log},
                        "launcher-tool");
    launcher.onChainStopped = [&chainStopped](const std::string& reason) {
      if (!chainStopped) chainStopped = readableText(reason);
    };
    // The launcher's message does not say why; the operator is told.
    launcher.onListFailed = [&listFailed](const std::string& reason) { listFailed = readableText(reason); };
    launcher.parallelTransfers = options.parallelTransfers;
    launcher.deltaUpdates = options.deltaUpdates;
    launcher.downloadLimit = options.limitRate;
    // Called on the download worker: kept until the run ends.
    launcher.onDeltaFallback = [&fallbackMutex, &fallbacks](const std::string& file, const std::string& reason) {
      std::lock_guard lock(fallbackMutex);
      fallbacks.push_back(tool::quotedCp1252(file) + " fetched whole: " + readableText(reason));
    };
    launcher.systemFacts = systemFacts();
    launcher.trustedKey = options.publicKey;
    launcher.allowManifestFormat1 = options.allowManifestFormat1;
    launcher.acceptedVersions = &acceptedVersions;
    launcher.trustedKeys = &trustedKeys;
    try {
      launcher.FormCreate();
      for (;;) {
        if (dialogs.firstMessage()) {
          outcome.failure = *dialogs.firstMessage();
          if (listFailed) outcome.failure += " (" + *listFailed + ")";
        } else if (chainStopped) {
          outcome.failure = *chainStopped;
        } else if (instance.exitCode()) {
          outcome.failure = "the launcher ended itself";
        } else if (view.playVisible()) {
          outcome.upToDate = true;
        } else if (view.closeRequested()) {
          outcome.failure = "the launcher closed its window";
        } else if (timers.isEnabled(platform::Timer::TUpdate)) {
          launcher.TUpdateTimer();  // at once: nobody waits for a window to show
          continue;
        } else if (Clock::now() >= deadline) {
          outcome.failure = timedOut;
        } else {
          ui.runOne(deadline);
          continue;
        }
        break;
      }
    } catch (const std::exception& e) {
      outcome.failure = readableText(e.what());
    }
    // launcher.exe takes the build the manifest names only if the site's is that one: told here first.
    if (const auto& manifest = launcher.acceptedManifest(); outcome.upToDate && manifest && manifest->launcher) {
      if (const auto problem = offeredBuildProblem(http, launcher.ListBaseUrl, *manifest->launcher)) {
        outcome.upToDate = false;
        outcome.failure = readableText(*problem);
      }
    }
    ui.close();
    view.finish();
    outcome.listed = launcher.ListBox2.size();
    outcome.queued = launcher.ListUp.size();
    outcome.queuedBytes = launcher.TotalBytes;
    outcome.leftOut = launcher.RefusedEntries.size();
    const delta::DeltaTotals delta = launcher.deltaTotals();
    outcome.deltaFiles = delta.files;
    outcome.deltaFallbacks = delta.fallbacks;
    outcome.deltaBytes = delta.fetchedBytes;
    view.makeRoom();
    std::unique_lock fallbackLock(fallbackMutex);
    for (const auto& note : fallbacks) std::fprintf(options.statusOut, "launcher-tool: note: %s\n", note.c_str());
    fallbackLock.unlock();
    for (const auto& refused : launcher.RefusedEntries) {
      std::fprintf(options.statusOut, "launcher-tool: warning: list entry %zu left out: %s: %s\n", refused.index + 1,
                   tool::quotedCp1252(refused.pathField).c_str(), readableText(refused.reason).c_str());
    }
  }  // a worker still running is stopped and waited for here
  outcome.elapsed = Clock::now() - start;
  return outcome;
}

}  // namespace headless
