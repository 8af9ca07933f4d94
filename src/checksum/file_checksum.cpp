#include "checksum/file_checksum.h"

#include <memory>

#include "checksum/crc32.h"
#include "platform/file_text.h"
#include "platform/sequential_file.h"

namespace checksum {

void FileChecksum(const std::filesystem::path& name, std::uint32_t& crc, std::int64_t& byteCount,
                  std::uint16_t& ioResult) {
  const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kChecksumBlockSize);
  std::uint32_t reg = 0xFFFFFFFFu;
  platform::SequentialFile file;
  platform::SystemError error = file.open(name);
  if (error == 0) {
    byteCount = 0;
    for (;;) {
      std::size_t got = 0;
      error = file.read(buffer.get(), kChecksumBlockSize, got);
      if (error != 0 || got == 0) break;
      BufferChecksum(buffer.get(), static_cast<std::uint32_t>(got), reg);
      byteCount += static_cast<std::int64_t>(got);
    }
    if (const platform::SystemError closeError = file.close()) {
      throw platform::FileError(closeError, platform::systemErrorText(closeError));
    }
  }
  ioResult = static_cast<std::uint16_t>(error);
  crc = reg ^ 0xFFFFFFFFu;
}

}  // namespace checksum
