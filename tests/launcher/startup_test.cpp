#include <gtest/gtest.h>

#include <functional>

#include "launcher/application_title.h"
#include "launcher/scramble.h"
#include "support/fake_own_build.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"

namespace {

using platform::Label;
using platform::ProgressBar;
using platform::Timer;
using testing_support::TempFolder;

constexpr char kRecord[] = "game.exe|Game Window|10.0.0.1|44405|http://shop|x|S|S|F|ABCDEF01";
constexpr char kRegistryKey[] = "Software\\GameClient\\Config";

struct Fixture {
  TempFolder folder;
  fakes::Platform platform;
  std::unique_ptr<Tflauncher> launcher;

  Fixture() {
    folder.write("protect.dat", launcher::scramble("site.test|"));
    platform.http.reply = launcher::scramble(kRecord);
    launcher = platform.launcher(folder.path());
  }
};

TEST(StartUp, NormalStartSetsEverythingUpAndArmsTheUpdateCheck) {
  Fixture f;
  f.launcher->FormCreate();
  auto& p = f.platform;

  EXPECT_TRUE(p.dialogs.shown.empty());
  EXPECT_FALSE(p.instance.exitCode);
  EXPECT_EQ(p.http.posts, std::vector<std::string>{"http://site.test/launcher/launcher.php"});
  EXPECT_EQ(p.view.applicationTitle, "Game Window");
  EXPECT_EQ(f.launcher->ApplicationTitle, "Game Window");
  EXPECT_EQ(p.instance.mutexCalls, (std::vector<std::pair<std::string, bool>>{{"AplicativoMutex2", true},
                                                                              {"Game Window", false}}));
  EXPECT_TRUE(p.view.styled);
  EXPECT_EQ(p.view.colours[ProgressBar::UpDate], (std::pair<std::uint32_t, std::uint32_t>{0, 255}));
  EXPECT_EQ(p.view.colours[ProgressBar::UpDateTotal], (std::pair<std::uint32_t, std::uint32_t>{0, 255}));
  EXPECT_EQ(f.launcher->AutoLeftState, "0");
  EXPECT_EQ(f.launcher->AutoRightState, "0");
  EXPECT_EQ(f.launcher->GameShownState, "1");
  EXPECT_EQ(p.browser.navigations, std::vector<std::string>{"http://site.test/launcher/meio.php"});
  EXPECT_EQ(p.view.caption(Label::wl_totalupdate), "Verificando se existem atualizações.....");
  EXPECT_EQ(p.view.caption(Label::wsituacao), "");
  for (auto bar : {ProgressBar::UpDate, ProgressBar::UpDateTotal}) {
    EXPECT_EQ(p.view.progressMax[bar], 100);
    EXPECT_EQ(p.view.progressPos[bar], 0);
  }
  EXPECT_TRUE(p.timers.isEnabled(Timer::TUpdate));
  EXPECT_EQ(p.registry.keys.at(kRegistryKey).size(), 10u);
  EXPECT_FALSE(p.view.playVisible);

  f.launcher->TUpdateTimer();
  EXPECT_FALSE(p.timers.isEnabled(Timer::TUpdate)) << "the update check runs once";
}

// Every way start-up can stop, and what the user sees.
TEST(StartUp, FailureTable) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> arrange;
    std::vector<fakes::Dialog> dialogs;
    std::optional<int> exitCode;
    std::size_t posts;
  } cases[] = {
      {"second launcher", [](Fixture& f) { f.platform.instance.existing.insert("AplicativoMutex2"); },
       {{"errorBox", "Programa já em execução.", "Aviso"}}, 0, 0},
      {"first mutex cannot be created", [](Fixture& f) { f.platform.instance.failCreate.insert("AplicativoMutex2"); },
       {{"errorBox", "Programa já em execução.", "Aviso"}}, 0, 0},
      {"no site file", [](Fixture& f) { std::filesystem::remove(f.folder.path() / "protect.dat"); },
       {{"message", "protect.dat não encontrado no Cliente!", "Launcher"}}, 0, 0},
      {"a folder named like the site file",
       [](Fixture& f) {
         std::filesystem::remove(f.folder.path() / "protect.dat");
         std::filesystem::create_directory(f.folder.path() / "protect.dat");
       },
       {{"message", "protect.dat não encontrado no Cliente!", "Launcher"}}, 0, 0},
      {"site unreachable",
       [](Fixture& f) { f.platform.http.error = "Could not connect to site.test: Connection refused"; },
       {{"errorReport", "Could not connect to site.test: Connection refused", "Launcher"}}, std::nullopt, 1},
      {"site answers 500", [](Fixture& f) { f.platform.http.error = "HTTP/1.1 500 Internal Server Error"; },
       {{"errorReport", "HTTP/1.1 500 Internal Server Error", "Launcher"}}, std::nullopt, 1},
      {"same game already running", [](Fixture& f) { f.platform.instance.existing.insert("Game Window"); },
       {{"errorBox", "O Sistema já se encontra em execução!", "Atenção"}}, 0, 1},
      {"game mutex cannot be created", [](Fixture& f) { f.platform.instance.failCreate.insert("Game Window"); }, {},
       std::nullopt, 1},
      {"settings cannot be written", [](Fixture& f) { f.platform.registry.failingWrites.insert("Resolution"); },
       {{"errorReport", "Failed to set data for 'Resolution'", "Game Window"}}, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.arrange(f);
    f.launcher->FormCreate();
    EXPECT_EQ(f.platform.dialogs.shown, c.dialogs);
    EXPECT_EQ(f.platform.instance.exitCode, c.exitCode);
    EXPECT_EQ(f.platform.http.posts.size(), c.posts);
    const bool runs = !c.dialogs.empty() && !c.exitCode;
    if (runs) {
      // Idle: no update check, the design captions, no news page.
      EXPECT_FALSE(f.platform.timers.isEnabled(Timer::TUpdate));
      EXPECT_EQ(f.platform.view.caption(Label::wl_totalupdate), "(design)");
      EXPECT_EQ(f.platform.view.caption(Label::wsituacao), "(design)");
      EXPECT_TRUE(f.platform.browser.navigations.empty());
      EXPECT_FALSE(f.platform.view.playVisible);
    }
    if (c.dialogs.empty()) {
      EXPECT_TRUE(f.platform.timers.isEnabled(Timer::TUpdate));
    }
  }
}

// The configuration reply is taken up to 64 KiB; a longer one fails the
// request with its own text, however its blocks arrive.
TEST(StartUp, TheConfigurationReplyIsTakenUpTo64KiB) {
  struct Case {
    std::size_t size, blockSize;
    bool taken;
  } cases[] = {{65536, 4096, true}, {65536, 65536, true}, {65537, 4096, false}, {65537, 70000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes in blocks of " + std::to_string(c.blockSize));
    Fixture f;
    std::string record = kRecord;
    record += std::string(c.size - record.size(), '0');
    f.platform.http.reply = launcher::scramble(record);
    f.platform.http.blockSize = c.blockSize;
    f.launcher->FormCreate();
    if (c.taken) {
      EXPECT_TRUE(f.platform.dialogs.shown.empty());
      EXPECT_EQ(f.launcher->retorno.size(), c.size);
      EXPECT_TRUE(f.platform.timers.isEnabled(Timer::TUpdate));
    } else {
      EXPECT_EQ(f.platform.dialogs.shown,
                (std::vector<fakes::Dialog>{{"errorReport",
                                             "The reply from http://site.test/launcher/launcher.php is longer than "
                                             "65536 bytes, the most the launcher takes",
                                             "Launcher"}}));
      EXPECT_EQ(f.launcher->retorno, "");
      EXPECT_EQ(f.launcher->Config.GameExe, "");
      EXPECT_FALSE(f.platform.timers.isEnabled(Timer::TUpdate));
    }
  }
}

// A hand-over's successor starts while its predecessor still holds the
// single-instance guards, and says it is up only once its site answered.
TEST(StartUp, AHandOversSuccessorStartsBesideItsPredecessorAndIsUpOnceItsSiteAnswers) {
  struct Case {
    const char* what;
    bool siteUp;
    int cameUp;
  } cases[] = {{"the site answers", true, 1}, {"the site is down", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    fakes::OwnBuild own;
    own.inHandOver = true;
    f.launcher->ownBuild = &own;
    f.platform.instance.existing = {"AplicativoMutex2", "Game Window"};
    f.platform.http.siteUp = c.siteUp;
    f.launcher->FormCreate();
    EXPECT_TRUE(f.platform.dialogs.shown.empty());
    EXPECT_FALSE(f.platform.instance.exitCode.has_value());
    EXPECT_EQ(own.cameUpCalls, 0) << "not before the update check";
    f.launcher->TUpdateTimer();
    EXPECT_EQ(own.cameUpCalls, c.cameUp);
  }
}

TEST(StartUp, AFailedConfigurationRequestSetsNoHotkeys) {
  Fixture f;
  f.platform.http.error = "refused";
  f.launcher->FormCreate();
  EXPECT_TRUE(f.platform.hotkeys.calls.empty());
  f.launcher->FormDestroy();
  EXPECT_TRUE(f.platform.hotkeys.calls.empty()) << "flags are empty, so nothing is given back";
}

TEST(StartUp, HotkeysFollowTheirFlagsAtStartAndAtEnd) {
  struct Case {
    const char* autoClick;
    const char* minimize;
    std::vector<std::string> atStart, atEnd;
  } cases[] = {
      {"S", "S",
       {"addAtom Hotkey1", "register 49153 0 118", "addAtom Hotkey2", "register 49154 0 119", "addAtom Hotkey3",
        "register 49155 0 122"},
       {"unregister 49153", "deleteAtom 49153", "unregister 49154", "deleteAtom 49154", "unregister 49155",
        "deleteAtom 49155"}},
      {"s", "N",
       {"addAtom Hotkey1", "register 49153 0 118", "addAtom Hotkey2", "register 49154 0 119"},
       {"unregister 49153", "deleteAtom 49153", "unregister 49154", "deleteAtom 49154"}},
      {"S ", "", {}, {}},
      {"Sim", "s", {"addAtom Hotkey3", "register 49153 0 122"}, {"unregister 49153", "deleteAtom 49153"}},
      {"N", "S ", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("flags '") + c.autoClick + "' '" + c.minimize + "'");
    Fixture f;
    f.platform.http.reply =
        launcher::scramble(std::string("g.exe|Game|1|2|t|x|") + c.autoClick + "|" + c.minimize + "|F|C");
    f.launcher->FormCreate();
    EXPECT_EQ(f.platform.hotkeys.calls, c.atStart);
    f.platform.hotkeys.calls.clear();
    f.launcher->FormDestroy();
    EXPECT_EQ(f.platform.hotkeys.calls, c.atEnd);
  }
}

TEST(StartUp, AHotkeyHeldElsewhereIsSilentlyDoneWithout) {
  Fixture f;
  f.platform.hotkeys.registerSucceeds = false;
  f.launcher->FormCreate();
  EXPECT_TRUE(f.platform.dialogs.shown.empty());
  EXPECT_TRUE(f.platform.timers.isEnabled(Timer::TUpdate));
  f.platform.hotkeys.calls.clear();
  f.launcher->FormDestroy();
  EXPECT_EQ(f.platform.hotkeys.calls.size(), 6u) << "still given back as flagged";
}

TEST(Shutdown, EscCloseButtonAndTrayItemCloseTheWindow) {
  Fixture f;
  f.launcher->FormKeyDown(13);
  EXPECT_EQ(f.platform.view.closeRequests, 0);
  f.launcher->FormKeyDown(27);
  f.launcher->ImageButton1Click();
  f.launcher->Fechar1Click();
  EXPECT_EQ(f.platform.view.closeRequests, 3);
}

TEST(StartUp, DefaultApplicationTitleComesFromTheProgramName) {
  EXPECT_EQ(launcher::defaultApplicationTitle("launcher.exe"), "launcher");
  EXPECT_EQ(launcher::defaultApplicationTitle("LAUNCHER.EXE"), "Launcher");
  EXPECT_EQ(launcher::defaultApplicationTitle("My.Game.exe"), "My");
}

}  // namespace
