// launcher-tool update --public-key against launcher-site after the operator
// rotated the site's key with rotate-key: a client pinned to any earlier key
// follows the chain, keeps the key it led to, and from then on refuses the
// replaced keys; a chain that does not hold is refused and changes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "file_contents.h"
#include "support/site_server.h"
#include "support/temp_folder.h"
#include "tool_process.h"
#include "trust/key_rotation.h"
#include "trust/signed_manifest.h"
#include "trust/signed_text.h"
#include "trust/signing_key.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::runTool;
using testing_support::TempFolder;
using testing_support::ToolRun;
using testing_support::writeFile;
using testing_support::Files;
using testing_support::snapshot;

// An operator with keys a to d (keygen's files), a site published from
// `source`, and clients that launcher-site serves it to.
struct Operator {
  TempFolder root;
  fs::path source = root.path() / "source", site = root.path() / "site";

  Operator() {
    for (char name = 'a'; name <= 'd'; ++name) {
      const ToolRun run = runTool({"keygen", keyFile(name).string()});
      EXPECT_EQ(run.exitCode, 0) << run.err;
    }
  }
  fs::path keyFile(char name) const { return root.path() / (std::string(1, name) + ".key"); }
  fs::path chain() const { return site / "Lista" / "Chaves.txt"; }
  // The manifest a launcher that reads format 2 takes.
  fs::path manifest() const { return site / "Lista" / "Manifesto2.txt"; }
  trust::SigningKey key(char name) const {
    const std::string text = readFile(keyFile(name));
    const std::size_t seedAt = text.find("seed ") + 5;
    return trust::SigningKey::fromSeedHex(text.substr(seedAt, text.find('\n', seedAt) - seedAt));
  }
  std::string publicKey(char name) const { return trust::publicKeyText(key(name).publicKey()); }
  void publish(char signer, const std::string& content) {
    writeFile(source / "data.bin", content);
    const ToolRun run = runTool({"publish", source.string(), site.string(), "--sign", keyFile(signer).string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  void rotate(char from, char to) const {
    const ToolRun run = runTool({"rotate-key", keyFile(from).string(), keyFile(to).string(), site.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  // launcher-tool update of `client` (made on first use), pinned to `pinned`.
  ToolRun update(const fs::path& client, char pinned) const {
    fs::create_directories(client);
    if (!fs::exists(site / "launcher" / "config.txt")) {
      writeFile(site / "launcher" / "config.txt",
                "game.exe|Jogo de Teste|127.0.0.1|5000|http://shop|x|N|N|F|00000000\r\n");
    }
    testing_support::SiteServer::Options options;
    options.stderrFile = root.path() / "site.log";
    testing_support::SiteServer server(site, options);
    ToolRun run = runTool({"protect", server.hostPort(), "-o", (client / "protect.dat").string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    run = runTool({"update", client.string(), "--timeout", "60", "--public-key", publicKey(pinned)}, {},
                  std::chrono::seconds(90));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(server.stop(), 0);
    return run;
  }
  // What a client folder holds but protect.dat, which each update's set-up writes again.
  static Files clientFiles(const fs::path& client) {
    Files files = snapshot(client);
    files.erase("protect.dat");
    return files;
  }
  std::string trustedKeyFile(char name, int sequence) const {
    return std::to_string(sequence) + " " + publicKey(name) + "\n";
  }
};

// The operator's guide, step by step: two rotations, each followed by a
// publish with the new key, and clients of launchers built with the first key.
TEST(KeyRotationUpdate, ClientsOfTheFirstKeyFollowEveryRotationAndRefuseAReplacedKeyAfterwards) {
  Operator op;
  const fs::path client = op.root.path() / "client";
  op.publish('a', "first");
  ToolRun run = op.update(client, 'a');
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string firstVersion = readFile(client / ".launcher-manifest-version");
  EXPECT_FALSE(fs::exists(client / ".launcher-trusted-key")) << "nothing is kept until a rotation is followed";

  op.rotate('a', 'b');
  op.publish('b', "second");
  run = op.update(client, 'a');
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(readFile(client / "data.bin"), "second");
  EXPECT_EQ(readFile(client / ".launcher-trusted-key"), op.trustedKeyFile('b', 1));
  EXPECT_GT(std::stoull(readFile(client / ".launcher-manifest-version")), std::stoull(firstVersion))
      << "the version goes on growing across the rotation";

  op.rotate('b', 'c');
  op.publish('c', "third");
  run = op.update(client, 'a');
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(readFile(client / "data.bin"), "third");
  EXPECT_EQ(readFile(client / ".launcher-trusted-key"), op.trustedKeyFile('c', 2));

  // A client that never ran before goes straight from the first key to the last.
  const fs::path newcomer = op.root.path() / "newcomer";
  run = op.update(newcomer, 'a');
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(readFile(newcomer / "data.bin"), "third");
  EXPECT_EQ(readFile(newcomer / ".launcher-trusted-key"), op.trustedKeyFile('c', 2));

  // Someone holding the replaced key b signs a newer manifest of their own.
  trust::Manifest forged = trust::verifyManifest(readFile(op.manifest()), op.key('c').publicKey(),
                                                   std::chrono::sys_seconds{}, 0);
  forged.version += 10;
  writeFile(op.manifest(), trust::formatSignedManifest(forged, op.key('b')));
  const Files before = Operator::clientFiles(client);
  run = op.update(client, 'a');
  EXPECT_NE(run.exitCode, 0);
  EXPECT_NE(run.err.find("o manifesto foi assinado por outra chave"), std::string::npos) << run.err;
  EXPECT_EQ(Operator::clientFiles(client), before);
}

// A statement signed with `signer` whatever it claims (to build chains that
// rotate-key would never write).
std::string statement(std::uint64_t sequence, const trust::PublicKey& from, const trust::PublicKey& to,
                      const trust::SigningKey& signer) {
  using trust::signed_text::lowerHex;
  const std::string body = "launcher-key-rotation 1\nsequence " + std::to_string(sequence) + "\nfrom " + lowerHex(from) +
                           "\nto " + lowerHex(to) + "\n";
  return body + "signature " + lowerHex(signer.sign(body)) + "\n";
}

TEST(KeyRotationUpdate, AChainThatDoesNotLeadFromTheTrustedKeyIsRefusedAndChangesNothing) {
  struct Case {
    const char* name;
    // The chain served, from the operator's keys; the manifest is signed by c.
    std::function<std::string(const Operator&)> chain;
    const char* errorHas;
  } cases[] = {
      {"a chain with a gap",
       [](const Operator& op) {
         return statement(1, op.key('a').publicKey(), op.key('b').publicKey(), op.key('a')) +
                statement(3, op.key('b').publicKey(), op.key('c').publicKey(), op.key('b'));
       },
       "a troca de chave do manifesto n\xC3\xA3o confere"},
      {"a statement signed by the key it hands over to",
       [](const Operator& op) { return statement(1, op.key('a').publicKey(), op.key('c').publicKey(), op.key('c')); },
       "a troca de chave do manifesto n\xC3\xA3o confere"},
      {"a chain from a key the client does not trust",
       [](const Operator& op) { return statement(1, op.key('d').publicKey(), op.key('c').publicKey(), op.key('d')); },
       "o manifesto foi assinado por outra chave"},
      {"an older statement replayed after the newer ones",
       [](const Operator& op) {
         const std::string first = statement(1, op.key('a').publicKey(), op.key('b').publicKey(), op.key('a'));
         return first + statement(2, op.key('b').publicKey(), op.key('c').publicKey(), op.key('b')) + first;
       },
       "a troca de chave do manifesto n\xC3\xA3o confere"},
      {"a statement handing a key over to itself",
       [](const Operator& op) {
         return statement(1, op.key('a').publicKey(), op.key('b').publicKey(), op.key('a')) +
                statement(2, op.key('b').publicKey(), op.key('b').publicKey(), op.key('b')) +
                statement(3, op.key('b').publicKey(), op.key('c').publicKey(), op.key('b'));
       },
       "a troca de chave do manifesto n\xC3\xA3o confere"},
      {"no chain at all", [](const Operator&) { return std::string(); }, "o manifesto foi assinado por outra chave"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Operator op;
    op.publish('a', "first");
    const fs::path client = op.root.path() / "client";
    ASSERT_EQ(op.update(client, 'a').exitCode, 0);
    op.rotate('a', 'b');
    op.rotate('b', 'c');
    op.publish('c', "second");
    if (const std::string chain = c.chain(op); chain.empty()) {
      fs::remove(op.chain());
    } else {
      writeFile(op.chain(), chain);
    }
    const Files before = Operator::clientFiles(client);
    const ToolRun run = op.update(client, 'a');
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find(c.errorHas), std::string::npos) << run.err;
    EXPECT_EQ(Operator::clientFiles(client), before);
  }
}

}  // namespace
