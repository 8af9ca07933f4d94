#include "platform/file_text.h"

#include <algorithm>
#include <array>

#include "text/cp1252.h"

namespace platform {

std::filesystem::path clientPath(const std::filesystem::path& folder, std::string_view name) {
  std::string utf8 = text::cp1252ToUtf8(name);
  if constexpr (std::filesystem::path::preferred_separator == '/') {
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
  }
  return folder / std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool isRegularFile(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

namespace {
std::string displayName(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  const std::string utf8(u8.begin(), u8.end());
  return text::utf8ToCp1252(utf8).value_or(utf8);
}
}  // namespace

std::string readWholeFile(const std::filesystem::path& path) {
  std::string content;
  readFileBlocks(path, [&content](std::string_view block) { content.append(block); });
  return content;
}

void readFileBlocks(const std::filesystem::path& path, const std::function<void(std::string_view block)>& onBlock) {
  SequentialFile file;
  if (const SystemError e = file.open(path)) {
    throw FileError(e, "Cannot open file \"" + displayName(path) + "\". " + systemErrorText(e));
  }
  std::array<char, 32768> block;
  for (;;) {
    std::size_t got = 0;
    if (const SystemError e = file.read(block.data(), block.size(), got)) {
      throw FileError(e, "Cannot read file \"" + displayName(path) + "\". " + systemErrorText(e));
    }
    if (got == 0) break;
    onBlock(std::string_view(block.data(), got));
  }
}

}  // namespace platform
