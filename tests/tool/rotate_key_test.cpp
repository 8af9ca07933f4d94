// launcher-tool rotate-key: each rotation adds one statement to the site's key
// chain, and only from the key the chain ends at.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file_contents.h"
#include "support/temp_folder.h"
#include "tool_process.h"
#include "trust/key_rotation.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::runTool;
using testing_support::TempFolder;
using testing_support::writeFile;

struct Keys {
  TempFolder folder;
  fs::path site = folder.path() / "site";
  std::vector<trust::PublicKey> publicKeys;

  Keys() {
    fs::create_directories(site / "Lista");
    for (char name = 'a'; name <= 'd'; ++name) {
      const auto run = runTool({"keygen", file(name).string()});
      EXPECT_EQ(run.exitCode, 0) << run.err;
      publicKeys.push_back(trust::parsePublicKey(run.out));
    }
    // Signed with the first key, as launchers built with it expect.
    writeFile(folder.path() / "published" / "data.bin", "some data");
    const auto run = runTool({"publish", (folder.path() / "published").string(), site.string(), "--sign",
                              file('a').string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
  fs::path file(char name) const { return folder.path() / (std::string(1, name) + ".key"); }
  const trust::PublicKey& key(char name) const { return publicKeys[static_cast<std::size_t>(name - 'a')]; }
  fs::path chain() const { return site / "Lista" / "Chaves.txt"; }
  testing_support::ToolRun rotate(char from, char to) const {
    return runTool({"rotate-key", file(from).string(), file(to).string(), site.string()});
  }
};

TEST(RotateKey, EachRotationAddsOneStatementFromTheChainsLastKey) {
  Keys k;
  const auto first = k.rotate('a', 'b');
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_NE(first.out.find("key rotation 1"), std::string::npos) << first.out;
  const auto second = k.rotate('b', 'c');
  ASSERT_EQ(second.exitCode, 0) << second.err;
  const auto chain = trust::readKeyRotations(readFile(k.chain()));
  ASSERT_EQ(chain.size(), 2u);
  EXPECT_EQ(chain[0].from, k.key('a'));
  EXPECT_EQ(chain[1].to, k.key('c'));
  // A launcher built with the first key follows the chain to the last one.
  EXPECT_EQ(trust::followKeyRotations({k.key('a'), 0}, readFile(k.chain()), k.key('c')),
            (trust::TrustedKey{k.key('c'), 2}));
}

// After a rotation only the new key publishes, and publishing keeps the chain.
TEST(RotateKey, OnlyTheChainsLastKeySignsAPublishAndThePublishKeepsTheChain) {
  Keys k;
  const fs::path client = k.folder.path() / "client";
  writeFile(client / "data.bin", "some data");
  ASSERT_EQ(runTool({"publish", client.string(), k.site.string(), "--sign", k.file('a').string()}).exitCode, 0);
  ASSERT_EQ(k.rotate('a', 'b').exitCode, 0);
  const std::string chain = readFile(k.chain());
  const std::string manifest = readFile(k.site / "Lista" / "Manifesto.txt");
  const auto old = runTool({"publish", client.string(), k.site.string(), "--sign", k.file('a').string()});
  EXPECT_EQ(old.exitCode, 1);
  EXPECT_NE(old.err.find("handed over to the key " + trust::publicKeyText(k.key('b'))), std::string::npos)
      << old.err;
  EXPECT_EQ(readFile(k.site / "Lista" / "Manifesto.txt"), manifest) << "the refused publish changed nothing";
  const auto next = runTool({"publish", client.string(), k.site.string(), "--sign", k.file('b').string()});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(readFile(k.chain()), chain);
  EXPECT_NE(readFile(k.site / "Lista" / "Manifesto.txt").find(trust::publicKeyText(k.key('b'))), std::string::npos);
}

// The first statement must start from the key the site's manifest is signed
// with, the one launchers were built with: from any other it leads nowhere.
TEST(RotateKey, TheFirstRotationStartsFromTheKeyTheSiteIsSignedWith) {
  struct Case {
    const char* name;
    std::function<void(const Keys&)> site;
    const char* errorHas;
  } cases[] = {
      {"a site signed with another key",
       [](const Keys& k) {
         ASSERT_EQ(runTool({"publish", (k.folder.path() / "published").string(), k.site.string(), "--sign",
                            k.file('c').string()}).exitCode, 0);
       },
       "is not the key the site's manifest"},
      {"a site without a signed manifest",
       [](const Keys& k) {
         fs::remove(k.site / "Lista" / "Manifesto.txt");
         fs::remove(k.site / "Lista" / "Manifesto2.txt");
       },
       "No signed manifest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Keys k;
    c.site(k);
    const auto run = k.rotate('a', 'b');
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.errorHas), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(k.chain()));
  }
}

TEST(RotateKey, RefusesWhatWouldBreakTheChainAndLeavesItAsItWas) {
  struct Case {
    const char* name;
    char from, to;
    const char* errorHas;
  } cases[] = {
      {"from a key the chain does not end at", 'a', 'c', "last rotated to"},
      {"to the key itself", 'b', 'b', "is the old key"},
      {"back to a replaced key", 'b', 'a', "replaced by an earlier rotation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Keys k;
    ASSERT_EQ(k.rotate('a', 'b').exitCode, 0);
    const std::string before = readFile(k.chain());
    const auto run = k.rotate(c.from, c.to);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.errorHas), std::string::npos) << run.err;
    EXPECT_EQ(readFile(k.chain()), before);
  }
  Keys k;
  writeFile(k.chain(), "launcher-key-rotation 1\nsequence 1\n");
  const auto run = k.rotate('a', 'b');
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("key chain cannot be used"), std::string::npos) << run.err;
  EXPECT_EQ(readFile(k.chain()), "launcher-key-rotation 1\nsequence 1\n");
}

}  // namespace
