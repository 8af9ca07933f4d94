// The game's own settings: ten values in its registry key, their defaults, and
// how they map to the options panel's controls.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/options_panel_state.h"
#include "platform/registry.h"

namespace settings {

// The key below the current user's root; a build setting (GAME_REGISTRY_KEY).
const char* gameRegistryKey();

// The snapshot read for the options panel, one member per value.
struct GameSettings {
  std::int32_t SoundOnOff = 0;
  std::int32_t MusicOnOff = 0;
  std::int32_t WindowMode = 0;
  std::int32_t Resolution = 0;
  std::string ID;
  std::string ResolucaoStr;
  std::string LangSelection;
  std::string PwD;  // descrambled once read
  std::int32_t ColorDepth = 0;
  std::int32_t LogadoShop = 0;
  std::int32_t LimiteDownload = 0;  // KB/s every download shares; 0: no cap
};

// The options panel's controls, kept with the port that fills and reads them.
using platform::ColourChoice;
using platform::OptionsPanelState;

// What the options panel works on: the values read and its controls' state.
struct OptionsState {
  settings::GameSettings GameSettings;
  OptionsPanelState POptions;
};

// A registry failure, with the text the user is shown.
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes every value that is missing under the key with its default (all ten
// when the key itself is missing); existing values are left as they are.
// Throws RegistryError "Failed to set data for '<name>'".
void ensureDefaults(platform::Registry& registry);

// Reads the ten values (the password still scrambled). Throws RegistryError
// "Failed to get data for '<name>'" or "Invalid data type for '<name>'".
GameSettings readGameSettings(platform::Registry& registry);

// Fills the panel's controls from a snapshot.
void fillPanel(const GameSettings& settings, OptionsPanelState& panel);

// Writes the panel's state; `scrambledPassword` is the password box's text
// scrambled. Returns false at the first failure, keeping what was written.
bool writePanel(platform::Registry& registry, const OptionsPanelState& panel,
                const std::string& scrambledPassword);

// The download cap the player set, in KB/s: 0 (no cap) when the value is
// missing or not an integer, so that an older key needs nothing new.
std::int32_t readDownloadLimit(platform::Registry& registry);
// The cap's field as it is kept: digits up to kMaxDownloadLimit, nothing typed being 0.
inline constexpr std::int32_t kMaxDownloadLimit = 1000000;
std::int32_t downloadLimitOf(const std::string& text);
// KB/s as bytes a second (a KB being 1024 bytes).
inline std::uint64_t downloadLimitBytes(std::int32_t kilobytes) {
  return kilobytes > 0 ? static_cast<std::uint64_t>(kilobytes) * 1024 : 0;
}

// The mappings between the panel's texts and the stored codes.
std::optional<std::int32_t> resolutionCode(const std::string& text);
std::string languageText(const std::string& code);
std::string languageCode(const std::string& text);

}  // namespace settings
