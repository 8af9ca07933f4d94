#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <fstream>
#include <set>

#include "checksum/crc32.h"
#include "platform/file_text.h"
#include "support/fake_platform.h"
#include "support/random_bytes.h"
#include "support/temp_folder.h"
#include "update/disk_space.h"
#include "update/installed_files.h"

namespace {

using platform::Label;
using platform::ProgressBar;
using testing_support::TempFolder;

std::string deflated(const std::string& plain, int level = 9) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
            static_cast<uLong>(plain.size()), level);
  out.resize(size);
  return out;
}

std::string crcOf(const std::string& content) {
  return checksum::crcHex(checksum::crc32Update(0xFFFFFFFFu, content.data(), content.size()) ^ 0xFFFFFFFFu);
}

std::string entry(const std::string& content, const std::string& pathField) {
  return std::to_string(content.size()) + "|" + crcOf(content) + "," + pathField;
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A client folder and a launcher whose site is the fake HTTP client.
struct Chain {
  TempFolder client;
  fakes::Platform platform;
  std::unique_ptr<Tflauncher> launcher = platform.launcher(client.path());
  std::vector<std::string> stops;

  Chain() {
    launcher->SiteHost = "site.test";
    launcher->deriveTexts();
    launcher->onChainStopped = [this](const std::string& reason) { stops.push_back(reason); };
    launcher->transferRetries.firstPause = std::chrono::milliseconds(1);
    // The bars as start-up leaves them.
    platform.view.progressMax = {{ProgressBar::UpDate, 100}, {ProgressBar::UpDateTotal, 100}};
  }
  void list(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    std::string text;
    for (const auto& l : lines) text += l + end;
    platform.http.serve("http://site.test/Lista/Lista.rar", text);
  }
  void updateFile(const std::string& urlPath, const std::string& body) {
    platform.http.serve("http://site.test/Lista/Update/" + urlPath, body);
  }
  // Runs the update check until the ready state, a stop or a message.
  bool run() {
    launcher->TUpdateTimer();
    return platform.uiThread.pumpUntil(
        [this] { return platform.view.playVisible || !stops.empty() || !platform.dialogs.shown.empty(); });
  }
  std::string caption(Label l) { return platform.view.caption(l); }
  std::string file(const std::string& name) { return readFile(client.path() / name); }
  bool exists(const std::string& name) { return std::filesystem::exists(client.path() / name); }
  std::vector<std::string> history() { return platform.view.captionHistory; }
  std::size_t updateGets() {
    std::size_t n = 0;
    for (const auto& u : platform.http.gotten()) n += u.find("/Update/") != std::string::npos;
    return n;
  }
};

TEST(UpdateChain, EmptyListShowsTheReadyStateAtOnce) {
  Chain c;
  c.list({});
  ASSERT_TRUE(c.run());
  EXPECT_EQ(c.platform.http.checks, std::vector<std::string>{"http://site.test"});
  EXPECT_EQ(c.platform.http.gotten(), std::vector<std::string>{"http://site.test/Lista/Lista.rar"});
  EXPECT_EQ(c.caption(Label::wl_totalupdate), "Nenhuma atualização encontrada...");
  EXPECT_EQ(c.caption(Label::wsituacao), "Pronto para iniciar o Jogo!");
  EXPECT_TRUE(c.platform.view.playVisible);
  EXPECT_EQ(c.platform.view.progressPos[ProgressBar::UpDateTotal], c.platform.view.progressMax[ProgressBar::UpDateTotal]);
  EXPECT_EQ(c.platform.view.progressPos[ProgressBar::UpDate], c.platform.view.progressMax[ProgressBar::UpDate]);
  EXPECT_FALSE(c.exists("Lista.rar")) << "the list is deleted once read";
}

TEST(UpdateChain, SiteDownOrListMissingStopWithAMessage) {
  struct Case {
    const char* name;
    bool siteUp;
    std::string text, overall;
    bool listLeft;
  } cases[] = {
      {"site down", false, "Servidor indisponível, tente mais tarde!", "Verificando Disponibilidade do Site", false},
      {"list 404", true, "Problema ao Baixar a Lista de Update!", "Web Disponivel, verificando Listagem dos updates...",
       true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Chain c;
    c.platform.http.siteUp = k.siteUp;
    ASSERT_TRUE(c.run());
    EXPECT_EQ(c.platform.dialogs.shown, (std::vector<fakes::Dialog>{{"errorBox", k.text, "Informação"}}));
    EXPECT_EQ(c.caption(Label::wl_totalupdate), k.overall);
    EXPECT_FALSE(c.platform.view.playVisible);
    EXPECT_EQ(c.exists("Lista.rar"), k.listLeft);
  }
}

TEST(UpdateChain, FetchesMissingAndChangedFilesOneByOne) {
  Chain c;
  const std::string a(70000, 'a'), b = "new b", d = "in a folder";
  c.client.write("b.txt", "old b");
  c.client.write("current.txt", "same");
  c.list({entry(a, "a.bin.rar"), entry(b, "b.txt.rar"), entry("same", "current.txt.rar"),
          entry(d, "sub\\dir\\x.bin.rar")});
  c.updateFile("a.bin.rar", deflated(a));
  c.updateFile("b.txt.rar", deflated(b));
  c.updateFile("sub/dir/x.bin.rar", deflated(d));
  ASSERT_TRUE(c.run());
  ASSERT_TRUE(c.stops.empty()) << c.stops.front();

  EXPECT_EQ(c.file("a.bin"), a);
  EXPECT_EQ(c.file("b.txt"), b);
  EXPECT_EQ(c.file("sub/dir/x.bin"), d);
  EXPECT_EQ(c.file("current.txt"), "same");
  for (const char* gone : {"a.bin.rar", "b.txt.rar", "sub/dir/x.bin.rar", "Lista.rar"}) EXPECT_FALSE(c.exists(gone));
  EXPECT_EQ(c.updateGets(), 3u) << "the current file is not fetched";
  EXPECT_EQ(c.launcher->DownloadIndex, 3);
  EXPECT_EQ(c.launcher->ListUp.size(), 3u);
  EXPECT_TRUE(c.launcher->ListUpBaixar.empty());

  // The overall line counts the files through, the denominator staying 3.
  // Counts the chain passes within one hand-over to the window may be left
  // out; the ones shown only go up, from 0/3 to 3/3.
  std::vector<std::string> overall;
  for (const auto& t : c.history()) {
    if (t.rfind("Total de Arquivos", 0) == 0) overall.push_back(t.substr(0, t.find("  Total")));
  }
  ASSERT_GE(overall.size(), 2u);
  EXPECT_EQ(overall.front(), "Total de Arquivos a serem baixados: 0/3");
  EXPECT_EQ(overall.back(), "Total de Arquivos a serem baixados: 3/3");
  EXPECT_TRUE(std::is_sorted(overall.begin(), overall.end()));
  EXPECT_EQ(std::adjacent_find(overall.begin(), overall.end()), overall.end());
  EXPECT_EQ(c.caption(Label::wl_totalupdate), "Cliente Atualizado...");
  EXPECT_EQ(c.caption(Label::wsituacao), "Pronto para iniciar o Jogo!");
  EXPECT_TRUE(c.platform.view.playVisible);
  EXPECT_EQ(c.platform.view.progressPos[ProgressBar::UpDateTotal], c.platform.view.progressMax[ProgressBar::UpDateTotal]);
  bool namedWithoutFolder = false;
  for (const auto& t : c.history()) namedWithoutFolder |= t.rfind("Baixando Arquivo x.bin -> ", 0) == 0;
  EXPECT_TRUE(namedWithoutFolder) << "the file line names the file without folder or .rar";
}

// The uninstaller removes what the record names: every file an update
// placed, the ones earlier updates placed, and nothing the list left alone.
TEST(UpdateChain, TheRecordNamesTheQueuedFilesAndKeepsThoseBefore) {
  Chain c;
  const auto record = c.client.path() / update::kInstalledFilesName;
  update::writeInstalledFiles(record, {"old\\kept.bin", "B.TXT"});
  c.client.write("b.txt", "old b");
  c.client.write("current.txt", "same");
  c.client.write("mine.txt", "the player's own");
  c.list({entry("a", "a.bin.rar"), entry("new b", "b.txt.rar"), entry("same", "current.txt.rar"),
          entry("d", "sub\\d\xE9j\xE0.bin.rar")});
  c.updateFile("a.bin.rar", deflated("a"));
  c.updateFile("b.txt.rar", deflated("new b"));
  c.updateFile("sub/d%C3%A9j%C3%A0.bin.rar", deflated("d"));
  ASSERT_TRUE(c.run());
  ASSERT_TRUE(c.stops.empty()) << c.stops.front();
  ASSERT_EQ(readFile(platform::clientPath(c.client.path(), "sub\\d\xE9j\xE0.bin")), "d");
  EXPECT_EQ(update::readInstalledFiles(record),
            (std::vector<std::string>{"a.bin", "B.TXT", "old\\kept.bin", "sub\\d\xE9j\xE0.bin"}));
}

TEST(UpdateChain, ARecordThatCannotBeWrittenDoesNotStopTheUpdate) {
  Chain c;
  std::filesystem::create_directories(c.client.path() / update::kInstalledFilesName / "x");
  c.list({entry("a", "a.bin.rar")});
  c.updateFile("a.bin.rar", deflated("a"));
  ASSERT_TRUE(c.run());
  EXPECT_TRUE(c.stops.empty());
  EXPECT_TRUE(c.platform.dialogs.shown.empty());
  EXPECT_EQ(c.file("a.bin"), "a");
  EXPECT_TRUE(c.platform.view.playVisible);
}

TEST(UpdateChain, TotalsUseTheListedSizesAndTheUsersDecimalSeparator) {
  Chain c;
  c.platform.locale.separator = ',';
  c.list({"1048576|00000000,one.rar", "524288|00000000,two.rar", "0|00000000,three.rar"});
  ASSERT_TRUE(c.run());  // the files are not on the site: the chain stops at the first
  EXPECT_EQ(c.history().front(), "Verificando Disponibilidade do Site");
  bool first = false;
  for (const auto& t : c.history()) first |= t == "Total de Arquivos a serem baixados: 0/3  Total 1,50 KBps";
  EXPECT_TRUE(first);
  EXPECT_EQ(c.platform.view.progressMax[ProgressBar::UpDateTotal], 1572864);
}

TEST(UpdateChain, ABadSizeIsReportedAndNothingStarts) {
  Chain c;
  c.list({"abc|00000000,x.rar"});
  ASSERT_TRUE(c.run());
  EXPECT_EQ(c.platform.dialogs.shown,
            (std::vector<fakes::Dialog>{{"errorReport", "'abc' is not a valid integer value", "Launcher"}}));
  EXPECT_EQ(c.caption(Label::wl_totalupdate), "Verificando Itens da Listagem..");
  EXPECT_EQ(c.updateGets(), 0u);
  EXPECT_FALSE(c.platform.view.playVisible);
}

// Before the first fetch, the queued files' download and client files are
// weighed against the free space of the client folder's disk.
TEST(UpdateChain, TooLittleFreeSpaceStopsBeforeTheFirstFetch) {
  const std::string a(70000, 'a'), b = "new b";
  const std::uint64_t needed = update::requiredBytes({{70000, 0}, {5, 5}});
  struct Case {
    const char* name;
    std::optional<std::uint64_t> available;
    bool short_;
  } cases[] = {
      {"a byte too few", needed - 1, true},
      {"an empty disk", 0, true},
      {"exactly enough", needed, false},
      {"the system cannot tell", std::nullopt, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Chain c;
    c.platform.locale.separator = ',';
    std::vector<std::filesystem::path> asked;
    c.launcher->freeDiskSpace = [&](const std::filesystem::path& folder) {
      asked.push_back(folder);
      return k.available;
    };
    c.client.write("b.txt", "old b");
    c.list({entry(a, "a.bin.rar"), entry(b, "b.txt.rar")});
    c.updateFile("a.bin.rar", deflated(a));
    c.updateFile("b.txt.rar", deflated(b));
    ASSERT_TRUE(c.run());
    EXPECT_EQ(asked, std::vector<std::filesystem::path>{c.client.path()});
    if (!k.short_) {
      EXPECT_TRUE(c.platform.dialogs.shown.empty());
      EXPECT_EQ(c.file("a.bin"), a);
      continue;
    }
    const std::string message = update::diskSpaceShortMessage(needed, *k.available, ',');
    EXPECT_NE(message.find(" MB e há "), std::string::npos);
    EXPECT_EQ(c.platform.dialogs.shown, (std::vector<fakes::Dialog>{{"errorBox", message, "Informação"}}));
    // Nothing fetched or changed; the window as after a failed list download.
    EXPECT_EQ(c.updateGets(), 0u);
    EXPECT_EQ(c.file("b.txt"), "old b");
    for (const char* absent : {"a.bin", "a.bin.rar", "b.txt.rar", "Lista.rar"}) EXPECT_FALSE(c.exists(absent));
    EXPECT_EQ(c.caption(Label::wl_totalupdate), "Verificando Itens da Listagem..");
    EXPECT_FALSE(c.platform.view.playVisible);
    EXPECT_EQ(c.platform.view.progressMax[ProgressBar::UpDateTotal], 100);
    EXPECT_FALSE(c.launcher->downloadActive());
  }
}

// Replacing files needs what they grow and one file's turn, not every
// download and copy at once: four files of 30 MB replaced with 130 MB free.
TEST(UpdateChain, ReplacementsOfTheSameSizeNeedRoomForOneFileAtATime) {
  Chain c;
  c.launcher->freeDiskSpace = [](const std::filesystem::path&) -> std::optional<std::uint64_t> {
    return std::uint64_t{130} << 20;
  };
  std::vector<std::string> lines, contents;
  for (int i = 0; i < 4; ++i) {
    const std::string name = "pak" + std::to_string(i) + ".bin";
    std::filesystem::resize_file(c.client.write(name, ""), 30 << 20);  // the old copy
    contents.push_back(std::string(30 << 20, static_cast<char>('a' + i)));
    lines.push_back(entry(contents.back(), name + ".rar"));
    c.updateFile(name + ".rar", deflated(contents.back(), 1));
  }
  c.list(lines);
  ASSERT_TRUE(c.run());
  EXPECT_TRUE(c.platform.dialogs.shown.empty());
  ASSERT_TRUE(c.stops.empty()) << c.stops.front();
  EXPECT_EQ(c.caption(Label::wl_totalupdate), "Cliente Atualizado...");  // each file checked out before its place
  // Room beyond the turn's for one more file's download and copy, no more.
  EXPECT_LE(c.platform.http.mostInFlight.load(), 2);
}

// A disk another program fills during the update: the chain stops with the
// free-space message, and the client file is as it was.
TEST(UpdateChain, ADiskThatFillsMeanwhileStopsWithTheFreeSpaceMessage) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand for a full disk";
  Chain c;
  c.platform.locale.separator = ',';
  std::atomic<int> probes{0};
  c.launcher->freeDiskSpace = [&probes](const std::filesystem::path&) -> std::optional<std::uint64_t> {
    return ++probes == 1 ? std::uint64_t{1} << 20 : 100;  // enough at the start, then full
  };
  const std::string good = "the new content";
  c.client.write("f.txt", "old content");
  c.list({entry(good, "f.txt.rar"), entry("next", "next.txt.rar")});
  c.updateFile("f.txt.rar", deflated(good));
  c.updateFile("next.txt.rar", deflated("next"));
  // Every write into the download file finds the disk full.
  std::filesystem::create_symlink("/dev/full", c.client.path() / "f.txt.rar");
  ASSERT_TRUE(c.run());
  const std::uint64_t needed =
      update::requiredBytes(update::queuedFiles(c.client.path(), {"f.txt.rar", "next.txt.rar"}, {15, 4}));
  const std::string message = update::diskSpaceShortMessage(needed, 100, ',');
  EXPECT_EQ(c.platform.dialogs.shown, (std::vector<fakes::Dialog>{{"errorBox", message, "Informação"}}));
  EXPECT_EQ(c.stops, std::vector<std::string>{message});
  EXPECT_EQ(c.file("f.txt"), "old content");
  EXPECT_FALSE(c.exists("f.txt.~partial"));
  EXPECT_FALSE(c.platform.view.playVisible);
  EXPECT_EQ(c.launcher->ListUpBaixar.front(), "f.txt.rar");
}

// Every way a file can fail: the chain stops there, the client file keeps its
// old content, and no partial file is left for a later run to trust.
TEST(UpdateChain, AFailedFileStopsTheChainAndKeepsTheOldFile) {
  const std::string good = "the new content";
  const std::string stream = deflated(good);
  const std::string bomb(64 << 20, 'x');
  const std::string smallBomb(2 << 20, 'x');  // its stream within the cap of a 10-byte file
  const std::string listed = entry(good, "f.txt.rar");
  struct Case {
    const char* name;
    std::optional<std::string> body;  // nothing: 404
    std::string listLine;
    std::string reasonHas;
    bool downloadKept = true;  // to go on from in a later run
  } cases[] = {
      {"404", std::nullopt, listed, "404"},
      {"plain text instead of a zlib stream", std::string("just text"), listed, "damaged"},
      {"truncated stream", stream.substr(0, stream.size() - 5), listed, "damaged"},
      {"bytes after the stream", stream + "xx", listed, "damaged"},
      {"listed as 10 bytes, 2 MiB inflated", deflated(smallBomb), "10|" + crcOf(bomb.substr(0, 10)) + ",f.txt.rar",
       "more than the listed 10 bytes"},
      // Neither stored nor left for a resume: a body far beyond its listed size.
      {"listed as 10 bytes, a stream of 64 MiB", deflated(bomb), "10|" + crcOf(bomb.substr(0, 10)) + ",f.txt.rar",
       "longer than", false},
      {"the stream and a megabyte after it", stream + std::string(1 << 20, '\0'), listed, "longer than", false},
      {"a clean stream of another size", stream, std::to_string(good.size() + 1) + "|" + crcOf(good) + ",f.txt.rar",
       "where the list says"},
      {"the listed size, another CRC-32", deflated("the old content"), entry("the new content", "f.txt.rar"), "CRC-32"},
      {"a CRC field that is no CRC-32", stream, std::to_string(good.size()) + "|" + crcOf(good) + "0,f.txt.rar",
       "no CRC-32"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Chain c;
    c.client.write("f.txt", "old content");
    c.list({k.listLine, entry("next", "next.txt.rar")});
    if (k.body) c.updateFile("f.txt.rar", *k.body);
    c.updateFile("next.txt.rar", deflated("next"));
    ASSERT_TRUE(c.run());
    ASSERT_EQ(c.stops.size(), 1u);
    EXPECT_NE(c.stops[0].find(k.reasonHas), std::string::npos) << c.stops[0];
    EXPECT_FALSE(c.platform.view.playVisible);
    EXPECT_TRUE(c.platform.dialogs.shown.empty()) << "nothing is shown to the user";
    EXPECT_EQ(c.file("f.txt"), "old content");
    const auto gets = c.platform.http.gotten();
    EXPECT_EQ(std::count(gets.begin(), gets.end(), "http://site.test/Lista/Update/f.txt.rar"), 1)
        << "a file that fails for good is not asked for again";
    std::set<std::string> names;
    for (const auto& item : std::filesystem::recursive_directory_iterator(c.client.path())) {
      names.insert(item.path().filename().string());
    }
    names.erase("next.txt.rar");  // fetched ahead, it may stay as a download
    // Recorded before any was placed, for the uninstaller.
    EXPECT_EQ(update::readInstalledFiles(c.client.path() / update::kInstalledFilesName),
              (std::vector<std::string>{"f.txt", "next.txt"}));
    names.erase(update::kInstalledFilesName);
    std::set<std::string> left = {"f.txt"};
    if (k.downloadKept) left.insert("f.txt.rar");
    EXPECT_EQ(names, left) << "nothing but the download is written";
    EXPECT_EQ(c.launcher->ListUpBaixar, (std::vector<std::string>{"f.txt.rar", "next.txt.rar"}))
        << "the entry stays at the head";
  }
}

// The update list is taken up to 64 MiB; a longer one is refused as a failed
// download, and none of it is left in the client folder.
TEST(UpdateChain, TheListIsTakenUpTo64MiB) {
  const std::string line = entry("x", "x.txt.rar") + "\r\n";
  struct Case {
    std::size_t size;
    bool taken;
  } cases[] = {{64u << 20, true}, {(64u << 20) + 1, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.size);
    Chain c;
    std::vector<std::string> reasons;
    c.launcher->onListFailed = [&reasons](const std::string& reason) { reasons.push_back(reason); };
    c.platform.http.blockSize = 1 << 20;
    std::string list = line + std::string(k.size - line.size(), ' ');
    c.platform.http.serve("http://site.test/Lista/Lista.rar", std::move(list));
    c.updateFile("x.txt.rar", deflated("x"));
    ASSERT_TRUE(c.run());
    if (k.taken) {
      EXPECT_TRUE(c.platform.dialogs.shown.empty());
      EXPECT_TRUE(c.platform.view.playVisible);
      EXPECT_EQ(c.file("x.txt"), "x");
      EXPECT_FALSE(c.exists("Lista.rar"));
    } else {
      EXPECT_EQ(c.platform.dialogs.shown,
                (std::vector<fakes::Dialog>{{"errorBox", "Problema ao Baixar a Lista de Update!", "Informação"}}));
      EXPECT_EQ(reasons, std::vector<std::string>{"The reply from http://site.test/Lista/Lista.rar is longer than "
                                                  "67108864 bytes, the most the launcher takes"});
      EXPECT_FALSE(c.platform.view.playVisible);
      EXPECT_EQ(c.updateGets(), 0u);
      EXPECT_TRUE(std::filesystem::is_empty(c.client.path())) << "nothing is left of the refused list";
    }
  }
}

TEST(UpdateChain, LowerCaseCrcIsFetchedEveryTimeAndDuplicatesTwice) {
  Chain c;
  const std::string content = "abc";
  std::string lower = crcOf(content);
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  c.client.write("x.txt", content);
  c.list({"3|" + lower + ",x.txt.rar", entry(content, "y.txt.rar"), entry(content, "y.txt.rar")});
  c.updateFile("x.txt.rar", deflated(content));
  c.updateFile("y.txt.rar", deflated(content));
  ASSERT_TRUE(c.run());
  EXPECT_EQ(c.updateGets(), 3u);
  EXPECT_EQ(c.file("y.txt"), content);
}

TEST(UpdateChain, BlankLinesAndTheEndMarkAreRead) {
  Chain c;
  c.platform.http.serve("http://site.test/Lista/Lista.rar",
                        "\r\n" + entry("z", "z.rar") + "\r\n\r\n\x1A" + entry("q", "q.rar") + "\r\n");
  c.updateFile("z.rar", deflated("z"));
  ASSERT_TRUE(c.run());
  EXPECT_EQ(c.file("z"), "z");
  EXPECT_FALSE(c.exists("q"));
}

TEST(UpdateChain, HostilePathsAreLeftOutAndNothingOutsideIsTouched) {
  TempFolder outside;
  Chain c;
  const auto sibling = c.client.path().parent_path() / "evil.txt";
  c.list({entry("x", "..\\evil.txt.rar"), entry("x", "C:\\evil.txt.rar"), entry("x", "nul.txt.rar"),
          entry("x", "\\\\server\\share\\evil.txt.rar"), entry("ok", "ok.txt.rar")});
  c.updateFile("ok.txt.rar", deflated("ok"));
  ASSERT_TRUE(c.run());
  EXPECT_EQ(c.file("ok.txt"), "ok");
  EXPECT_EQ(c.updateGets(), 1u);
  EXPECT_EQ(c.launcher->RefusedEntries.size(), 4u);
  EXPECT_FALSE(std::filesystem::exists(sibling));
  EXPECT_TRUE(c.platform.view.playVisible);
}

// Files fetched ahead of their turn: the texts, bars and inflating still go
// through the queue in order, and no more transfers run than asked.
TEST(UpdateChain, FetchingAheadKeepsTheQueuesOrder) {
  Chain c;
  c.launcher->parallelTransfers = 3;
  std::vector<std::string> lines;
  for (int i = 0; i < 8; ++i) {
    const std::string content = "content " + std::to_string(i) + std::string(static_cast<std::size_t>(5000 * i), 'z');
    lines.push_back(entry(content, "f" + std::to_string(i) + ".bin.rar"));
    c.updateFile("f" + std::to_string(i) + ".bin.rar", deflated(content));
  }
  c.list(lines);
  // Later files answer sooner, so that they are done before their turn.
  c.platform.http.beforeAnswer = [](const std::string& url, std::stop_token) {
    const auto at = url.find("/f");
    if (at == std::string::npos) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5 * (8 - (url[at + 2] - '0'))));
  };
  ASSERT_TRUE(c.run());
  ASSERT_TRUE(c.stops.empty()) << c.stops.front();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(c.file("f" + std::to_string(i) + ".bin"),
              "content " + std::to_string(i) + std::string(static_cast<std::size_t>(5000 * i), 'z'));
    EXPECT_FALSE(c.exists("f" + std::to_string(i) + ".bin.rar"));
  }
  EXPECT_LE(c.platform.http.mostInFlight.load(), 3);
  // The file line names the files in the queue's order, and the overall
  // count only goes up; what the chain passes within one hand-over to the
  // window may be left out.
  std::vector<int> overall, named;
  for (const auto& t : c.history()) {
    if (t.rfind("Total de Arquivos a serem baixados: ", 0) == 0) {
      overall.push_back(std::stoi(t.substr(36)));
    } else if (t.rfind("Baixando Arquivo ", 0) == 0) {
      named.push_back(t[18] - '0');
    }
  }
  EXPECT_TRUE(std::is_sorted(overall.begin(), overall.end()));
  EXPECT_EQ(std::adjacent_find(overall.begin(), overall.end()), overall.end());
  EXPECT_EQ(overall.front(), 0);
  EXPECT_EQ(overall.back(), 8);
  EXPECT_TRUE(std::is_sorted(named.begin(), named.end()));
  EXPECT_EQ(named.back(), 7);
  EXPECT_EQ(c.caption(Label::wl_totalupdate), "Cliente Atualizado...");
}

TEST(UpdateChain, AFailureInTheMiddleStopsThereAndKeepsTheFilesBefore) {
  Chain c;
  c.launcher->parallelTransfers = 4;
  std::vector<std::string> lines;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    c.client.write(name, "old " + std::to_string(i));
    lines.push_back(entry("new " + std::to_string(i), name + ".rar"));
    if (i != 2) c.updateFile(name + ".rar", deflated("new " + std::to_string(i)));
  }
  c.list(lines);
  ASSERT_TRUE(c.run());
  ASSERT_EQ(c.stops.size(), 1u);
  EXPECT_NE(c.stops[0].find("404"), std::string::npos) << c.stops[0];
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(c.file("f" + std::to_string(i) + ".txt"), (i < 2 ? "new " : "old ") + std::to_string(i)) << i;
  }
  EXPECT_EQ(c.launcher->ListUpBaixar.front(), "f2.txt.rar");
  EXPECT_EQ(c.launcher->DownloadIndex, 3);
  EXPECT_FALSE(c.platform.view.playVisible);
}

TEST(UpdateChain, ATransferCutShortIsResumedAndTheFilePutInPlace) {
  Chain c;
  const std::string content(300000, 'q');
  const std::string stream = deflated(content + "tail");
  c.list({entry(content + "tail", "big.bin.rar")});
  c.updateFile("big.bin.rar", stream);
  c.platform.http.resources["http://site.test/Lista/Update/big.bin.rar"].cutAfter = stream.size() / 2;
  c.platform.http.blockSize = 64;
  ASSERT_TRUE(c.run());
  ASSERT_TRUE(c.stops.empty()) << c.stops.front();
  EXPECT_EQ(c.file("big.bin"), content + "tail");
  const auto froms = c.platform.http.askedFrom();
  ASSERT_GE(froms.size(), 2u);
  EXPECT_EQ(froms.back(), (std::pair<std::string, std::int64_t>{"http://site.test/Lista/Update/big.bin.rar",
                                                                 static_cast<std::int64_t>(stream.size() / 2)}));
}

TEST(UpdateChain, ClosingWhileSeveralTransfersRunStopsThemAll) {
  auto c = std::make_unique<Chain>();
  c->launcher->parallelTransfers = 4;
  std::vector<std::string> lines;
  for (int i = 0; i < 10; ++i) {
    const std::string name = "f" + std::to_string(i) + ".txt";
    c->client.write(name, "old");
    lines.push_back(entry("new", name + ".rar"));
    c->updateFile(name + ".rar", deflated("new"));
  }
  c->list(lines);
  c->platform.http.beforeAnswer = [](const std::string& url, std::stop_token stop) {
    if (url.find("/Update/") == std::string::npos) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  c->launcher->TUpdateTimer();
  ASSERT_TRUE(c->platform.uiThread.pumpUntil([&c] { return c->platform.http.inFlight.load() == 4; }));
  const auto before = std::chrono::steady_clock::now();
  c->launcher.reset();  // the window closes
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(c->platform.http.inFlight.load(), 0);
  EXPECT_EQ(c->updateGets(), 4u) << "nothing more was asked for";
  for (int i = 0; i < 10; ++i) EXPECT_EQ(c->file("f" + std::to_string(i) + ".txt"), "old");
}

TEST(UpdateChain, ClosingDuringTheListDownloadBreaksItOffSilently) {
  Chain c;
  c.list({});
  // Esc arrives while the list download keeps the window's messages flowing.
  c.platform.http.beforeAnswer = [&c](const std::string&, std::stop_token) { c.launcher->FormKeyDown(27); };
  c.launcher->TUpdateTimer();
  EXPECT_EQ(c.platform.view.closeRequests, 1);
  EXPECT_TRUE(c.platform.dialogs.shown.empty()) << "no failure message for a download the user broke off";
  EXPECT_FALSE(c.platform.view.playVisible);
}

TEST(UpdateChain, ClosingDuringATransferStopsTheWorkerAndKeepsTheOldFile) {
  auto c = std::make_unique<Chain>();
  c->client.write("big.bin", "old");
  c->list({entry("new", "big.bin.rar")});
  c->updateFile("big.bin.rar", deflated("new"));
  std::atomic<bool> holding{false};
  c->platform.http.beforeAnswer = [&holding](const std::string& url, std::stop_token stop) {
    if (url.find("/Update/") == std::string::npos) return;
    holding = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  c->launcher->TUpdateTimer();
  ASSERT_TRUE(c->platform.uiThread.pumpUntil([&holding] { return holding.load(); }));
  EXPECT_TRUE(c->launcher->downloadActive());
  const auto before = std::chrono::steady_clock::now();
  c->launcher.reset();  // the window closes
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "the worker was stopped, not waited out";
  EXPECT_EQ(c->file("big.bin"), "old");
  EXPECT_FALSE(c->exists("big.bin.~partial"));
}

TEST(UpdateChain, TheWindowClosedAnyOtherWayBreaksOffTheListDownloadToo) {
  Chain c;
  c.list({});
  // Alt+F4 or the taskbar's close arrives while the list download keeps the window's messages flowing.
  c.platform.http.beforeAnswer = [&c](const std::string&, std::stop_token) { c.launcher->FormClose(); };
  c.launcher->TUpdateTimer();
  EXPECT_TRUE(c.platform.dialogs.shown.empty()) << "no failure message for a download the user broke off";
  EXPECT_FALSE(c.platform.view.playVisible) << "the list was not read";
  EXPECT_EQ(c.platform.view.closeRequests, 0) << "the window is closing already";
}

TEST(UpdateChain, ClosingDuringTheRefetchOfADamagedResumedDownloadStopsIt) {
  auto c = std::make_unique<Chain>();
  const std::string content = testing_support::randomBytes(100000, 7);
  c->client.write("big.bin", "old");
  // An earlier run's download of another publish: going on from it joins two streams.
  c->client.write("big.bin.rar", std::string(1000, 'x'));
  c->list({entry(content, "big.bin.rar")});
  c->updateFile("big.bin.rar", deflated(content));
  std::atomic<int> updateGets{0};
  std::atomic<bool> holding{false};
  c->platform.http.beforeAnswer = [&](const std::string& url, std::stop_token stop) {
    if (url.find("/Update/") == std::string::npos || ++updateGets < 2) return;
    holding = true;  // the whole file once more, from a site that went quiet
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  c->launcher->TUpdateTimer();
  ASSERT_TRUE(c->platform.uiThread.pumpUntil([&holding] { return holding.load(); }));
  const auto before = std::chrono::steady_clock::now();
  c->launcher.reset();  // the window closes
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "the refetch was stopped, not waited out";
  EXPECT_TRUE(c->file("big.bin") == "old") << "the old client file stays";
}

}  // namespace

TEST(UpdateChain, AnUpdateEndingWhileTheWindowIsInTheTrayIsToldByABalloon) {
  const struct {
    const char* name;
    bool hidden;
    bool filesQueued;
    std::vector<fakes::Balloon> balloons;
  } cases[] = {
      {"hidden, files replaced", true, true,
       {{"Launcher", "Cliente atualizado — pronto para jogar", platform::BalloonIcon::info, 10}}},
      {"visible, files replaced", false, true, {}},
      {"hidden, nothing to update", true, false, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Chain c;
    const std::string b = "new b";
    if (k.filesQueued) {
      c.list({entry(b, "b.txt.rar")});
      c.updateFile("b.txt.rar", deflated(b));
    } else {
      c.list({});
    }
    if (k.hidden) c.launcher->ImageButton3Click();
    ASSERT_TRUE(c.run());
    EXPECT_EQ(c.platform.tray.balloons, k.balloons);
  }
}
