#include "tool/headless/folder_accepted_version.h"

#include <charconv>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace headless {

std::uint64_t FolderAcceptedVersion::highest() {
  std::ifstream in(path_);
  std::string text;
  if (!in || !std::getline(in, text)) return 0;
  std::uint64_t version = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), version);
  return error == std::errc() && end == text.data() + text.size() ? version : 0;
}

void FolderAcceptedVersion::accept(std::uint64_t version) {
  if (version <= highest()) return;
  std::filesystem::path temporary = path_;
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << version << '\n';
    if (!out.flush()) throw std::runtime_error("Cannot write " + temporary.string());
  }
  std::error_code error;
  std::filesystem::rename(temporary, path_, error);
  if (error) throw std::runtime_error("Cannot write " + path_.string() + ": " + error.message());
}

}  // namespace headless
