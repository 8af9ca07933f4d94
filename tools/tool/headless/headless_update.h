// Running the launcher's controller without a window: start-up, the update
// check and the download chain over the real site, file and HTTP code, until
// the client folder is up to date or the run fails.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "trust/signing_key.h"
#include "update/fetch_ahead.h"

namespace headless {

struct UpdateRunOptions {
  std::filesystem::path clientFolder;
  // The whole run, start-up included; none: no limit.
  std::optional<std::chrono::milliseconds> timeout;
  // Update files fetched at once, ahead of their turn.
  std::size_t parallelTransfers = update::kDefaultParallelTransfers;
  // Files the site keeps chunk indices for are updated by their changed chunks.
  bool deltaUpdates = true;
  // The key the site's signed manifest must carry; none: the list is trusted.
  std::optional<trust::PublicKey> publicKey;
  // A site without a format 2 manifest may be taken with format 1, as by a
  // launcher built with LAUNCHER_ALLOW_MANIFEST_FORMAT1.
  bool allowManifestFormat1 = false;
  // Bytes a second every transfer of the update shares; 0: no cap.
  std::uint64_t limitRate = 0;
  // The support log the launcher would keep, written to this file; none: no log.
  std::optional<std::filesystem::path> logFile;
  // Status display and messages.
  std::FILE* statusOut = stderr;
  bool interactive = false;  // a terminal: redraw the status in place
  int columns = 80;
};

struct UpdateRunOutcome {
  bool upToDate = false;
  std::string failure;        // why not, in UTF-8
  std::size_t listed = 0;     // entries of the update list
  std::size_t queued = 0;     // files the selection queued
  double queuedBytes = 0;     // their listed sizes
  std::size_t leftOut = 0;    // entries refused for their path
  std::size_t deltaFiles = 0;      // put in place from chunks
  std::size_t deltaFallbacks = 0;  // whose delta update gave up: fetched whole
  std::uint64_t deltaBytes = 0;    // index and chunk bytes the delta updates fetched
  std::chrono::duration<double> elapsed{};
};

// The run, as the launcher would do it in `options.clientFolder`: the site
// file, the configuration request, the list and every queued file. The loop
// runs on the calling thread. When the time-out passes while the controller
// does not return (a list download that hangs), the process ends with the
// summary and exit code 1.
UpdateRunOutcome runUpdate(const UpdateRunOptions& options);

// One line: "up to date: ..." or "update failed: ...".
std::string summaryLine(const UpdateRunOutcome& outcome);

}  // namespace headless
