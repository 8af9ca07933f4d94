// launcher-tool run as the operator runs it: exit codes, help, and what each
// subcommand prints and writes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "launcher/scramble.h"
#include "launcher/site_file.h"
#include "platform/file_text.h"
#include "published_site.h"
#include "support/temp_folder.h"
#include "tool/signing_key_file.h"
#include "tool_process.h"
#include "trust/signed_manifest.h"
#include "update/entry_names.h"

namespace {

namespace fs = std::filesystem;
using testing_support::runTool;
using testing_support::TempFolder;

TEST(ToolProcess, HelpAndUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string_view inOutput;
  } cases[] = {
      {{"--help"}, 0, "publish"},
      {{"publish", "--help"}, 0, "CLIENT_DIR"},
      {{"protect", "--help"}, 0, "HOST"},
      {{"config", "--help"}, 0, "CONFIG_TXT"},
      {{"decode", "--help"}, 0, "FILE"},
      {{"crc", "--help"}, 0, "FILE"},
      {{"keygen", "--help"}, 0, "SECRET_KEY_FILE"},
      {{}, 2, ""},
      {{"unknown"}, 2, ""},
      {{"publish", "only-one"}, 2, ""},
      {{"publish", "--level", "10", "a", "b"}, 2, ""},
      {{"publish", "-j", "0", "a", "b"}, 2, ""},
      {{"protect"}, 2, ""},
      {{"crc"}, 2, ""},
      {{"keygen"}, 2, ""},
      {{"publish", "--expires", "3", "a", "b"}, 2, ""},  // --expires without --sign
      {{"publish", "--sign", "k", "--expires", "0", "a", "b"}, 2, ""},
  };
  for (const auto& c : cases) {
    const auto run = runTool(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args) + "\n" + run.out + run.err);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.out.find(c.inOutput), std::string::npos);
  }
}

TEST(ToolProcess, CrcPrintsEachFileAndFailsForUnreadableOnes) {
  TempFolder folder;
  folder.write("check.txt", "123456789");
  folder.write("empty", "");
  fs::create_directory(folder.path() / "dir");
  const auto ok = runTool({"crc", "check.txt", "empty"}, folder.path());
  EXPECT_EQ(ok.exitCode, 0);
  EXPECT_EQ(ok.out, "CBF43926  check.txt\n00000000  empty\n");

  const auto failed = runTool({"crc", "missing.bin", "check.txt", "dir"}, folder.path());
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.out, "CBF43926  check.txt\n");
  EXPECT_NE(failed.err.find("missing.bin"), std::string::npos);
  EXPECT_NE(failed.err.find("\"dir\""), std::string::npos);
}

TEST(ToolProcess, ProtectWritesWhatDecodeAndTheLauncherReadBack) {
  TempFolder folder;
  const auto wrote = runTool({"protect", "game.example:8080"}, folder.path());
  ASSERT_EQ(wrote.exitCode, 0) << wrote.err;
  const std::string content = platform::readWholeFile(folder.path() / "protect.dat");
  EXPECT_EQ(launcher::siteHostOf(launcher::descramble(launcher::memoText(content))), "game.example:8080");
  const auto decoded = runTool({"decode", "protect.dat"}, folder.path());
  EXPECT_EQ(decoded.exitCode, 0);
  EXPECT_EQ(decoded.out, "game.example:8080|\n");

  // -o, and a host with a letter of code page 1252 given in UTF-8.
  ASSERT_EQ(runTool({"protect", "caf\xC3\xA9.example", "-o", "other.dat"}, folder.path()).exitCode, 0);
  EXPECT_EQ(launcher::descramble(platform::readWholeFile(folder.path() / "other.dat")), "caf\xE9.example|");
  EXPECT_EQ(runTool({"decode", "other.dat"}, folder.path()).out, "caf\xC3\xA9.example|\n");

  for (const char* host : {"", "a|b", "tab\there", "\xC2\xA6"}) {
    const auto refused = runTool({"protect", host, "-o", "refused.dat"}, folder.path());
    EXPECT_EQ(refused.exitCode, 1) << host;
    EXPECT_FALSE(refused.err.empty());
    EXPECT_FALSE(fs::exists(folder.path() / "refused.dat")) << host;
  }
  EXPECT_EQ(runTool({"decode", "missing.dat"}, folder.path()).exitCode, 1);
}

TEST(ToolProcess, ConfigShowsTenFieldsAndWarnsWithoutFailingUnlessStrict) {
  TempFolder folder;
  folder.write("clean.txt", "game.exe|Game|1.2.3.4|5555|shop|x|S|N|F|0A1B2C3D\r\n");
  folder.write("odd.txt", "game.exe|Game |1.2.3.4|5555|shop|x|S|N|f|0a1b2c3d\n");
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    bool warns;
  } cases[] = {
      {{"config", "clean.txt"}, 0, false},
      {{"config", "--strict", "clean.txt"}, 0, false},
      {{"config", "odd.txt"}, 0, true},
      {{"config", "--strict", "odd.txt"}, 1, true},
      {{"config", "missing.txt"}, 1, true},
  };
  for (const auto& c : cases) {
    const auto run = runTool(c.args, folder.path());
    SCOPED_TRACE(::testing::PrintToString(c.args) + "\n" + run.out + run.err);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(!run.err.empty(), c.warns);
  }
  const auto odd = runTool({"config", "odd.txt"}, folder.path());
  EXPECT_EQ(std::count(odd.out.begin(), odd.out.end(), '\n'), 10);
  EXPECT_NE(odd.out.find("\"Game \""), std::string::npos);
  EXPECT_EQ(std::count(odd.err.begin(), odd.err.end(), '\n'), 3);  // blank, close mode, CRC case
}

TEST(ToolProcess, PublishSummarisesOrRefusesWithoutWriting) {
  TempFolder folder;
  folder.write("client/game.exe", "game");
  folder.write("client/data/a.txt", "a");
  folder.write("client/launcher.exe", "left out");
  const auto run = runTool({"publish", "-j", "2", "client", "site"}, folder.path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("2 compressed, 0 reused, 0 removed, 1 left out"), std::string::npos) << run.out;
  EXPECT_EQ(testing_support::listedFiles(platform::readWholeFile(folder.path() / "site/Lista/Lista.rar")).size(), 2u);

  folder.write("client2/x,y.txt", "x");
  folder.write("client2/nul", "x");
  const auto refused = runTool({"publish", "client2", "site2"}, folder.path());
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("\"x,y.txt\""), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("\"nul\""), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(folder.path() / "site2"));

  EXPECT_EQ(runTool({"publish", "no-such-client", "site3"}, folder.path()).exitCode, 1);
  EXPECT_FALSE(fs::exists(folder.path() / "site3"));
}

TEST(ToolProcess, KeygenWritesAnOwnerOnlyKeyOnceAndPrintsItsPublicKey) {
  TempFolder folder;
  const auto made = runTool({"keygen", "signing.key"}, folder.path());
  ASSERT_EQ(made.exitCode, 0) << made.err;
  ASSERT_TRUE(made.out.ends_with("\n")) << made.out;
  EXPECT_EQ(std::count(made.out.begin(), made.out.end(), '\n'), 1);
  const fs::path file = folder.path() / "signing.key";
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  const tool::SigningKeyFile key = tool::readSigningKeyFile(file);
  EXPECT_EQ(key.key.publicKey(), trust::parsePublicKey(made.out));
  EXPECT_FALSE(key.warning);

  const std::string content = platform::readWholeFile(file);
  const auto again = runTool({"keygen", "signing.key"}, folder.path());
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(platform::readWholeFile(file), content);
  // Nor through a link to another file.
  fs::create_symlink("elsewhere.key", folder.path() / "link.key");
  EXPECT_EQ(runTool({"keygen", "link.key"}, folder.path()).exitCode, 1);
  EXPECT_FALSE(fs::exists(folder.path() / "elsewhere.key"));
  EXPECT_EQ(runTool({"keygen", "no-such-folder/k.key"}, folder.path()).exitCode, 1);

  const auto other = runTool({"keygen", "other.key"}, folder.path());
  ASSERT_EQ(other.exitCode, 0);
  EXPECT_NE(other.out, made.out);
}

// The operator's whole round: a key, two signed publishes, an unsigned one.
TEST(ToolProcess, PublishSignWritesAManifestThePrintedKeyVerifies) {
  TempFolder folder;
  folder.write("client/game.exe", "game");
  folder.write("client/Dados/caf\xC3\xA9.txt", "accented");
  const auto keygen = runTool({"keygen", "k.key"}, folder.path());
  ASSERT_EQ(keygen.exitCode, 0) << keygen.err;
  const trust::PublicKey key = trust::parsePublicKey(keygen.out);
  const fs::path site = folder.path() / "site";
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());

  std::uint64_t previous = 0;
  for (const char* round : {"first", "second"}) {
    SCOPED_TRACE(round);
    if (previous != 0) folder.write("client/game.exe", "game, patched");
    const auto run = runTool({"publish", "client", "site", "--sign", "k.key", "--expires", "2"}, folder.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("signed manifest version"), std::string::npos) << run.out;
    const std::string text = platform::readWholeFile(site / "Lista/Manifesto.txt");
    const trust::Manifest m = trust::verifyManifest(text, key, now, previous);
    EXPECT_GT(m.version, previous);
    EXPECT_GE(m.expires, now + std::chrono::days(2));
    EXPECT_LE(m.expires, now + std::chrono::days(2) + std::chrono::minutes(5));
    EXPECT_THROW(trust::verifyManifest(text, key, now + std::chrono::days(3), 0), trust::ManifestError);
    const std::string list = platform::readWholeFile(site / "Lista/Lista.rar");
    trust::checkList(m, list);
    const auto lines = testing_support::listedFiles(list);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(m.files.size(), 2u);
    for (const auto& line : lines) {
      const std::string name = update::clientFileName(line.path);
      const auto expected = trust::expectedFile(m, name);
      ASSERT_TRUE(expected) << name;
      const fs::path clientFile = platform::clientPath(folder.path() / "client", name);
      EXPECT_EQ(*expected, checksum::digestOf(platform::readWholeFile(clientFile)));
    }
    previous = m.version;
  }

  // Unsigned: the manifest, which would no longer match, goes, with a warning.
  const auto unsigned_ = runTool({"publish", "client", "site"}, folder.path());
  EXPECT_EQ(unsigned_.exitCode, 0);
  EXPECT_NE(unsigned_.err.find("removed the signed manifest"), std::string::npos) << unsigned_.err;
  EXPECT_FALSE(fs::exists(site / "Lista/Manifesto.txt"));
  ASSERT_EQ(runTool({"publish", "client", "site", "--sign", "k.key"}, folder.path()).exitCode, 0);
  EXPECT_GT(trust::verifyManifest(platform::readWholeFile(site / "Lista/Manifesto.txt"), key, now, 0).version,
            previous);

  // A key file that is not one stops the run before anything is written.
  folder.write("bad.key", "launcher-signing-key 1\nseed 00\npublic 00\n");
  const auto bad = runTool({"publish", "client", "site4", "--sign", "bad.key"}, folder.path());
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("bad.key"), std::string::npos) << bad.err;
  EXPECT_FALSE(fs::exists(folder.path() / "site4"));
}

}  // namespace
