// launcher-tool update --public-key against launcher-site serving a site that
// launcher-tool publish --sign wrote, then altered the ways someone on the path
// could alter it. A refused site leaves the client folder exactly as it was.
#include <zlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "checksum/content_hash.h"
#include "file_contents.h"
#include "published_site.h"
#include "support/site_server.h"
#include "support/temp_folder.h"
#include "tool_process.h"
#include "trust/signed_manifest.h"
#include "trust/signing_key.h"
#include "update/installed_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::runTool;
using testing_support::TempFolder;
using testing_support::readFile;
using testing_support::writeFile;
using testing_support::Files;
using testing_support::snapshot;

std::string zlibStream(const std::string& content) {
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(content.data()),
            static_cast<uLong>(content.size()), 6);
  out.resize(size);
  return out;
}

std::uint32_t zlibCrc(std::string_view bytes) {
  return static_cast<std::uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// `content` with its last four bytes changed so that its CRC-32 becomes
// `wanted`: the same size and the same CRC as the listed file, other bytes.
// (CRC-32 is linear: anyone can match it, which is why the manifest hashes.)
std::string withCrc(std::string content, std::uint32_t wanted) {
  std::uint32_t table[256];
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  std::uint8_t byTopByte[256];
  for (std::uint32_t n = 0; n < 256; ++n) byTopByte[table[n] >> 24] = static_cast<std::uint8_t>(n);
  const std::size_t head = content.size() - 4;
  const std::uint32_t before = zlibCrc(std::string_view(content).substr(0, head)) ^ 0xFFFFFFFFu;
  std::uint32_t x = wanted ^ 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t k = byTopByte[x >> 24];
    x = ((x ^ table[k]) << 8) | k;
  }
  x ^= before;
  for (std::size_t i = 0; i < 4; ++i) content[head + i] = static_cast<char>((x >> (8 * i)) & 0xFF);
  return content;
}

const Files kPublished = {{"a.txt", "new alpha, " + std::string(3000, 'a')},
                          {"data/b.bin", std::string(40000, 'b') + "end"},
                          {"data/c.txt", "new gamma"}};
const Files kClientBefore = {{"a.txt", "old alpha"}, {"data/c.txt", "old gamma"}, {"notes.txt", "the player's"}};

// What a case does to the published site before the client updates from it.
struct Site {
  fs::path root;                // SITE_DIR
  const trust::SigningKey& key;  // the operator's
  // The manifest a launcher that reads format 2 takes.
  fs::path manifest() const { return root / "Lista" / "Manifesto2.txt"; }
  fs::path list() const { return root / "Lista" / "Lista.rar"; }
  std::string manifestText() const { return readFile(manifest()); }
  void replaceLine(const std::string& word, const std::string& line) const {
    std::string text = manifestText();
    const std::size_t at = text.find("\n" + word + " ") + 1;
    text.replace(at, text.find('\n', at) - at, line);
    writeFile(manifest(), text);
  }
};

struct Case {
  std::string name;
  std::function<void(const Site&)> alter = [](const Site&) {};
  bool pinnedToAnotherKey = false;
  std::optional<std::string> acceptedBefore = {};  // the client's kept version, when it has one
  bool acceptedFormat2Before = false;              // the client accepted a format 2 manifest before
  std::string errorHas = {};                       // empty: the update succeeds
  bool fetchesFiles = false;                       // a refused site fetched any update file
  bool allowFormat1 = false;                       // --allow-manifest-format1
  bool updatesFiles = false;                       // refused after every file was updated
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

trust::Manifest manifestOf(const Site& site) {
  return trust::verifyManifest(site.manifestText(), site.key.publicKey(), std::chrono::sys_seconds{}, 0);
}

// The manifest names the build `signed_` (signed again by the operator's key);
// the site serves `served`.
void offerBuild(const Site& site, const std::string& signed_, const std::string& served) {
  trust::Manifest m = manifestOf(site);
  m.launcher = checksum::digestOf(signed_);
  writeFile(site.manifest(), trust::formatSignedManifest(m, site.key));
  writeFile(site.root / "Lista" / "Launcher.rar", zlibStream(served));
}

std::vector<Case> cases() {
  return {
      {.name = "a signed site"},
      {.name = "the same publish fetched again", .acceptedBefore = "same"},
      {.name = "no manifest",
       .alter = [](const Site& s) {
         fs::remove(s.manifest());
         fs::remove(s.root / "Lista" / "Manifesto.txt");
       },
       .errorHas = "o servidor n\xC3\xA3o enviou o manifesto assinado"},
      {.name = "the signature line removed",
       .alter = [](const Site& s) {
         const std::string text = s.manifestText();
         writeFile(s.manifest(), text.substr(0, text.find("signature ")));
       },
       .errorHas = "o manifesto n\xC3\xA3o est\xC3\xA1 assinado"},
      {.name = "the manifest cut short",
       .alter = [](const Site& s) {
         const std::string text = s.manifestText();
         writeFile(s.manifest(), text.substr(0, text.size() / 2));
       },
       .errorHas = "o manifesto est\xC3\xA1 danificado"},
      {.name = "not a manifest",
       .alter = [](const Site& s) { writeFile(s.manifest(), "<html>502 Bad Gateway</html>\n"); },
       .errorHas = "o manifesto est\xC3\xA1 danificado"},
      {.name = "a signed line altered",
       .alter = [](const Site& s) { s.replaceLine("version", "version 99999999999"); },
       .errorHas = "a assinatura do manifesto n\xC3\xA3o confere"},
      {.name = "signed by another key", .pinnedToAnotherKey = true,
       .errorHas = "o manifesto foi assinado por outra chave"},
      {.name = "an expired manifest, signed again by the operator's key",
       .alter = [](const Site& s) {
         trust::Manifest m = manifestOf(s);
         m.expires = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) - std::chrono::hours(1);
         writeFile(s.manifest(), trust::formatSignedManifest(m, s.key));
       },
       .errorHas = "o manifesto expirou"},
      {.name = "the configuration record edited after the publish",
       .alter = [](const Site& s) {
         writeFile(s.root / "launcher" / "config.txt",
                   "game.exe|Jogo de Teste|203.0.113.9|5000|http://shop|x|N|N|F|00000000\r\n");
       },
       .errorHas = "a configura\xC3\xA7\xC3\xA3o do servidor foi alterada"},
      {.name = "the format 2 manifest withheld from a client that accepted one",
       .alter = [](const Site& s) { fs::remove(s.manifest()); },
       .acceptedFormat2Before = true,
       .errorHas = "o servidor n\xC3\xA3o enviou o manifesto assinado"},
      {.name = "the format 2 manifest withheld from a client that never saw one",
       .alter = [](const Site& s) { fs::remove(s.root / "Lista" / "Manifesto2.txt"); },
       .errorHas = "o servidor n\xC3\xA3o enviou o manifesto assinado"},
      {.name = "the format 2 manifest withheld, format 1 allowed as an old site's build does",
       .alter = [](const Site& s) { fs::remove(s.root / "Lista" / "Manifesto2.txt"); },
       .allowFormat1 = true},
      {.name = "the launcher build the manifest names offered",
       .alter = [](const Site& s) { offerBuild(s, "MZ the signed build", "MZ the signed build"); }},
      {.name = "another launcher build than the manifest names",
       .alter = [](const Site& s) { offerBuild(s, "MZ the signed build", "MZ the forged build"); },
       .errorHas = "the launcher build the site offers is not the one its manifest names",
       .updatesFiles = true},
      {.name = "older than the version the client accepted", .acceptedBefore = "newer",
       .errorHas = "o manifesto \xC3\xA9 mais antigo que o j\xC3\xA1 aceito"},
      {.name = "the list altered",
       .alter = [](const Site& s) {
         std::string list = readFile(s.list());
         writeFile(s.list(), list + "9|" + testing_support::zlibCrcHex("evil file") + ",evil.exe.rar\r\n");
         writeFile(s.root / "Lista" / "Update" / "evil.exe.rar", zlibStream("evil file"));
       },
       .errorHas = "a lista de atualiza\xC3\xA7\xC3\xA3o foi alterada"},
      {.name = "a file altered to the listed size and CRC-32",
       .alter = [](const Site& s) {
         const std::string& real = kPublished.at("a.txt");
         const std::string forged = withCrc("EVIL" + real.substr(4), zlibCrc(real));
         ASSERT_EQ(zlibCrc(forged), zlibCrc(real));
         writeFile(s.root / "Lista" / "Update" / "a.txt.rar", zlibStream(forged));
       },
       .errorHas = "not the ones the signed manifest gives",
       .fetchesFiles = true},
  };
}

class SignedUpdateCommand : public testing::TestWithParam<Case> {};

TEST_P(SignedUpdateCommand, TakesOnlyWhatTheOperatorsKeySigned) {
  const Case& c = GetParam();
  TempFolder root;
  const fs::path source = root.path() / "source", site = root.path() / "site", client = root.path() / "client";
  const fs::path keyFile = root.path() / "operator.key", otherKeyFile = root.path() / "other.key";
  for (const auto& [name, content] : kPublished) writeFile(source / name, content);

  auto run = runTool({"keygen", keyFile.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string publicKey = run.out.substr(0, run.out.find('\n'));
  run = runTool({"keygen", otherKeyFile.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string otherPublicKey = run.out.substr(0, run.out.find('\n'));
  writeFile(site / "launcher" / "config.txt", "game.exe|Jogo de Teste|127.0.0.1|5000|http://shop|x|N|N|F|00000000\r\n");
  run = runTool({"publish", source.string(), site.string(), "--sign", keyFile.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // The operator's key, as the key file holds it, to sign the altered cases.
  const std::string keyText = readFile(keyFile);
  const std::size_t seedAt = keyText.find("seed ") + 5;
  const trust::SigningKey key = trust::SigningKey::fromSeedHex(keyText.substr(seedAt, keyText.find('\n', seedAt) - seedAt));
  const Site served{site, key};
  const std::uint64_t version = manifestOf(served).version;
  c.alter(served);
  if (HasFailure()) return;

  for (const auto& [name, content] : kClientBefore) writeFile(client / name, content);
  if (c.acceptedBefore) {
    writeFile(client / ".launcher-manifest-version",
              std::to_string(*c.acceptedBefore == "same" ? version : version + 1) + "\n");
  }
  if (c.acceptedFormat2Before) writeFile(client / ".launcher-manifest-format", "2\n");
  testing_support::SiteServer::Options serverOptions;
  serverOptions.stderrFile = root.path() / "site.log";
  testing_support::SiteServer server(site, serverOptions);
  run = runTool({"protect", server.hostPort(), "-o", (client / "protect.dat").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Files before = snapshot(client);

  std::vector<std::string> update = {"update", client.string(), "--timeout", "60", "--public-key",
                                     c.pinnedToAnotherKey ? otherPublicKey : publicKey};
  if (c.allowFormat1) update.push_back("--allow-manifest-format1");
  run = runTool(update, {}, std::chrono::seconds(90));
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(server.stop(), 0);
  const Files after = snapshot(client);
  const std::string log = readFile(root.path() / "site.log");

  if (c.errorHas.empty()) {
    EXPECT_EQ(run.exitCode, 0) << run.err << run.out;
    for (const auto& [name, content] : kPublished) EXPECT_EQ(after.at(name), content) << name;
    EXPECT_EQ(after.at("notes.txt"), "the player's");
    EXPECT_EQ(after.at(".launcher-manifest-version"), std::to_string(version) + "\n");
    EXPECT_EQ(after.count(".launcher-manifest-format"), fs::exists(site / "Lista" / "Manifesto2.txt") ? 1u : 0u);
    EXPECT_EQ(after.count("Lista.rar"), 0u);
    return;
  }
  EXPECT_NE(run.exitCode, 0) << run.out;
  EXPECT_NE(run.err.find(c.errorHas), std::string::npos) << c.errorHas << "\n" << run.err;
  if (c.updatesFiles) {
    for (const auto& [name, content] : kPublished) EXPECT_EQ(after.at(name), content) << name;
  } else if (c.fetchesFiles) {
    // The chain stops at the altered file: the client keeps its old one; what
    // stays besides is the download, fetched again next time.
    // Files listed before it may be new already.
    EXPECT_EQ(after.at("a.txt"), "old alpha");
    for (const auto& [name, content] : after) {
      const bool old = before.count(name) && before.at(name) == content;
      const bool published = kPublished.count(name) && kPublished.at(name) == content;
      // the manifest itself was good
      const bool accepted = name == ".launcher-manifest-version" || name == ".launcher-manifest-format";
      // the uninstaller's record, written before the first file is replaced
      const bool record = name == update::kInstalledFilesName;
      EXPECT_TRUE(old || published || accepted || record || name.ends_with(".rar")) << name;
    }
  } else {
    EXPECT_EQ(after, before) << "a refused site changes nothing in the client folder";
    EXPECT_EQ(log.find("GET /Lista/Update/"), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SignedUpdateCommand, testing::ValuesIn(cases()), [](const auto& param) {
  std::string name;
  for (const char ch : param.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

}  // namespace
