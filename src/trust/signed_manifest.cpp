#include "trust/signed_manifest.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <vector>

#include "trust/signed_text.h"
#include "update/build_version.h"
#include "update/entry_names.h"

namespace trust {

namespace {

using signed_text::linesOf;
using signed_text::lowerHex;
using signed_text::parseDecimal;
using signed_text::parseLowerHex;

constexpr std::string_view kKeyWord = "key ";
constexpr std::string_view kVersionWord = "version ";
constexpr std::string_view kExpiresWord = "expires ";
constexpr std::string_view kListWord = "list ";
constexpr std::string_view kConfigWord = "config ";
constexpr std::string_view kLauncherWord = "launcher ";
constexpr std::string_view kLauncherVersionWord = "launcher-version ";
constexpr std::string_view kFileWord = "file ";
constexpr std::string_view kSignatureWord = "signature ";

constexpr char kHexUpper[] = "0123456789ABCDEF";

// A byte that stands for itself in a path: printable ASCII but the blank and "%".
bool isPlainPathByte(unsigned char c) { return c > 0x20 && c < 0x7F && c != '%'; }

std::string escapePath(std::string_view path) {
  std::string out;
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if (isPlainPathByte(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHexUpper[c >> 4];
      out += kHexUpper[c & 0xF];
    }
  }
  return out;
}

int upperHexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only the form escapePath writes, so that one path has one text.
std::optional<std::string> unescapePath(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c != '%') {
      if (!isPlainPathByte(c)) return std::nullopt;
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = upperHexValue(text[i + 1]);
    const int low = upperHexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const auto byte = static_cast<unsigned char>(high * 16 + low);
    if (isPlainPathByte(byte)) return std::nullopt;
    out += static_cast<char>(byte);
    i += 2;
  }
  return out;
}

// "<size> <hash>" as the list and file lines carry them, then what follows.
struct DigestFields {
  checksum::ContentDigest digest;
  std::string_view rest;
};
std::optional<DigestFields> parseDigest(std::string_view fields, bool more) {
  const std::size_t blank = fields.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const auto size = parseDecimal(fields.substr(0, blank));
  fields.remove_prefix(blank + 1);
  const std::size_t end = more ? fields.find(' ') : fields.size();
  if (!size || end == std::string_view::npos) return std::nullopt;
  const auto hash = checksum::parseHashHex(fields.substr(0, end));
  if (!hash) return std::nullopt;
  return DigestFields{{*hash, *size}, more ? fields.substr(end + 1) : std::string_view{}};
}

std::string digestText(const checksum::ContentDigest& d) { return std::to_string(d.size) + " " + checksum::hashHex(d.hash); }

[[noreturn]] void malformed(const std::string& why) {
  throw ManifestError(ManifestProblem::Malformed, "the update manifest is malformed: " + why);
}

// A line of a later format's kind: a lower-case word, a blank, and more.
bool isLaterWord(std::string_view line) {
  const std::size_t blank = line.find(' ');
  if (blank == 0 || blank == std::string_view::npos) return false;
  for (const char c : line.substr(0, blank)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

bool isManifestTag(std::string_view line) { return line == kManifestTag || line == kManifestTag2; }

// The fields of the body, whose signature has been checked.
Manifest parseBody(std::string_view body, const PublicKey& key) {
  const auto lines = linesOf(body);
  if (lines.size() < 5) malformed("it ends after " + std::to_string(lines.size()) + " lines");
  const auto field = [&](std::size_t index, std::string_view word) {
    if (!lines[index].starts_with(word)) {
      malformed("line " + std::to_string(index + 1) + " does not start with \"" + std::string(word) + "\"");
    }
    return lines[index].substr(word.size());
  };
  const auto signer = parseLowerHex<std::tuple_size_v<PublicKey>>(field(1, kKeyWord));
  if (!signer) malformed("line 2 holds no key");
  if (*signer != key) {
    throw ManifestError(ManifestProblem::WrongKey, "the update manifest names another key (" + lowerHex(*signer) +
                                                       ") than the one trusted (" + lowerHex(key) + ")");
  }
  Manifest manifest;
  const auto version = parseDecimal(field(2, kVersionWord));
  if (!version) malformed("line 3 holds no version number");
  manifest.version = *version;
  const auto expires = parseDecimal(field(3, kExpiresWord));
  if (!expires || *expires > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    malformed("line 4 holds no expiry time");
  }
  manifest.expires = std::chrono::sys_seconds(std::chrono::seconds(static_cast<std::int64_t>(*expires)));
  const auto list = parseDigest(field(4, kListWord), false);
  if (!list) malformed("line 5 holds no size and hash of the list");
  manifest.list = list->digest;
  manifest.format = lines[0] == kManifestTag2 ? 2 : 1;
  for (std::size_t i = 5; i < lines.size(); ++i) {
    const std::string where = "line " + std::to_string(i + 1);
    if (manifest.format == 2) {
      if (auto* digest = lines[i].starts_with(kConfigWord)     ? &manifest.config
                         : lines[i].starts_with(kLauncherWord) ? &manifest.launcher
                                                               : nullptr) {
        const std::string_view word = digest == &manifest.config ? kConfigWord : kLauncherWord;
        const auto fields = parseDigest(lines[i].substr(word.size()), false);
        if (!fields || *digest) malformed(where + " holds no size and hash, or names it a second time");
        *digest = fields->digest;
        continue;
      }
      if (lines[i].starts_with(kLauncherVersionWord)) {
        const auto build = update::parseVersionText(lines[i].substr(kLauncherVersionWord.size()));
        if (!build || manifest.launcherVersion) malformed(where + " holds no version, or names it a second time");
        manifest.launcherVersion = build;
        continue;
      }
    }
    if (manifest.format == 2 && !lines[i].starts_with(kFileWord)) {
      if (!isLaterWord(lines[i])) malformed(where + " does not start with a word");
      continue;
    }
    const auto file = parseDigest(field(i, kFileWord), true);
    if (!file) malformed(where + " holds no size and hash of a file");
    auto path = unescapePath(file->rest);
    if (!path || path->empty()) malformed(where + " holds no path");
    try {
      manifest.addFile(*std::move(path), file->digest);
    } catch (const std::invalid_argument& e) {
      malformed(where + ": " + e.what());
    }
  }
  return manifest;
}

std::string utcText(std::chrono::sys_seconds t) {
  const auto day = std::chrono::floor<std::chrono::days>(t);
  const std::chrono::year_month_day date(day);
  const std::chrono::hh_mm_ss time(t - day);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d UTC", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

}  // namespace

// The second line's key, when it has one (read before the signature is
// checked, to tell a manifest signed by another key from an altered one).
std::optional<PublicKey> claimedManifestKey(std::string_view text) {
  const auto lines = linesOf(text);
  if (lines.size() < 2 || !isManifestTag(lines[0]) || !lines[1].starts_with(kKeyWord)) return std::nullopt;
  return parseLowerHex<std::tuple_size_v<PublicKey>>(lines[1].substr(kKeyWord.size()));
}

void Manifest::addFile(std::string pathField, const checksum::ContentDigest& content) {
  std::string name = update::clientFileName(pathField);
  if (name.empty()) throw std::invalid_argument("the path field does not end in \".rar\"");
  if (files.contains(name)) throw std::invalid_argument("the client file \"" + name + "\" is named twice");
  files.emplace(std::move(name), ManifestFile{std::move(pathField), content});
}

std::string formatSignedManifest(const Manifest& manifest, const SigningKey& key) {
  if (manifest.format != 1 && manifest.format != 2) throw std::invalid_argument("A manifest's format is 1 or 2.");
  if (manifest.format == 1 && (manifest.config || manifest.launcher || manifest.launcherVersion)) {
    throw std::invalid_argument("Only a format 2 manifest names the configuration record or a launcher build.");
  }
  std::string text = std::string(manifest.format == 2 ? kManifestTag2 : kManifestTag) + "\n";
  text += std::string(kKeyWord) + publicKeyText(key.publicKey()) + "\n";
  text += std::string(kVersionWord) + std::to_string(manifest.version) + "\n";
  text += std::string(kExpiresWord) + std::to_string(manifest.expires.time_since_epoch().count()) + "\n";
  text += std::string(kListWord) + digestText(manifest.list) + "\n";
  if (manifest.config) text += std::string(kConfigWord) + digestText(*manifest.config) + "\n";
  if (manifest.launcher) text += std::string(kLauncherWord) + digestText(*manifest.launcher) + "\n";
  if (manifest.launcherVersion) {
    text += std::string(kLauncherVersionWord) + update::versionText(*manifest.launcherVersion) + "\n";
  }
  for (const auto& [name, file] : manifest.files) {
    text += std::string(kFileWord) + digestText(file.content) + " " + escapePath(file.pathField) + "\n";
  }
  text += std::string(kSignatureWord) + lowerHex(key.sign(text)) + "\n";
  return text;
}

Manifest verifyManifest(std::string_view text, const PublicKey& key, std::chrono::sys_seconds now,
                        std::uint64_t highestAcceptedVersion) {
  if (!text.starts_with(std::string(kManifestTag) + "\n") && !text.starts_with(std::string(kManifestTag2) + "\n")) {
    malformed("its first line is not \"launcher-manifest 1\" or \"launcher-manifest 2\"");
  }
  if (!text.ends_with('\n')) malformed("its last line is cut short");
  const std::size_t lastLine = text.rfind('\n', text.size() - 2) + 1;
  const std::string_view body = text.substr(0, lastLine);
  const std::string_view last = text.substr(lastLine, text.size() - 1 - lastLine);
  if (!last.starts_with(kSignatureWord)) {
    throw ManifestError(ManifestProblem::MissingSignature, "the update manifest is not signed");
  }
  const auto signature = parseLowerHex<std::tuple_size_v<Signature>>(last.substr(kSignatureWord.size()));
  if (!signature) malformed("its signature line holds no signature");
  if (!verifySignature(*signature, body, key)) {
    if (const auto signer = claimedManifestKey(body); signer && *signer != key) {
      throw ManifestError(ManifestProblem::WrongKey, "the update manifest is signed by another key (" +
                                                         lowerHex(*signer) + ") than the one trusted (" +
                                                         lowerHex(key) + ")");
    }
    throw ManifestError(ManifestProblem::BadSignature,
                        "the update manifest's signature does not match its content: it was altered");
  }
  Manifest manifest = parseBody(body, key);
  if (manifest.version < highestAcceptedVersion) {
    throw ManifestError(ManifestProblem::Rollback, "the update manifest's version " +
                                                       std::to_string(manifest.version) +
                                                       " is older than version " +
                                                       std::to_string(highestAcceptedVersion) + ", already accepted");
  }
  if (now >= manifest.expires) {
    throw ManifestError(ManifestProblem::Expired, "the update manifest expired at " + utcText(manifest.expires));
  }
  return manifest;
}

std::optional<std::uint64_t> claimedManifestVersion(std::string_view text) {
  const auto lines = linesOf(text);
  if (lines.size() < 3 || !isManifestTag(lines[0]) || !lines[2].starts_with(kVersionWord)) return std::nullopt;
  return parseDecimal(lines[2].substr(kVersionWord.size()));
}

void checkList(const Manifest& manifest, const checksum::ContentDigest& list) {
  if (list.size != manifest.list.size) {
    throw ManifestError(ManifestProblem::ListMismatch, "the update list has " + std::to_string(list.size) +
                                                           " bytes; the signed manifest names one of " +
                                                           std::to_string(manifest.list.size));
  }
  if (list.hash != manifest.list.hash) {
    throw ManifestError(ManifestProblem::ListMismatch,
                        "the update list is not the one the signed manifest names: its hash differs");
  }
}

void checkList(const Manifest& manifest, std::string_view listBytes) { checkList(manifest, checksum::digestOf(listBytes)); }

void checkConfigRecord(const Manifest& manifest, std::string_view record) {
  if (manifest.config && checksum::digestOf(record) != *manifest.config) {
    throw ManifestError(ManifestProblem::ConfigMismatch,
                        "the configuration record (" + std::to_string(record.size()) +
                            " bytes) is not the one the signed manifest names: its size or hash differs");
  }
}

std::optional<checksum::ContentDigest> expectedFile(const Manifest& manifest, std::string_view clientName) {
  const auto it = manifest.files.find(clientName);
  if (it == manifest.files.end()) return std::nullopt;
  return it->second.content;
}

}  // namespace trust
