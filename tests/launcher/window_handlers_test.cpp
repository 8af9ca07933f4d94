// The window's own handlers in the controller: dragging, minimising, and the
// menu of the tray icon and the skin.
#include <gtest/gtest.h>

#include "support/fake_platform.h"

namespace {

using ui::MouseButton;

struct Fixture {
  fakes::Platform platform;
  std::unique_ptr<Tflauncher> launcher = platform.launcher();
};

TEST(WindowDrag, AnyButtonDragsKeepingTheGripPoint) {
  for (const MouseButton button : {MouseButton::left, MouseButton::right, MouseButton::middle}) {
    Fixture f;
    auto& l = *f.launcher;
    l.Image1MouseDown(button, 100, 40);
    l.Image1MouseMove(110, 35);  // the window moves under the pointer: next X is relative to the new place
    l.Image1MouseMove(100, 40);  // pointer back at the grip point: no move
    l.Image1MouseMove(-30, 500);  // far outside the picture, still dragging
    l.Image1MouseUp(button, -30, 500);
    l.Image1MouseMove(120, 60);  // after the release, moves do nothing
    const std::vector<std::pair<std::int32_t, std::int32_t>> expected{{10, -5}, {0, 0}, {-130, 460}};
    EXPECT_EQ(f.platform.view.moves, expected);
  }
}

TEST(WindowDrag, WindowSurfaceAndSkinShareOneDrag) {
  Fixture f;
  auto& l = *f.launcher;
  l.FormMouseDown(MouseButton::left, 665, 10);
  l.Image1MouseMove(660, 12);  // the pointer moved onto the picture
  l.Image1MouseUp(MouseButton::left, 660, 12);
  l.FormMouseMove(600, 12);
  const std::vector<std::pair<std::int32_t, std::int32_t>> expected{{-5, 2}};
  EXPECT_EQ(f.platform.view.moves, expected);
  EXPECT_FALSE(l.Drag.Dragging);
}

TEST(WindowDrag, MovesWithoutAPressDoNothing) {
  Fixture f;
  f.launcher->FormMouseMove(10, 10);
  f.launcher->Image1MouseMove(20, 20);
  EXPECT_TRUE(f.platform.view.moves.empty());
}

TEST(WindowButtons, MinimiseAndMinimiseToTray) {
  struct Case {
    void (Tflauncher::*handler)();
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {&Tflauncher::ImageButton2Click, {"minimizeApplication"}},
      {&Tflauncher::ImageButton3Click, {"minimizeApplication", "HideMainWindow"}},
      {&Tflauncher::AbrirVendrix1Click, {"minimizeApplication", "HideMainWindow"}},
      {&Tflauncher::MostrarLauncher1Click, {"ShowMainWindow"}},
      {&Tflauncher::Sair2Click, {"ShowMainWindow", "showPanel 44"}},
      {&Tflauncher::Vendrix1Click, {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    ((*f.launcher).*c.handler)();
    EXPECT_EQ(f.platform.view.calls, c.calls);
    EXPECT_EQ(f.platform.view.closeRequests, 0);
  }
}

TEST(TrayMenu, TaskbarButtonTogglesBothWays) {
  Fixture f;
  f.launcher->BarradeTarefas1Click();
  EXPECT_FALSE(f.platform.tray.taskbarButton);
  f.launcher->BarradeTarefas1Click();
  EXPECT_TRUE(f.platform.tray.taskbarButton);
  EXPECT_EQ(f.platform.view.calls, (std::vector<std::string>{"HideTaskbarButton", "ShowTaskbarButton"}));
}

TEST(TrayMenu, AboutShowsTheInformationBalloonForTenSeconds) {
  Fixture f;
  f.launcher->Sobreosistema1Click();
  ASSERT_EQ(f.platform.tray.balloons.size(), 1u);
  const auto& b = f.platform.tray.balloons[0];
  EXPECT_EQ(b.title, "Sobre o Sistema");
  EXPECT_EQ(b.text, "Launcher Desenvolvido por Quarvik.\rCom Auto Update e Integrado o Vendrix V2.0");
  EXPECT_EQ(b.icon, platform::BalloonIcon::info);
  EXPECT_EQ(b.seconds, 10);
}

TEST(TrayMenu, OpenGameFolderHasTheShellOpenTheClientFolder) {
  fakes::Platform platform;
  const auto launcher = platform.launcher("/games/client");
  launcher->AbrirPastadoJogo1Click();
  EXPECT_EQ(platform.view.calls, std::vector<std::string>{"openFile /games/client "});
}

TEST(TrayMenu, CloseEndsTheLauncher) {
  Fixture f;
  f.launcher->Fechar1Click();
  EXPECT_EQ(f.platform.view.closeRequests, 1);
}

}  // namespace
