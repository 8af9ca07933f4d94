#include "settings/game_settings.h"

#include <algorithm>
#include <array>
#include <variant>

#include "settings/game_registry_key.h"

namespace settings {

namespace {

using Value = std::variant<std::int32_t, std::string>;

struct Default {
  const char* name;
  Value value;
};

// The defaults in the order a new key receives them.
const std::array<Default, 10> kDefaults = {{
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
}};

// The order in which an existing key's values are checked.
constexpr std::array<const char*, 10> kCheckOrder = {"WindowMode", "MusicOnOff",   "SoundOnOff", "Resolution",
                                                     "ID",         "ResolucaoStr", "ColorDepth", "LangSelection",
                                                     "PwD",        "LogadoShop"};

// Not among the defaults: a key without it has no cap.
constexpr char kDownloadLimitName[] = "LimiteDownload";

const std::array<const char*, 4> kResolutions = {"640 x 480", "800 x 600", "1024 x 768", "1280 x 1024"};

struct Language {
  const char* code;
  const char* text;
};
// In the order the language box lists them.
const std::array<Language, 3> kLanguages = {{{"Eng", "Ingles"}, {"Por", "Portugues"}, {"Spn", "Espanhol"}}};

std::string quoted(const std::string& name) { return "'" + name + "'"; }

bool writeValue(platform::RegistryKey* key, const std::string& name, const Value& value) {
  if (key == nullptr) return false;
  if (const auto* i = std::get_if<std::int32_t>(&value)) return key->writeInteger(name, *i);
  return key->writeText(name, std::get<std::string>(value));
}

void writeDefault(platform::RegistryKey* key, const Default& d) {
  if (!writeValue(key, d.name, d.value)) throw RegistryError("Failed to set data for " + quoted(d.name));
}

void checkRead(platform::ValueRead result, const std::string& name) {
  switch (result) {
    case platform::ValueRead::Ok:
      return;
    case platform::ValueRead::Missing:
      throw RegistryError("Failed to get data for " + quoted(name));
    case platform::ValueRead::WrongType:
      throw RegistryError("Invalid data type for " + quoted(name));
  }
}

std::int32_t readInteger(platform::RegistryKey* key, const std::string& name) {
  std::int32_t value = 0;
  checkRead(key ? key->readInteger(name, value) : platform::ValueRead::Missing, name);
  return value;
}

std::string readText(platform::RegistryKey* key, const std::string& name) {
  std::string value;
  if (key == nullptr) return value;  // a text read of nothing is an empty text
  const platform::ValueRead result = key->readText(name, value);
  if (result == platform::ValueRead::Missing) return {};
  checkRead(result, name);
  return value;
}

std::int32_t downloadLimitIn(platform::RegistryKey* key) {
  std::int32_t limit = 0;
  if (key == nullptr || key->readInteger(kDownloadLimitName, limit) != platform::ValueRead::Ok) return 0;
  return std::clamp(limit, 0, kMaxDownloadLimit);
}

}  // namespace

const char* gameRegistryKey() { return kGameRegistryKey; }

void ensureDefaults(platform::Registry& registry) {
  if (auto key = registry.openKey(kGameRegistryKey, platform::RegistryAccess::All, false)) {
    for (const char* name : kCheckOrder) {
      if (key->valueExists(name)) continue;
      for (const auto& d : kDefaults) {
        if (std::string_view(d.name) == name) writeDefault(key.get(), d);
      }
    }
    return;
  }
  auto key = registry.openKey(kGameRegistryKey, platform::RegistryAccess::All, true);
  for (const auto& d : kDefaults) writeDefault(key.get(), d);
}

GameSettings readGameSettings(platform::Registry& registry) {
  auto key = registry.openKey(kGameRegistryKey, platform::RegistryAccess::Read, false);
  GameSettings s;
  s.Resolution = readInteger(key.get(), "Resolution");
  s.SoundOnOff = readInteger(key.get(), "SoundOnOff");
  s.MusicOnOff = readInteger(key.get(), "MusicOnOff");
  s.WindowMode = readInteger(key.get(), "WindowMode");
  s.ID = readText(key.get(), "ID");
  s.ResolucaoStr = readText(key.get(), "ResolucaoStr");
  s.LangSelection = readText(key.get(), "LangSelection");
  s.PwD = readText(key.get(), "PwD");
  s.ColorDepth = readInteger(key.get(), "ColorDepth");
  s.LogadoShop = readInteger(key.get(), "LogadoShop");
  s.LimiteDownload = downloadLimitIn(key.get());
  return s;
}

std::int32_t readDownloadLimit(platform::Registry& registry) {
  auto key = registry.openKey(kGameRegistryKey, platform::RegistryAccess::Read, false);
  return downloadLimitIn(key.get());
}

std::int32_t downloadLimitOf(const std::string& text) {
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') continue;  // the field takes digits only; anything else is not part of the number
    value = std::min<std::int64_t>(value * 10 + (c - '0'), kMaxDownloadLimit);
  }
  return static_cast<std::int32_t>(value);
}

void fillPanel(const GameSettings& s, OptionsPanelState& panel) {
  panel.editwsenha = s.PwD;
  panel.editwlogin = s.ID;
  panel.LinguagemItems.clear();
  for (const auto& l : kLanguages) panel.LinguagemItems.emplace_back(l.text);
  panel.Linguagem = languageText(s.LangSelection);
  panel.PwD = s.LogadoShop == 1;
  panel.colour = s.ColorDepth == 1 ? ColourChoice::Max : ColourChoice::Min;
  panel.resolucaoItems.assign(kResolutions.begin(), kResolutions.end());
  panel.resolucao = s.ResolucaoStr;
  panel.SomEfeitos = s.SoundOnOff == 1;
  panel.SomTemas = s.MusicOnOff == 1;
  panel.modojanela = s.WindowMode == 1;
  panel.LimiteDownload = std::to_string(s.LimiteDownload);
}

bool writePanel(platform::Registry& registry, const OptionsPanelState& panel, const std::string& scrambledPassword) {
  auto key = registry.openKey(kGameRegistryKey, platform::RegistryAccess::All, true);
  platform::RegistryKey* k = key.get();
  auto flag = [](bool on) { return Value(std::int32_t{on ? 1 : 0}); };

  if (const auto code = resolutionCode(panel.resolucao)) {
    if (!writeValue(k, "Resolution", *code)) return false;
  }
  if (!writeValue(k, "SoundOnOff", flag(panel.SomEfeitos))) return false;
  if (!writeValue(k, "MusicOnOff", flag(panel.SomTemas))) return false;
  if (!writeValue(k, "WindowMode", flag(panel.modojanela))) return false;
  if (!writeValue(k, "ID", panel.editwlogin)) return false;
  if (!writeValue(k, "ResolucaoStr", panel.resolucao)) return false;
  if (panel.colour != ColourChoice::None) {
    if (!writeValue(k, "ColorDepth", flag(panel.colour == ColourChoice::Max))) return false;
  }
  if (!writeValue(k, "LangSelection", languageCode(panel.Linguagem))) return false;
  if (!panel.editwsenha.empty()) {
    if (!writeValue(k, "PwD", scrambledPassword)) return false;
  }
  if (!writeValue(k, "LogadoShop", flag(panel.PwD))) return false;
  return writeValue(k, kDownloadLimitName, downloadLimitOf(panel.LimiteDownload));
}

std::optional<std::int32_t> resolutionCode(const std::string& text) {
  for (std::size_t i = 0; i < kResolutions.size(); ++i) {
    if (text == kResolutions[i]) return static_cast<std::int32_t>(i);
  }
  return std::nullopt;
}

std::string languageText(const std::string& code) {
  for (const auto& l : kLanguages) {
    if (code == l.code) return l.text;
  }
  return {};
}

std::string languageCode(const std::string& text) {
  for (const auto& l : kLanguages) {
    if (text == l.text) return l.code;
  }
  return "Por";
}

}  // namespace settings
