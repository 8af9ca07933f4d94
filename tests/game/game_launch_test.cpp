// Play: the executable check, the safe start, the window enumeration and the
// retitling, over the fakes.
#include <gtest/gtest.h>

#include <cctype>

#include "checksum/crc32.h"
#include "game/launch.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"

namespace {

using platform::Timer;
using testing_support::TempFolder;

constexpr char kGameBytes[] = "game.exe bytes";  // CRC-32 EDFCA763: letters in it
constexpr char kArgs[] = " connect /u10.0.0.1 /p44405";
constexpr char kName[] = "Jogo Teste";
constexpr char kAlert[] = "O main que esta tentando ser aberto não é o correto!";

std::string crcOf(std::string_view bytes) {
  return checksum::crcHex(checksum::crc32Update(0xFFFFFFFFu, bytes.data(), bytes.size()) ^ 0xFFFFFFFFu);
}

struct Fixture {
  TempFolder folder;
  fakes::Platform platform;
  std::unique_ptr<Tflauncher> launcher = platform.launcher(folder.path());

  explicit Fixture(std::string gameExe = "game.exe", std::string crc = crcOf(kGameBytes)) {
    auto& c = launcher->Config;
    c.GameExe = std::move(gameExe);
    c.GameWindowName = kName;
    c.GameExeCrc = std::move(crc);
    c.CloseMode = "F";
    launcher->GameArgs = kArgs;
    launcher->ApplicationTitle = kName;
  }
  void window(fakes::Window w) { platform.windows.windows.push_back(std::move(w)); }
  const std::vector<std::string>& calls() const { return platform.view.calls; }
};

TEST(GameExeRule, OnlyFilesInsideTheClientFolderAreStarted) {
  const struct {
    const char* gameExe;
    bool startable;
  } cases[] = {
      {"game.exe", true},          {"bin\\game.exe", true},  {"bin/game.exe", true},
      {"Jogo Cliente.exe", true},  {"..\\game.exe", false},  {"bin\\..\\..\\game.exe", false},
      {"C:\\Games\\game.exe", false}, {"C:game.exe", false}, {"\\game.exe", false},
      {"/game.exe", false},        {"\\\\server\\share\\game.exe", false}, {"game.exe:stream", false},
      {"", false},                 {"NUL", false},           {"game.exe.", false},
  };
  for (const auto& c : cases) EXPECT_EQ(game::startableGameExe(c.gameExe), c.startable) << c.gameExe;
}

TEST(Play, StartsTheCheckedGameRetitlesItsWindowHidesAndStartsTheWatch) {
  Fixture f;
  f.folder.write("game.exe", kGameBytes);
  f.window(fakes::Window(7, "Jogo", "Z:\\client\\game.exe", kName));
  f.launcher->playClick();

  ASSERT_EQ(f.platform.processes.starts.size(), 1u);
  const auto& start = f.platform.processes.starts[0];
  EXPECT_EQ(start.executable, f.folder.path() / "game.exe");
  EXPECT_EQ(start.arguments, kArgs);
  EXPECT_EQ(start.workingFolder, f.folder.path());
  EXPECT_EQ(f.calls(), (std::vector<std::string>{"start", "minimizeApplication", "HideMainWindow", "sleep 2000",
                                                 "enumerate", "setTitle 7 Jogo Teste"}));
  EXPECT_TRUE(f.platform.timers.isEnabled(Timer::TFecha));
  EXPECT_EQ(f.launcher->CrcHex, crcOf(kGameBytes));
  EXPECT_EQ(f.launcher->FoundWindowTitle, "Jogo");
  EXPECT_EQ(f.launcher->ListJanelas, std::vector<std::string>{"Jogo"});
  EXPECT_TRUE(f.platform.dialogs.shown.empty());
}

// What Play does with each kind of GameExe and executable: start it, skip the
// check and the start, or alert and end.
TEST(Play, ExecutableCheckAndStartTable) {
  const std::string right = crcOf(kGameBytes);
  std::string lower = right;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const struct Case {
    const char* gameExe;
    const char* fileWritten;  // nullptr: no file
    std::string crc;
    const char* started;  // relative to the client folder; nullptr: nothing started
    bool alert;
  } cases[] = {
      {"game.exe", "game.exe", right, "game.exe", false},
      {"bin\\game.exe", "bin/game.exe", right, "bin/game.exe", false},
      {"game.exe", "game.exe", "0BADC0DE", nullptr, true},
      {"game.exe", "game.exe", lower, nullptr, true},  // the comparison is case-sensitive
      {"game.exe", nullptr, "0BADC0DE", "game.exe", false},  // absent: unchecked, the start just fails
      {"..\\game.exe", nullptr, "0BADC0DE", nullptr, false},  // leaves the folder: counts as missing, not started
      {"C:\\Games\\game.exe", nullptr, "0BADC0DE", nullptr, false},
      {"D:game.exe", nullptr, "0BADC0DE", nullptr, false},
      {"\\game.exe", nullptr, "0BADC0DE", nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.gameExe) + " / " + c.crc);
    Fixture f(c.gameExe, c.crc);
    if (c.fileWritten != nullptr) f.folder.write(c.fileWritten, kGameBytes);
    f.launcher->playClick();
    if (c.alert) {
      EXPECT_EQ(f.platform.dialogs.shown, (std::vector<fakes::Dialog>{{"errorBox", kAlert, "Alerta!!"}}));
      EXPECT_EQ(f.platform.instance.exitCode, 0);
      EXPECT_TRUE(f.calls().empty()) << "nothing started, nothing hidden";
      EXPECT_FALSE(f.platform.timers.isEnabled(Timer::TFecha));
      continue;
    }
    EXPECT_TRUE(f.platform.dialogs.shown.empty());
    EXPECT_FALSE(f.platform.instance.exitCode);
    if (c.started != nullptr) {
      ASSERT_EQ(f.platform.processes.starts.size(), 1u);
      EXPECT_EQ(f.platform.processes.starts[0].executable, f.folder.path() / c.started);
    } else {
      EXPECT_TRUE(f.platform.processes.starts.empty());
    }
    // The rest of the sequence runs all the same.
    const std::vector<std::string> rest{"minimizeApplication", "HideMainWindow", "sleep 2000", "enumerate"};
    EXPECT_EQ(std::vector<std::string>(f.calls().end() - 4, f.calls().end()), rest);
    EXPECT_TRUE(f.platform.timers.isEnabled(Timer::TFecha));
  }
}

TEST(Play, AFolderNamedLikeTheGameIsNotChecked) {
  Fixture f("game.exe", "0BADC0DE");
  std::filesystem::create_directory(f.folder.path() / "game.exe");
  f.launcher->playClick();
  EXPECT_TRUE(f.platform.dialogs.shown.empty());
  EXPECT_TRUE(f.platform.timers.isEnabled(Timer::TFecha));
}

// Which windows the enumeration lists and which it retitles, one window at a time.
TEST(WindowEnumeration, ListsVisibleUnownedTitledWindowsAndRetitlesTheGames) {
  const struct Case {
    const char* name;
    fakes::Window window;
    std::vector<std::string> listed;
    bool retitled;
  } cases[] = {
      {"the game", fakes::Window(1, "Jogo", "C:\\c\\game.exe"), {"Jogo"}, true},
      {"another program", fakes::Window(1, "Editor", "C:\\c\\editor.exe"), {"Editor"}, false},
      {"hidden", fakes::Window(1, "Jogo", "C:\\c\\game.exe").hidden(), {}, false},
      {"owned", fakes::Window(1, "Jogo", "C:\\c\\game.exe").withOwner(), {}, false},
      {"untitled", fakes::Window(1, "", "C:\\c\\game.exe"), {}, false},
      {"other letter case", fakes::Window(1, "Jogo", "C:\\c\\GAME.EXE"), {"Jogo"}, false},
      {"after a drive", fakes::Window(1, "Jogo", "C:game.exe"), {"Jogo"}, true},
      {"bare name", fakes::Window(1, "Jogo", "game.exe"), {"Jogo"}, true},
      {"module unknown", fakes::Window(1, "Jogo", ""), {"Jogo"}, false},
      {"unreadable", fakes::Window(1, "Jogo", "C:\\c\\game.exe").failing(), {}, false},
      {"already titled", fakes::Window(1, kName, "C:\\c\\game.exe"), {kName}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.window(c.window);
    f.launcher->playClick();
    EXPECT_EQ(f.launcher->ListJanelas, c.listed);
    EXPECT_EQ(f.platform.windows.at(1).title, c.retitled ? kName : c.window.title);
    EXPECT_TRUE(f.platform.dialogs.shown.empty());
  }
}

TEST(WindowEnumeration, AGameExeWithAFolderNeverMatches) {
  Fixture f("bin\\game.exe");
  f.window(fakes::Window(1, "Jogo", "C:\\c\\bin\\game.exe"));
  f.launcher->playClick();
  EXPECT_EQ(f.platform.windows.at(1).title, "Jogo");
}

TEST(WindowEnumeration, EveryGameWindowIsRetitledInOrderAndTheLastTitleIsKept) {
  Fixture f;
  f.window(fakes::Window(1, "Editor", "C:\\c\\editor.exe"));
  f.window(fakes::Window(2, "Jogo A", "C:\\c\\game.exe"));
  f.window(fakes::Window(3, "Broken", "C:\\c\\game.exe").failing());
  f.window(fakes::Window(4, "Jogo B", "C:\\c\\game.exe"));
  f.launcher->playClick();
  EXPECT_EQ(f.launcher->ListJanelas, (std::vector<std::string>{"Editor", "Jogo A", "Jogo B"}));
  EXPECT_EQ(f.launcher->FoundWindowTitle, "Jogo B");
  EXPECT_EQ(f.calls(), (std::vector<std::string>{"start", "minimizeApplication", "HideMainWindow", "sleep 2000",
                                                 "enumerate", "setTitle 2 Jogo Teste", "setTitle 4 Jogo Teste"}));
}

TEST(WindowEnumeration, TheFirstWindowWithTheFoundTitleIsTheOneRetitled) {
  Fixture f;
  f.window(fakes::Window(1, "Jogo", "C:\\c\\other.exe").hidden());
  f.window(fakes::Window(2, "Jogo", "C:\\c\\game.exe"));
  f.launcher->playClick();
  EXPECT_EQ(f.platform.windows.at(1).title, kName);
  EXPECT_EQ(f.platform.windows.at(2).title, "Jogo");
}

TEST(WindowEnumeration, LongTitlesAreCutTo259AndThenNotFound) {
  Fixture f;
  const std::string title(300, 'T');
  f.window(fakes::Window(1, title, "C:\\c\\game.exe"));
  f.launcher->playClick();
  EXPECT_EQ(f.launcher->ListJanelas, std::vector<std::string>{title.substr(0, 259)});
  EXPECT_EQ(f.launcher->FoundWindowTitle, title.substr(0, 259));
  // No window carries the cut title.
  EXPECT_EQ(f.platform.dialogs.shown, (std::vector<fakes::Dialog>{{"message", "Não encontrado", kName}}));
  EXPECT_EQ(f.platform.windows.at(1).title, title);
  EXPECT_TRUE(f.platform.timers.isEnabled(Timer::TFecha));
}

TEST(WindowEnumeration, ATitleOf259IsKeptWhole) {
  Fixture f;
  const std::string title(259, 'T');
  f.window(fakes::Window(1, title, "C:\\c\\game.exe"));
  f.launcher->playClick();
  EXPECT_EQ(f.platform.windows.at(1).title, kName);
}

}  // namespace
