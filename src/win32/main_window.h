// The launcher's main window: a borderless 666 x 463 window (at 96 dpi, and
// as much larger as the monitor's density), owned by the application window,
// shaped by the colour key RGB 128, 0, 128 and drawn from the skin, with its
// image buttons, status lines, progress bars and timers.
// It shows what the controller asks (View), runs its timers, and hands the
// pointer on the skin to the controller's drag.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/timers.h"
#include "platform/view.h"
#include "ui/dpi_scale.h"
#include "update/progress_scale.h"
#include "win32/application_window.h"
#include "win32/dpi.h"
#include "win32/image_button_control.h"
#include "win32/launcher_menu.h"
#include "win32/options_panel.h"
#include "win32/skin_label.h"
#include "win32/skin_surface.h"
#include "win32/window_object.h"

class Tflauncher;

namespace win32 {

class MainWindow : public platform::View, public platform::Timers, private WindowObject {
 public:
  // The layout, in pixels of a 96 dpi screen.
  static constexpr int kWidth = 666;
  static constexpr int kHeight = 463;
  static constexpr RECT kNewsArea = {35, 118, 35 + 587, 118 + 214};
  // The skin picture Image1: the window's background, taking the drag.
  static constexpr RECT kImage1 = {0, -1, 664, 462};
  // Told the new scale when the window moves to a screen of another density,
  // after the window's own controls (the news area, which main owns).
  using ScaleListener = std::function<void(const ui::DpiScale&)>;

  MainWindow(HINSTANCE instance, ApplicationWindow& application);
  ~MainWindow() override;

  // Creates the window and its controls (not yet shown).
  void create();
  HWND handle() const { return window_; }
  void setController(Tflauncher* controller) { controller_ = controller; }
  // PopupMenu1, which the tray icon pops up too.
  const LauncherMenu& menu() const { return menu_; }
  Tflauncher* controller() const { return controller_; }
  // The density the window is drawn at.
  const ui::DpiScale& scale() const { return scale_; }
  void setScaleListener(ScaleListener listener) { scaleListener_ = std::move(listener); }
  // POptions, the options panel.
  OptionsPanel& options() { return *optionsPanel_; }
  // Centres the window on the primary screen and shows it.
  void show();
  // Sees every message before it is dispatched: Esc for the window or its
  // controls goes to the controller, and the options panel's keys to the
  // dialog manager (Tab and Shift+Tab through its controls). Elsewhere Tab and
  // Shift+Tab move the focus through the image buttons, and Enter with no
  // button focused presses Play when it shows. True when the message was handled.
  bool preTranslate(const MSG& msg);

  // View
  void applyWindowStyle() override;
  void setProgressColours(platform::ProgressBar bar, std::uint32_t background, std::uint32_t barColour) override;
  void setCaption(platform::Label label, const std::string& text) override;
  void setProgressMax(platform::ProgressBar bar, std::int64_t max) override;
  void setProgressPosition(platform::ProgressBar bar, std::int64_t position) override;
  void setPlayVisible(bool visible) override;
  void setApplicationTitle(const std::string& title) override;
  void closeMainWindow() override;
  void moveWindowBy(std::int32_t dx, std::int32_t dy) override;
  void minimizeApplication() override;

  // Timers
  void setEnabled(platform::Timer timer, bool enabled) override;

  // Draws the window's background for `area` (window coordinates) onto `dc`
  // at (0, 0), for controls that show the skin behind them.
  void paintBackground(HDC dc, const RECT& area) const;

 private:
  // Which surface the pointer acts on: Image1, or the window's own strip beside it.
  enum class Surface { form, image1 };

  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam) override;
  void createControls();
  void createFonts();
  void deleteFonts();
  // The background at the window's scale.
  void makeSkin();
  // Everything drawn again for a screen of `scale`, the window at `at`.
  void rescale(const ui::DpiScale& scale, const RECT& at);
  void rescaleControls();
  RECT image1() const { return scaled(scale_, kImage1); }
  void createImageButtons();
  void createOptionsPanel();
  void createLabel(platform::Label l, const std::string& text, const RECT& bounds, HFONT font, bool visible);
  void onTimer(UINT_PTR id);
  // The buttons the keyboard reaches, in their tab order (Play only when shown).
  std::vector<ImageButtonControl*> tabOrder() const;
  bool onMainKey(const MSG& msg);
  void forwardWheel(WPARAM wParam, LPARAM lParam);
  void onMouseDown(int button, int x, int y);
  void onMouseMove(int x, int y);
  void onMouseUp(int button, int x, int y);
  HWND bar(platform::ProgressBar b) const { return bars_[static_cast<std::size_t>(b)]; }

  HINSTANCE instance_;
  ApplicationWindow& application_;
  ui::DpiScale scale_;
  ScaleListener scaleListener_;
  std::unique_ptr<SkinSurface> skin_;
  LauncherMenu menu_;
  std::array<std::unique_ptr<SkinLabel>, 3> labels_;
  std::array<HWND, 2> bars_{};
  static constexpr std::array<RECT, 2> kBars = {RECT{47, 409, 47 + 406, 409 + 9}, RECT{50, 385, 50 + 404, 385 + 9}};
  // Byte counts beyond the control's 32-bit range are scaled down.
  std::array<update::ProgressScale, 2> barScales_{update::ProgressScale(100), update::ProgressScale(100)};
  std::array<std::int32_t, 2> barPositions_{};  // as last sent, to send only changes
  std::unique_ptr<ImageButtonControl> close_, play_, shop_, options_, toTray_, minimize_;
  std::unique_ptr<OptionsPanel> optionsPanel_;
  HFONT formFont_ = nullptr;
  HFONT labelFont_ = nullptr;
  HFONT rateFont_ = nullptr;
  // The surface that took the press holds the pointer until every button is up.
  std::optional<Surface> captured_;
  int buttonsDown_ = 0;
  bool forwardingWheel_ = false;  // a wheel turn handed to a control comes back through its default handling
  Tflauncher* controller_ = nullptr;
};

}  // namespace win32
