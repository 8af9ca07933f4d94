#include "trust/signed_manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using trust::ManifestProblem;

constexpr auto kNow = std::chrono::sys_seconds(1800000000s);

// A list and its client files as a publish leaves them, with names that need
// escaping: a code page 1252 letter, a blank and a "%".
struct Published {
  std::string list = "6|363A3020,game.exe.rar\r\n5|0A0B0C0D,A\xE7\xE3o\\caf\xE9 100%.txt.rar\r\n";
  std::string game = "GAME!!";
  std::string text = "texts";
  trust::Manifest manifest() const {
    trust::Manifest m;
    m.version = 41;
    m.expires = kNow + 24h;
    m.list = checksum::digestOf(list);
    m.addFile("game.exe.rar", checksum::digestOf(game));
    m.addFile("A\xE7\xE3o\\caf\xE9 100%.txt.rar", checksum::digestOf(text));
    return m;
  }
};

// The text with its first `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The text up to the signature line, signed again by `key`.
std::string resigned(const std::string& text, const trust::SigningKey& key) {
  const std::string body = text.substr(0, text.rfind("signature "));
  const trust::Signature s = key.sign(body);
  std::string hex;
  for (const auto b : s) {
    hex += "0123456789abcdef"[b >> 4];
    hex += "0123456789abcdef"[b & 0xF];
  }
  return body + "signature " + hex + "\n";
}

std::optional<ManifestProblem> problemOf(const std::function<void()>& check) {
  try {
    check();
  } catch (const trust::ManifestError& e) {
    EXPECT_NE(std::string(e.what()), "");
    return e.problem();
  }
  return std::nullopt;
}

class SignedManifest : public testing::Test {
 protected:
  const trust::SigningKey key = trust::SigningKey::generate();
  const trust::SigningKey otherKey = trust::SigningKey::generate();
  const Published site;
  const std::string text = trust::formatSignedManifest(site.manifest(), key);
  const std::string config = "game.exe|Jogo|127.0.0.1|5000|http://shop|x|N|N|F|00000000";
  const std::string text2 = [this] {
    trust::Manifest m = site.manifest();
    m.format = 2;
    m.config = checksum::digestOf(config);
    m.launcher = checksum::digestOf("MZ launcher build");
    m.launcherVersion = update::BuildVersion{{2, 0, 99, 0}};
    return trust::formatSignedManifest(m, key);
  }();
};

TEST_F(SignedManifest, WritesTheListsBytesAndReadsThemBack) {
  EXPECT_TRUE(text.starts_with("launcher-manifest 1\nkey " + trust::publicKeyText(key.publicKey()) +
                               "\nversion 41\nexpires 1800086400\nlist " + std::to_string(site.list.size()) + " " +
                               checksum::hashHex(checksum::digestOf(site.list).hash) + "\n"));
  EXPECT_NE(text.find(" A%E7%E3o\\caf%E9%20100%25.txt.rar\n"), std::string::npos) << text;
  const trust::Manifest read = trust::verifyManifest(text, key.publicKey(), kNow, 0);
  const trust::Manifest written = site.manifest();
  EXPECT_EQ(read.version, written.version);
  EXPECT_EQ(read.expires, written.expires);
  EXPECT_EQ(read.list, written.list);
  ASSERT_EQ(read.files.size(), 2u);
  EXPECT_EQ(read.files.at("A\xE7\xE3o\\caf\xE9 100%.txt").pathField, "A\xE7\xE3o\\caf\xE9 100%.txt.rar");
  EXPECT_EQ(read.files.at("game.exe").content, checksum::digestOf(site.game));
  EXPECT_EQ(trust::claimedManifestVersion(text), 41u);
  // A text cut short, its last line without a line end, is read as far as it goes.
  EXPECT_EQ(trust::claimedManifestVersion(text.substr(0, text.find("expires ") - 1)), 41u);
  EXPECT_EQ(trust::claimedManifestVersion("x"), std::nullopt);
}

// Every way a manifest can fail to vouch for what the site serves.
TEST_F(SignedManifest, VerificationTable) {
  const std::string sigLine = text.substr(text.rfind("signature "));
  const std::string listLine = "list " + std::to_string(site.list.size()) + " ";
  const std::size_t gameAt = text.find("file 6 ");
  const std::string gameLine = text.substr(gameAt, text.find('\n', gameAt) + 1 - gameAt);
  const char lastDigit = text[text.size() - 2];
  const std::size_t configAt = text2.find("config ");
  const std::string configLine = text2.substr(configAt, text2.find('\n', configAt) + 1 - configAt);
  struct Case {
    const char* what;
    std::string manifest;
    const trust::PublicKey* trusted;
    std::chrono::sys_seconds now;
    std::uint64_t highestAccepted;
    std::optional<ManifestProblem> expected;
  } cases[] = {
      {"good", text, &key.publicKey(), kNow, 0, std::nullopt},
      {"version equal to the highest accepted", text, &key.publicKey(), kNow, 41, std::nullopt},
      {"rollback", text, &key.publicKey(), kNow, 42, ManifestProblem::Rollback},
      {"last second before expiry", text, &key.publicKey(), kNow + 24h - 1s, 0, std::nullopt},
      {"expired", text, &key.publicKey(), kNow + 24h, 0, ManifestProblem::Expired},
      {"wrong key", text, &otherKey.publicKey(), kNow, 0, ManifestProblem::WrongKey},
      {"signed by another key naming the trusted one",
       resigned(text, otherKey), &key.publicKey(), kNow, 0, ManifestProblem::BadSignature},
      {"signed by the trusted key naming another one",
       resigned(replaced(text, trust::publicKeyText(key.publicKey()), trust::publicKeyText(otherKey.publicKey())),
                key),
       &key.publicKey(), kNow, 0, ManifestProblem::WrongKey},
      {"tampered version", replaced(text, "version 41", "version 49"), &key.publicKey(), kNow, 0,
       ManifestProblem::BadSignature},
      {"tampered expiry", replaced(text, "expires 1800086400", "expires 1900086400"), &key.publicKey(), kNow, 0,
       ManifestProblem::BadSignature},
      {"tampered list size", replaced(text, listLine, "list 1 "), &key.publicKey(), kNow, 0,
       ManifestProblem::BadSignature},
      {"tampered file hash", replaced(text, "file 6 " + checksum::hashHex(checksum::digestOf(site.game).hash),
                                      "file 6 " + checksum::hashHex(checksum::digestOf("EVIL!!").hash)),
       &key.publicKey(), kNow, 0, ManifestProblem::BadSignature},
      {"a file line added", replaced(text, "signature ", "file 1 " + std::string(64, '0') + " x.rar\nsignature "),
       &key.publicKey(), kNow, 0, ManifestProblem::BadSignature},
      {"tampered signature", text.substr(0, text.size() - 2) + (lastDigit == '0' ? "1\n" : "0\n"),
       &key.publicKey(), kNow, 0, ManifestProblem::BadSignature},
      {"missing signature", text.substr(0, text.size() - sigLine.size()), &key.publicKey(), kNow, 0,
       ManifestProblem::MissingSignature},
      {"only the first line", "launcher-manifest 1\n", &key.publicKey(), kNow, 0, ManifestProblem::MissingSignature},
      {"truncated in the signature", text.substr(0, text.size() - 20), &key.publicKey(), kNow, 0,
       ManifestProblem::Malformed},
      {"truncated before the line end", text.substr(0, text.size() - 1), &key.publicKey(), kNow, 0,
       ManifestProblem::Malformed},
      {"truncated in a file line", text.substr(0, text.find("file ") + 10), &key.publicKey(), kNow, 0,
       ManifestProblem::Malformed},
      {"empty", "", &key.publicKey(), kNow, 0, ManifestProblem::Malformed},
      {"another format", resigned(replaced(text, "launcher-manifest 1", "launcher-manifest 3"), key),
       &key.publicKey(), kNow, 0, ManifestProblem::Malformed},
      {"format 1 made format 2", replaced(text, "launcher-manifest 1", "launcher-manifest 2"), &key.publicKey(),
       kNow, 0, ManifestProblem::BadSignature},
      {"format 2 made format 1", replaced(text2, "launcher-manifest 2", "launcher-manifest 1"), &key.publicKey(),
       kNow, 0, ManifestProblem::BadSignature},
      {"format 2 without its configuration line", replaced(text2, configLine, ""),
       &key.publicKey(), kNow, 0, ManifestProblem::BadSignature},
      {"format 2", text2, &key.publicKey(), kNow, 0, std::nullopt},
      {"format 2, signed with a line of a later format", resigned(replaced(text2, "file ", "later 1 2 3\nfile "), key),
       &key.publicKey(), kNow, 0, std::nullopt},
      {"format 2, signed with a line that starts with no word",
       resigned(replaced(text2, "file ", "Later 1\nfile "), key), &key.publicKey(), kNow, 0,
       ManifestProblem::Malformed},
      {"format 2, signed with two configuration lines",
       resigned(replaced(text2, "file ", configLine + "file "), key), &key.publicKey(),
       kNow, 0, ManifestProblem::Malformed},
      {"format 2, signed with two launcher lines",
       resigned(replaced(text2, "file ", "launcher 1 " + std::string(64, '0') + "\nfile "), key), &key.publicKey(),
       kNow, 0, ManifestProblem::Malformed},
      {"format 2, signed with a launcher version of three numbers",
       resigned(replaced(text2, "launcher-version 2.0.99.0", "launcher-version 2.0.99"), key), &key.publicKey(), kNow,
       0, ManifestProblem::Malformed},
      {"format 2, signed with two launcher versions",
       resigned(replaced(text2, "file ", "launcher-version 2.0.0.0\nfile "), key), &key.publicKey(), kNow, 0,
       ManifestProblem::Malformed},
      {"format 1, signed with a launcher line",
       resigned(replaced(text, "file ", "launcher 1 " + std::string(64, '0') + "\nfile "), key), &key.publicKey(),
       kNow, 0, ManifestProblem::Malformed},
      {"format 1, signed with a configuration line",
       resigned(replaced(text, "file ", configLine + "file "), key), &key.publicKey(),
       kNow, 0, ManifestProblem::Malformed},
      {"signed, but a CR before a line end", resigned(replaced(text, "version 41\n", "version 41\r\n"), key),
       &key.publicKey(), kNow, 0, ManifestProblem::Malformed},
      {"signature of the wrong length", text.substr(0, text.size() - 3) + "\n", &key.publicKey(), kNow, 0,
       ManifestProblem::Malformed},
      {"signed, but a version that is no number", resigned(replaced(text, "version 41", "version 4x1"), key),
       &key.publicKey(), kNow, 0, ManifestProblem::Malformed},
      {"signed, but a leading zero", resigned(replaced(text, "version 41", "version 041"), key), &key.publicKey(),
       kNow, 0, ManifestProblem::Malformed},
      {"signed, but a lower-case escape", resigned(replaced(text, "%E7", "%e7"), key), &key.publicKey(), kNow, 0,
       ManifestProblem::Malformed},
      {"signed, but a needless escape", resigned(replaced(text, "game.exe", "g%61me.exe"), key), &key.publicKey(),
       kNow, 0, ManifestProblem::Malformed},
      {"signed, but a file named twice", resigned(replaced(text, "signature ", gameLine + "signature "), key),
       &key.publicKey(), kNow, 0, ManifestProblem::Malformed},
      {"signed, but a path without .rar", resigned(replaced(text, "game.exe.rar", "game.exe"), key),
       &key.publicKey(), kNow, 0, ManifestProblem::Malformed},
      {"signed, but no list line", resigned(replaced(text, "list ", "lost "), key), &key.publicKey(), kNow, 0,
       ManifestProblem::Malformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(problemOf([&] { trust::verifyManifest(c.manifest, *c.trusted, c.now, c.highestAccepted); }),
              c.expected);
  }
}

TEST_F(SignedManifest, Format2SignsTheConfigurationRecord) {
  EXPECT_TRUE(text2.starts_with("launcher-manifest 2\nkey "));
  EXPECT_NE(text2.find("\nconfig " + std::to_string(config.size()) + " " +
                       checksum::hashHex(checksum::digestOf(config).hash) + "\n"),
            std::string::npos);
  const trust::Manifest m = trust::verifyManifest(text2, key.publicKey(), kNow, 0);
  EXPECT_EQ(m.format, 2u);
  EXPECT_EQ(m.files.size(), 2u);
  EXPECT_EQ(m.launcher, checksum::digestOf("MZ launcher build"));
  EXPECT_NE(text2.find("\nlauncher-version 2.0.99.0\n"), std::string::npos);
  EXPECT_EQ(m.launcherVersion, (update::BuildVersion{{2, 0, 99, 0}}));
  EXPECT_EQ(trust::claimedManifestVersion(text2), 41u);
  EXPECT_EQ(trust::claimedManifestKey(text2), key.publicKey());
  EXPECT_EQ(problemOf([&] { trust::checkConfigRecord(m, config); }), std::nullopt);
  EXPECT_EQ(problemOf([&] { trust::checkConfigRecord(m, replaced(config, "5000", "5001")); }),
            ManifestProblem::ConfigMismatch);
  EXPECT_EQ(problemOf([&] { trust::checkConfigRecord(m, config + "\r\n"); }), ManifestProblem::ConfigMismatch);
  // Format 1 names no record, so any passes.
  EXPECT_EQ(problemOf([&] { trust::checkConfigRecord(trust::verifyManifest(text, key.publicKey(), kNow, 0), "x"); }),
            std::nullopt);
  trust::Manifest format1 = site.manifest();
  format1.config = checksum::digestOf(config);
  EXPECT_THROW(trust::formatSignedManifest(format1, key), std::invalid_argument);
  format1.config.reset();
  format1.launcherVersion = update::BuildVersion{{2, 0, 99, 0}};
  EXPECT_THROW(trust::formatSignedManifest(format1, key), std::invalid_argument);
}

// What a launcher checks once the manifest is accepted: the list it fetched
// and each client file it inflated.
TEST_F(SignedManifest, TheListAndTheFilesMustBeTheOnesNamed) {
  const trust::Manifest m = trust::verifyManifest(text, key.publicKey(), kNow, 0);
  struct ListCase {
    const char* what;
    std::string list;
    std::optional<ManifestProblem> expected;
  } lists[] = {
      {"the list", site.list, std::nullopt},
      {"a tampered list", replaced(site.list, "363A3020", "363A3021"), ManifestProblem::ListMismatch},
      {"a longer list", site.list + "1|00000000,x.rar\r\n", ManifestProblem::ListMismatch},
      {"a cut list", site.list.substr(0, 30), ManifestProblem::ListMismatch},
  };
  for (const auto& c : lists) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(problemOf([&] { trust::checkList(m, c.list); }), c.expected);
    EXPECT_EQ(problemOf([&] { trust::checkList(m, checksum::digestOf(c.list)); }), c.expected);
  }

  struct FileCase {
    const char* what;
    std::string clientName;
    std::string content;
    bool matches;
  } files[] = {
      {"the file", "game.exe", site.game, true},
      {"an accented name", "A\xE7\xE3o\\caf\xE9 100%.txt", site.text, true},
      {"a tampered file", "game.exe", "GAME!?", false},
      {"a longer file", "game.exe", site.game + "x", false},
      {"another file's content", "game.exe", site.text, false},
  };
  for (const auto& c : files) {
    SCOPED_TRACE(c.what);
    const auto expected = trust::expectedFile(m, c.clientName);
    ASSERT_TRUE(expected);
    EXPECT_EQ(*expected == checksum::digestOf(c.content), c.matches);
  }
  for (const char* unnamed : {"game.exe.rar", "GAME.EXE", "other.exe", ""}) {
    EXPECT_FALSE(trust::expectedFile(m, unnamed)) << unnamed;
  }
}

TEST(Manifest, AddFileRefusesWhatNoListLineCouldName) {
  trust::Manifest m;
  m.addFile("data\\x.rar", {});
  EXPECT_THROW(m.addFile("data\\x.RAR", {}), std::invalid_argument);  // the same client file
  EXPECT_THROW(m.addFile("data\\y.txt", {}), std::invalid_argument);
  EXPECT_THROW(m.addFile(".rar", {}), std::invalid_argument);
  EXPECT_EQ(m.files.size(), 1u);
}

}  // namespace
