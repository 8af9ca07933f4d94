// launcher-tool installer: what it refuses, and the script it gives NSIS.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "tool/file_contents.h"
#include "tool/installer_builder.h"
#include "tool/site_file_writer.h"
#include "tool/tool_process.h"
#include "update/installed_files.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(InstallerCommand, RefusedArgumentsLeaveNoFile) {
  const TempFolder temp;
  const fs::path launcher = temp.write("build/launcher.exe", "MZ stand-in");
  temp.write("client/game.exe", "game");
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
  };
  const std::string client = (temp.path() / "client").string();
  const Case cases[] = {
      {"missing client folder", {"--name", "Jogo", "--site", "example.com", "--client", client + "-none"}},
      {"site with a path", {"--name", "Jogo", "--site", "example.com/jogo"}},
      {"site with a blank", {"--name", "Jogo", "--site", "exam ple.com"}},
      {"port zero", {"--name", "Jogo", "--site", "example.com:0"}},
      {"port too large", {"--name", "Jogo", "--site", "example.com:65536"}},
      {"port not a number", {"--name", "Jogo", "--site", "example.com:http"}},
      {"empty host", {"--name", "Jogo", "--site", ":8080"}},
      {"name with a quote", {"--name", "Jogo \"X\"", "--site", "example.com"}},
      {"name with a backslash", {"--name", "Jogo\\X", "--site", "example.com"}},
      {"name with a slash", {"--name", "Jogo/X", "--site", "example.com"}},
      {"device name", {"--name", "con", "--site", "example.com"}},
      {"device name with extension", {"--name", "LPT1.jogo", "--site", "example.com"}},
      {"name ending in a dot", {"--name", "Jogo.", "--site", "example.com"}},
      {"empty name", {"--name", "", "--site", "example.com"}},
      {"name not UTF-8", {"--name", "Jogo \xE9", "--site", "example.com"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = temp.path() / "out";
    fs::create_directories(out);
    std::vector<std::string> arguments = {"installer", (out / "Setup.exe").string(), "--launcher", launcher.string()};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const auto run = testing_support::runTool(arguments);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_TRUE(contains(run.err, "no installer written")) << run.err;
    EXPECT_TRUE(fs::is_empty(out));
    fs::remove_all(out);
  }
}

TEST(InstallerCommand, AcceptsSitesAndNamesPlayersUse) {
  for (const char* site : {"example.com", "127.0.0.1:8080", "jogo-1.example.com.br:80"}) {
    tool::InstallerRequest request;
    request.site = site;
    request.name = "Meu Jogo A\xC3\xA7\xC3\xA3o $1";
    request.launcher = LAUNCHER_TOOL_EXE;  // any file stands for it here
    EXPECT_NO_THROW(tool::checkInstallerRequest(request)) << site;
  }
}

struct Planned {
  TempFolder temp;
  fs::path work;
  tool::InstallerPlan plan;
  std::string script;
};

void plan(Planned& p, bool withClient) {
  p.temp.write("client/launcher.exe", "old launcher");
  p.temp.write("client/protect.dat", "old site");
  p.temp.write("client/Lista.rar", "old list");
  p.temp.write("client/game.exe", std::string(3000, 'g'));
  p.temp.write("client/data/mapa.bin", std::string(5000, 'm'));
  p.temp.write("client/A\xC3\xA7\xC3\xA3o/$nota.txt", "n");
  tool::InstallerRequest request;
  request.output = p.temp.path() / "Setup.exe";
  request.name = "Jogo";
  request.site = "example.com:8080";
  request.launcher = p.temp.write("build/launcher.exe", std::string(2048, 'L'));
  if (withClient) request.client = p.temp.path() / "client";
  request.gameRegistryKey = "Software\\Jogo\\Config";
  p.work = p.temp.path() / "work";
  fs::create_directories(p.work);
  p.plan = tool::planInstaller(request, p.work);
  p.script = tool::installerScript(p.plan);
}

TEST(InstallerScript, WebInstallerPacksOnlyTheLauncherAndSiteFile) {
  Planned p;
  plan(p, false);
  EXPECT_TRUE(contains(p.script, "!define NAME \"Jogo\"\n"));
  EXPECT_TRUE(contains(p.script, "!define GAME_KEY \"Software\\Jogo\\Config\"\n"));
  EXPECT_FALSE(contains(p.script, "!define RECORD_SRC"));
  EXPECT_FALSE(contains(p.script, "/oname=game.exe"));
  EXPECT_TRUE(contains(p.script, "Target amd64-unicode"));
  EXPECT_TRUE(contains(p.script, "RequestExecutionLevel user"));
  EXPECT_EQ(testing_support::readFile(p.plan.siteFile), tool::siteFileContent("example.com:8080"));
  EXPECT_TRUE(p.plan.record.empty());
}

TEST(InstallerScript, OfflineInstallerCarriesWhatPublishWouldPublish) {
  Planned p;
  plan(p, true);
  EXPECT_TRUE(contains(p.script, "!define RECORD_SRC"));
  EXPECT_TRUE(contains(p.script, "  SetOutPath \"$INSTDIR\\data\"\n  File \"/oname=mapa.bin\""));
  EXPECT_TRUE(contains(p.script, "  SetOutPath \"$INSTDIR\\A\xC3\xA7\xC3\xA3o\"\n  File \"/oname=$$nota.txt\""));
  EXPECT_TRUE(contains(p.script, "File \"/oname=game.exe\""));
  for (const char* left : {"/oname=Lista.rar", "/oname=protect.dat\" \"" }) {
    // The root's launcher, site file and list come from this build, not the client.
    EXPECT_FALSE(contains(p.script.substr(p.script.find("!macro LAY_CLIENT_FILES"),
                                          p.script.find("!macroend") - p.script.find("!macro LAY_CLIENT_FILES")),
                          left))
        << left;
  }
  const std::vector<std::string> recorded = update::readInstalledFiles(p.plan.record);
  EXPECT_EQ(recorded, (std::vector<std::string>{"A\xE7\xE3o\\$nota.txt", "data\\mapa.bin", "game.exe"}));
  // The folder page's space and the uninstall entry's size count the client.
  EXPECT_TRUE(contains(p.script, "!define ESTIMATED_KB 10\n")) << p.script.substr(0, 800);
}

TEST(InstallerCommand, MakensisBuildsWebAndOfflineInstallers) {
  const TempFolder temp;
  const fs::path launcher = temp.write("build/launcher.exe", std::string(4096, 'L'));
  temp.write("client/data/mapa.bin", std::string(5000, 'm'));
  temp.write("client/game.exe", "game");
  // makensis would expand these as its own defines.
  temp.write("client/pasta ${NAME}/a${OUTFILE}$.txt", "x");
  for (const bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "offline" : "web");
    const fs::path out = temp.path() / (offline ? "offline.exe" : "web.exe");
    std::vector<std::string> arguments = {"installer", out.string(), "--name", "Meu Jogo $1 ${NAME} A\xC3\xA7\xC3\xA3o",
                                          "--site", "127.0.0.1:8080", "--launcher", launcher.string(),
                                          "--publisher", "Est\xC3\xBA" "dio \"X\""};
    if (offline) arguments.insert(arguments.end(), {"--client", (temp.path() / "client").string()});
    const auto run = testing_support::runTool(arguments, {}, std::chrono::seconds(120));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string image = testing_support::readFile(out);
    EXPECT_EQ(image.substr(0, 2), "MZ");
  }
}

// A 16x16 32-bit icon whose pixels spell a pattern no NSIS icon holds.
std::string iconWithPattern(const std::string& pattern) {
  auto le = [](std::uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  };
  std::string pixels;
  while (pixels.size() < 16 * 16 * 4) pixels += pattern;
  pixels.resize(16 * 16 * 4);
  const std::string image = le(40, 4) + le(16, 4) + le(32, 4) + le(1, 2) + le(32, 2) + le(0, 4) +
                            le(16 * 16 * 4 + 64, 4) + std::string(16, '\0') + pixels + std::string(64, '\0');
  const std::string directory = le(0, 2) + le(1, 2) + le(1, 2);
  const std::string entry = std::string("\x10\x10\x00\x00", 4) + le(1, 2) + le(32, 2) +
                            le(static_cast<std::uint32_t>(image.size()), 4) + le(22, 4);
  return directory + entry + image;
}

TEST(InstallerCommand, SetupCarriesTheGivenIcon) {
  const TempFolder temp;
  const fs::path launcher = temp.write("build/launcher.exe", std::string(4096, 'L'));
  const std::string pattern = "\x11\x22\x33\xFF\x44\x55\x66\xFF";
  const fs::path icon = temp.write("art/jogo $1.ico", iconWithPattern(pattern));
  const fs::path out = temp.path() / "Setup.exe";
  const auto run = testing_support::runTool({"installer", out.string(), "--name", "Jogo", "--site", "127.0.0.1",
                                             "--launcher", launcher.string(), "--icon", icon.string()},
                                            {}, std::chrono::seconds(120));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // NSIS stores the icon's image as it is, in the program's resources.
  EXPECT_TRUE(contains(testing_support::readFile(out), pattern + pattern + pattern + pattern));
}

}  // namespace
