// launcher-tool update against launcher-site on loopback: a client folder with
// protect.dat, a site published with launcher-tool publish or given a
// hand-written list, and what the client folder holds afterwards.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "file_contents.h"
#include "published_site.h"
#include "support/site_server.h"
#include "support/temp_folder.h"
#include "tool_process.h"

namespace {

namespace fs = std::filesystem;
using testing_support::runTool;
using testing_support::TempFolder;
using testing_support::readFile;
using testing_support::Files;
using testing_support::snapshot;
using ExpectedFiles = std::map<std::string, std::optional<std::string>>;  // nullopt: must not exist

std::string zlibStream(const std::string& content) {
  uLongf size = compressBound(static_cast<uLong>(content.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(content.data()),
            static_cast<uLong>(content.size()), 6);
  out.resize(size);
  return out;
}

// One list line as publish writes it, for a client file of this content.
std::string entry(const std::string& pathField, const std::string& content) {
  return std::to_string(content.size()) + "|" + testing_support::zlibCrcHex(content) + "," + pathField + "\r\n";
}

std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void writeFiles(const fs::path& folder, const Files& files) {
  for (const auto& [name, content] : files) {
    const fs::path path = folder / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
}

std::size_t countLines(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) count += line.find(part) != std::string::npos;
  return count;
}

const std::string kAlpha = "alpha\r\n";
const std::string kBeta(70000, 'b');
const std::string kGamma = "gamma, \xE7\xE3o";

struct Case {
  std::string name = {};
  Files published = {};                  // published from a source folder with launcher-tool publish
  std::optional<std::string> list = {};  // written as SITE/Lista/Lista.rar (over the published one)
  std::size_t listPaddedTo = 0;          // blanks added to the list up to this size
  std::optional<std::string> config = {};  // SITE/launcher/config.txt instead of a valid record
  bool listMissing = false;
  Files served = {};                     // more files below SITE/Lista/
  Files clientBefore = {};
  int runs = 1;
  int exitCode = 0;
  ExpectedFiles clientAfter = {};
  std::size_t fetches = 0;               // GETs of update files over all runs
  std::size_t fetchedAheadAtMost = 0;    // more GETs, of files fetched ahead of a failure
  std::vector<std::string> errorHas = {};
  std::string summaryHas = {};           // required (an empty one matches anything), after
                                         // "up to date: " or "update failed: " as the exit code says
  std::vector<std::string> logHas = {};  // events of the support log (--log), each a line's text after its time
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::vector<Case> cases() {
  const std::string evil = zlibStream("outside");
  const std::string zeros(64 << 20, '\0');
  return {
      // Its stream alone is far beyond what 10 bytes compress to: refused as
      // it arrives, and none of it kept for a resume.
      {.name = "an entry listed as 10 bytes that inflates to 64 MiB",
       .list = "10|" + testing_support::zlibCrcHex(zeros.substr(0, 10)) + ",a.txt.rar\r\n" + entry("c.txt.rar", kGamma),
       .served = {{"Update/a.txt.rar", zlibStream(zeros)}, {"Update/c.txt.rar", zlibStream(kGamma)}},
       .clientBefore = {{"a.txt", "old alpha"}},
       .exitCode = 1,
       .clientAfter = {{"a.txt", "old alpha"}, {"a.txt.rar", std::nullopt}, {"c.txt", std::nullopt}},
       .fetches = 1,
       .fetchedAheadAtMost = 1,
       .errorHas = {"a.txt.rar is longer than 4119 bytes, the most its listed size allows"},
       .summaryHas = "a.txt.rar is longer than 4119 bytes, the most its listed size allows"},
      {.name = "a clean stream of another size than listed",
       .list = entry("a.txt.rar", kAlpha),
       .served = {{"Update/a.txt.rar", zlibStream("alpha\n")}},
       .clientBefore = {{"a.txt", "old alpha"}},
       .exitCode = 1,
       .clientAfter = {{"a.txt", "old alpha"}},
       .fetches = 1,
       .errorHas = {"inflates to 6 bytes where the list says 7"},
       .summaryHas = "a.txt.rar\" is damaged: it inflates to 6 bytes where the list says 7."},
      {.name = "the listed size but another CRC",
       .list = entry("a.txt.rar", kAlpha),
       .served = {{"Update/a.txt.rar", zlibStream("ALPHA\r\n")}},
       .clientBefore = {{"a.txt", "old alpha"}},
       .exitCode = 1,
       .clientAfter = {{"a.txt", "old alpha"}},
       .fetches = 1,
       .errorHas = {"CRC-32"},
       .summaryHas = "a.txt.rar\" is damaged: its inflated bytes have the CRC-32 "},
      {.name = "a configuration reply of 64 KiB",
       .list = "",
       .config = "game.exe|Jogo de Teste|127.0.0.1|5000|http://shop|x|N|N|F|" + std::string(65536 - 58, 'F'),
       .summaryHas = "up to date: the update list is empty"},
      {.name = "a configuration reply longer than 64 KiB",
       .list = "",
       .config = "game.exe|Jogo de Teste|127.0.0.1|5000|http://shop|x|N|N|F|" + std::string(65537 - 58, 'F'),
       .exitCode = 1,
       .errorHas = {"/launcher/launcher.php is longer than 65536 bytes"},
       .summaryHas = "update failed: The reply from http://"},
      {.name = "an update list of 64 MiB",
       .list = entry("a.txt.rar", kAlpha),
       .listPaddedTo = 64 << 20,
       .served = {{"Update/a.txt.rar", zlibStream(kAlpha)}},
       .clientAfter = {{"a.txt", kAlpha}},
       .fetches = 1,
       .summaryHas = "up to date: fetched 1 of 1 listed files"},
      {.name = "an update list longer than 64 MiB",
       .list = entry("a.txt.rar", kAlpha),
       .listPaddedTo = (64 << 20) + 1,
       .served = {{"Update/a.txt.rar", zlibStream(kAlpha)}},
       .clientBefore = {{"a.txt", "old alpha"}},
       .exitCode = 1,
       .clientAfter = {{"a.txt", "old alpha"}, {"Lista.rar", std::nullopt}},
       .summaryHas = "update failed: Problema ao Baixar a Lista de Update! (The reply from http://"},
      {.name = "an empty list",
       .list = "",
       .summaryHas = "up to date: the update list is empty"},
      {.name = "all files current",
       .published = {{"a.txt", kAlpha}, {"data/b.bin", kBeta}},
       .clientBefore = {{"a.txt", kAlpha}, {"data/b.bin", kBeta}},
       .clientAfter = {{"a.txt", kAlpha}, {"data/b.bin", kBeta}},
       .summaryHas = "up to date: all 2 listed files current"},
      {.name = "missing and changed files",
       .published = {{"a.txt", kAlpha}, {"data/b.bin", kBeta}, {"c.txt", kGamma}},
       .clientBefore = {{"a.txt", "old alpha"}, {"c.txt", kGamma}},
       .clientAfter = {{"a.txt", kAlpha}, {"data/b.bin", kBeta}, {"c.txt", kGamma}},
       .fetches = 2,
       .summaryHas = "up to date: fetched 2 of 3 listed files",
       .logHas = {"configuration received: game \"game.exe\" (CRC-32 00000000), window \"Jogo de Teste\", server "
                  "127.0.0.1:5000",
                  "update list: 3 entries, 2 files queued", "file \"a.txt\": fetched whole, ",
                  "file \"data\\b.bin\": fetched whole, ", "update finished: 2 files replaced"}},
      {.name = "three files into an empty client",
       .published = {{"a.txt", kAlpha}, {"b.bin", kBeta}, {"c.txt", kGamma}},
       .clientAfter = {{"a.txt", kAlpha}, {"b.bin", kBeta}, {"c.txt", kGamma}},
       .fetches = 3,
       .summaryHas = "up to date: fetched 3 of 3 listed files"},
      {.name = "folders that do not exist yet",
       .list = entry("sub\\dir\\x.bin.rar", kBeta),
       .served = {{"Update/sub/dir/x.bin.rar", zlibStream(kBeta)}},
       .clientAfter = {{"sub/dir/x.bin", kBeta}, {"sub/dir/x.bin.rar", std::nullopt}},
       .fetches = 1,
       .summaryHas = "up to date: fetched 1 of 1 listed files"},
      {.name = "the list is missing (404)",
       .listMissing = true,
       .clientBefore = {{"a.txt", "old alpha"}},
       .exitCode = 1,
       .clientAfter = {{"a.txt", "old alpha"}},
       .errorHas = {"Problema ao Baixar a Lista de Update!"},
       .summaryHas = "update failed: Problema ao Baixar a Lista de Update!",
       .logHas = {"error: update list http://", "/Lista/Lista.rar: HTTP error 404"}},
      {.name = "an update file is missing (404)",
       .list = entry("a.txt.rar", kAlpha),
       .clientBefore = {{"a.txt", "old alpha"}},
       .exitCode = 1,
       .clientAfter = {{"a.txt", "old alpha"}},
       .fetches = 1,
       .errorHas = {"HTTP error 404 from http://", "/Lista/Update/a.txt.rar"},
       .summaryHas = "update failed: HTTP error 404"},
      {.name = "an update file that is plain text",
       .list = entry("a.txt.rar", kAlpha),
       .served = {{"Update/a.txt.rar", "this is not a zlib stream\r\n"}},
       .clientBefore = {{"a.txt", "old alpha"}},
       .exitCode = 1,
       .clientAfter = {{"a.txt", "old alpha"}, {"a.txt.rar", "this is not a zlib stream\r\n"}},
       .fetches = 1,
       .errorHas = {"a.txt.rar\" is damaged"},
       .summaryHas = "a.txt.rar\" is damaged"},
      {.name = "a zlib stream cut short",
       .list = entry("data/b.bin.rar", kBeta) + entry("a.txt.rar", kAlpha),
       .served = {{"Update/data/b.bin.rar", zlibStream(kBeta).substr(0, 40)}, {"Update/a.txt.rar", zlibStream(kAlpha)}},
       .clientBefore = {{"data/b.bin", "old beta"}},
       .exitCode = 1,
       .clientAfter = {{"data/b.bin", "old beta"}, {"a.txt", std::nullopt}},
       .fetches = 1,
       .fetchedAheadAtMost = 1,
       .errorHas = {"b.bin.rar\" is damaged"},
       .summaryHas = "b.bin.rar\" is damaged"},
      {.name = "a CRC in lower case is fetched on every run",
       .list = lowerCase(entry("a.txt.rar", kGamma)),
       .served = {{"Update/a.txt.rar", zlibStream(kGamma)}},
       .runs = 2,
       .clientAfter = {{"a.txt", kGamma}},
       .fetches = 2,
       .summaryHas = "up to date: fetched 1 of 1 listed files"},
      {.name = "the same path twice",
       .list = entry("a.txt.rar", kAlpha) + entry("a.txt.rar", kAlpha),
       .served = {{"Update/a.txt.rar", zlibStream(kAlpha)}},
       .clientAfter = {{"a.txt", kAlpha}},
       .fetches = 2,
       .summaryHas = "up to date: fetched 2 of 2 listed files"},
      {.name = "blank lines, and an end of file mark before the last entry",
       .list = "\r\n" + entry("a.txt.rar", kAlpha) + "\r\n\n" + entry("b.bin.rar", kBeta) + "\x1A" +
               entry("c.txt.rar", kGamma),
       .served = {{"Update/a.txt.rar", zlibStream(kAlpha)},
                  {"Update/b.bin.rar", zlibStream(kBeta)},
                  {"Update/c.txt.rar", zlibStream(kGamma)}},
       .clientAfter = {{"a.txt", kAlpha}, {"b.bin", kBeta}, {"c.txt", std::nullopt}},
       .fetches = 2,
       .summaryHas = "up to date: fetched 2 of 2 listed files"},
      {.name = "paths that would leave the client folder are left out",
       .list = entry("..\\evil.txt.rar", "outside") + entry("C:\\x.rar", "outside") + entry("nul.txt.rar", "outside") +
               entry("..\\sibling\\keep.txt.rar", "outside") + entry("a.txt.rar", kAlpha),
       // Where the hostile entries' URLs lead, so that a fetch would find something.
       .served = {{"evil.txt.rar", evil}, {"Update/a.txt.rar", zlibStream(kAlpha)}, {"sibling/keep.txt.rar", evil}},
       .clientAfter = {{"a.txt", kAlpha}, {"nul.txt", std::nullopt}, {"x", std::nullopt}},
       .fetches = 1,
       .errorHas = {"left out: \"..\\\\evil.txt.rar\"", "left out: \"C:\\\\x.rar\"", "left out: \"nul.txt.rar\""},
       .summaryHas = "up to date: fetched 1 of 5 listed files (0.00 MB), 4 list entries left out"},
  };
}

class UpdateCommand : public testing::TestWithParam<Case> {};

TEST_P(UpdateCommand, BringsTheClientFolderWhereTheSiteSays) {
  const Case& c = GetParam();
  ASSERT_FALSE(c.summaryHas.empty()) << "the case names no summary line";
  TempFolder root;
  const fs::path site = root.path() / "site";
  const fs::path client = root.path() / "client";
  const fs::path sibling = root.path() / "sibling";
  fs::create_directories(client);
  writeFiles(sibling, {{"keep.txt", "a neighbour's file"}, {"deeper/more.bin", kBeta}});
  const Files siblingBefore = snapshot(sibling);

  if (!c.published.empty()) {
    writeFiles(root.path() / "source", c.published);
    const auto run = runTool({"publish", (root.path() / "source").string(), site.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  writeFiles(site, {{"launcher/config.txt",
                     c.config.value_or("game.exe|Jogo de Teste|127.0.0.1|5000|http://shop|x|N|N|F|00000000\r\n")}});
  if (c.list) {
    std::string list = *c.list;
    if (list.size() < c.listPaddedTo) list.resize(c.listPaddedTo, ' ');
    writeFiles(site, {{"Lista/Lista.rar", list}});
  }
  writeFiles(site / "Lista", c.served);
  if (c.listMissing) fs::remove(site / "Lista" / "Lista.rar");
  writeFiles(client, c.clientBefore);

  testing_support::SiteServer::Options serverOptions;
  serverOptions.stderrFile = root.path() / "site.log";
  testing_support::SiteServer server(site, serverOptions);
  {
    const auto run = runTool({"protect", server.hostPort(), "-o", (client / "protect.dat").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  testing_support::ToolRun run;
  for (int i = 0; i < c.runs; ++i) {
    run = runTool({"update", client.string(), "--timeout", "60", "--log", (root.path() / "tool.log").string()}, {},
                  std::chrono::seconds(90));
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err << run.out;
  }
  EXPECT_EQ(server.stop(), 0);  // the log is complete once the server has ended

  for (const std::string& part : c.errorHas) EXPECT_NE(run.err.find(part), std::string::npos) << part << "\n" << run.err;
  EXPECT_EQ(run.out.rfind(c.exitCode == 0 ? "up to date: " : "update failed: ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find(c.summaryHas), std::string::npos) << run.out;
  EXPECT_EQ(countLines(run.out, ""), 1u) << "one summary line: " << run.out;
  const Files after = snapshot(client);
  for (const auto& [name, expected] : c.clientAfter) {
    SCOPED_TRACE(name);
    const auto it = after.find(name);
    if (!expected) {
      EXPECT_EQ(it, after.end());
    } else {
      ASSERT_NE(it, after.end());
      EXPECT_EQ(it->second, *expected);
    }
  }
  for (const auto& [name, content] : after) EXPECT_EQ(name.find(".~partial"), std::string::npos) << name;
  if (c.exitCode == 0) {
    EXPECT_EQ(after.count("Lista.rar"), 0u) << "the list is deleted once read";
  }
  EXPECT_EQ(snapshot(sibling), siblingBefore) << "nothing outside the client folder changes";
  for (const auto& item : fs::directory_iterator(root.path())) {
    const std::string name = item.path().filename().string();
    EXPECT_TRUE(name == "site" || name == "client" || name == "sibling" || name == "source" || name == "site.log" ||
                name == "tool.log")
        << name;
  }
  // The support log: the start first, then each event a stamped line.
  std::istringstream logLines(readFile(root.path() / "tool.log"));
  std::vector<std::string> events;
  for (std::string line; std::getline(logLines, line);) {
    ASSERT_GE(line.size(), 25u) << line;
    ASSERT_EQ(line.substr(10, 1) + line.substr(19, 1) + line.substr(23, 1) + line.substr(line.size() - 1), " . \r")
        << line;
    events.push_back(line.substr(24, line.size() - 25));
  }
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().rfind("start: launcher unknown (build unknown), ", 0), 0u) << events.front();
  std::size_t at = 0;
  for (const std::string& part : c.logHas) {
    while (at < events.size() && events[at].find(part) == std::string::npos) ++at;
    EXPECT_LT(at, events.size()) << "no event with \"" << part << "\" in order in the log";
  }
  const std::string log = readFile(root.path() / "site.log");
  EXPECT_GE(countLines(log, "GET /Lista/Update/"), c.fetches) << log;
  EXPECT_LE(countLines(log, "GET /Lista/Update/"), c.fetches + c.fetchedAheadAtMost) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateCommand, testing::ValuesIn(cases()), [](const auto& param) {
  std::string name;
  for (const char ch : param.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

TEST(UpdateCommandLine, AFolderWithoutSiteFileOrNoFolderFails) {
  TempFolder root;
  struct Line {
    std::vector<std::string> arguments;
    int exitCode;
    std::string errorHas;
  } lines[] = {
      {{"update", root.path().string()}, 1, "protect.dat n\xC3\xA3o encontrado no Cliente!"},
      {{"update", (root.path() / "none").string()}, 1, "not a folder"},
      {{"update"}, 2, "CLIENT_DIR"},
  };
  for (const Line& line : lines) {
    const auto run = runTool(line.arguments);
    EXPECT_EQ(run.exitCode, line.exitCode) << run.err;
    EXPECT_NE(run.err.find(line.errorHas), std::string::npos) << run.err;
  }
}

TEST(UpdateCommandLine, ASecondRunOnTheSameFolderIsRefused) {
  TempFolder root;
  std::ofstream(root.path() / "protect.dat") << "unused";
  // The lock a first run holds on the client folder.
  const int held = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const auto run = runTool({"update", root.path().string()});
  ::close(held);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("Programa j\xC3\xA1 em execu\xC3\xA7\xC3\xA3o."), std::string::npos) << run.err;
}

}  // namespace
