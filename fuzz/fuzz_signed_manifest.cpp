// The signed update manifest, checked against a fixed test key. The first byte
// chooses how the rest is read:
//   even  the rest is a whole manifest, signature line included;
//   odd   the rest is a manifest's body, which the harness signs with the test
//         key, so that the fields behind the signature are reached too.
// A manifest that is accepted claims the version it was read with, and
// written out again it reads back the same.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "trust/signed_manifest.h"
#include "trust/signing_key.h"

namespace {

// The test key's seed; its public key is
// 4cb5abf6ad79fbf5abbccafcc269d85cd2651ed4b885b5869f241aedf0a5ba29.
constexpr std::string_view kSeedHex = "0000000000000000000000000000000000000000000000000000000000000001";

const trust::SigningKey& testKey() {
  static const trust::SigningKey key = trust::SigningKey::fromSeedHex(kSeedHex);
  return key;
}

// 2030-01-01, so that the seeds' expiry times both pass and fail.
const std::chrono::sys_seconds kNow{std::chrono::seconds(1893456000)};

bool sameManifest(const trust::Manifest& a, const trust::Manifest& b) {
  if (a.format != b.format || a.config != b.config || a.launcher != b.launcher || a.version != b.version || a.expires != b.expires ||
      !(a.list == b.list) || a.files.size() != b.files.size()) {
    return false;
  }
  for (auto i = a.files.begin(), j = b.files.begin(); i != a.files.end(); ++i, ++j) {
    if (i->first != j->first || i->second.pathField != j->second.pathField || !(i->second.content == j->second.content)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const trust::SigningKey& key = testKey();
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string text(rest);
  if (data[0] & 1) {
    const trust::Signature signature = key.sign(rest);
    static const char digits[] = "0123456789abcdef";
    text += "signature ";
    for (const std::uint8_t b : signature) {
      text += digits[b >> 4];
      text += digits[b & 15];
    }
    text += "\n";
  }

  const auto claimed = trust::claimedManifestVersion(text);
  const std::uint64_t highest = data[0] >> 1;
  try {
    const trust::Manifest manifest = trust::verifyManifest(text, key.publicKey(), kNow, highest);
    if (!claimed || *claimed != manifest.version || manifest.version < highest) __builtin_trap();
    if (manifest.expires <= kNow) __builtin_trap();
    const std::string again = trust::formatSignedManifest(manifest, key);
    const trust::Manifest reread = trust::verifyManifest(again, key.publicKey(), kNow, highest);
    if (!sameManifest(manifest, reread)) __builtin_trap();
    if (trust::formatSignedManifest(reread, key) != again) __builtin_trap();
    for (const auto& [name, file] : manifest.files) {
      if (!trust::expectedFile(manifest, name)) __builtin_trap();
    }
    try {
      trust::checkList(manifest, std::string_view("x"));
    } catch (const trust::ManifestError& e) {
      if (e.problem() != trust::ManifestProblem::ListMismatch) __builtin_trap();
    }
  } catch (const trust::ManifestError&) {
  }
  return 0;
}
