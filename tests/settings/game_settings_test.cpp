#include <gtest/gtest.h>

#include "launcher/scramble.h"
#include "settings/game_settings.h"
#include "support/fake_platform.h"

namespace {

using fakes::OtherType;
using fakes::RegistryValue;
using fakes::RegistryValues;
using platform::ColourChoice;

constexpr char kKey[] = "Software\\GameClient\\Config";

struct Fixture {
  fakes::Platform platform;
  std::unique_ptr<Tflauncher> launcher = platform.launcher();
  RegistryValues& values() { return platform.registry.keys[kKey]; }
};

const RegistryValues kDefaults = {
    {"Resolution", 0},
    {"SoundOnOff", 0},
    {"MusicOnOff", 0},
    {"WindowMode", 0},
    {"ID", std::string("Digite Aqui seu Login")},
    {"ResolucaoStr", std::string("800 x 600")},
    {"ColorDepth", 0},
    {"LangSelection", std::string("Por")},
    {"PwD", std::string()},
    {"LogadoShop", 0},
};

TEST(GameSettings, KeyPathIsTheBuildSettingsDefault) { EXPECT_STREQ(settings::gameRegistryKey(), kKey); }

TEST(GameSettings, FreshKeyGetsAllTenDefaultsInOrder) {
  Fixture f;
  f.launcher->ChekaRegistro();
  EXPECT_EQ(f.values(), kDefaults);
  EXPECT_EQ(f.platform.registry.writes,
            (std::vector<std::string>{"Resolution", "SoundOnOff", "MusicOnOff", "WindowMode", "ID", "ResolucaoStr",
                                      "ColorDepth", "LangSelection", "PwD", "LogadoShop"}));
}

TEST(GameSettings, PartialKeyGetsExactlyTheMissingValues) {
  Fixture f;
  f.values() = {{"WindowMode", 1}, {"ID", std::string("player")}, {"PwD", OtherType{}}, {"Resolution", 7}};
  f.launcher->ChekaRegistro();
  EXPECT_EQ(f.platform.registry.writes,
            (std::vector<std::string>{"MusicOnOff", "SoundOnOff", "ResolucaoStr", "ColorDepth", "LangSelection",
                                      "LogadoShop"}));
  EXPECT_EQ(f.values().at("WindowMode"), RegistryValue(1));
  EXPECT_EQ(f.values().at("ID"), RegistryValue(std::string("player")));
  EXPECT_EQ(f.values().at("PwD"), RegistryValue(OtherType{})) << "kept whatever its type";
  EXPECT_EQ(f.values().at("Resolution"), RegistryValue(7));
}

TEST(GameSettings, KeyThatCannotBeCreatedFailsAtTheFirstValue) {
  Fixture f;
  f.platform.registry.openFails = true;
  try {
    f.launcher->ChekaRegistro();
    FAIL();
  } catch (const settings::RegistryError& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'Resolution'");
  }
}

TEST(GameSettings, ReadingErrorsNameTheValue) {
  struct Case {
    const char* name;
    std::function<void(RegistryValues&)> arrange;
    const char* error;
  } cases[] = {
      {"integer of another type", [](RegistryValues& v) { v["SoundOnOff"] = std::string("1"); },
       "Invalid data type for 'SoundOnOff'"},
      {"text of another type", [](RegistryValues& v) { v["ID"] = 5; }, "Invalid data type for 'ID'"},
      {"binary text", [](RegistryValues& v) { v["PwD"] = OtherType{}; }, "Invalid data type for 'PwD'"},
      {"missing integer", [](RegistryValues& v) { v.erase("ColorDepth"); }, "Failed to get data for 'ColorDepth'"},
      {"missing key", [](RegistryValues&) {}, "Failed to get data for 'Resolution'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    if (std::string(c.name) != "missing key") f.values() = kDefaults;
    c.arrange(f.values());
    f.launcher->POptions.editwlogin = "untouched";
    try {
      f.launcher->BuscaRegistro();
      FAIL();
    } catch (const settings::RegistryError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_EQ(f.launcher->POptions.editwlogin, "untouched") << "no control is touched before every read succeeds";
  }
}

TEST(GameSettings, MissingTextReadsAsEmpty) {
  Fixture f;
  f.values() = kDefaults;
  f.values().erase("ID");
  f.launcher->BuscaRegistro();
  EXPECT_EQ(f.launcher->POptions.editwlogin, "");
}

TEST(GameSettings, ReadingFillsThePanel) {
  Fixture f;
  f.values() = {{"Resolution", 2},  {"SoundOnOff", 1},   {"MusicOnOff", 2},
                {"WindowMode", 1},  {"ID", std::string("joão")},
                {"ResolucaoStr", std::string("1024 x 768")},
                {"ColorDepth", 1},  {"LangSelection", std::string("Spn")},
                {"PwD", launcher::scramble("s3nh@")}, {"LogadoShop", 1}};
  f.launcher->BuscaRegistro();
  const auto& p = f.launcher->POptions;
  EXPECT_EQ(f.launcher->GameSettings.PwD, "s3nh@");
  EXPECT_EQ(p.editwsenha, "s3nh@");
  EXPECT_EQ(p.editwlogin, "joão");
  EXPECT_EQ(p.LinguagemItems, (std::vector<std::string>{"Ingles", "Portugues", "Espanhol"}));
  EXPECT_EQ(p.Linguagem, "Espanhol");
  EXPECT_TRUE(p.PwD);
  EXPECT_EQ(p.colour, ColourChoice::Max);
  EXPECT_TRUE(p.SomEfeitos);
  EXPECT_FALSE(p.SomTemas) << "2 is not 1";
  EXPECT_TRUE(p.modojanela);
  EXPECT_EQ(p.resolucaoItems, (std::vector<std::string>{"640 x 480", "800 x 600", "1024 x 768", "1280 x 1024"}));
  EXPECT_EQ(p.resolucao, "1024 x 768");
}

TEST(GameSettings, Mappings) {
  EXPECT_EQ(settings::languageText("Eng"), "Ingles");
  EXPECT_EQ(settings::languageText("Por"), "Portugues");
  EXPECT_EQ(settings::languageText("eng"), "");
  EXPECT_EQ(settings::languageCode("Ingles"), "Eng");
  EXPECT_EQ(settings::languageCode("Espanhol"), "Spn");
  EXPECT_EQ(settings::languageCode(""), "Por");
  EXPECT_EQ(settings::languageCode("ingles"), "Por");
  EXPECT_EQ(settings::resolutionCode("640 x 480"), 0);
  EXPECT_EQ(settings::resolutionCode("1280 x 1024"), 3);
  EXPECT_EQ(settings::resolutionCode("1920 x 1080"), std::nullopt);
}

TEST(GameSettings, SavingAFreshKeyUntouchedWritesResolutionOne) {
  Fixture f;
  f.launcher->ChekaRegistro();
  f.launcher->POptions.visible = true;
  f.launcher->BuscaRegistro();
  f.launcher->GravaRegistro();
  EXPECT_EQ(f.values().at("Resolution"), RegistryValue(1));
  EXPECT_EQ(f.values().at("ID"), RegistryValue(std::string("Digite Aqui seu Login")));
  EXPECT_EQ(f.values().at("LangSelection"), RegistryValue(std::string("Por")));
  EXPECT_EQ(f.values().at("PwD"), RegistryValue(std::string()));
  EXPECT_FALSE(f.launcher->POptions.visible);
  EXPECT_TRUE(f.platform.dialogs.shown.empty());
}

TEST(GameSettings, SavingFollowsTheWriteMapping) {
  Fixture f;
  f.values() = kDefaults;
  f.values()["PwD"] = launcher::scramble("old");
  f.values()["Resolution"] = 3;
  auto& p = f.platform.options.controls;  // what the player has in the controls
  p.resolucao = "1920 x 1080";  // typed by hand
  p.Linguagem = "";
  p.editwsenha = "";
  p.colour = ColourChoice::None;
  p.SomTemas = true;
  p.PwD = true;
  f.launcher->GravaRegistro();
  EXPECT_EQ(f.values().at("Resolution"), RegistryValue(3)) << "kept for a text outside the four";
  EXPECT_EQ(f.values().at("ResolucaoStr"), RegistryValue(std::string("1920 x 1080")));
  EXPECT_EQ(f.values().at("LangSelection"), RegistryValue(std::string("Por")));
  EXPECT_EQ(f.values().at("PwD"), RegistryValue(launcher::scramble("old"))) << "an empty box erases nothing";
  EXPECT_EQ(f.values().at("MusicOnOff"), RegistryValue(1));
  EXPECT_EQ(f.values().at("LogadoShop"), RegistryValue(1));
  EXPECT_EQ(f.platform.registry.writes,
            (std::vector<std::string>{"SoundOnOff", "MusicOnOff", "WindowMode", "ID", "ResolucaoStr", "LangSelection",
                                      "LogadoShop", "LimiteDownload"}));

  p.editwsenha = "nova";
  p.colour = ColourChoice::Max;
  f.launcher->GravaRegistro();
  EXPECT_EQ(f.values().at("PwD"), RegistryValue(launcher::scramble("nova"))) << "stored scrambled";
  EXPECT_EQ(f.values().at("ColorDepth"), RegistryValue(1));
}

TEST(GameSettings, AFailedWriteStopsThereAndSaysSo) {
  Fixture f;
  f.values() = kDefaults;
  f.platform.registry.failingWrites = {"ID"};
  auto& p = f.platform.options.controls;  // what the player has in the controls
  p.visible = true;
  p.SomEfeitos = true;
  p.editwlogin = "someone";
  f.launcher->GravaRegistro();
  EXPECT_EQ(f.platform.dialogs.shown,
            (std::vector<fakes::Dialog>{{"message", "Falha na criacao/Alteracao do Registro!", "Launcher"}}));
  EXPECT_TRUE(p.visible);
  EXPECT_EQ(f.values().at("SoundOnOff"), RegistryValue(1)) << "written before the failure";
  EXPECT_EQ(f.values().at("ID"), RegistryValue(std::string("Digite Aqui seu Login")));
  EXPECT_EQ(f.platform.registry.writes.back(), "WindowMode");
}

}  // namespace

namespace {

TEST(GameSettings, TheDownloadCapIsKeptInKilobytesAndAMissingOrOddValueIsNoCap) {
  struct Case {
    std::string name;
    std::optional<RegistryValue> stored;  // nothing: no such value
    std::string shown;                   // in the panel's field
  };
  const Case cases[] = {
      {"missing", std::nullopt, "0"},
      {"no cap", RegistryValue(0), "0"},
      {"a cap", RegistryValue(512), "512"},
      {"the largest", RegistryValue(1000000), "1000000"},
      {"beyond the largest", RegistryValue(5000000), "1000000"},
      {"negative", RegistryValue(-3), "0"},
      {"a text", RegistryValue(std::string("512")), "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.values() = kDefaults;
    if (c.stored) f.values()["LimiteDownload"] = *c.stored;
    f.launcher->BuscaRegistro();
    EXPECT_EQ(f.launcher->POptions.LimiteDownload, c.shown);
    EXPECT_TRUE(f.platform.dialogs.shown.empty()) << "an older key reads as before";
  }
}

TEST(GameSettings, SavingTheDownloadCapTakesItsDigitsUpToTheLargest) {
  struct Case {
    std::string typed;
    std::int32_t stored;
  };
  const Case cases[] = {{"0", 0}, {"", 0}, {"250", 250}, {"0100", 100}, {"1000000", 1000000}, {"9999999", 1000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Fixture f;
    f.values() = kDefaults;
    f.platform.options.controls.LimiteDownload = c.typed;
    f.launcher->GravaRegistro();
    EXPECT_EQ(f.values().at("LimiteDownload"), RegistryValue(c.stored));
    EXPECT_EQ(f.launcher->downloadBudget().rate(), static_cast<std::uint64_t>(c.stored) * 1024)
        << "a running update takes the saved cap";
  }
}

}  // namespace
