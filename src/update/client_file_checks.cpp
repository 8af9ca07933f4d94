#include "update/client_file_checks.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <utility>

#include "checksum/file_checksum.h"
#include "platform/file_text.h"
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

std::vector<ClientFileCheck> checkClientFiles(const std::filesystem::path& folder,
                                              const std::vector<std::string>& names, unsigned workers) {
  std::vector<ClientFileCheck> checks(names.size());
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t threadCount = std::min<std::size_t>(workers, names.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < names.size();
         i = next.fetch_add(1, std::memory_order_relaxed)) {
      checks[i] = checkClientFile(folder, names[i]);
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
    : folder_(std::move(folder)), names_(inspectedClientFiles(listBox2)) {
  checks_ = checkClientFiles(folder_, names_, workers);
}

ClientFileCheck ClientFileChecks::take(std::string_view name) {
  if (next_ < names_.size() && names_[next_] == name) return std::move(checks_[next_++]);
  return checkClientFile(folder_, name);
}

}  // namespace update
