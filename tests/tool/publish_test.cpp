#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "platform/file_text.h"
#include "published_site.h"
#include "support/pe_image.h"
#include "support/random_bytes.h"
#include "support/temp_folder.h"
#include "tool/file_output.h"
#include "tool/publish_state.h"
#include "tool/publisher.h"
#include "trust/signed_manifest.h"
#include "update/entry_names.h"

namespace {

namespace fs = std::filesystem;
using testing_support::inflateWhole;
using testing_support::listedFiles;
using testing_support::TempFolder;
using testing_support::zlibCrcHex;

using testing_support::randomBytes;

std::string repetitiveText(std::size_t n) {
  std::string s;
  for (int i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 97) + " of the game's data\r\n";
  s.resize(n);
  return s;
}

std::string readFile(const fs::path& path) { return platform::readWholeFile(path); }

// A publish state as the tool wrote it before it kept hashes: the first
// format, without the sixth field.
std::string withoutHashes(const std::string& state) {
  std::string out = "launcher-publish-state 1\n";
  std::size_t at = state.find('\n') + 1;
  while (at < state.size()) {
    const std::size_t end = state.find('\n', at);
    std::string line = state.substr(at, end - at);
    std::size_t tab = 0;
    for (int i = 0; i < 5; ++i) tab = line.find('\t', tab) + 1;
    line.erase(tab, line.find('\t', tab) + 1 - tab);
    out += line + "\n";
    at = end + 1;
  }
  return out;
}

void writeFile(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

struct SampleFile {
  std::string relative;  // UTF-8
  std::string content;
};

// A small client: sub folders, an empty file, random and repetitive content,
// a file crossing the compressor's 256 KiB read blocks, accented names.
std::vector<SampleFile> sampleClient() {
  return {
      {"game.exe", randomBytes(300000, 1)},
      {"empty.dat", ""},
      {"data/text.txt", repetitiveText(200000)},
      {"data/maps/deep/map.bin", randomBytes(5000, 2) + repetitiveText(5000)},
      {"A\xC3\xA7\xC3\xA3o/\xC3\xA9 \xE2\x82\xAC.txt", "accented"},
      {"sub/launcher.exe", "only the root's launcher is left out"},
  };
}

// "a/b.txt" -> "a\b.txt.rar" in code page 1252, as the list names it.
std::string listPath(std::string_view relativeUtf8) { return *tool::listPathOf(relativeUtf8); }

class Publish : public ::testing::Test {
 protected:
  Publish() : client(root.path() / "client"), site(root.path() / "site"), layout(site) {
    fs::create_directories(client);
  }

  void writeClient(const std::vector<SampleFile>& files) const {
    for (const auto& f : files) writeFile(client / fs::path(f.relative), f.content);
  }

  tool::PublishOptions options(unsigned jobs = 2) const {
    tool::PublishOptions o;
    o.clientFolder = client;
    o.siteFolder = site;
    o.jobs = jobs;
    return o;
  }

  // Every list line, read by the launcher's reader, names an update file
  // whose zlib stream inflates to the client file, with the listed size and
  // CRC; the listed paths are exactly `expected`.
  void expectSiteMatchesClient(const std::set<std::string>& expected) const {
    const std::string list = readFile(layout.list);
    EXPECT_TRUE(list.empty() || list.ends_with("\r\n"));
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), std::count(list.begin(), list.end(), '\r'));
    std::set<std::string> listed;
    std::string previous;
    for (const auto& line : listedFiles(list)) {
      SCOPED_TRACE(line.path);
      listed.insert(line.path);
      EXPECT_LT(previous, line.path) << "lines are sorted by path";
      previous = line.path;
      ASSERT_TRUE(line.path.ends_with(".rar"));
      const auto content = inflateWhole(readFile(platform::clientPath(layout.updateFolder, line.path)));
      ASSERT_TRUE(content) << "not one complete zlib stream";
      const std::string clientName = line.path.substr(0, line.path.size() - 4);
      EXPECT_EQ(*content, readFile(platform::clientPath(client, clientName)));
      EXPECT_EQ(line.size, std::to_string(content->size()));
      EXPECT_EQ(line.crc, zlibCrcHex(*content));
    }
    EXPECT_EQ(listed, expected);
  }

  std::set<std::string> pathsOf(const std::vector<SampleFile>& files) const {
    std::set<std::string> paths;
    for (const auto& f : files) paths.insert(listPath(f.relative));
    return paths;
  }

  // Inode and modification time of every file under the site folder.
  std::map<std::string, std::pair<ino_t, std::int64_t>> siteFiles() const {
    std::map<std::string, std::pair<ino_t, std::int64_t>> files;
    if (!fs::exists(site)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(site)) {
      if (!entry.is_regular_file()) continue;
      struct stat st {};
      ::stat(entry.path().c_str(), &st);
      files[entry.path().lexically_relative(site).generic_string()] = {
          st.st_ino, static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return files;
  }

  std::string updateFileKey(std::string_view relative) const {
    return (layout.updateFolder / fs::path(std::string(relative) + ".rar")).lexically_relative(site).generic_string();
  }

  TempFolder root;
  fs::path client;
  fs::path site;
  tool::SiteLayout layout;
};

TEST_F(Publish, EveryFileBecomesAListLineAndAZlibStream) {
  const auto files = sampleClient();
  writeClient(files);
  const auto report = tool::publish(options());
  expectSiteMatchesClient(pathsOf(files));
  EXPECT_EQ(report.listed, files.size());
  EXPECT_EQ(report.compressed, files.size());
  EXPECT_EQ(report.reused, 0u);
  EXPECT_EQ(report.removed, 0u);
  // Nothing but the list, the update files, the state and the chunk store
  // (tested in chunk_store_test.cpp): no temporaries.
  std::set<std::string> expectedFiles = {"Lista/Lista.rar", "Lista/Indices.txt", tool::kPublishStateName};
  for (const auto& f : files) expectedFiles.insert(updateFileKey(f.relative));
  std::set<std::string> written;
  for (const auto& [path, ignored] : siteFiles()) {
    if (path.starts_with("Lista/Chunks/") || path.starts_with("Lista/Index/") ||
        path.starts_with(std::string(tool::kCatalogueHistoryName) + "/")) {
      EXPECT_FALSE(path.ends_with(".tmp")) << path;
    } else {
      written.insert(path);
    }
  }
  EXPECT_EQ(written, expectedFiles);
}

TEST_F(Publish, ExclusionsLeaveFilesOut) {
  struct Case {
    const char* what;
    std::vector<std::string> excludes;
    bool includeAll;
    std::set<std::string> listed;
  } cases[] = {
      {"the launcher, its site file, list, log and crash dumps in the root", {}, false,
       {"bin\\launcher.exe.rar", "bin\\x.log.rar", "game.exe.rar", "logs\\a.txt.rar", "x.log.rar"}},
      {"patterns", {"*.log", "logs/"}, false, {"bin\\launcher.exe.rar", "game.exe.rar"}},
      {"a path pattern", {"bin/*"}, false, {"game.exe.rar", "logs\\a.txt.rar", "x.log.rar"}},
  };
  writeClient({{"game.exe", "g"},
               {"Launcher.exe", "l"},
               {"protect.dat", "p"},
               {"Lista.rar", "list"},
               {"Launcher-Files.txt", "the launcher's record, left out even with --include-all"},
               {"launcher.log", "log"},
               {"Launcher.log.1", "old log"},
               {"launcher-crash-20261216-010203.dmp", "MDMP"},
               {"bin/launcher.exe", "b"},
               {"x.log", "x"},
               {"bin/x.log", "x"},
               {"logs/a.txt", "a"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto o = options();
    o.scan.excludes = c.excludes;
    o.scan.includeAll = c.includeAll;
    tool::publish(o);
    expectSiteMatchesClient(c.listed);
  }
  // Everything: Lista.rar is then refused for its ".rar" (the launcher would
  // write it elsewhere), so it is removed for this run.
  fs::remove(client / "Lista.rar");
  auto o = options();
  o.scan.includeAll = true;
  tool::publish(o);
  expectSiteMatchesClient({"Launcher.exe.rar", "bin\\launcher.exe.rar", "bin\\x.log.rar", "game.exe.rar",
                           "logs\\a.txt.rar", "protect.dat.rar", "x.log.rar", "launcher.log.rar",
                           "Launcher.log.1.rar", "launcher-crash-20261216-010203.dmp.rar"});
}

TEST_F(Publish, RepublishingCompressesOnlyWhatChanged) {
  auto files = sampleClient();
  writeClient(files);
  tool::publish(options());
  const auto before = siteFiles();

  // Same size, new content and time; a new file; a removed one whose folders
  // then hold nothing.
  const fs::path changed = client / "data/text.txt";
  const auto oldTime = fs::last_write_time(changed);
  writeFile(changed, repetitiveText(200000).replace(0, 4, "LINE"));
  fs::last_write_time(changed, oldTime + std::chrono::seconds(2));
  writeFile(client / "new/added.txt", "added");
  fs::remove(client / "data/maps/deep/map.bin");

  const auto report = tool::publish(options());
  EXPECT_EQ(report.compressed, 2u);
  EXPECT_EQ(report.reused, files.size() - 2);
  EXPECT_EQ(report.removed, 1u);
  EXPECT_EQ(report.listed, files.size());
  files.erase(std::find_if(files.begin(), files.end(), [](auto& f) { return f.relative == "data/maps/deep/map.bin"; }));
  files.push_back({"new/added.txt", "added"});
  expectSiteMatchesClient(pathsOf(files));

  const auto after = siteFiles();
  for (const auto& f : files) {
    const std::string key = updateFileKey(f.relative);
    if (f.relative == "data/text.txt" || f.relative == "new/added.txt") {
      EXPECT_TRUE(!before.contains(key) || after.at(key) != before.at(key)) << key << " was not written again";
    } else {
      EXPECT_EQ(after.at(key), before.at(key)) << key << " was written again";
    }
  }
  EXPECT_FALSE(fs::exists(layout.updateFolder / "data/maps")) << "emptied folders are removed";
  EXPECT_TRUE(fs::exists(layout.updateFolder / "data"));

  // Nothing changed: nothing written but the list and the state.
  const std::string list = readFile(layout.list);
  const auto third = tool::publish(options());
  EXPECT_EQ(third.compressed, 0u);
  EXPECT_EQ(third.reused, files.size());
  EXPECT_EQ(third.removed, 0u);
  EXPECT_EQ(readFile(layout.list), list);
}

TEST_F(Publish, WhatMakesAFileCompressAgain) {
  const auto files = sampleClient();
  struct Case {
    const char* what;
    std::function<void(tool::PublishOptions&)> change;
    std::size_t compressed;
    bool warns;
  } cases[] = {
      {"nothing", [](tool::PublishOptions&) {}, 0, false},
      {"no state file", [&](tool::PublishOptions&) { fs::remove(layout.state); }, files.size(), false},
      {"a garbled state file", [&](tool::PublishOptions&) { writeFile(layout.state, "not a state\n"); },
       files.size(), true},
      {"a state that kept no hashes",
       [&](tool::PublishOptions&) { writeFile(layout.state, withoutHashes(readFile(layout.state))); }, files.size(),
       false},
      {"a missing update file", [&](tool::PublishOptions&) { fs::remove(layout.updateFolder / "game.exe.rar"); }, 1,
       false},
      {"a truncated update file",
       [&](tool::PublishOptions&) { fs::resize_file(layout.updateFolder / "data/text.txt.rar", 10); }, 1, false},
      {"another level", [](tool::PublishOptions& o) { o.level = 1; }, files.size(), false},
      {"--recompress", [](tool::PublishOptions& o) { o.reuse = false; }, files.size(), false},
  };
  writeClient(files);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tool::publish(options());
    auto o = options();
    c.change(o);
    const auto report = tool::publish(o);
    EXPECT_EQ(report.compressed, c.compressed);
    EXPECT_EQ(report.reused, files.size() - c.compressed);
    EXPECT_EQ(!report.warnings.empty(), c.warns);
    expectSiteMatchesClient(pathsOf(files));
  }
}

TEST_F(Publish, AFailedCompressionLeavesThePreviousSiteServing) {
  writeClient(sampleClient());
  tool::publish(options());
  const auto before = siteFiles();
  writeFile(client / "game.exe", "new game");
  writeFile(client / "data/text.txt", "new text");
  // A folder where the game's temporary update file goes: its creation fails,
  // while the other changed file compresses fine.
  const fs::path blocker = tool::temporaryPathFor(layout.updateFolder / "game.exe.rar");
  fs::create_directory(blocker);
  EXPECT_THROW(tool::publish(options()), tool::ToolError);
  fs::remove(blocker);
  // New chunks may stay in the store: unreferenced, and immutable like the rest.
  const auto outsideStore = [](auto files) {
    std::erase_if(files, [](const auto& f) {
      return f.first.starts_with("Lista/Chunks/") || f.first.starts_with("Lista/Index/") ||
             f.first.starts_with(std::string(tool::kCatalogueHistoryName) + "/");
    });
    return files;
  };
  EXPECT_EQ(outsideStore(siteFiles()), outsideStore(before)) << "no update file replaced, no temporary file left";

  tool::publish(options());
  expectSiteMatchesClient(pathsOf(sampleClient()));
}

TEST_F(Publish, RefusedNamesWriteNothing) {
  struct Case {
    const char* what;
    std::vector<SampleFile> bad;
    std::size_t refusals;
  } cases[] = {
      {"a comma", {{"a,b.txt", "x"}}, 1},
      {"a device name", {{"sub/aux.dat", "x"}}, 1},
      {"letter case", {{"Game.exe", "x"}}, 1},  // beside the sample's game.exe
      {"outside code page 1252", {{"\xE4\xB8\xAD.txt", "x"}}, 1},
      {"several at once", {{"a,b.txt", "x"}, {"c:d", "x"}, {"x.rar", "x"}, {"dot.", "x"}}, 4},
  };
  for (const bool publishedBefore : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (publishedBefore ? ", over a published site" : ", on a new site"));
      fs::remove_all(client);
      fs::remove_all(site);
      writeClient(sampleClient());
      if (publishedBefore) tool::publish(options());
      const auto before = siteFiles();
      const std::string listBefore = publishedBefore ? readFile(layout.list) : "";
      writeClient(c.bad);
      try {
        tool::publish(options());
        ADD_FAILURE() << "published";
      } catch (const tool::NamesRefused& e) {
        EXPECT_EQ(e.refusals().size(), c.refusals);
        for (const auto& f : c.bad) EXPECT_NE(std::string(e.what()).find(f.relative), std::string::npos) << f.relative;
      }
      EXPECT_EQ(siteFiles(), before);
      EXPECT_EQ(fs::exists(site), publishedBefore);
      if (publishedBefore) {
        EXPECT_EQ(readFile(layout.list), listBefore);
      }
    }
  }
}

TEST_F(Publish, AFileTheListCannotSizeIsRefusedUnread) {
  writeFile(client / "small.txt", "x");
  writeFile(client / "huge.bin", "");
  fs::resize_file(client / "huge.bin", 2147483648u);  // sparse: takes no room
  EXPECT_THROW(tool::publish(options()), tool::NamesRefused);
  EXPECT_FALSE(fs::exists(site));
}

TEST_F(Publish, FollowsLinksToFilesInsideTheClientOnly) {
  const TempFolder outside;
  outside.write("secret.txt", "not the client's");
  writeClient({{"real/file.txt", "real"}, {"real/other.txt", "other"}});
  fs::create_symlink("real/file.txt", client / "link.txt");
  fs::create_symlink(outside.path() / "secret.txt", client / "outside.txt");
  fs::create_symlink("real", client / "folder-link");
  fs::create_symlink("missing.txt", client / "dangling.txt");

  const auto report = tool::publish(options());
  expectSiteMatchesClient({"link.txt.rar", "real\\file.txt.rar", "real\\other.txt.rar"});
  EXPECT_EQ(report.warnings.size(), 3u);
  for (const char* skipped : {"outside.txt", "folder-link", "dangling.txt"}) {
    EXPECT_TRUE(std::any_of(report.warnings.begin(), report.warnings.end(),
                            [&](const std::string& w) { return w.find(skipped) != std::string::npos; }))
        << skipped;
  }
}

TEST_F(Publish, OutputDoesNotDependOnTheNumberOfThreads) {
  auto files = sampleClient();
  for (unsigned i = 0; i < 12; ++i) files.push_back({"many/f" + std::to_string(i), randomBytes(1000 * i, 10 + i)});
  writeClient(files);
  std::map<std::string, std::string> first;
  for (const unsigned jobs : {1u, 4u}) {
    SCOPED_TRACE(jobs);
    fs::remove_all(site);
    tool::publish(options(jobs));
    expectSiteMatchesClient(pathsOf(files));
    std::map<std::string, std::string> contents;
    for (const auto& [path, ignored] : siteFiles()) {
      if (path.starts_with("Lista/")) contents[path] = readFile(site / path);
    }
    if (first.empty()) {
      first = contents;
    } else {
      EXPECT_TRUE(contents == first);
    }
  }
}

TEST_F(Publish, RefusesOverlappingFoldersAndASecondPublishAtOnce) {
  writeClient(sampleClient());
  auto inside = options();
  inside.siteFolder = client / "site";
  EXPECT_THROW(tool::publish(inside), tool::ToolError);
  EXPECT_FALSE(fs::exists(client / "site"));

  tool::publish(options());
  const auto before = siteFiles();
  writeFile(client / "game.exe", "changed");
  {
    const tool::FolderLock held(site);
    EXPECT_THROW(tool::publish(options()), tool::ToolError);
  }
  EXPECT_EQ(siteFiles(), before);
  tool::publish(options());
  expectSiteMatchesClient(pathsOf(sampleClient()));
}

TEST_F(Publish, SignedManifestNamesTheListAndEveryClientFile) {
  const auto key = std::make_shared<const trust::SigningKey>(trust::SigningKey::generate());
  auto files = sampleClient();
  writeClient(files);
  auto signedOptions = options();
  signedOptions.signingKey = key;
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());

  // A first publish, one that reuses every file (hashes from the state), and
  // one after a change.
  std::uint64_t previous = 0;
  for (const char* round : {"first", "all reused", "one changed"}) {
    SCOPED_TRACE(round);
    if (std::string_view(round) == "one changed") {
      files[0].content = "patched";
      writeClient(files);
    }
    const auto report = tool::publish(signedOptions);
    ASSERT_TRUE(report.manifest);
    const trust::Manifest m = trust::verifyManifest(readFile(layout.manifest), key->publicKey(), now, previous);
    EXPECT_EQ(m.format, 1u);
    EXPECT_FALSE(m.config);
    // Format 2 is the same publish, and names no configuration record the site lacks.
    const trust::Manifest m2 = trust::verifyManifest(readFile(layout.manifest2), key->publicKey(), now, previous);
    EXPECT_EQ(m2.format, 2u);
    EXPECT_EQ(m2.version, m.version);
    EXPECT_EQ(m2.list, m.list);
    EXPECT_EQ(m2.files.size(), m.files.size());
    EXPECT_FALSE(m2.config);
    EXPECT_EQ(report.warnings.size(), 1u);
    EXPECT_NE(report.warnings.front().find("does not cover the configuration record"), std::string::npos);
    EXPECT_EQ(m.version, report.manifest->version);
    EXPECT_GT(m.version, previous);
    EXPECT_GE(m.expires, now + std::chrono::days(30));
    trust::checkList(m, readFile(layout.list));
    const auto lines = listedFiles(readFile(layout.list));
    EXPECT_EQ(m.files.size(), lines.size());
    for (const auto& line : lines) {
      const std::string name = update::clientFileName(line.path);
      const auto expected = trust::expectedFile(m, name);
      ASSERT_TRUE(expected) << name;
      EXPECT_EQ(*expected, checksum::digestOf(readFile(platform::clientPath(client, name)))) << name;
    }
    previous = m.version;
  }

  // A manifest no version can follow stops the run before anything changes.
  writeFile(layout.manifest, "not a manifest\n");
  writeFile(layout.manifest2, "not a manifest\n");
  const auto before = siteFiles();
  writeFile(client / "game.exe", "changed again");
  EXPECT_THROW(tool::publish(signedOptions), tool::ToolError);
  EXPECT_EQ(siteFiles(), before);
}

// Format 2 signs the record as launcher-site serves it: code page 1252,
// without the file's line end.
TEST_F(Publish, TheFormat2ManifestSignsTheConfigurationRecordTheSiteServes) {
  const auto key = std::make_shared<const trust::SigningKey>(trust::SigningKey::generate());
  writeClient(sampleClient());
  auto signedOptions = options();
  signedOptions.signingKey = key;
  writeFile(layout.configRecord, "game.exe|Jogo Ação|127.0.0.1|5000|http://loja|x|N|N|F|00000000\r\n");
  const auto report = tool::publish(signedOptions);
  EXPECT_TRUE(report.warnings.empty());
  const trust::Manifest m2 =
      trust::verifyManifest(readFile(layout.manifest2), key->publicKey(), std::chrono::sys_seconds{}, 0);
  ASSERT_TRUE(m2.config);
  EXPECT_EQ(*m2.config, checksum::digestOf("game.exe|Jogo A\xE7\xE3o|127.0.0.1|5000|http://loja|x|N|N|F|00000000"));

  // A launcher build offered: compressed beside the list, named in format 2
  // only, and offered again by a publish that does not give one.
  const fs::path build = client.parent_path() / "launcher-build.exe";
  writeFile(build, "MZ a launcher build " + std::string(3000, 'b'));
  auto withBuild = signedOptions;
  withBuild.launcherBuild = build;
  EXPECT_EQ(tool::publish(withBuild).launcherBuild, checksum::digestOf(readFile(build)));
  EXPECT_EQ(inflateWhole(readFile(layout.launcherBuild)), readFile(build));
  for (const auto* options : {&withBuild, &signedOptions}) {
    if (options == &signedOptions) {
      EXPECT_EQ(tool::publish(signedOptions).launcherBuild, checksum::digestOf(readFile(build)));
    }
    const auto again =
        trust::verifyManifest(readFile(layout.manifest2), key->publicKey(), std::chrono::sys_seconds{}, 0);
    EXPECT_EQ(again.launcher, checksum::digestOf(readFile(build)));
    EXPECT_EQ(readFile(layout.manifest).find("launcher "), std::string::npos);
  }
  auto unsignedWithBuild = options();
  unsignedWithBuild.launcherBuild = build;
  EXPECT_THROW(tool::publish(unsignedWithBuild), tool::ToolError);

  // Unsigned, both manifests go.
  EXPECT_EQ(tool::publish(options()).warnings.size(), 2u);
  EXPECT_FALSE(fs::exists(layout.manifest));
  EXPECT_FALSE(fs::exists(layout.manifest2));
}

// The offered build's version goes into the signed manifest, so that
// launchers need not fetch a build that is not newer than theirs; an older
// build is still published, with a warning, as the operator may mean it.
TEST_F(Publish, TheOfferedLauncherBuildsVersionIsSignedAndAnOlderOneIsWarnedOf) {
  const auto key = std::make_shared<const trust::SigningKey>(trust::SigningKey::generate());
  writeClient(sampleClient());
  writeFile(layout.configRecord, "game.exe|Jogo|127.0.0.1|5000|http://loja|x|N|N|F|00000000\r\n");
  auto signedOptions = options();
  signedOptions.signingKey = key;
  const update::BuildVersion older{{2, 0, 0, 0}}, newer{{2, 0, 99, 0}};
  const fs::path next = root.path() / "next.exe", old = root.path() / "old.exe";
  writeFile(next, testing_support::peImage(newer));
  writeFile(old, testing_support::peImage(older, true));
  const auto manifest2 = [&] {
    return trust::verifyManifest(readFile(layout.manifest2), key->publicKey(), std::chrono::sys_seconds{}, 0);
  };
  const auto warningsAbout = [](const tool::PublishReport& report, std::string_view what) {
    return std::count_if(report.warnings.begin(), report.warnings.end(),
                         [&](const std::string& w) { return w.find(what) != std::string::npos; });
  };

  struct Step {
    const char* what;
    std::optional<fs::path> build;  // nothing: publish without one
    std::optional<update::BuildVersion> signedVersion;
    std::string served;  // the build Launcher.rar holds
    long olderWarnings;
  } steps[] = {
      {"the newer build", next, newer, readFile(next), 0},
      {"the older build after it", old, older, readFile(old), 1},
      {"no build given: the older one stays offered", std::nullopt, older, readFile(old), 0},
      {"the newer build again", next, newer, readFile(next), 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    auto stepOptions = signedOptions;
    stepOptions.launcherBuild = step.build;
    const tool::PublishReport report = tool::publish(stepOptions);
    EXPECT_EQ(report.launcherVersion, step.signedVersion);
    EXPECT_EQ(manifest2().launcherVersion, step.signedVersion);
    EXPECT_EQ(inflateWhole(readFile(layout.launcherBuild)), step.served);
    EXPECT_EQ(warningsAbout(report, "older than the one offered before"), step.olderWarnings);
  }

  // The state of a tool that kept no version: the build stays offered, its
  // version unsigned, and launchers read it from the build itself.
  const std::string state = readFile(layout.launcherBuildState);
  writeFile(layout.launcherBuildState, state.substr(0, state.rfind(' ')) + "\n");
  EXPECT_EQ(tool::publish(signedOptions).launcherBuild, checksum::digestOf(readFile(next)));
  EXPECT_EQ(manifest2().launcher, checksum::digestOf(readFile(next)));
  EXPECT_EQ(manifest2().launcherVersion, std::nullopt);
}

}  // namespace
