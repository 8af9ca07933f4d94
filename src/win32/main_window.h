// The launcher's main window: a borderless 666 x 463 window shaped by the
// colour key RGB 128, 0, 128, with its status lines, progress bars, buttons
// and timers. It shows what the controller asks (View) and runs its timers.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/timers.h"
#include "platform/view.h"
#include "update/progress_scale.h"

class Tflauncher;

namespace win32 {

class MainWindow : public platform::View, public platform::Timers {
 public:
  static constexpr int kWidth = 666;
  static constexpr int kHeight = 463;
  static constexpr RECT kNewsArea = {35, 118, 35 + 587, 118 + 214};

  explicit MainWindow(HINSTANCE instance);
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window (not yet shown) with `title` as the application's title.
  void create(const std::string& title);
  HWND handle() const { return window_; }
  void setController(Tflauncher* controller) { controller_ = controller; }
  // Centres the window on the primary screen and shows it.
  void show();
  // True when a key message for the window or its controls was the
  // controller's (Esc).
  bool routeKey(const MSG& msg);

  // View
  void applyWindowStyle() override;
  void setProgressColours(platform::ProgressBar bar, std::uint32_t background, std::uint32_t barColour) override;
  void setCaption(platform::Label label, const std::string& text) override;
  void setProgressMax(platform::ProgressBar bar, std::int64_t max) override;
  void setProgressPosition(platform::ProgressBar bar, std::int64_t position) override;
  void setPlayVisible(bool visible) override;
  void setApplicationTitle(const std::string& title) override;
  void closeMainWindow() override;

  // Timers
  void setEnabled(platform::Timer timer, bool enabled) override;

 private:
  static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void createControls();
  void onTimer(UINT_PTR id);
  void onCommand(int id);
  HWND label(platform::Label l) const { return labels_[static_cast<std::size_t>(l)]; }
  HWND bar(platform::ProgressBar b) const { return bars_[static_cast<std::size_t>(b)]; }
  HFONT fontOf(platform::Label l) const { return l == platform::Label::wl_perc ? rateFont_ : labelFont_; }

  HINSTANCE instance_;
  HWND window_ = nullptr;
  std::array<HWND, 3> labels_{};
  std::array<HWND, 2> bars_{};
  // Byte counts beyond the control's 32-bit range are scaled down.
  std::array<update::ProgressScale, 2> barScales_{update::ProgressScale(100), update::ProgressScale(100)};
  HWND closeButton_ = nullptr;
  HWND playButton_ = nullptr;
  HFONT labelFont_ = nullptr;
  HFONT rateFont_ = nullptr;
  HFONT buttonFont_ = nullptr;
  HBRUSH skin_ = nullptr;
  HBRUSH keyBrush_ = nullptr;
  Tflauncher* controller_ = nullptr;
};

}  // namespace win32
