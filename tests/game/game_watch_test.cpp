// The game watch: the decision on the listed titles and close mode, and what
// one pass does with it.
#include <gtest/gtest.h>

#include "game/watch.h"
#include "support/fake_platform.h"

namespace {

using platform::Timer;

TEST(WatchDecision, Table) {
  const struct Case {
    std::vector<std::string> titles;
    const char* name;
    const char* mode;
    const char* flag;
    const char* result;
  } cases[] = {
      {{}, "Jogo Teste", "F", "", ""},  // nothing listed: no decision
      {{"Jogo Teste"}, "Jogo Teste", "F", "S", ""},
      {{"JOGO teste"}, "Jogo Teste", "F", "S", ""},  // letter case does not count
      {{"J"}, "Jogo Teste", "F", "S", ""},  // any title within the name counts as the game
      {{"Teste"}, "Jogo Teste", "M", "S", ""},
      {{"Jogo Teste 2"}, "Jogo Teste", "F", "N", "F"},  // the name within a title does not
      {{"Editor"}, "Jogo Teste", "F", "N", "F"},
      {{"Editor"}, "Jogo Teste", "M", "N", "M"},
      {{"Editor"}, "Jogo Teste", "f", "N", ""},  // close modes are exact
      {{"Editor"}, "Jogo Teste", "m", "N", ""},
      {{"Editor"}, "Jogo Teste", "", "N", ""},
      {{"Editor"}, "Jogo Teste", "F ", "N", ""},
      {{"Editor"}, "", "F", "N", "F"},  // an empty name matches no title
      {{"Editor", "Jogo Teste", "Outro"}, "Jogo Teste", "F", "S", ""},
      {{"Jogo Teste", "Editor"}, "Jogo Teste", "F", "S", ""},  // the first match ends the search
      {{"JOGO TEST\xE9"}, "Jogo Test\xE9", "F", "S", ""},  // e acute is left as it is
      {{"JOGO TEST\xC9"}, "Jogo Test\xE9", "F", "N", "F"},  // so it does not match E acute
  };
  for (const auto& c : cases) {
    const auto d = game::decideWatch(c.titles, c.name, c.mode);
    EXPECT_EQ(d.matchFlag, c.flag) << c.name << " / " << c.mode << " / " << c.titles.size();
    EXPECT_EQ(d.result, c.result) << c.name << " / " << c.mode << " / " << c.titles.size();
  }
}

struct Fixture {
  fakes::Platform platform;
  std::unique_ptr<Tflauncher> launcher = platform.launcher();

  explicit Fixture(const char* closeMode) {
    launcher->Config.GameExe = "game.exe";
    launcher->Config.GameWindowName = "Jogo Teste";
    launcher->Config.CloseMode = closeMode;
    launcher->SiteHost = "site.test";
    platform.windows.windows.push_back(fakes::Window(9, "Wine System Tray", "C:\\w\\explorer.exe"));
    platform.timers.setEnabled(Timer::TFecha, true);  // as Play leaves it
  }
  void gameRunning() {
    platform.windows.windows.push_back(fakes::Window(5, "Jogo", "C:\\c\\game.exe"));
  }
};

TEST(WatchPass, WhileTheGameRunsTheWatchGoesOnAndRetitlesIt) {
  Fixture f("F");
  f.gameRunning();
  f.launcher->ListJanelas = {"left from before"};
  f.launcher->TFechaTimer();
  EXPECT_EQ(f.launcher->ListJanelas, (std::vector<std::string>{"Wine System Tray", "Jogo"}));
  EXPECT_EQ(f.platform.windows.at(5).title, "Jogo Teste");
  EXPECT_EQ(f.launcher->WatchResult, "");
  EXPECT_TRUE(f.platform.timers.isEnabled(Timer::TFecha));
  EXPECT_EQ(f.platform.view.closeRequests, 0);
  EXPECT_TRUE(f.platform.tray.balloons.empty());
}

TEST(WatchPass, CloseModeFShowsTheFarewellWaitsAndEnds) {
  Fixture f("F");
  f.launcher->TFechaTimer();
  EXPECT_EQ(f.launcher->WatchResult, "F");
  EXPECT_EQ(f.platform.tray.balloons,
            (std::vector<fakes::Balloon>{{"Atenção", "Jogo encerrado e Launcher Finalizado!\rAcesse: site.test",
                                          platform::BalloonIcon::info, 10}}));
  EXPECT_EQ(f.platform.view.calls, (std::vector<std::string>{"enumerate", "sleep 1000"}));
  EXPECT_EQ(f.platform.view.closeRequests, 1);
  EXPECT_FALSE(f.platform.timers.isEnabled(Timer::TFecha));
}

TEST(WatchPass, CloseModeMBringsTheLauncherBackAndStopsTheWatch) {
  Fixture f("M");
  f.launcher->TFechaTimer();
  EXPECT_EQ(f.launcher->WatchResult, "M");
  EXPECT_EQ(f.platform.view.calls, (std::vector<std::string>{"enumerate", "ShowMainWindow"}));
  EXPECT_FALSE(f.platform.timers.isEnabled(Timer::TFecha));
  EXPECT_TRUE(f.platform.tray.balloons.empty());
  EXPECT_EQ(f.platform.view.closeRequests, 0);
}

TEST(WatchPass, OtherCloseModesAndAnEmptyListNeverEndTheWatch) {
  for (const char* mode : {"m", "f", ""}) {
    Fixture f(mode);
    f.launcher->TFechaTimer();
    EXPECT_EQ(f.launcher->WatchResult, "") << mode;
    EXPECT_TRUE(f.platform.timers.isEnabled(Timer::TFecha)) << mode;
    EXPECT_EQ(f.platform.view.calls, std::vector<std::string>{"enumerate"}) << mode;
  }
  Fixture f("F");
  f.platform.windows.windows.clear();
  f.launcher->TFechaTimer();
  EXPECT_EQ(f.launcher->WatchResult, "");
  EXPECT_TRUE(f.platform.timers.isEnabled(Timer::TFecha));
}

}  // namespace
