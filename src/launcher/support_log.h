// The support log's events as the lines an operator reads: what the launcher
// did, with figures and reasons. Nothing from the options panel is ever put in
// a line, and the game's arguments are written with the player's password masked.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/config_record.h"

namespace launcher::events {

// What the front-end knows of the system the launcher runs on.
struct SystemFacts {
  std::string system;  // "Windows 10.0.19045"
  std::string proxy;           // "direct", "automatic", "proxy host:port"
};

// How a queued file came to be in place.
enum class FileWay { whole, resumed, chunks, seeded };

struct FileOutcome {
  std::string name;
  FileWay way = FileWay::whole;
  std::uint64_t bytes = 0;  // fetched for it
  std::int64_t milliseconds = 0;
};

std::string start(std::string_view version, std::string_view build, const SystemFacts& system,
                  const std::filesystem::path& clientFolder, std::string_view site);
std::string configuration(const ConfigRecord& record);
std::string manifestAccepted(std::uint64_t version, unsigned format);
std::string freeSpace(std::uint64_t needed, std::optional<std::uint64_t> available);
std::string listChecked(std::size_t entries, std::size_t queued, std::uint64_t queuedBytes);
std::string fileDone(const FileOutcome& outcome);
std::string fallback(std::string_view file, std::string_view reason);
std::string retry(std::string_view url, int attempt, std::string_view reason);
std::string refused(std::string_view what, std::string_view reason);
std::string error(std::string_view what, std::string_view reason);
std::string updatePaused();
std::string updateContinued();
std::string updateDone(std::size_t files);
std::string selfUpdate(std::string_view step);
// `arguments` with every one of `secrets` (the password in clear and as stored) shown as "***".
std::string gameStarted(const std::filesystem::path& program, std::string_view arguments,
                        const std::vector<std::string>& secrets, bool started);
std::string gameWindowFound(std::string_view title);
std::string gameEnded(std::optional<std::uint32_t> exitCode);
std::string closing();

// `text` with each non-empty secret replaced by "***".
std::string masked(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace launcher::events
