#include "tool/headless/folder_trusted_key.h"

#include <fstream>
#include <string>

#include "tool/file_output.h"

namespace headless {

std::optional<update::TrustedKey> FolderTrustedKey::kept() {
  std::ifstream in(path_);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return update::parseTrustedKeyText(line);
}

void FolderTrustedKey::keep(const update::TrustedKey& key) {
  tool::writeFileAtomically(path_, update::trustedKeyText(key) + "\n");
}

}  // namespace headless
