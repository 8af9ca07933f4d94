#include "update/client_file_checks.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "checksum/file_checksum.h"
#include "platform/file_text.h"
#include "text/text.h"
#include "update/client_path_rule.h"
#include "update/entry_names.h"

namespace update {

bool ClientFileCheck::replay(std::uint32_t& crcOut, std::int64_t& byteCountOut, std::uint16_t& ioResultOut) const {
  if (!regularFile) {
    if (error) std::rethrow_exception(error);
    return false;
  }
  // FileChecksum sets the count as it reads, and the checksum and the result
  // only after the close that may raise.
  if (byteCount >= 0) byteCountOut = byteCount;
  if (error) std::rethrow_exception(error);
  ioResultOut = ioResult;
  crcOut = crc;
  return true;
}

ClientFileCheck checkClientFile(const std::filesystem::path& folder, std::string_view name) {
  ClientFileCheck check;
  try {
    const std::filesystem::path path = platform::clientPath(folder, name);
    if (!platform::isRegularFile(path)) return check;
    check.regularFile = true;
    checksum::FileChecksum(path, check.crc, check.byteCount, check.ioResult);
  } catch (...) {
    check.error = std::current_exception();
  }
  return check;
}

namespace {

// The folder part of a client file name, empty for one at the top.
std::string_view folderOf(std::string_view name) {
  const std::size_t slash = name.find_last_of("\\/");
  return slash == std::string_view::npos ? std::string_view() : name.substr(0, slash);
}

}  // namespace

MissingFolders::MissingFolders(const std::filesystem::path& folder, const std::vector<std::string>& names) {
  std::vector<std::string_view> folders;
  for (const std::string& name : names) {
    if (const std::string_view f = folderOf(name); !f.empty()) folders.push_back(f);
  }
  std::sort(folders.begin(), folders.end());
  folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
  for (const std::string_view f : folders) {
    std::error_code ec;
    const std::filesystem::file_status found = std::filesystem::status(platform::clientPath(folder, f), ec);
    // Only a folder surely not there counts (nothing of that name, or a file);
    // one that cannot be looked at leaves its files to their own look-ups.
    if (found.type() == std::filesystem::file_type::not_found || (!ec && !std::filesystem::is_directory(found))) {
      missing_.emplace_back(f);
    }
  }
}

bool MissingFolders::holds(std::string_view name) const {
  const std::string_view f = folderOf(name);
  return !f.empty() && std::binary_search(missing_.begin(), missing_.end(), f);
}

std::vector<ClientFileCheck> checkClientFiles(const std::filesystem::path& folder,
                                              const std::vector<std::string>& names, unsigned workers,
                                              const MissingFolders& missing) {
  std::vector<ClientFileCheck> checks(names.size());
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  // Files in missing folders take no look-up: a fresh install starts no thread
  // (under Wine a start costs milliseconds).
  const auto lookUps = static_cast<std::size_t>(
      std::count_if(names.begin(), names.end(), [&missing](const std::string& name) { return !missing.holds(name); }));
  const std::size_t threadCount = std::min<std::size_t>(workers, lookUps);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < names.size();
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      if (!missing.holds(names[i])) checks[i] = checkClientFile(folder, names[i]);
    }
  };
  {
    std::vector<std::jthread> threads;
    threads.reserve(threadCount);
    for (std::size_t t = 1; t < threadCount; ++t) {
      try {
        threads.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // the threads already started and this one share the rest
      }
    }
    work();
  }  // joined here: every check is written before they are read
  return checks;
}

std::vector<std::string> inspectedClientFiles(const std::vector<std::string>& listBox2) {
  std::vector<std::string> names;
  names.reserve(listBox2.size());
  for (const std::string& path : listBox2) {
    if (!clientPathRefusal(path)) names.push_back(clientFileName(path));
  }
  return names;
}

ClientFileChecks::ClientFileChecks(std::filesystem::path folder, const std::vector<std::string>& listBox2,
                                   unsigned workers)
    : folder_(std::move(folder)), names_(inspectedClientFiles(listBox2)), missing_(folder_, names_) {
  checks_ = checkClientFiles(folder_, names_, workers, missing_);
}

ClientFileCheck ClientFileChecks::take(std::string_view name) {
  ClientFileCheck check = next_ < names_.size() && names_[next_] == name ? std::move(checks_[next_++])
                                                                          : checkClientFile(folder_, name);
  if (!check.regularFile && !check.error) {
    sizes_.insert_or_assign(std::string(name), 0);
  } else if (check.regularFile && !check.error && check.byteCount >= 0) {
    sizes_.insert_or_assign(std::string(name), static_cast<std::uint64_t>(check.byteCount));
  } else {
    sizes_.erase(std::string(name));
  }
  return check;
}

std::optional<std::uint64_t> ClientFileChecks::sizeFound(std::string_view name) const {
  const auto found = sizes_.find(name);
  if (found == sizes_.end()) return std::nullopt;
  return found->second;
}

std::vector<bool> downloadsSurelyAbsent(const ClientFileChecks& checks, const std::vector<std::string>& pathFields) {
  std::vector<bool> absent;
  absent.reserve(pathFields.size());
  std::set<std::string> named;  // as the players' file systems compare names
  for (const std::string& path : pathFields) {
    std::string key = text::upperAscii(downloadFileName(path));
    std::replace(key.begin(), key.end(), '/', '\\');
    const bool first = named.insert(std::move(key)).second;
    absent.push_back(first && checks.folderWasMissing(clientFileName(path)));
  }
  return absent;
}

}  // namespace update
