// The signed update manifest: what the operator vouches for in one publish
// (the list and every client file, by hash and size), its version and its
// expiry, signed with the operator's Ed25519 key. The list keeps its own
// format beside it, so launchers that check no signature read the same site.
//
// The text (ASCII, each line ended by LF, one space between fields):
//   launcher-manifest 1
//   key <public key: 64 hex digits>
//   version <decimal, grows with every publish>
//   expires <UTC seconds since 1970>
//   list <size> <SHA-256 of the list: 64 hex digits>
//   file <size> <SHA-256 of the client file> <the list's path field>   (one per client file)
//   signature <Ed25519 signature of every byte before this line: 128 hex digits>
// Hex digits are lower-case. The path field is the list's own bytes (code
// page 1252, "\" between folders, ".rar" at the end), each byte outside
// "!" to "~" and each "%" written as "%" and two upper-case hex digits.
// The signature sits in the same file as what it signs, so that one rename
// publishes both and a reader can never pair a manifest with the signature
// of another publish.
//
// Format 2 ("launcher-manifest 2", served beside format 1 so that launchers
// that read only format 1 keep working) has the same lines, and after the
// list line it may also carry
//   config <size> <SHA-256 of the configuration record as the site serves it>
//   launcher <size> <SHA-256 of the launcher build the site offers>
//   launcher-version <that build's version, as update::versionText writes it>
// Any other line after the list line whose first word is not one this reader
// knows is skipped, so that later lines do not lock this reader out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "checksum/content_hash.h"
#include "trust/signing_key.h"
#include "update/build_version.h"

namespace trust {

// The first line of every manifest of each format.
inline constexpr std::string_view kManifestTag = "launcher-manifest 1";
inline constexpr std::string_view kManifestTag2 = "launcher-manifest 2";

struct ManifestFile {
  std::string pathField;  // as the list's line has it
  checksum::ContentDigest content;  // of the client file itself, not of its .rar
};

struct Manifest {
  unsigned format = 1;  // 1 or 2
  std::uint64_t version = 0;
  std::chrono::sys_seconds expires{};
  checksum::ContentDigest list;
  // The configuration record's (format 2 only; nothing: not covered).
  std::optional<checksum::ContentDigest> config;
  // The launcher build the site offers (format 2 only; nothing: none).
  std::optional<checksum::ContentDigest> launcher;
  // Its version (format 2 only; nothing: not recorded, as by older tools).
  std::optional<update::BuildVersion> launcherVersion;
  // By client file name: the path field without its ".rar", as
  // update::clientFileName gives it.
  std::map<std::string, ManifestFile, std::less<>> files;

  // Adds the client file a list line's path field names. Raises
  // std::invalid_argument when the field names no client file (no ".rar")
  // or one already added.
  void addFile(std::string pathField, const checksum::ContentDigest& content);
};

// Why a manifest, or a list checked against one, is refused.
enum class ManifestProblem {
  Malformed,         // not a manifest of this format, or cut short
  MissingSignature,  // a whole manifest without its signature line
  BadSignature,      // the signature does not match the content: altered
  WrongKey,          // signed by another key than the trusted one
  Expired,           // its expiry time has passed
  Rollback,          // older than a manifest already accepted
  ListMismatch,      // the list is not the one the manifest names
  KeyChain,          // the site's key rotation statements are damaged or do not hold together
  ConfigMismatch,    // the configuration record is not the one the manifest names
};

// A refused manifest or list; the message says what was found.
class ManifestError : public std::runtime_error {
 public:
  ManifestError(ManifestProblem problem, const std::string& message)
      : std::runtime_error(message), problem_(problem) {}
  ManifestProblem problem() const { return problem_; }

 private:
  ManifestProblem problem_;
};

// The manifest's text in its format, signed with `key`. Raises
// std::invalid_argument for a format 1 manifest with a configuration or
// launcher digest.
std::string formatSignedManifest(const Manifest& manifest, const SigningKey& key);

// The manifest in `text` when it is whole, signed by `key`, not expired at
// `now` and of a version no lower than `highestAcceptedVersion` (the same
// version is the same publish fetched again, and is accepted). Raises
// ManifestError. Nothing but the key line is read before the signature is
// found good.
Manifest verifyManifest(std::string_view text, const PublicKey& key, std::chrono::sys_seconds now,
                        std::uint64_t highestAcceptedVersion);

// The version a manifest's text claims, read without checking its signature
// (for the publisher, which only grows the number from its own last one);
// nothing when the text has no version line where the format puts it.
std::optional<std::uint64_t> claimedManifestVersion(std::string_view text);

// The key a manifest's text names as its signer, read without checking its
// signature (to find the key rotation that may lead to it); nothing when the
// text has no key line where the format puts it.
std::optional<PublicKey> claimedManifestKey(std::string_view text);

// Raises ManifestError (ListMismatch) unless the list's digest, or the list
// itself, is the one the manifest names.
void checkList(const Manifest& manifest, const checksum::ContentDigest& list);
void checkList(const Manifest& manifest, std::string_view listBytes);

// Raises ManifestError (ConfigMismatch) when the manifest names a
// configuration record and `record` is not that one.
void checkConfigRecord(const Manifest& manifest, std::string_view record);

// The hash and size the client file `clientName` (update::clientFileName of
// its path field) must have; nothing when the manifest does not name it.
std::optional<checksum::ContentDigest> expectedFile(const Manifest& manifest, std::string_view clientName);

}  // namespace trust
