// Recording fakes of the launcher's ports, and a controller wired to them.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "launcher/tflauncher.h"
#include "platform/browser.h"
#include "platform/dialogs.h"
#include "platform/event_log.h"
#include "platform/hotkeys.h"
#include "platform/http_client.h"
#include "platform/instance.h"
#include "platform/locale.h"
#include "platform/options_view.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/timers.h"
#include "platform/tray.h"
#include "platform/ui_thread.h"
#include "platform/view.h"
#include "platform/window_system.h"

namespace fakes {

struct Dialog {
  std::string kind;  // "errorBox", "message" or "errorReport"
  std::string text;
  std::string caption;
  bool operator==(const Dialog&) const = default;
};

class Dialogs : public platform::Dialogs {
 public:
  void showErrorBox(const std::string& text, const std::string& caption) override {
    shown.push_back({"errorBox", text, caption});
  }
  void showMessage(const std::string& text, const std::string& title) override {
    shown.push_back({"message", text, title});
  }
  void showErrorReport(const std::string& text, const std::string& title) override {
    shown.push_back({"errorReport", text, title});
  }
  std::vector<Dialog> shown;
};

class Instance : public platform::Instance {
 public:
  platform::MutexResult createMutex(const std::string& name, bool initialOwner) override {
    mutexCalls.push_back({name, initialOwner});
    if (failCreate.count(name)) return {false, 5};
    if (!existing.insert(name).second) return {true, platform::kErrorAlreadyExists};
    return {true, 0};
  }
  void exitProcess(int code) override { exitCode = code; }
  void sleep(std::chrono::milliseconds duration) override {
    if (log != nullptr) log->push_back("sleep " + std::to_string(duration.count()));
  }

  std::set<std::string> existing;    // mutexes another process holds
  std::set<std::string> failCreate;  // names whose creation fails outright
  std::vector<std::pair<std::string, bool>> mutexCalls;
  std::optional<int> exitCode;
  std::vector<std::string>* log = nullptr;  // where sleeps are recorded, in order with other calls
};

class Hotkeys : public platform::Hotkeys {
 public:
  std::uint16_t addAtom(const std::string& name) override {
    calls.push_back("addAtom " + name);
    return static_cast<std::uint16_t>(0xC000 + ++atoms);
  }
  void deleteAtom(std::uint16_t atom) override { calls.push_back("deleteAtom " + std::to_string(atom)); }
  bool registerHotkey(std::uint32_t id, std::uint32_t modifiers, std::uint32_t key) override {
    calls.push_back("register " + std::to_string(id) + " " + std::to_string(modifiers) + " " + std::to_string(key));
    return registerSucceeds;
  }
  void unregisterHotkey(std::uint32_t id) override { calls.push_back("unregister " + std::to_string(id)); }

  bool registerSucceeds = true;
  int atoms = 0;
  std::vector<std::string> calls;
};

// A value of a type the store does not expect (binary data, say).
struct OtherType {
  bool operator==(const OtherType&) const = default;
};
using RegistryValue = std::variant<std::int32_t, std::string, OtherType>;
using RegistryValues = std::map<std::string, RegistryValue>;

class Registry : public platform::Registry {
 public:
  std::unique_ptr<platform::RegistryKey> openKey(const std::string& path, platform::RegistryAccess,
                                                 bool create) override;

  std::map<std::string, RegistryValues> keys;
  std::vector<std::string> writes;        // names, in the order written
  std::set<std::string> failingWrites;    // names whose write fails
  bool openFails = false;
};

// A site in memory. GETs stream the stored body in blocks with the transfer
// events, or fail as told.
class Http : public platform::HttpClient {
 public:
  // The reply reaches the sink in blocks of blockSize, as a body arrives.
  void postForm(const std::string& url, const platform::FormFields& fields, platform::ResponseSink& sink) override {
    std::string body;
    {
      std::lock_guard lock(mutex);
      posts.push_back(url);
      lastFields = fields;
      if (error) throw platform::HttpError(*error);
      body = reply;
    }
    for (std::size_t at = 0; at < body.size(); at += blockSize) {
      sink.write(body.data() + at, std::min(blockSize, body.size() - at));
    }
  }

  void get(const std::string& url, platform::ResponseSink& sink, platform::TransferEvents& events,
           std::stop_token stop, std::int64_t from) override;

  bool checkConnection(const std::string& url) override {
    std::lock_guard lock(mutex);
    checks.push_back(url);
    return siteUp;
  }

  // What GET answers for a URL: a body, or an error text.
  struct Resource {
    std::string body;
    std::optional<std::string> error;
    bool announceLength = true;
    int status = 0;                     // the HTTP status the error stands for, when one
    bool honoursRanges = true;          // a GET from byte N gets the rest (206), else the whole body (200)
    int passingFailures = 0;            // the first GETs fail this many times with a passing error
    std::size_t cutAfter = std::string::npos;  // the next GET breaks off after this many body bytes
    std::size_t trailing = 0;  // zero bytes sent after the body, as by a site that sends without end
    std::optional<std::string> contentType = std::nullopt;  // the reply's Content-Type header, when it has one
  };
  void serve(const std::string& url, std::string body, std::optional<std::string> contentType = std::nullopt) {
    Resource resource{std::move(body), {}, true};
    resource.contentType = std::move(contentType);
    resources[url] = std::move(resource);
  }
  void fail(const std::string& url, std::string why) { resources[url] = Resource{{}, std::move(why), true}; }
  std::vector<std::string> gotten() {
    std::lock_guard lock(mutex);
    return gets;
  }
  // Each GET's first byte asked for, in the order asked, with its URL.
  std::vector<std::pair<std::string, std::int64_t>> askedFrom() {
    std::lock_guard lock(mutex);
    return froms;
  }

  std::mutex mutex;
  std::string reply;
  std::optional<std::string> error;
  bool siteUp = true;
  std::size_t blockSize = 4096;
  std::map<std::string, Resource> resources;
  std::vector<std::string> posts, gets, checks;
  std::vector<std::pair<std::string, std::int64_t>> froms;
  std::atomic<int> inFlight{0};     // GETs running now
  std::atomic<int> mostInFlight{0}; // the most that ever ran at once
  platform::FormFields lastFields;
  // Called before each GET answers, on the requesting thread (to hold a transfer open).
  std::function<void(const std::string& url, std::stop_token)> beforeAnswer;
};

// The user-interface thread is the thread that made this object (the test's);
// tasks posted there run at once, tasks posted from other threads wait until
// the test pumps.
class UiThread : public platform::UiThread {
 public:
  void post(std::function<void()> task) override {
    if (std::this_thread::get_id() == owner_) {
      task();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
    }
    ready_.notify_all();
  }
  // Runs posted tasks until `done` holds or `timeout` passes; returns `done()`.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
};

class Locale : public platform::Locale {
 public:
  char decimalSeparator() override { return separator; }
  char separator = '.';
};

class Browser : public platform::Browser {
 public:
  void navigate(const std::string& url) override { navigations.push_back(url); }
  std::vector<std::string> navigations;
};

class Timers : public platform::Timers {
 public:
  void setEnabled(platform::Timer timer, bool on) override { enabled[timer] = on; }
  bool isEnabled(platform::Timer timer) const {
    const auto it = enabled.find(timer);
    return it != enabled.end() && it->second;
  }
  std::map<platform::Timer, bool> enabled;
};

class View : public platform::View {
 public:
  void applyWindowStyle() override { styled = true; }
  void setProgressColours(platform::ProgressBar bar, std::uint32_t background, std::uint32_t colour) override {
    colours[bar] = {background, colour};
  }
  void setCaption(platform::Label label, const std::string& text) override {
    captions[label] = text;
    captionHistory.push_back(text);
  }
  void setProgressMax(platform::ProgressBar bar, std::int64_t max) override { progressMax[bar] = max; }
  void setProgressPosition(platform::ProgressBar bar, std::int64_t pos) override { progressPos[bar] = pos; }
  void setPlayVisible(bool visible) override { playVisible = visible; }
  void setApplicationTitle(const std::string& title) override { applicationTitle = title; }
  void closeMainWindow() override { ++closeRequests; }
  void moveWindowBy(std::int32_t dx, std::int32_t dy) override { moves.push_back({dx, dy}); }
  void minimizeApplication() override { calls.push_back("minimizeApplication"); }

  std::string caption(platform::Label label) const {
    const auto it = captions.find(label);
    return it == captions.end() ? std::string("(design)") : it->second;
  }

  bool styled = false;
  std::map<platform::ProgressBar, std::pair<std::uint32_t, std::uint32_t>> colours;
  std::map<platform::Label, std::string> captions;
  std::vector<std::string> captionHistory;
  std::map<platform::ProgressBar, std::int64_t> progressMax, progressPos;
  bool playVisible = false;
  std::string applicationTitle;
  int closeRequests = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> moves;
  std::vector<std::string> calls;  // window calls, shared with the tray's in order
};

struct Balloon {
  std::string title, text;
  platform::BalloonIcon icon;
  std::uint8_t seconds;
  bool operator==(const Balloon&) const = default;
};

// Records into the view's call list, so that tests see the order of both.
class Tray : public platform::Tray {
 public:
  explicit Tray(std::vector<std::string>& calls) : calls_(calls) {}
  bool ShowBalloon(const std::string& title, const std::string& text, platform::BalloonIcon icon,
                   std::uint8_t seconds) override {
    balloons.push_back({title, text, icon, seconds});
    return true;
  }
  void HideMainWindow() override {
    calls_.push_back("HideMainWindow");
    hidden = true;
  }
  void ShowMainWindow() override {
    calls_.push_back("ShowMainWindow");
    hidden = false;
  }
  void HideTaskbarButton() override {
    calls_.push_back("HideTaskbarButton");
    taskbarButton = false;
  }
  void ShowTaskbarButton() override {
    calls_.push_back("ShowTaskbarButton");
    taskbarButton = true;
  }
  bool taskbarButtonVisible() const override { return taskbarButton; }
  bool mainWindowHidden() const override { return hidden; }

  bool taskbarButton = true;
  bool hidden = false;
  std::vector<Balloon> balloons;

 private:
  std::vector<std::string>& calls_;
};

// A top-level window as the fake window system holds it; visible and unowned
// unless said otherwise.
struct Window {
  Window(platform::WindowHandle h, std::string t, std::string m = "", std::string c = "")
      : handle(h), title(std::move(t)), module(std::move(m)), className(std::move(c)) {}
  Window& hidden() { return visible = false, *this; }
  Window& withOwner() { return owned = true, *this; }
  Window& failing() { return unreadable = true, *this; }

  platform::WindowHandle handle;
  std::string title;
  std::string module;  // the owning program's full path
  std::string className;
  bool visible = true;
  bool owned = false;
  bool unreadable = false;  // examining it raises an error
};

struct SentMessage {
  platform::WindowHandle window;
  std::uint32_t message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
  bool operator==(const SentMessage&) const = default;
};

// Windows in the system's order. Records into a shared call list, so that
// tests see the order of enumerations and retitles among the other calls.
class WindowSystem : public platform::WindowSystem {
 public:
  explicit WindowSystem(std::vector<std::string>& calls) : calls_(calls) {}
  void forEachTopLevelWindow(const std::function<bool(platform::WindowHandle)>& visit) override {
    calls_.push_back("enumerate");
    std::vector<platform::WindowHandle> handles;
    for (const Window& w : windows) handles.push_back(w.handle);
    for (const auto h : handles) {
      if (!visit(h)) return;
    }
  }
  bool isVisible(platform::WindowHandle h) override { return at(h).visible; }
  bool hasOwner(platform::WindowHandle h) override { return at(h).owned; }
  std::string title(platform::WindowHandle h) override {
    if (at(h).unreadable) throw std::runtime_error("window gone");
    return at(h).title;
  }
  std::string modulePath(platform::WindowHandle h) override { return at(h).module; }
  platform::WindowHandle findByTitle(const std::string& title) override {
    for (const Window& w : windows) {
      if (w.title == title) return w.handle;
    }
    return 0;
  }
  platform::WindowHandle findByClass(const std::string& className) override {
    for (const Window& w : windows) {
      if (w.className == className) return w.handle;
    }
    return 0;
  }
  void setTitle(platform::WindowHandle h, const std::string& title) override {
    calls_.push_back("setTitle " + std::to_string(h) + " " + title);
    at(h).title = title;
  }
  void sendMessage(platform::WindowHandle h, std::uint32_t message, std::uintptr_t wParam,
                   std::intptr_t lParam) override {
    sent.push_back({h, message, wParam, lParam});
  }

  Window& at(platform::WindowHandle h) {
    for (Window& w : windows) {
      if (w.handle == h) return w;
    }
    throw std::logic_error("no window " + std::to_string(h));
  }

  std::vector<Window> windows;
  std::vector<SentMessage> sent;

 private:
  std::vector<std::string>& calls_;
};

class Processes : public platform::Processes {
 public:
  explicit Processes(std::vector<std::string>& calls) : calls_(calls) {}
  bool start(const std::filesystem::path& executable, const std::string& arguments,
             const std::filesystem::path& workingFolder) override {
    calls_.push_back("start");
    starts.push_back({executable, arguments, workingFolder});
    return true;
  }
  std::filesystem::path programFolder() override { return ownFolder; }
  bool openFile(const std::filesystem::path& file, const std::string& parameters) override {
    calls_.push_back("openFile " + file.generic_string() + " " + parameters);
    return openFileSucceeds;
  }
  void openAddress(const std::string& address) override { calls_.push_back("openAddress " + address); }

  struct Start {
    std::filesystem::path executable;
    std::string arguments;
    std::filesystem::path workingFolder;
  };
  std::vector<Start> starts;
  std::filesystem::path ownFolder = "/launcher";
  bool openFileSucceeds = true;

 private:
  std::vector<std::string>& calls_;
};

// The options panel: its controls as one state; records showing and hiding.
class OptionsView : public platform::OptionsView {
 public:
  explicit OptionsView(std::vector<std::string>& calls) : calls_(calls) {}
  void showPanel(int top) override {
    calls_.push_back("showPanel " + std::to_string(top));
    controls.visible = true;
  }
  void hidePanel() override {
    calls_.push_back("hidePanel");
    controls.visible = false;
  }
  void fillPanel(const platform::OptionsPanelState& state) override {
    const bool visible = controls.visible;
    controls = state;
    controls.visible = visible;
  }
  void setPasswordEnabled(bool enabled) override { controls.editwsenhaEnabled = enabled; }
  platform::OptionsPanelState readPanel() override { return controls; }
  void processPendingMessages() override { calls_.push_back("processPendingMessages"); }

  platform::OptionsPanelState controls;  // what the player sees and edits

 private:
  std::vector<std::string>& calls_;
};

// Records the support log's events, from any thread.
class EventLog : public platform::EventLog {
 public:
  void write(std::string_view event) noexcept override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(event);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Every line, each ended by '\n'.
  std::string text() const {
    std::string all;
    for (const std::string& line : lines()) all += line + '\n';
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// All fakes together, and a controller over them.
struct Platform {
  View view;
  Dialogs dialogs;
  Instance instance;
  Hotkeys hotkeys;
  Registry registry;
  Http http;
  Browser browser;
  Timers timers;
  UiThread uiThread;
  Locale locale;
  Tray tray{view.calls};
  WindowSystem windows{view.calls};
  Processes processes{view.calls};
  OptionsView options{view.calls};
  EventLog log;

  Platform() { instance.log = &view.calls; }

  LauncherPorts ports() {
    return LauncherPorts{dialogs, instance, hotkeys, registry, http, browser, timers,
                         view, uiThread, locale, tray, windows, processes, options, log};
  }
  std::unique_ptr<Tflauncher> launcher(const std::filesystem::path& folder = ".") {
    return std::make_unique<Tflauncher>(folder, ports(), "Launcher");
  }
};

}  // namespace fakes
