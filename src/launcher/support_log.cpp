#include "launcher/support_log.h"

#include <algorithm>

#include "text/cp1252.h"

namespace launcher::events {

namespace {

std::string number(std::uint64_t n) { return std::to_string(n); }

std::string pathText(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return text::utf8ToCp1252Lossy(std::string(utf8.begin(), utf8.end()));
}

const char* wayText(FileWay way) {
  switch (way) {
    case FileWay::whole: return "fetched whole";
    case FileWay::resumed: return "fetched whole, resumed";
    case FileWay::chunks: return "updated by chunks";
    case FileWay::seeded: return "updated by chunks from a local copy";
  }
  return "";
}

}  // namespace

std::string masked(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t at = out.find(secret); at != std::string::npos; at = out.find(secret, at + 3)) {
      out.replace(at, secret.size(), "***");
    }
  }
  return out;
}

std::string start(std::string_view version, std::string_view build, const SystemFacts& system,
                  const std::filesystem::path& clientFolder, std::string_view site) {
  return "start: launcher " + std::string(version) + " (build " + std::string(build) + "), " + system.system +
         ", client folder \"" + pathText(clientFolder) + "\", site " +
         (site.empty() ? std::string("none (protect.dat not found)") : std::string(site)) + ", proxy " +
         system.proxy;
}

std::string configuration(const ConfigRecord& r) {
  return "configuration received: game \"" + r.GameExe + "\" (CRC-32 " + r.GameExeCrc + "), window \"" +
         r.GameWindowName + "\", server " + r.ServerIp + ":" + r.ServerPort + ", shop \"" + r.ShopTarget +
         "\", click hotkeys " + r.AutoClickHotkeys + ", minimise hotkey " + r.MinimizeHotkey + ", close mode " +
         r.CloseMode;
}

std::string manifestAccepted(std::uint64_t version, unsigned format) {
  return "signed manifest accepted: version " + number(version) + ", format " + number(format);
}

std::string freeSpace(std::uint64_t needed, std::optional<std::uint64_t> available) {
  return "free space: " + number(needed) + " bytes needed, " +
         (available ? number(*available) + " bytes free" : std::string("free space unknown"));
}

std::string listChecked(std::size_t entries, std::size_t queued, std::uint64_t queuedBytes) {
  return "update list: " + number(entries) + " entries, " + number(queued) + " files queued (" +
         number(queuedBytes) + " bytes), " + number(entries - std::min(entries, queued)) + " skipped as up to date";
}

std::string fileDone(const FileOutcome& o) {
  return "file \"" + o.name + "\": " + wayText(o.way) + ", " + number(o.bytes) + " bytes fetched in " +
         number(static_cast<std::uint64_t>(std::max<std::int64_t>(o.milliseconds, 0))) + " ms";
}

std::string fallback(std::string_view file, std::string_view reason) {
  return "file \"" + std::string(file) + "\": chunks given up, fetched whole instead: " + std::string(reason);
}

std::string retry(std::string_view url, int attempt, std::string_view reason) {
  return "retry " + number(static_cast<std::uint64_t>(attempt)) + " of " + std::string(url) + ": " +
         std::string(reason);
}

std::string refused(std::string_view what, std::string_view reason) {
  return "refused: " + std::string(what) + ": " + std::string(reason);
}

std::string error(std::string_view what, std::string_view reason) {
  return "error: " + std::string(what) + ": " + std::string(reason);
}

std::string updatePaused() { return "update paused"; }
std::string updateContinued() { return "update continued"; }
std::string updateDone(std::size_t files) { return "update finished: " + number(files) + " files replaced"; }
std::string selfUpdate(std::string_view step) { return "launcher self-update: " + std::string(step); }

std::string gameStarted(const std::filesystem::path& program, std::string_view arguments,
                        const std::vector<std::string>& secrets, bool started) {
  return std::string(started ? "game started: \"" : "game did not start: \"") + pathText(program) + "\"" +
         masked(arguments, secrets);
}

std::string gameWindowFound(std::string_view title) { return "game window found: \"" + std::string(title) + "\""; }

std::string gameEnded(std::optional<std::uint32_t> exitCode) {
  return "game ended" + (exitCode ? ", exit code " + number(*exitCode) : std::string(", exit code unknown"));
}

std::string closing() { return "launcher closing"; }

}  // namespace launcher::events
