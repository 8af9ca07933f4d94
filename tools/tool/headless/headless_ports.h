// The launcher's ports for a run without a window, beside the terminal view and
// the task queue: messages on standard error, the single-instance guards as a
// lock on the client folder, settings in memory, and no hotkeys, browser,
// windows or game to start.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "platform/browser.h"
#include "platform/dialogs.h"
#include "platform/hotkeys.h"
#include "platform/instance.h"
#include "platform/locale.h"
#include "platform/options_view.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/timers.h"
#include "platform/tray.h"
#include "platform/window_system.h"

namespace headless {

// Each message goes to `out` as one line, converted from code page 1252 to
// UTF-8; the first one is kept as the reason the run failed.
class StderrDialogs : public platform::Dialogs {
 public:
  // `beforeWriting` runs before each message, so that a status display can
  // make room for it.
  StderrDialogs(std::FILE* out, std::function<void()> beforeWriting);
  void showErrorBox(const std::string& text, const std::string& caption) override;
  void showMessage(const std::string& text, const std::string& applicationTitle) override;
  void showErrorReport(const std::string& text, const std::string& applicationTitle) override;

  // The first message shown, in UTF-8.
  const std::optional<std::string>& firstMessage() const { return first_; }

 private:
  void show(std::string_view caption, std::string_view text);

  std::FILE* out_;
  std::function<void()> beforeWriting_;
  std::optional<std::string> first_;
};

// The launcher's named mutexes all stand for one lock (flock) on the client
// folder, held until this object goes: two runs never update the same folder
// at once. Ending the process is only recorded; the caller's loop ends then.
class FolderLockInstance : public platform::Instance {
 public:
  explicit FolderLockInstance(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~FolderLockInstance() override;
  FolderLockInstance(const FolderLockInstance&) = delete;
  FolderLockInstance& operator=(const FolderLockInstance&) = delete;

  // Already exists (kErrorAlreadyExists) while another process holds the lock.
  platform::MutexResult createMutex(const std::string& name, bool initialOwner) override;
  void exitProcess(int code) override { exitCode_ = code; }
  void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }

  const std::optional<int>& exitCode() const { return exitCode_; }

 private:
  std::filesystem::path folder_;
  int lockFd_ = -1;
  std::optional<int> exitCode_;
};

// Hotkeys nobody can press: atoms are counted, registrations accepted.
class NoHotkeys : public platform::Hotkeys {
 public:
  std::uint16_t addAtom(const std::string&) override { return ++lastAtom_; }
  void deleteAtom(std::uint16_t) override {}
  bool registerHotkey(std::uint32_t, std::uint32_t, std::uint32_t) override { return true; }
  void unregisterHotkey(std::uint32_t) override {}

 private:
  std::uint16_t lastAtom_ = 0xC000;
};

// The game's settings are not the tool's business: the registry lives and dies
// with the run.
class MemoryRegistry : public platform::Registry {
 public:
  using Value = std::variant<std::int32_t, std::string>;
  using Values = std::map<std::string, Value>;

  std::unique_ptr<platform::RegistryKey> openKey(const std::string& path, platform::RegistryAccess access,
                                                 bool create) override;

 private:
  std::map<std::string, Values> keys_;
};

class NoBrowser : public platform::Browser {
 public:
  void navigate(const std::string&) override {}
};

// Timers as flags the run's loop looks at: an enabled timer fires on the loop's
// next turn, without waiting for its interval.
class LoopTimers : public platform::Timers {
 public:
  void setEnabled(platform::Timer timer, bool enabled) override;
  bool isEnabled(platform::Timer timer) const { return enabled_.count(timer) != 0; }

 private:
  std::set<platform::Timer> enabled_;
};

// No notification area: balloons are not taken, there is no window to hide.
class NoTray : public platform::Tray {
 public:
  bool ShowBalloon(const std::string&, const std::string&, platform::BalloonIcon, std::uint8_t) override {
    return false;
  }
  void HideMainWindow() override {}
  void ShowMainWindow() override {}
  void HideTaskbarButton() override {}
  void ShowTaskbarButton() override {}
  bool taskbarButtonVisible() const override { return false; }
  bool mainWindowHidden() const override { return false; }
};

// No windows to list, find or send to: the game is never started headless.
class NoWindows : public platform::WindowSystem {
 public:
  void forEachTopLevelWindow(const std::function<bool(platform::WindowHandle)>&) override {}
  bool isVisible(platform::WindowHandle) override { return false; }
  bool hasOwner(platform::WindowHandle) override { return false; }
  std::string title(platform::WindowHandle) override { return {}; }
  std::string modulePath(platform::WindowHandle) override { return {}; }
  platform::WindowHandle findByTitle(const std::string&) override { return 0; }
  platform::WindowHandle findByClass(const std::string&) override { return 0; }
  void setTitle(platform::WindowHandle, const std::string&) override {}
  void sendMessage(platform::WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) override {}
};

class NoProcesses : public platform::Processes {
 public:
  bool start(const std::filesystem::path&, const std::string&, const std::filesystem::path&) override {
    return false;
  }
  std::filesystem::path programFolder() override { return {}; }
  bool openFile(const std::filesystem::path&, const std::string&) override { return false; }
  void openAddress(const std::string&) override {}
};

// No options panel: what it is told to show is kept, and read back.
class NoOptionsPanel : public platform::OptionsView {
 public:
  void showPanel(int) override {}
  void hidePanel() override {}
  void fillPanel(const platform::OptionsPanelState& state) override { state_ = state; }
  void setPasswordEnabled(bool enabled) override { state_.editwsenhaEnabled = enabled; }
  platform::OptionsPanelState readPanel() override { return state_; }
  void processPendingMessages() override {}

 private:
  platform::OptionsPanelState state_;
};

// Numbers as the operator's tools print them: a point before the decimals.
class PointLocale : public platform::Locale {
 public:
  char decimalSeparator() override { return '.'; }
};

}  // namespace headless
