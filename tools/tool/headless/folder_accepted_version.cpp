#include "tool/headless/folder_accepted_version.h"

#include <charconv>
#include <fstream>
#include <string>

#include "tool/file_output.h"

namespace headless {

namespace {

// The number on the file's first line; 0 when there is none.
std::uint64_t readNumber(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string text;
  if (!in || !std::getline(in, text)) return 0;
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() ? number : 0;
}

}  // namespace

std::uint64_t FolderAcceptedVersion::highest() { return readNumber(path_); }

void FolderAcceptedVersion::accept(std::uint64_t version) {
  if (version > highest()) tool::writeFileAtomically(path_, std::to_string(version) + "\n");
}

unsigned FolderAcceptedVersion::highestFormat() {
  const std::uint64_t format = readNumber(formatPath_);
  return format > 1 && format < 1000 ? static_cast<unsigned>(format) : 1;
}

void FolderAcceptedVersion::acceptFormat(unsigned format) {
  if (format > highestFormat()) tool::writeFileAtomically(formatPath_, std::to_string(format) + "\n");
}

}  // namespace headless
