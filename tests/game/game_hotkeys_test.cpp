// The hotkeys F7, F8 and F11: their state tables, and the clicks and system
// commands that reach the game's window, over the fakes.
#include <gtest/gtest.h>

#include "game/hotkey_toggles.h"
#include "game/window_messages.h"
#include "support/fake_platform.h"

namespace {

using fakes::SentMessage;
using platform::Timer;

constexpr std::uint32_t kF7 = 0xC001, kF8 = 0xC002, kF11 = 0xC003;
constexpr platform::WindowHandle kGame = 42;

TEST(HotkeyToggles, F8Table) {
  const struct Case {
    const char* before;
    bool found;
    const char* after;
    std::optional<bool> timer;
  } cases[] = {
      {"0", true, "1", false},  // the first press only arms: the timer is off already
      {"1", true, "0", true},
      {"1", false, "0", true},  // on even without a window
      {"0", false, "0", std::nullopt},
      {"x", true, "x", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto press = game::autoRightPress(c.before, c.found);
    EXPECT_EQ(press.state, c.after) << c.before << c.found;
    EXPECT_EQ(press.timer, c.timer) << c.before << c.found;
  }
}

TEST(HotkeyToggles, F11Table) {
  const struct Case {
    const char* before;
    bool found;
    const char* after;
    std::optional<std::uintptr_t> command;
  } cases[] = {
      {"1", true, "0", game::kMaximize},
      {"1", false, "0", std::nullopt},
      {"0", true, "1", game::kMinimize},
      {"0", false, "0", std::nullopt},
      {"x", true, "x", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto press = game::minimizerPress(c.before, c.found);
    EXPECT_EQ(press.state, c.after) << c.before << c.found;
    EXPECT_EQ(press.command, c.command) << c.before << c.found;
  }
}

struct Fixture {
  fakes::Platform platform;
  std::unique_ptr<Tflauncher> launcher = platform.launcher();

  Fixture() {
    auto& l = *launcher;
    l.Config.GameWindowName = "Jogo Teste";
    l.HotkeyAtom1 = kF7;
    l.HotkeyAtom2 = kF8;
    l.HotkeyAtom3 = kF11;
    l.AutoLeftState = "0";
    l.AutoRightState = "0";
    l.GameShownState = "1";
  }
  void gameUp() { platform.windows.windows.push_back(fakes::Window(kGame, "x", "", "Jogo Teste")); }
  bool on(Timer t) const { return platform.timers.isEnabled(t); }
  std::vector<SentMessage>& sent() { return platform.windows.sent; }
  void tick() {
    if (on(Timer::AutoCliqueRun)) launcher->AutoCliqueRunTimer();
    if (on(Timer::Botaodireito)) launcher->BotaodireitoTimer();
  }
};

const std::vector<SentMessage> kLeftClick{{kGame, game::kLeftButtonDown, 0, 0}, {kGame, game::kLeftButtonUp, 0, 0}};
const std::vector<SentMessage> kRightClick{{kGame, game::kRightButtonDown, 0, 0},
                                           {kGame, game::kRightButtonUp, 0, 0}};

TEST(Hotkeys, F7StartsAndStopsLeftClicksAtTheGame) {
  Fixture f;
  f.gameUp();
  f.launcher->HotkeyMessage(kF7);
  EXPECT_EQ(f.launcher->AutoLeftState, "1");
  EXPECT_EQ(f.launcher->ClickTarget, kGame);
  EXPECT_TRUE(f.on(Timer::AutoCliqueRun));
  f.tick();
  EXPECT_EQ(f.sent(), kLeftClick);
  f.launcher->HotkeyMessage(kF7);
  EXPECT_EQ(f.launcher->AutoLeftState, "0");
  EXPECT_FALSE(f.on(Timer::AutoCliqueRun));
}

TEST(Hotkeys, F8ArmsAtTheFirstPressClicksFromTheSecondStopsAtTheThird) {
  Fixture f;
  f.gameUp();
  const struct Step {
    const char* state;
    bool timer;
  } steps[] = {{"1", false}, {"0", true}, {"1", false}, {"0", true}};
  for (const auto& s : steps) {
    f.sent().clear();
    f.launcher->HotkeyMessage(kF8);
    EXPECT_EQ(f.launcher->AutoRightState, s.state);
    EXPECT_EQ(f.on(Timer::Botaodireito), s.timer);
    f.tick();
    EXPECT_EQ(f.sent(), s.timer ? kRightClick : std::vector<SentMessage>{});
  }
}

TEST(Hotkeys, F7WithoutTheGameRunsEmptyUntilF8FindsIt) {
  Fixture f;
  f.launcher->HotkeyMessage(kF7);
  EXPECT_TRUE(f.on(Timer::AutoCliqueRun));
  EXPECT_EQ(f.launcher->ClickTarget, 0u);
  f.tick();
  EXPECT_TRUE(f.sent().empty());
  f.launcher->HotkeyMessage(kF8);  // no game yet: nothing changes
  EXPECT_EQ(f.launcher->AutoRightState, "0");
  f.gameUp();
  f.launcher->HotkeyMessage(kF8);  // the shared target now reaches the running left clicks
  f.tick();
  EXPECT_EQ(f.sent(), kLeftClick);
}

TEST(Hotkeys, F11MaximisesFirstThenMinimises) {
  Fixture f;
  f.gameUp();
  f.launcher->HotkeyMessage(kF11);
  f.launcher->HotkeyMessage(kF11);
  f.launcher->HotkeyMessage(kF11);
  EXPECT_EQ(f.sent(), (std::vector<SentMessage>{{kGame, game::kSysCommand, game::kMaximize, 0},
                                                {kGame, game::kSysCommand, game::kMinimize, 0},
                                                {kGame, game::kSysCommand, game::kMaximize, 0}}));
  EXPECT_EQ(f.launcher->ClickTarget, 0u) << "F11 does not change the click target";
}

TEST(Hotkeys, F11WithoutTheGameTurnsAndThenMinimisesOnceItIsUp) {
  Fixture f;
  f.launcher->HotkeyMessage(kF11);
  EXPECT_EQ(f.launcher->GameShownState, "0");
  EXPECT_TRUE(f.sent().empty());
  f.gameUp();
  f.launcher->HotkeyMessage(kF11);
  EXPECT_EQ(f.sent(), (std::vector<SentMessage>{{kGame, game::kSysCommand, game::kMinimize, 0}}));
}

TEST(Hotkeys, UnknownIdentifiersAndUnregisteredKeysDoNothing) {
  Fixture f;
  f.gameUp();
  f.launcher->HotkeyMessage(0xC0FF);
  f.launcher->HotkeyMessage(7);
  EXPECT_EQ(f.launcher->AutoLeftState, "0");
  EXPECT_EQ(f.launcher->AutoRightState, "0");
  EXPECT_EQ(f.launcher->GameShownState, "1");
  EXPECT_TRUE(f.platform.timers.enabled.empty());
  EXPECT_TRUE(f.sent().empty());
}

}  // namespace
