// The options panel and the shop button in the controller.
#include <gtest/gtest.h>

#include "launcher/scramble.h"
#include "support/fake_platform.h"
#include "support/temp_folder.h"

namespace {

using fakes::RegistryValue;
using testing_support::TempFolder;

constexpr char kKey[] = "Software\\GameClient\\Config";
constexpr char kPlaceholder[] = "Digite Aqui seu Login";

struct Fixture {
  explicit Fixture(const std::filesystem::path& folder = ".") : launcher(platform.launcher(folder)) {
    launcher->ChekaRegistro();
  }
  fakes::Platform platform;
  std::unique_ptr<Tflauncher> launcher;
  fakes::RegistryValues& values() { return platform.registry.keys[kKey]; }
  platform::OptionsPanelState& controls() { return platform.options.controls; }
};

TEST(OptionsPanel, OpeningShowsThenPlacesThenFills) {
  Fixture f;
  f.values()["ID"] = std::string("jogador");
  f.launcher->optionsClick();
  EXPECT_EQ(f.platform.view.calls, (std::vector<std::string>{"showPanel 15"}));
  EXPECT_EQ(f.controls().editwlogin, "jogador");
  EXPECT_EQ(f.controls().resolucao, "800 x 600");
  EXPECT_EQ(f.controls().Linguagem, "Portugues");

  Fixture tray;
  tray.launcher->Sair2Click();
  EXPECT_EQ(tray.platform.view.calls, (std::vector<std::string>{"ShowMainWindow", "showPanel 44"}));
  EXPECT_TRUE(tray.controls().visible);
}

TEST(OptionsPanel, PasswordBoxFollowsEveryChangeOfSavePassword) {
  struct Case {
    bool tickedBefore;
    bool changedSinceStart;  // ticked and unticked again by the player before
    int logadoShop;
    bool tickedAfter, passwordEnabled;
  };
  const Case cases[] = {
      {true, true, 1, true, true},      // unticking disabled it, ticking enabled it again
      {true, true, 0, false, false},
      {false, false, 1, true, true},
      {false, false, 0, false, true},   // never changed since start: still enabled
      {false, true, 0, false, false},   // the last change was an untick
  };
  for (const Case& c : cases) {
    Fixture f;
    f.values()["LogadoShop"] = c.logadoShop;
    f.values()["PwD"] = launcher::scramble("segredo");
    if (c.changedSinceStart) {
      f.launcher->setPwD(true);
      f.launcher->setPwD(false);
    }
    if (c.tickedBefore) f.launcher->setPwD(true);
    f.launcher->optionsClick();
    EXPECT_EQ(f.controls().PwD, c.tickedAfter) << c.tickedBefore << c.logadoShop;
    EXPECT_EQ(f.controls().editwsenhaEnabled, c.passwordEnabled) << c.tickedBefore << c.logadoShop;
    EXPECT_EQ(f.controls().editwsenha, "segredo") << "filled also when disabled";
  }
}

TEST(OptionsPanel, SettingTheSameStateRunsNothing) {
  Fixture f;
  f.launcher->setPwD(false);
  EXPECT_TRUE(f.launcher->POptions.editwsenhaEnabled);
  f.launcher->setPwD(true);
  f.launcher->setPwD(true);
  EXPECT_TRUE(f.controls().editwsenhaEnabled);
  f.launcher->setPwD(false);
  EXPECT_FALSE(f.controls().editwsenhaEnabled);
}

TEST(OptionsPanel, SavePasswordKeepsWhatThePlayerChangedMeanwhile) {
  using Edit = void (*)(platform::OptionsPanelState&);
  struct Case {
    const char* control;
    Edit edit;
  };
  const Case cases[] = {
      {"password", [](platform::OptionsPanelState& s) { s.editwsenha = "nova senha"; }},
      {"login", [](platform::OptionsPanelState& s) { s.editwlogin = "outro"; }},
      {"check box", [](platform::OptionsPanelState& s) { s.modojanela = !s.modojanela; }},
      {"radio choice", [](platform::OptionsPanelState& s) { s.colour = platform::ColourChoice::Min; }},
      {"combo text", [](platform::OptionsPanelState& s) { s.resolucao = "1920 x 1080"; }},
  };
  for (const Case& c : cases) {
    for (const bool tickFirst : {true, false}) {
      Fixture f;
      f.values()["PwD"] = launcher::scramble("antiga");
      f.values()["LogadoShop"] = tickFirst ? 0 : 1;
      f.launcher->optionsClick();
      c.edit(f.controls());
      const platform::OptionsPanelState edited = f.controls();
      f.launcher->setPwD(tickFirst);  // the player's click on "Salvar Senha"
      platform::OptionsPanelState expected = edited;
      expected.PwD = tickFirst;
      expected.editwsenhaEnabled = tickFirst;
      f.controls().PwD = tickFirst;  // the box itself shows the click
      EXPECT_EQ(f.controls(), expected) << c.control << (tickFirst ? " ticked" : " unticked");
      // GRAVAR then stores the edit, not the registry's old value.
      f.launcher->ImageButton6Click();
      if (std::string(c.control) == "password") {
        EXPECT_EQ(std::get<std::string>(f.values()["PwD"]), launcher::scramble("nova senha"));
      }
    }
  }
}

TEST(OptionsPanel, LoginPlaceholder) {
  struct Case {
    std::string before;
    bool entering;  // else leaving
    std::string after;
  };
  const Case cases[] = {
      {kPlaceholder, true, ""},
      {"Digite Aqui seu Logim", true, "Digite Aqui seu Logim"},
      {"jogador", true, "jogador"},
      {"", false, kPlaceholder},
      {" ", false, " "},
      {"jogador", false, "jogador"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.controls().editwlogin = c.before;
    if (c.entering) {
      f.launcher->editwloginEnter();
    } else {
      f.launcher->editwloginExit();
    }
    EXPECT_EQ(f.controls().editwlogin, c.after) << c.before;
  }
}

TEST(OptionsPanel, SaveReadsTheControlsAfterPendingMessagesAndHides) {
  Fixture f;
  f.launcher->optionsClick();
  f.controls().editwlogin = "jogador";
  f.controls().PwD = true;
  f.controls().editwsenha = "segredo";
  f.launcher->ImageButton6Click();
  EXPECT_EQ(f.values().at("ID"), RegistryValue(std::string("jogador")));
  EXPECT_EQ(f.values().at("PwD"), RegistryValue(launcher::scramble("segredo")));
  EXPECT_EQ(f.values().at("LogadoShop"), RegistryValue(1));
  const auto& calls = f.platform.view.calls;
  EXPECT_EQ(std::vector<std::string>(calls.begin() + 1, calls.begin() + 3),
            (std::vector<std::string>{"processPendingMessages", "hidePanel"}));
  EXPECT_FALSE(f.controls().visible);
}

TEST(OptionsPanel, AFailedSaveIsReportedThenThePanelCloses) {
  Fixture f;
  f.launcher->optionsClick();
  f.platform.registry.failingWrites = {"ID"};
  f.launcher->ImageButton6Click();
  EXPECT_EQ(f.platform.dialogs.shown,
            (std::vector<fakes::Dialog>{{"message", "Falha na criacao/Alteracao do Registro!", "Launcher"}}));
  EXPECT_FALSE(f.controls().visible);
}

TEST(OptionsPanel, ExitSavesNothing) {
  Fixture f;
  f.launcher->optionsClick();
  f.controls().editwlogin = "outro";
  const auto writes = f.platform.registry.writes.size();
  f.launcher->ImageButton7Click();
  EXPECT_FALSE(f.controls().visible);
  EXPECT_EQ(f.platform.registry.writes.size(), writes);
  f.launcher->optionsClick();
  EXPECT_EQ(f.controls().editwlogin, kPlaceholder) << "the registry's value, not the edit";
}

TEST(OptionsPanel, AReadErrorIsReportedAndLeavesThePanelAsItWas) {
  Fixture f;
  f.controls().editwlogin = "antes";
  f.values()["Resolution"] = std::string("não é número");
  f.launcher->optionsClick();
  ASSERT_EQ(f.platform.dialogs.shown.size(), 1u);
  EXPECT_EQ(f.platform.dialogs.shown[0].kind, "errorReport");
  EXPECT_EQ(f.platform.dialogs.shown[0].text, "Invalid data type for 'Resolution'");
  EXPECT_TRUE(f.controls().visible);
  EXPECT_EQ(f.controls().editwlogin, "antes");
}

TEST(Shop, ShopProgramBesideTheLauncherOrAWebShopTarget) {
  struct Case {
    bool programFile, programFolder;
    std::string target;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {true, false, "http://loja.example", {"openFile /launcher/Vendrix.exe zephyrtonic"}},
      {false, false, "http://loja.example/shop?a=1", {"openAddress http://loja.example/shop?a=1"}},
      {false, false, "HTTPS://loja.example", {"openAddress HTTPS://loja.example"}},
      {false, true, "https://loja.example", {"openAddress https://loja.example"}},  // a folder is no program
      {false, false, "C:\\Windows\\system32\\calc.exe", {}},
      {false, false, "calc.exe", {}},
      {false, false, "file:///C:/Windows/system32/calc.exe", {}},
      {false, false, "\\\\servidor\\partilha\\x.exe", {}},
      {false, false, "ftp://loja.example", {}},
      {false, false, "http://loja.example\tcalc.exe", {}},
      {false, false, "", {}},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    if (c.programFile) folder.write("Vendrix.exe", "MZ");
    if (c.programFolder) std::filesystem::create_directory(folder.path() / "Vendrix.exe");
    Fixture f(folder.path());
    f.launcher->Config.ShopTarget = c.target;
    f.launcher->ImageButton4Click();
    EXPECT_EQ(f.platform.view.calls, c.calls) << c.target;
    EXPECT_TRUE(f.platform.dialogs.shown.empty());
  }
}

TEST(Shop, AShopProgramThatDoesNotStartIsReportedWithoutFallingBack) {
  TempFolder folder;
  folder.write("Vendrix.exe", "MZ");
  Fixture f(folder.path());
  f.launcher->Config.ShopTarget = "http://loja.example";
  f.platform.processes.openFileSucceeds = false;
  f.launcher->ImageButton4Click();
  EXPECT_EQ(f.platform.dialogs.shown,
            (std::vector<fakes::Dialog>{{"message", "Erro ao executar o Programa Vendrix", "Launcher"}}));
  EXPECT_EQ(f.platform.view.calls.size(), 1u) << "the shop target is not opened";
}

}  // namespace
