#include "update/disk_space.h"

#include <algorithm>
#include <limits>
#include <map>
#include <system_error>

#include "platform/file_text.h"
#include "text/text.h"
#include "update/entry_names.h"
#include "update/status_text.h"

namespace update {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

// Signed sums held within +-kSignedMax, so that negating one never overflows.
constexpr std::int64_t kSignedMax = std::numeric_limits<std::int64_t>::max();
std::int64_t clampedAdd(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > kSignedMax - b) return kSignedMax;
  if (b < 0 && a < -kSignedMax - b) return -kSignedMax;
  return a + b;
}

// Framing another deflater may add beyond zlib's own bound (stored blocks of
// other lengths, a preset dictionary's identifier).
constexpr std::uint64_t kSlack = 4096;

constexpr std::uint64_t kMebibyte = 1024 * 1024;

// Bytes in MB with two decimals, rounded up or down to the hundredth, so that
// a need that exceeds the free space by a byte never reads the same as it.
std::string megabytes(std::uint64_t bytes, bool roundUp, char decimalSeparator) {
  const std::uint64_t whole = bytes / kMebibyte;
  const std::uint64_t rest = bytes % kMebibyte;
  std::uint64_t hundredths = rest * 100 / kMebibyte;
  if (roundUp && hundredths * kMebibyte != rest * 100) ++hundredths;
  return formatTwoDecimals(static_cast<double>(whole) + static_cast<double>(hundredths) / 100.0, decimalSeparator);
}

}  // namespace

std::uint64_t downloadFileBound(std::int64_t listedSize) {
  if (listedSize <= 0) return 13;
  // zlib's compressBound, in 64 bits: its uLong is 32 bits wide on Windows.
  const auto n = static_cast<std::uint64_t>(listedSize);
  return n + (n >> 12) + (n >> 14) + (n >> 25) + 13;
}

std::uint64_t downloadCap(std::int64_t listedSize) { return saturatingAdd(downloadFileBound(listedSize), kSlack); }

std::uint64_t stepBytes(std::int64_t listedSize) {
  return saturatingAdd(downloadCap(listedSize), listedSize > 0 ? static_cast<std::uint64_t>(listedSize) : 0);
}

std::uint64_t requiredBytes(const std::vector<QueuedFile>& files) {
  std::uint64_t needed = 0;
  std::int64_t grown = 0;  // by the files already replaced; below 0 when they gave space back
  for (const QueuedFile& file : files) {
    const std::uint64_t step = stepBytes(file.listedSize);
    const std::uint64_t peak = grown >= 0 ? saturatingAdd(static_cast<std::uint64_t>(grown), step)
                                          : step - std::min(step, static_cast<std::uint64_t>(-grown));
    needed = std::max(needed, peak);
    const std::int64_t listed = std::max<std::int64_t>(file.listedSize, 0);
    const auto replaced = static_cast<std::int64_t>(std::min<std::uint64_t>(file.replacedSize, kSignedMax));
    grown = clampedAdd(clampedAdd(grown, listed), -replaced);
  }
  return needed;
}

std::vector<QueuedFile> queuedFiles(const std::filesystem::path& clientFolder,
                                    const std::vector<std::string>& pathFields,
                                    const std::vector<std::int64_t>& listedSizes, std::size_t from,
                                    const KnownFileSize& sizeKnown) {
  std::vector<QueuedFile> files;
  std::map<std::string, std::int64_t> newCopies;  // by client name as the players' file systems compare them
  for (std::size_t i = from; i < pathFields.size() && i < listedSizes.size(); ++i) {
    const std::string name = clientFileName(pathFields[i]);
    std::string key = text::upperAscii(name);
    std::replace(key.begin(), key.end(), '/', '\\');
    QueuedFile file{listedSizes[i], 0};
    if (const auto earlier = newCopies.find(key); earlier != newCopies.end()) {
      file.replacedSize = static_cast<std::uint64_t>(std::max<std::int64_t>(earlier->second, 0));
    } else if (const auto known = sizeKnown ? sizeKnown(name) : std::nullopt) {
      file.replacedSize = *known;
    } else if (!name.empty()) {
      std::error_code missing;
      const std::uintmax_t size = std::filesystem::file_size(platform::clientPath(clientFolder, name), missing);
      if (!missing) file.replacedSize = static_cast<std::uint64_t>(size);
    }
    newCopies[key] = listedSizes[i];
    files.push_back(file);
  }
  return files;
}

std::optional<std::uint64_t> availableBytes(const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::space_info space = std::filesystem::space(folder, error);
  if (error || space.available == static_cast<std::uintmax_t>(-1)) return std::nullopt;
  return static_cast<std::uint64_t>(space.available);
}

std::string diskSpaceShortMessage(std::uint64_t needed, std::uint64_t available, char decimalSeparator) {
  return "Espaço insuficiente em disco: são necessários " + megabytes(needed, true, decimalSeparator) + " MB e há " +
         megabytes(available, false, decimalSeparator) + " MB livres.";
}

}  // namespace update
