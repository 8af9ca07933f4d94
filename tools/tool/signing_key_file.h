// The operator's secret signing key on disk: a small text file only its owner
// may read, written once and never overwritten.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "trust/signing_key.h"

namespace tool {

// Creates `path` (it must not exist) with mode 0600 and the key in it:
//   launcher-signing-key 1
//   seed <64 hex digits: the Ed25519 seed, from which the whole pair follows>
//   public <64 hex digits: the public key, for the operator's eyes and a check>
// Raises ToolError, leaving no file behind, also when `path` exists.
void writeNewSigningKeyFile(const std::filesystem::path& path, const trust::SigningKey& key);

struct SigningKeyFile {
  trust::SigningKey key;
  // Set when others than the owner may read the file.
  std::optional<std::string> warning;
};

// Reads a file writeNewSigningKeyFile wrote. Raises ToolError when it cannot
// be read, is not such a file, or its public key does not follow from its seed.
SigningKeyFile readSigningKeyFile(const std::filesystem::path& path);

}  // namespace tool
