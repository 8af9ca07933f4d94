#include "tool/headless/folder_trusted_key.h"

#include <fstream>
#include <string>

#include "tool/file_output.h"

namespace headless {

std::optional<trust::TrustedKey> FolderTrustedKey::kept() {
  std::ifstream in(path_);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return trust::parseTrustedKeyText(line);
}

void FolderTrustedKey::keep(const trust::TrustedKey& key) {
  tool::writeFileAtomically(path_, trust::trustedKeyText(key) + "\n");
}

}  // namespace headless
