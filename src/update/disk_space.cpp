#include "update/disk_space.h"

#include <limits>
#include <system_error>

#include "update/status_text.h"

namespace update {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return b > kMax - a ? kMax : a + b; }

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

std::uint64_t requiredBytes(const std::vector<std::int64_t>& listedSizes) {
  std::uint64_t total = 0;
  for (const std::int64_t size : listedSizes) {
    total = saturatingAdd(total, downloadFileBound(size));
    total = saturatingAdd(total, size > 0 ? static_cast<std::uint64_t>(size) : 0);
  }
  return total;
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
