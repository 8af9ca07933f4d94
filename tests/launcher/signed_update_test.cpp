// The update chain of a launcher that trusts a key: the site's list and files
// are taken only as its signed manifest names them, and a refused site
// changes nothing in the client folder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>

#include "checksum/crc32.h"
#include "launcher/scramble.h"
#include "platform/own_build.h"
#include "settings/accepted_version_registry.h"
#include "settings/rejected_build_registry.h"
#include "settings/site_trust_key.h"
#include "settings/trusted_key_registry.h"
#include "support/fake_own_build.h"
#include "support/fake_platform.h"
#include "support/pe_image.h"
#include "support/temp_folder.h"
#include "trust/key_rotation.h"
#include "trust/signed_manifest.h"
#include "trust/signing_key.h"

namespace {

using testing_support::TempFolder;
using namespace std::chrono_literals;

std::string deflated(const std::string& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
            static_cast<uLong>(plain.size()), 9);
  out.resize(size);
  return out;
}

std::string entry(const std::string& content, const std::string& pathField) {
  const auto crc = checksum::crc32Update(0xFFFFFFFFu, content.data(), content.size()) ^ 0xFFFFFFFFu;
  return std::to_string(content.size()) + "|" + checksum::crcHex(crc) + "," + pathField + "\r\n";
}

std::map<std::string, std::string> folderContent(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& item : std::filesystem::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    files[item.path().lexically_relative(root).generic_string()] = {std::istreambuf_iterator<char>(in), {}};
  }
  return files;
}

std::chrono::sys_seconds now() { return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()); }

const trust::SigningKey& operatorKey() {
  static const trust::SigningKey key = trust::SigningKey::fromSeedHex(std::string(64, '7'));
  return key;
}

// A site that publishes two files, signed, and a client that has old ones.
struct SignedSite {
  std::string host = "site.test";
  TempFolder client;
  fakes::Platform platform;
  std::unique_ptr<Tflauncher> launcher = platform.launcher(client.path());
  std::vector<std::string> stops;
  std::string list = entry("new a", "a.txt.rar") + entry("new b", "sub\\b.txt.rar");
  trust::Manifest manifest;

  explicit SignedSite(std::string siteHost = "site.test") : host(std::move(siteHost)) {
    launcher->SiteHost = host;
    launcher->deriveTexts();
    launcher->onChainStopped = [this](const std::string& reason) { stops.push_back(reason); };
    launcher->transferRetries.firstPause = 1ms;
    launcher->trustedKey = operatorKey().publicKey();
    // Most cases serve format 1 only, as sites published before format 2 did.
    launcher->allowManifestFormat1 = true;
    client.write("a.txt", "old a");
    client.write("keep.txt", "untouched");
    platform.http.serve(url("Update/a.txt.rar"), deflated("new a"));
    platform.http.serve(url("Update/sub/b.txt.rar"), deflated("new b"));
    manifest.version = 7;
    manifest.expires = now() + 24h;
    manifest.addFile("a.txt.rar", checksum::digestOf("new a"));
    manifest.addFile("sub\\b.txt.rar", checksum::digestOf("new b"));
  }
  void publish(const trust::SigningKey& key = operatorKey()) {
    manifest.list = checksum::digestOf(list);
    platform.http.serve(url("Lista.rar"), list);
    platform.http.serve(url("Manifesto.txt"), trust::formatSignedManifest(manifest, key));
  }
  // Also the format 2 manifest, which signs the configuration record `config`.
  void publish2(const std::string& config) {
    publish();
    trust::Manifest m2 = manifest;
    m2.format = 2;
    m2.config = checksum::digestOf(config);
    platform.http.serve(url("Manifesto2.txt"), trust::formatSignedManifest(m2, operatorKey()));
  }
  std::string url(const std::string& name) const { return "http://" + host + "/Lista/" + name; }
  bool run() {
    launcher->TUpdateTimer();
    return platform.uiThread.pumpUntil(
        [this] { return platform.view.playVisible || !stops.empty() || !platform.dialogs.shown.empty(); });
  }
  // What the launcher keeps for this site.
  std::string siteKey() const { return settings::siteTrustKeyPath(host, operatorKey().publicKey()); }
  std::uint64_t acceptedVersion() { return settings::RegistryAcceptedVersion(platform.registry, siteKey()).highest(); }
  unsigned acceptedFormat() { return settings::RegistryAcceptedVersion(platform.registry, siteKey()).highestFormat(); }
  std::optional<trust::TrustedKey> keptKey() {
    return settings::RegistryTrustedKey(platform.registry, siteKey()).kept();
  }
  void serveKeyChain(const std::string& chain) { platform.http.serve(url("Chaves.txt"), chain); }
};

TEST(SignedUpdate, ASiteSignedByTheTrustedKeyUpdatesAndItsVersionIsKept) {
  SignedSite s;
  s.publish();
  ASSERT_TRUE(s.run());
  ASSERT_TRUE(s.stops.empty()) << s.stops.front();
  EXPECT_TRUE(s.platform.dialogs.shown.empty());
  EXPECT_TRUE(s.platform.view.playVisible);
  const auto files = folderContent(s.client.path());
  EXPECT_EQ(files.at("a.txt"), "new a");
  EXPECT_EQ(files.at("sub/b.txt"), "new b");
  EXPECT_EQ(s.acceptedVersion(), 7u);
}

// Every way the site's update can be refused before anything is fetched: the
// player is told, the list is gone, and the client folder is as it was.
TEST(SignedUpdate, ARefusedSiteChangesNothing) {
  struct Case {
    const char* what;
    std::function<void(SignedSite&)> tamper;
    std::string message;
  } cases[] = {
      {"no manifest", [](SignedSite& s) { s.platform.http.resources.erase("http://site.test/Lista/Manifesto.txt"); },
       "Atualização recusada: o servidor não enviou o manifesto assinado."},
      {"a list other than the signed one",
       [](SignedSite& s) { s.platform.http.serve("http://site.test/Lista/Lista.rar", s.list + entry("x", "x.rar")); },
       "Atualização recusada: a lista de atualização foi alterada."},
      {"signed by another key",
       [](SignedSite& s) {
         s.publish(trust::SigningKey::fromSeedHex(std::string(64, '3')));
       },
       "Atualização recusada: o manifesto foi assinado por outra chave."},
      {"a manifest whose text was altered",
       [](SignedSite& s) {
         auto& text = s.platform.http.resources["http://site.test/Lista/Manifesto.txt"].body;
         text.replace(text.find("version 7"), 9, "version 9");
       },
       "Atualização recusada: a assinatura do manifesto não confere."},
      {"an expired manifest",
       [](SignedSite& s) {
         s.manifest.expires = now() - 1h;
         s.publish();
       },
       "Atualização recusada: o manifesto expirou."},
      {"an older publish than one already accepted",
       [](SignedSite& s) { settings::RegistryAcceptedVersion(s.platform.registry).accept(8); },
       "Atualização recusada: o manifesto é mais antigo que o já aceito."},
      {"a manifest cut short",
       [](SignedSite& s) {
         auto& text = s.platform.http.resources["http://site.test/Lista/Manifesto.txt"].body;
         text.resize(text.size() / 2);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignedSite s;
    s.publish();
    c.tamper(s);
    const auto before = folderContent(s.client.path());
    ASSERT_TRUE(s.run());
    ASSERT_EQ(s.platform.dialogs.shown.size(), 1u);
    EXPECT_EQ(s.platform.dialogs.shown[0].kind, "errorBox");
    EXPECT_EQ(s.platform.dialogs.shown[0].caption, "Atenção");
    if (!c.message.empty()) {
      EXPECT_EQ(s.platform.dialogs.shown[0].text, c.message);
    }
    EXPECT_EQ(folderContent(s.client.path()), before) << "nothing in the client folder changes";
    EXPECT_FALSE(s.platform.view.playVisible);
    for (const auto& url : s.platform.http.gotten()) EXPECT_EQ(url.find("/Update/"), std::string::npos) << url;
  }
}

TEST(SignedUpdate, AFileThatIsNotTheSignedOneIsNotPutInPlace) {
  struct Case {
    const char* what;
    std::function<void(SignedSite&)> tamper;
  } cases[] = {
      {"its bytes differ from the manifest's",
       [](SignedSite& s) {
         s.manifest.files.clear();
         s.manifest.addFile("a.txt.rar", checksum::digestOf("other"));
         s.manifest.addFile("sub\\b.txt.rar", checksum::digestOf("new b"));
       }},
      {"the manifest does not name it",
       [](SignedSite& s) {
         s.manifest.files.clear();
         s.manifest.addFile("sub\\b.txt.rar", checksum::digestOf("new b"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignedSite s;
    c.tamper(s);
    s.publish();
    ASSERT_TRUE(s.run());
    ASSERT_EQ(s.stops.size(), 1u);
    EXPECT_EQ(folderContent(s.client.path()).at("a.txt"), "old a");
    EXPECT_FALSE(s.platform.view.playVisible);
  }
}

const std::string kRecord = "game.exe|Jogo|10.0.0.1|5000|http://loja|x|N|N|F|00000000";

TEST(SignedUpdate, AFormat2ManifestIsTakenFirstAndTheConfigurationItSignsIsChecked) {
  SignedSite s;
  s.launcher->retorno = launcher::scramble(kRecord);
  s.publish2(kRecord);
  ASSERT_TRUE(s.run());
  ASSERT_TRUE(s.platform.dialogs.shown.empty()) << s.platform.dialogs.shown[0].text;
  EXPECT_TRUE(s.platform.view.playVisible);
  EXPECT_EQ(folderContent(s.client.path()).at("a.txt"), "new a");
  EXPECT_EQ(s.acceptedFormat(), 2u);
  const auto gets = s.platform.http.gotten();
  EXPECT_EQ(std::count(gets.begin(), gets.end(), "http://site.test/Lista/Manifesto.txt"), 0);
}

// The configuration record is not the signed one, or the site falls back to
// what signs less: refused as an altered list is, and Play never shows.
TEST(SignedUpdate, AConfigurationOrAManifestFormatThatSignsLessIsRefused) {
  struct Case {
    const char* what;
    std::string reply;                                // the configuration record received at start-up
    unsigned formatBefore;                            // accepted in an earlier run
    std::function<void(SignedSite&)> tamper;
    std::string message;
  } cases[] = {
      {"another game server's port", "game.exe|Jogo|10.0.0.1|5001|http://loja|x|N|N|F|00000000", 1,
       [](SignedSite&) {}, "Atualização recusada: a configuração do servidor foi alterada."},
      {"another game server", "game.exe|Jogo|203.0.113.9|5000|http://loja|x|N|N|F|00000000", 2, [](SignedSite&) {},
       "Atualização recusada: a configuração do servidor foi alterada."},
      {"format 2 withheld after one was accepted", kRecord, 2,
       [](SignedSite& s) { s.platform.http.resources.erase("http://site.test/Lista/Manifesto2.txt"); },
       "Atualização recusada: o servidor não enviou o manifesto assinado."},
      {"format 1 served in its place after format 2 was accepted", kRecord, 2,
       [](SignedSite& s) {
         s.platform.http.resources["http://site.test/Lista/Manifesto2.txt"] =
             s.platform.http.resources["http://site.test/Lista/Manifesto.txt"];
       },
       "Atualização recusada: o manifesto é mais antigo que o já aceito."},
      {"format 2 failing with a server error", kRecord, 1,
       [](SignedSite& s) { s.platform.http.fail("http://site.test/Lista/Manifesto2.txt", "HTTP error 502"); },
       "Atualização recusada: o servidor não enviou o manifesto assinado."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignedSite s;
    s.launcher->retorno = launcher::scramble(c.reply);
    settings::RegistryAcceptedVersion(s.platform.registry).acceptFormat(c.formatBefore);
    s.publish2(kRecord);
    c.tamper(s);
    const auto before = folderContent(s.client.path());
    ASSERT_TRUE(s.run());
    ASSERT_EQ(s.platform.dialogs.shown.size(), 1u);
    EXPECT_EQ(s.platform.dialogs.shown[0].text, c.message);
    EXPECT_EQ(folderContent(s.client.path()), before);
    EXPECT_EQ(s.acceptedVersion(), 0u);
    EXPECT_FALSE(s.platform.view.playVisible);
  }
}

// A launcher with a key takes the signed configuration from its first start:
// a site that answers no format 2 manifest is refused, unless the build lets
// an old site go on with format 1.
TEST(SignedUpdate, AFreshInstallWithoutFormat2IsRefusedUnlessTheBuildAllowsFormat1) {
  struct Case {
    int status;  // the answer for Manifesto2.txt
    bool allowFormat1;
    bool updates;
  } cases[] = {{404, false, false}, {403, false, false}, {404, true, true}, {403, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + (c.allowFormat1 ? ", format 1 allowed" : ""));
    SignedSite s;
    s.launcher->allowManifestFormat1 = c.allowFormat1;
    s.launcher->retorno = launcher::scramble("game.exe|Jogo|203.0.113.9|5000|http://loja|x|N|N|F|00000000");
    s.publish();
    s.platform.http.resources[s.url("Manifesto2.txt")] =
        fakes::Http::Resource{{}, "HTTP error " + std::to_string(c.status), true, c.status};
    ASSERT_TRUE(s.run());
    EXPECT_EQ(s.platform.view.playVisible, c.updates);
    EXPECT_EQ(folderContent(s.client.path()).at("a.txt"), c.updates ? "new a" : "old a");
    if (c.updates) continue;
    ASSERT_EQ(s.platform.dialogs.shown.size(), 1u);
    EXPECT_EQ(s.platform.dialogs.shown[0].text, "Atualização recusada: o servidor não enviou o manifesto assinado.");
    EXPECT_EQ(s.acceptedVersion(), 0u);
  }
}

// Players of two sites of one game share its registry key: what one site's
// manifest left there neither locks the other out nor is lost to it, and the
// values kept before there was a set per site go to the first site only.
TEST(SignedUpdate, EachSiteKeepsItsOwnAcceptedVersion) {
  SignedSite a("a.test:8080");
  settings::RegistryAcceptedVersion(a.platform.registry).accept(5);  // kept by an earlier release
  a.manifest.version = 9;
  a.publish();
  ASSERT_TRUE(a.run());
  ASSERT_TRUE(a.platform.view.playVisible);
  EXPECT_EQ(a.acceptedVersion(), 9u);

  // A folder of another site at a lower version, on the same machine.
  SignedSite b("site.test");
  b.platform.registry.keys = a.platform.registry.keys;
  b.manifest.version = 3;
  b.publish();
  ASSERT_TRUE(b.run());
  ASSERT_TRUE(b.platform.dialogs.shown.empty()) << b.platform.dialogs.shown[0].text;
  EXPECT_TRUE(b.platform.view.playVisible);
  EXPECT_EQ(folderContent(b.client.path()).at("a.txt"), "new a");
  EXPECT_EQ(b.acceptedVersion(), 3u);

  // The first site still refuses an older publish of its own.
  SignedSite again("A.test:08080/outra/pasta");
  again.platform.registry.keys = b.platform.registry.keys;
  again.manifest.version = 8;
  again.publish();
  ASSERT_TRUE(again.run());
  ASSERT_EQ(again.platform.dialogs.shown.size(), 1u);
  EXPECT_EQ(again.platform.dialogs.shown[0].text, "Atualização recusada: o manifesto é mais antigo que o já aceito.");
  EXPECT_EQ(again.acceptedVersion(), 9u);
}

using FakeOwnBuild = fakes::OwnBuild;

// Builds of the launcher's own versions, as their version resources say.
const update::BuildVersion kFirstVersion{{2, 0, 0, 0}};
const update::BuildVersion kNextVersion{{2, 0, 99, 0}};
const std::string kOldBuild = testing_support::peImage(kFirstVersion);
const std::string kNewBuild = testing_support::peImage(kNextVersion) + std::string(5000, 'n');

// A site that offers a launcher build: the running one is replaced by it
// before any client file, and only by bytes whose hash the manifest signs.
TEST(SignedUpdate, TheLauncherTakesTheSignedBuildOfItselfFirstAndOnlyThat) {
  struct Case {
    const char* what;
    std::string served;        // the build's stream holds this
    bool handedOver = false;   // this process was started by a hand-over
    bool starts = true;        // the successor can be started
    std::string running = kOldBuild;
    bool expectStarted = false;
  } cases[] = {
      {"a newer build", kNewBuild, false, true, kOldBuild, true},
      {"a forged build of the signed size", kNewBuild.substr(0, kNewBuild.size() - 1) + "X"},
      {"a build cut short", kNewBuild.substr(0, 100)},
      {"a build that cannot be started", kNewBuild, false, false},
      {"the process a hand-over started", kNewBuild, true},
      {"the running build is the signed one", kNewBuild, false, true, kNewBuild},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignedSite s;
    FakeOwnBuild own;
    own.program = s.client.path() / "launcher.exe";
    own.inHandOver = c.handedOver;
    own.starts = c.starts;
    s.client.write("launcher.exe", c.running);
    s.launcher->ownBuild = &own;
    s.platform.http.serve("http://site.test/Lista/Launcher.rar", deflated(c.served));
    s.publish();
    trust::Manifest m2 = s.manifest;
    m2.format = 2;
    m2.launcher = checksum::digestOf(kNewBuild);
    s.platform.http.serve("http://site.test/Lista/Manifesto2.txt", trust::formatSignedManifest(m2, operatorKey()));
    const bool offeredAndTaken = c.expectStarted;
    if (offeredAndTaken) {
      s.launcher->TUpdateTimer();
      ASSERT_TRUE(s.platform.uiThread.pumpUntil([&] { return s.platform.instance.exitCode.has_value(); }));
      EXPECT_EQ(own.started, kNewBuild);
      EXPECT_EQ(*s.platform.instance.exitCode, 0);
      EXPECT_EQ(folderContent(s.client.path()).at("a.txt"), "old a") << "no client file before the hand-over";
      EXPECT_FALSE(s.platform.view.playVisible);
      continue;
    }
    ASSERT_TRUE(s.run());
    EXPECT_TRUE(s.platform.dialogs.shown.empty());
    EXPECT_TRUE(s.platform.view.playVisible) << "the update goes on with the running build";
    EXPECT_EQ(folderContent(s.client.path()).at("a.txt"), "new a");
    EXPECT_EQ(folderContent(s.client.path()).at("launcher.exe"), c.running);
    const bool fetched = !c.handedOver && c.running != kNewBuild;
    const auto gets = s.platform.http.gotten();
    EXPECT_EQ(std::count(gets.begin(), gets.end(), "http://site.test/Lista/Launcher.rar"), fetched ? 1 : 0);
    if (fetched) {
      EXPECT_EQ(own.started.has_value(), !c.starts ? true : false);
      EXPECT_EQ(s.platform.view.captionHistory.end() != std::find(s.platform.view.captionHistory.begin(),
                                                                  s.platform.view.captionHistory.end(),
                                                                  "N\xE3o foi poss\xEDvel atualizar o launcher."),
                true);
    }
    for (const auto& [name, content] : folderContent(s.client.path())) {
      EXPECT_EQ(name.find('~'), std::string::npos) << name << " is left behind";
    }
  }
}

// A build that swaps the downloaded list, as another local process could,
// once the list was checked and before its entries are read.
struct ListSwappingBuild : FakeOwnBuild {
  std::filesystem::path list;
  bool handedOver() override {
    std::ofstream(list, std::ios::binary) << entry("MZ evil", "evil.exe.rar");
    return true;
  }
};

TEST(SignedUpdate, TheEntriesAreReadFromTheListBytesThatWereChecked) {
  SignedSite s;
  ListSwappingBuild own;
  own.program = s.client.path() / "launcher.exe";
  own.list = s.client.path() / "Lista.rar";
  s.client.write("launcher.exe", kOldBuild);
  s.launcher->ownBuild = &own;
  s.launcher->retorno = launcher::scramble(kRecord);
  s.publish();
  trust::Manifest m2 = s.manifest;
  m2.format = 2;
  m2.config = checksum::digestOf(kRecord);
  m2.launcher = checksum::digestOf(kOldBuild);
  s.platform.http.serve(s.url("Manifesto2.txt"), trust::formatSignedManifest(m2, operatorKey()));
  s.platform.http.serve(s.url("Update/evil.exe.rar"), deflated("MZ evil"));
  ASSERT_TRUE(s.run());
  ASSERT_TRUE(s.stops.empty()) << s.stops.front();
  EXPECT_TRUE(s.platform.view.playVisible);
  EXPECT_EQ(s.launcher->ListBox2, (std::vector<std::string>{"a.txt.rar", "sub\\b.txt.rar"}));
  EXPECT_FALSE(folderContent(s.client.path()).contains("evil.exe"));
  EXPECT_FALSE(std::filesystem::exists(own.list)) << "the list file is still removed";
}

// A site whose signed manifest offers kNewBuild.
void offerBuild(SignedSite& s) {
  s.platform.http.serve(s.url("Launcher.rar"), deflated(kNewBuild));
  s.publish();
  trust::Manifest m2 = s.manifest;
  m2.format = 2;
  m2.launcher = checksum::digestOf(kNewBuild);
  s.platform.http.serve(s.url("Manifesto2.txt"), trust::formatSignedManifest(m2, operatorKey()));
}

bool leftBehind(const std::filesystem::path& folder) {
  for (const auto& [name, content] : folderContent(folder)) {
    if (name.find('~') != std::string::npos) return true;
  }
  return false;
}

// A signed build that never comes up (it dies at start, or is no launcher at
// all) does not take the running one's place: it is removed, remembered, and
// the update goes on; the next start neither fetches nor starts it again.
TEST(SignedUpdate, ABuildThatDoesNotComeUpIsRememberedAndTheUpdateGoesOnWithoutIt) {
  SignedSite s;
  FakeOwnBuild own;
  own.program = s.client.path() / "launcher.exe";
  own.comesUp = false;
  // The hotkeys are the successor's while it is awaited, and come back after.
  s.launcher->Config.MinimizeHotkey = "S";
  s.launcher->HotkeyAtom3 = 0xC0FF;
  std::vector<std::string> hotkeysWhileAwaited;
  own.whileAwaited = [&] { hotkeysWhileAwaited = s.platform.hotkeys.calls; };
  s.client.write("launcher.exe", kOldBuild);
  s.launcher->ownBuild = &own;
  offerBuild(s);
  ASSERT_TRUE(s.run());
  EXPECT_EQ(hotkeysWhileAwaited, (std::vector<std::string>{"unregister 49407", "deleteAtom 49407"}));
  ASSERT_FALSE(s.platform.hotkeys.calls.empty());
  EXPECT_EQ(s.platform.hotkeys.calls.back(), "register 49153 0 122");
  EXPECT_EQ(own.started, kNewBuild);
  EXPECT_FALSE(s.platform.instance.exitCode.has_value()) << "this process goes on";
  EXPECT_TRUE(s.platform.view.playVisible);
  EXPECT_EQ(folderContent(s.client.path()).at("a.txt"), "new a");
  EXPECT_EQ(folderContent(s.client.path()).at("launcher.exe"), kOldBuild);
  EXPECT_FALSE(leftBehind(s.client.path()));
  EXPECT_TRUE(settings::RegistryRejectedBuilds(s.platform.registry).rejected(checksum::digestOf(kNewBuild).hash));

  // The next start, with what this one kept.
  SignedSite next;
  next.platform.registry.keys = s.platform.registry.keys;
  FakeOwnBuild nextOwn;
  nextOwn.program = next.client.path() / "launcher.exe";
  next.client.write("launcher.exe", kOldBuild);
  next.launcher->ownBuild = &nextOwn;
  offerBuild(next);
  ASSERT_TRUE(next.run());
  EXPECT_FALSE(nextOwn.started.has_value());
  const auto gets = next.platform.http.gotten();
  EXPECT_EQ(std::count(gets.begin(), gets.end(), next.url("Launcher.rar")), 0);
  EXPECT_TRUE(next.platform.view.playVisible);
  EXPECT_EQ(folderContent(next.client.path()).at("a.txt"), "new a");
  const auto& captions = next.platform.view.captionHistory;
  EXPECT_EQ(std::count(captions.begin(), captions.end(), "N\xE3o foi poss\xEDvel atualizar o launcher."), 0)
      << "as if no build were offered";
}

// Only the build that failed is remembered, and only when it failed: another
// build is still taken, and a launcher the player closed during the wait
// says nothing against the build.
TEST(SignedUpdate, WhatIsRememberedOfABuildThatDidNotComeUp) {
  SignedSite s;
  FakeOwnBuild own;
  own.program = s.client.path() / "launcher.exe";
  own.comesUp = false;
  own.whileAwaited = [&s] { s.launcher->Fechar1Click(); };
  s.client.write("launcher.exe", kOldBuild);
  s.launcher->ownBuild = &own;
  settings::RegistryRejectedBuilds(s.platform.registry).reject(checksum::digestOf("MZ another build").hash);
  offerBuild(s);
  s.launcher->TUpdateTimer();
  EXPECT_EQ(own.started, kNewBuild) << "a build other than the rejected one is taken";
  EXPECT_EQ(s.platform.view.closeRequests, 1);
  EXPECT_FALSE(settings::RegistryRejectedBuilds(s.platform.registry).rejected(checksum::digestOf(kNewBuild).hash));
  EXPECT_EQ(folderContent(s.client.path()).at("a.txt"), "old a") << "the window is going: no update";
  EXPECT_EQ(folderContent(s.client.path()).at("launcher.exe"), kOldBuild);
  EXPECT_FALSE(leftBehind(s.client.path()));
}

// A launcher never goes back: it takes only a build of a higher version than
// its own, judged before the download by the version the manifest signs, and
// after it by the fetched build's own version resource.
TEST(SignedUpdate, TheLauncherTakesOnlyABuildNewerThanItself) {
  const std::string unversioned = "MZ a build of no version, " + std::string(3000, 'u');
  const std::string between = testing_support::peImage(update::BuildVersion{{2, 0, 50, 0}});
  struct Case {
    const char* what;
    std::string running, offered;
    std::optional<update::BuildVersion> signedVersion;  // nothing: a tool that signs none
    bool fetched, taken;
  } cases[] = {
      {"a newer build, its version signed", kOldBuild, kNewBuild, kNextVersion, true, true},
      {"a newer build, no version signed", kOldBuild, kNewBuild, std::nullopt, true, true},
      {"an older build, its version signed", kNewBuild, kOldBuild, kFirstVersion, false, false},
      {"an older build, no version signed", kNewBuild, kOldBuild, std::nullopt, true, false},
      {"another build of the same version", kNewBuild, kNewBuild + "rebuilt", kNextVersion, false, false},
      {"an older build signed as newer", between, kOldBuild, kNextVersion, true, false},
      {"a build of no version", kOldBuild, unversioned, std::nullopt, true, false},
      {"a running build of no version", unversioned, kNewBuild, kNextVersion, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignedSite s;
    FakeOwnBuild own;
    own.program = s.client.path() / "launcher.exe";
    s.client.write("launcher.exe", c.running);
    s.launcher->ownBuild = &own;
    s.platform.http.serve(s.url("Launcher.rar"), deflated(c.offered));
    s.publish();
    trust::Manifest m2 = s.manifest;
    m2.format = 2;
    m2.launcher = checksum::digestOf(c.offered);
    m2.launcherVersion = c.signedVersion;
    s.platform.http.serve(s.url("Manifesto2.txt"), trust::formatSignedManifest(m2, operatorKey()));
    s.launcher->TUpdateTimer();
    ASSERT_TRUE(s.platform.uiThread.pumpUntil([&] {
      return own.started.has_value() || s.platform.view.playVisible || !s.stops.empty() ||
             !s.platform.dialogs.shown.empty();
    }));
    const auto gets = s.platform.http.gotten();
    EXPECT_EQ(std::count(gets.begin(), gets.end(), s.url("Launcher.rar")), c.fetched ? 1 : 0);
    if (c.taken) {
      EXPECT_EQ(own.started, c.offered);
      continue;
    }
    EXPECT_FALSE(own.started.has_value());
    EXPECT_TRUE(s.platform.dialogs.shown.empty());
    EXPECT_TRUE(s.platform.view.playVisible) << "the update goes on as if no build were offered";
    EXPECT_EQ(folderContent(s.client.path()).at("a.txt"), "new a");
    EXPECT_EQ(folderContent(s.client.path()).at("launcher.exe"), c.running);
    const auto& captions = s.platform.view.captionHistory;
    EXPECT_EQ(std::find(captions.begin(), captions.end(), "N\xE3o foi poss\xEDvel atualizar o launcher."),
              captions.end());
    for (const auto& [name, content] : folderContent(s.client.path())) {
      EXPECT_EQ(name.find('~'), std::string::npos) << name << " is left behind";
    }
  }
}

// The operator's later keys: the launcher is built with operatorKey().
const trust::SigningKey& laterKey(int n) {
  static const trust::SigningKey keys[] = {trust::SigningKey::fromSeedHex(std::string(64, '1')),
                                            trust::SigningKey::fromSeedHex(std::string(64, '2'))};
  return keys[n - 1];
}

std::string rotation(std::uint64_t sequence, const trust::SigningKey& from, const trust::SigningKey& to) {
  return trust::formatKeyRotation({sequence, from.publicKey(), to.publicKey()}, from);
}

TEST(SignedUpdate, ALauncherFollowsTheKeyRotationsAndNeverTakesAReplacedKeyAgain) {
  SignedSite s;
  s.serveKeyChain(rotation(1, operatorKey(), laterKey(1)) + rotation(2, laterKey(1), laterKey(2)));
  s.publish(laterKey(2));
  ASSERT_TRUE(s.run());
  ASSERT_TRUE(s.platform.dialogs.shown.empty()) << s.platform.dialogs.shown[0].text;
  EXPECT_TRUE(s.platform.view.playVisible);
  EXPECT_EQ(folderContent(s.client.path()).at("a.txt"), "new a");
  EXPECT_EQ(s.keptKey(), (trust::TrustedKey{laterKey(2).publicKey(), 2}));
  EXPECT_EQ(s.acceptedVersion(), 7u);

  // A later publish signed with a replaced key, say a leaked one, is refused,
  // even with a newer version and the chain still served.
  SignedSite again;
  settings::RegistryTrustedKey(again.platform.registry).keep(*s.keptKey());
  again.serveKeyChain(rotation(1, operatorKey(), laterKey(1)) + rotation(2, laterKey(1), laterKey(2)));
  again.manifest.version = 8;
  again.publish(laterKey(1));
  ASSERT_TRUE(again.run());
  ASSERT_EQ(again.platform.dialogs.shown.size(), 1u);
  EXPECT_EQ(again.platform.dialogs.shown[0].text, "Atualização recusada: o manifesto foi assinado por outra chave.");
  EXPECT_EQ(folderContent(again.client.path()).at("a.txt"), "old a");
  EXPECT_EQ(again.keptKey(), s.keptKey());
}

// A manifest signed by another key than the trusted one, with every way the
// chain of rotation statements can fail to lead to it: refused, nothing
// changed, and no key kept.
TEST(SignedUpdate, AKeyRotationThatDoesNotHoldIsRefused) {
  const std::string outraChave = "Atualização recusada: o manifesto foi assinado por outra chave.";
  const std::string trocaDeChave = "Atualização recusada: a troca de chave do manifesto não confere.";
  struct Case {
    const char* what;
    std::function<std::string()> chain;  // nothing served when it returns "-"
    std::string message;
    bool alterList = false;
  } cases[] = {
      {"no chain served", [] { return std::string("-"); }, outraChave},
      {"a chain from another key", [] { return rotation(1, laterKey(1), laterKey(2)); }, outraChave},
      {"a gap in the chain",
       [] { return rotation(1, operatorKey(), laterKey(1)) + rotation(3, laterKey(1), laterKey(2)); }, trocaDeChave},
      {"a statement with an altered byte",
       [] {
         std::string chain = rotation(1, operatorKey(), laterKey(2));
         chain[chain.find("\nto ") + 5] ^= 1;
         return chain;
       },
       trocaDeChave},
      {"a good chain, but the list is not the signed one",
       [] { return rotation(1, operatorKey(), laterKey(1)) + rotation(2, laterKey(1), laterKey(2)); },
       "Atualização recusada: a lista de atualização foi alterada.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SignedSite s;
    if (const std::string chain = c.chain(); chain != "-") s.serveKeyChain(chain);
    s.publish(laterKey(2));
    if (c.alterList) s.platform.http.serve("http://site.test/Lista/Lista.rar", s.list + entry("x", "x.rar"));
    const auto before = folderContent(s.client.path());
    ASSERT_TRUE(s.run());
    ASSERT_EQ(s.platform.dialogs.shown.size(), 1u);
    EXPECT_EQ(s.platform.dialogs.shown[0].text, c.message);
    EXPECT_EQ(folderContent(s.client.path()), before);
    EXPECT_FALSE(s.keptKey());
    EXPECT_EQ(s.acceptedVersion(), 0u);
    EXPECT_FALSE(s.platform.view.playVisible);
  }
}

}  // namespace
