// Inflating a downloaded file into its client file. The input is
//   byte 0      bit 0: a listed size follows, bit 1: a listed CRC-32 follows
//   bytes 1-4   the listed size (little-endian)
//   bytes 5-8   the listed CRC-32 (little-endian)
//   the rest    the downloaded file (a zlib stream, or not)
// On success the client file holds the inflated bytes with the size and CRC-32
// reported; on failure neither the client file nor the partial file is left.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <zlib.h>

#include "update/inflate_file.h"

namespace fs = std::filesystem;

namespace {

std::uint32_t littleEndian(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

const fs::path& workFolder() {
  static const fs::path folder = [] {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
    fs::path f = base / ("launcher-fuzz-inflate-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  update::InflateOptions options;
  options.flushToDisk = false;
  if (data[0] & 1) options.expectedSize = littleEndian(data + 1);
  if (data[0] & 2) options.expectedCrc = littleEndian(data + 5);

  const fs::path& folder = workFolder();
  const fs::path source = folder / "download.rar";
  const fs::path target = folder / "sub" / "client.bin";
  {
    std::ofstream out(source, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 9), static_cast<std::streamsize>(size - 9));
    if (!out) __builtin_trap();
  }

  const update::InflateResult result = update::inflateFile(source, target, options);
  std::error_code ec;
  if (!fs::exists(source, ec)) __builtin_trap();  // the caller decides about the download
  if (fs::exists(update::partialFilePath(target), ec)) __builtin_trap();
  if (result.ok()) {
    if (!result.error.empty()) __builtin_trap();
    const auto written = fs::file_size(target, ec);
    if (ec || static_cast<std::int64_t>(written) != result.size) __builtin_trap();
    if (options.expectedSize && *options.expectedSize != result.size) __builtin_trap();
    if (options.expectedCrc && *options.expectedCrc != result.crc) __builtin_trap();
    std::ifstream in(target, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto crc = static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    if (crc != result.crc) __builtin_trap();
  } else {
    if (result.error.empty()) __builtin_trap();
    if (fs::exists(target, ec)) __builtin_trap();  // there was none before
  }

  fs::remove(target, ec);
  fs::remove(source, ec);
  return 0;
}

// Removes the work folder when the fuzzer ends normally.
namespace {
struct CleanUp {
  ~CleanUp() {
    std::error_code ec;
    fs::remove_all(fs::temp_directory_path(ec) / ("launcher-fuzz-inflate-" + std::to_string(::getpid())), ec);
  }
} cleanUp;
}  // namespace
