/*
 * Runs the launcher's skinned main window. It is created at the system dpi and corrected to the
 * window's own dpi, then filled with the skin surface, image buttons, skin labels, two progress
 * bars and the options panel. Mouse, key, timer, hotkey and close messages go to the Tflauncher
 * controller. Every path checks controller_, because it is set only after create() and cleared
 * before exit. The window also serves the controller's captions, progress bars and timers.
 * rescale, on WM_DPICHANGED, rebuilds the fonts and the skin and moves every child to the new
 * scale.
 */
#include "win32/main_window.h"

#include <algorithm>

#include <commctrl.h>
#include <uxtheme.h>
#include <windowsx.h>

#include "launcher/tflauncher.h"
#include "win32/resource_ids.h"
#include "win32/wide_text.h"

namespace win32 {

namespace {

constexpr wchar_t kClassName[] = L"Tflauncher";
constexpr COLORREF kKeyColour = RGB(128, 0, 128);
constexpr COLORREF kLabelColour = RGB(255, 255, 255);

// Timer ids start at 1: the first enumerator gets id 1, the second id 2.
UINT_PTR timerId(platform::Timer t) { return static_cast<UINT_PTR>(t) + 1; }

UINT timerInterval(platform::Timer t) {
  switch (t) {
    case platform::Timer::TUpdate:
      return 2000;
    case platform::Timer::TFecha:
      return 3000;
    case platform::Timer::AutoCliqueRun:
    case platform::Timer::Botaodireito:
      return 100;
  }
  // Any timer not listed above ticks once a second.
  return 1000;
}

// bounds(51, 393, 74, 15) gives the rectangle from (51, 393) to (125, 408).
RECT bounds(int left, int top, int width, int height) { return RECT{left, top, left + width, top + height}; }

constexpr int kFontHeight = 11;

ui::MouseButton mouseButton(int button) {
  // 0 is left, 1 is right and any other number is middle, matching the 0, 1 and 2 passed from
  // handle.
  return button == 0 ? ui::MouseButton::left : button == 1 ? ui::MouseButton::right : ui::MouseButton::middle;
}

}  // namespace

MainWindow::MainWindow(HINSTANCE instance, ApplicationWindow& application)
    : instance_(instance), application_(application) {}

MainWindow::~MainWindow() {
  // The child controls go before the window, and the fonts they were drawn with are deleted last.
  optionsPanel_.reset();
  for (auto& l : labels_) l.reset();
  close_.reset();
  play_.reset();
  shop_.reset();
  options_.reset();
  toTray_.reset();
  minimize_.reset();
  destroyWindow();
  deleteFonts();
}

void MainWindow::createFonts() {
  formFont_ = scaledFont(scale_, L"MS Sans Serif", kFontHeight);
  labelFont_ = scaledFont(scale_, L"Arial Narrow", kFontHeight, FW_NORMAL, ANSI_CHARSET);
  rateFont_ = scaledFont(scale_, L"Arial", kFontHeight);
}

void MainWindow::deleteFonts() {
  for (HFONT f : {formFont_, labelFont_, rateFont_}) {
    if (f != nullptr) DeleteObject(f);
  }
}

void MainWindow::create() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  registerClass(kClassName, LoadIconW(instance_, MAKEINTRESOURCEW(IDI_LAUNCHER)));

  // Owned by the application window, which carries the taskbar button; it
  // opens on the primary monitor, at that monitor's density.
  scale_ = ui::DpiScale(systemDpi());
  // Owned by the application window, at the origin; show() centres it later.
  createWindow(0, kClassName, L"flauncher", WS_POPUP | WS_CLIPCHILDREN, scaled(scale_, RECT{0, 0, kWidth, kHeight}),
               application_.handle());
  // When the window landed at another density, the scale is taken from the window and the size is
  // redone; at 144 dpi the window is remade at one and a half times its design size.
  if (windowDpi(window_) != scale_.dpi()) {
    scale_ = ui::DpiScale(windowDpi(window_));
    const RECT r = scaled(scale_, RECT{0, 0, kWidth, kHeight});
    SetWindowPos(window_, nullptr, 0, 0, r.right, r.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // The skin needs the final scale, and the controls below paint from the skin.
  makeSkin();
  application_.setMainWindow(window_);
  createControls();
}

void MainWindow::createControls() {
  createFonts();

  createImageButtons();
  createLabel(platform::Label::wsituacao, "Baixando Arquivo", bounds(51, 393, 74, 15), labelFont_, true);
  createLabel(platform::Label::wl_totalupdate, "Total de arquivos a serem baixados", bounds(50, 370, 150, 15),
              labelFont_, true);
  // Raised above the labels and the buttons made before it, so it is drawn on top where it
  // overlaps the close button.
  SetWindowPos(toTray_->handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  auto makeBar = [this](platform::ProgressBar b) {
    const RECT r = scaled(scale_, kBars[static_cast<std::size_t>(b)]);
    // Segmented, black with a red bar: the visual style would paint its own colours.
    HWND h = CreateWindowExW(0, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, window_, nullptr, instance_, nullptr);
    SetWindowTheme(h, L" ", L" ");  // matches no theme class: an empty name would keep the theme
    // The range starts at 0 to 100; setProgressMax replaces it once a size is known.
    SendMessageW(h, PBM_SETRANGE32, 0, 100);
    SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    bars_[static_cast<std::size_t>(b)] = h;
  };
  makeBar(platform::ProgressBar::UpDate);
  makeBar(platform::ProgressBar::UpDateTotal);

  createLabel(platform::Label::wl_perc, "0", bounds(1173, 219, 6, 14), rateFont_, false);
  createOptionsPanel();
}

void MainWindow::createOptionsPanel() {
  // Each event looks up controller_ when it fires, not when the panel is made, so events before
  // setController or after clearing do nothing.
  auto run = [this](void (Tflauncher::*handler)()) {
    return [this, handler] {
      if (controller_ != nullptr) (controller_->*handler)();
    };
  };
  optionsPanel_ = std::make_unique<OptionsPanel>(
      window_, scale_,
      OptionsPanelEvents{run(&Tflauncher::ImageButton6Click), run(&Tflauncher::ImageButton7Click),
                         run(&Tflauncher::editwloginEnter), run(&Tflauncher::editwloginExit), [this](bool ticked) {
                           if (controller_ != nullptr) controller_->setPwD(ticked);
                         }});
  // First in the tab order among the window's own controls.
  SetWindowPos(optionsPanel_->handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void MainWindow::createImageButtons() {
  // Every button draws the window's skin behind its transparent pixels.
  const BackgroundPainter behind = [this](HDC dc, const RECT& area) { paintBackground(dc, area); };
  auto make = [&](RECT r, const char* name, ImageButtonPictures pictures, void (Tflauncher::*handler)()) {
    auto button = std::make_unique<ImageButtonControl>(
        window_, r, scale_, name, pictures, behind,
        [this, handler] {
          if (controller_ != nullptr && handler != nullptr) (controller_->*handler)();
        },
        true);
    // Each button is raised as it is made, so later buttons lie above earlier ones.
    SetWindowPos(button->handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return button;
  };
  close_ = make(bounds(613, 17, 42, 30), "Fechar", {IDR_CLOSE_NORMAL, IDR_CLOSE_OVER, IDR_CLOSE_DOWN},
                &Tflauncher::ImageButton1Click);
  // Options are wired by the options step of the controller.
  play_ = make(bounds(484, 363, 153, 72), "Jogar", {IDR_PLAY_NORMAL, IDR_PLAY_OVER, IDR_PLAY_DOWN},
               &Tflauncher::playClick);
  // Play stays hidden until the controller calls setPlayVisible.
  play_->setVisible(false);
  shop_ = make(bounds(24, 22, 176, 41), "Loja", {IDR_SHOP_NORMAL, IDR_SHOP_OVER, IDR_SHOP_DOWN},
               &Tflauncher::ImageButton4Click);
  options_ = make(bounds(470, 42, 161, 39), "Opções", {IDR_OPTIONS_NORMAL, IDR_OPTIONS_OVER, IDR_OPTIONS_DOWN},
                  &Tflauncher::optionsClick);
  toTray_ = make(bounds(578, 11, 38, 22), "Esconder", {IDR_TOTRAY_NORMAL, IDR_TOTRAY_OVER, IDR_TOTRAY_DOWN},
                 &Tflauncher::ImageButton3Click);
  minimize_ = make(bounds(1173, 186, 20, 20), "Minimizar", {IDR_MINIMIZE_NORMAL, IDR_MINIMIZE_OVER, 0},
                   &Tflauncher::ImageButton2Click);
  minimize_->setVisible(false);
}

void MainWindow::createLabel(platform::Label l, const std::string& text, const RECT& r, HFONT font, bool visible) {
  auto label = std::make_unique<SkinLabel>(window_, r, scale_, font, kLabelColour, visible,
                                           [this](HDC dc, const RECT& area) { paintBackground(dc, area); });
  SetWindowPos(label->handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  label->setText(text);  // sized to its design text
  labels_[static_cast<std::size_t>(l)] = std::move(label);
}

// The skin's area is drawn at the DC's origin, which is how a child's own bitmap expects it.
void MainWindow::paintBackground(HDC dc, const RECT& area) const { skin_->paint(dc, area, 0, 0); }

void MainWindow::makeSkin() {
  skin_ = std::make_unique<SkinSurface>(scale_.px(kWidth), scale_.px(kHeight), kKeyColour,
                                        loadPngResource(IDR_SKIN, scale_.dpi()),
                                        POINT{scale_.px(kImage1.left), scale_.px(kImage1.top)});
}

// The old fonts stay alive until every control has switched to the new ones, and are deleted after
// that.
void MainWindow::rescale(const ui::DpiScale& scale, const RECT& at) {
  if (scale == scale_) return;
  scale_ = scale;
  const HFONT oldFonts[] = {formFont_, labelFont_, rateFont_};
  createFonts();
  makeSkin();
  SetWindowPos(window_, nullptr, at.left, at.top, scale_.px(kWidth), scale_.px(kHeight),
               SWP_NOZORDER | SWP_NOACTIVATE);
  rescaleControls();
  for (HFONT f : oldFonts) DeleteObject(f);
  // The shape, when it was cut already, is cut again from the new skin.
  HRGN shape = CreateRectRgn(0, 0, 0, 0);
  // GetWindowRgn gives ERROR when no region was ever set, so a shape is cut again only if
  // applyWindowStyle has already run.
  const bool shaped = GetWindowRgn(window_, shape) != ERROR;
  DeleteObject(shape);
  if (shaped) SetWindowRgn(window_, skin_->regionWithout(kKeyColour), FALSE);
  RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void MainWindow::rescaleControls() {
  for (auto* button : {close_.get(), play_.get(), shop_.get(), options_.get(), toTray_.get(), minimize_.get()}) {
    button->setScale(scale_);
  }
  labels_[static_cast<std::size_t>(platform::Label::wsituacao)]->setScale(scale_, labelFont_);
  labels_[static_cast<std::size_t>(platform::Label::wl_totalupdate)]->setScale(scale_, labelFont_);
  labels_[static_cast<std::size_t>(platform::Label::wl_perc)]->setScale(scale_, rateFont_);
  // The bars are moved from their design rectangles in kBars to the new scale.
  for (std::size_t b = 0; b < bars_.size(); ++b) {
    const RECT r = scaled(scale_, kBars[b]);
    SetWindowPos(bars_[b], nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  optionsPanel_->setScale(scale_);
  // The listener carries the new scale to controls this window does not own, such as the news
  // browser.
  if (scaleListener_) scaleListener_(scale_);
}

void MainWindow::show() {
  // Centred on the primary screen: a 1920-pixel screen and a 700-pixel-wide window put the left
  // edge at 610.
  const int x = (GetSystemMetrics(SM_CXSCREEN) - scale_.px(kWidth)) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - scale_.px(kHeight)) / 2;
  SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  SetForegroundWindow(window_);
  SetFocus(window_);
}

bool MainWindow::preTranslate(const MSG& msg) {
  // The controller sees every key pressed in this window or in one of its direct children; Esc is
  // used up by it.
  if (msg.message == WM_KEYDOWN && controller_ != nullptr && (msg.hwnd == window_ || GetParent(msg.hwnd) == window_)) {
    controller_->FormKeyDown(static_cast<std::uint16_t>(msg.wParam));
    if (msg.wParam == VK_ESCAPE) return true;
  }
  // The options panel comes next, so its fields keep their own keys before Tab and Enter are
  // handled here.
  if (optionsPanel_ && optionsPanel_->preTranslate(msg)) return true;
  return onMainKey(msg);
}

std::vector<ImageButtonControl*> MainWindow::tabOrder() const {
  std::vector<ImageButtonControl*> order{shop_.get(), options_.get(), toTray_.get(), close_.get()};
  // Play joins the Tab cycle only while it shows, and always last.
  if (play_->visible()) order.push_back(play_.get());
  return order;
}

bool MainWindow::onMainKey(const MSG& msg) {
  if (msg.message != WM_KEYDOWN || (msg.hwnd != window_ && GetParent(msg.hwnd) != window_)) return false;
  if (msg.wParam == VK_TAB) {
    const auto order = tabOrder();
    const bool back = GetKeyState(VK_SHIFT) < 0;
    const auto at = std::find_if(order.begin(), order.end(), [&](ImageButtonControl* b) { return b->handle() == msg.hwnd; });
    std::size_t next = 0;
    if (at == order.end()) {
      // From outside the cycle, Tab goes to the first button and Shift+Tab to the last one.
      next = back ? order.size() - 1 : 0;
    } else {
      const auto i = static_cast<std::size_t>(at - order.begin());
      // With 4 buttons, Tab from index 3 goes to 0 and Shift+Tab from 0 goes to 3.
      next = back ? (i + order.size() - 1) % order.size() : (i + 1) % order.size();
    }
    SetFocus(order[next]->handle());
    return true;
  }
  // Enter with no button focused: Play, when it shows.
  if (msg.wParam == VK_RETURN && msg.hwnd == window_ && play_->visible()) {
    play_->press();
    return true;
  }
  return false;
}

void MainWindow::applyWindowStyle() {
  // The caption and sizing border are removed; only the skin shows.
  SetWindowLongPtrW(window_, GWL_STYLE, (GetWindowLongPtrW(window_, GWL_STYLE) & ~(WS_CAPTION | WS_THICKFRAME)));
  // The key-coloured pixels of the background are cut out of the window's
  // shape, once: they are neither drawn nor take the pointer. A colour-keyed
  // layered window does the same, but has the system scan the whole window
  // again after every repaint of a status line.
  SetWindowRgn(window_, skin_->regionWithout(kKeyColour), TRUE);
}

void MainWindow::setProgressColours(platform::ProgressBar b, std::uint32_t background, std::uint32_t barColour) {
  SendMessageW(bar(b), PBM_SETBKCOLOR, 0, static_cast<LPARAM>(background));
  SendMessageW(bar(b), PBM_SETBARCOLOR, 0, static_cast<LPARAM>(barColour));
}

void MainWindow::setCaption(platform::Label l, const std::string& text) {
  labels_[static_cast<std::size_t>(l)]->setText(text);
}

void MainWindow::setProgressMax(platform::ProgressBar b, std::int64_t max) {
  auto& scale = barScales_[static_cast<std::size_t>(b)];
  // When the maximum is unchanged, the bar keeps its range and position.
  if (update::ProgressScale(max).maximum() == scale.maximum()) return;  // files of one size: the same range
  scale = update::ProgressScale(max);
  SendMessageW(bar(b), PBM_SETRANGE32, 0, static_cast<LPARAM>(scale.barMaximum()));
  // After a new range, the cached position is read back from the bar, so the next
  // setProgressPosition compares against what the bar holds.
  barPositions_[static_cast<std::size_t>(b)] = static_cast<std::int32_t>(SendMessageW(bar(b), PBM_GETPOS, 0, 0));
}

void MainWindow::setProgressPosition(platform::ProgressBar b, std::int64_t position) {
  const std::int32_t at = barScales_[static_cast<std::size_t>(b)].barPosition(position);
  auto& last = barPositions_[static_cast<std::size_t>(b)];
  // An unchanged bar position sends no message to the bar.
  if (at == last) return;
  last = at;
  SendMessageW(bar(b), PBM_SETPOS, static_cast<WPARAM>(at), 0);
}

void MainWindow::setPlayVisible(bool visible) { play_->setVisible(visible); }

void MainWindow::setApplicationTitle(const std::string& title) { application_.setTitle(title); }

// Posted, so the close runs through WM_CLOSE after the current handler has returned.
void MainWindow::closeMainWindow() { PostMessageW(window_, WM_CLOSE, 0, 0); }

void MainWindow::moveWindowBy(std::int32_t dx, std::int32_t dy) {
  RECT r;
  GetWindowRect(window_, &r);
  SetWindowPos(window_, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::minimizeApplication() { application_.minimize(); }

void MainWindow::setEnabled(platform::Timer timer, bool enabled) {
  if (enabled) {
    // SetTimer on an id already running replaces that timer, so enabling it again restarts its
    // interval.
    SetTimer(window_, timerId(timer), timerInterval(timer), nullptr);
  } else {
    KillTimer(window_, timerId(timer));
  }
}

void MainWindow::forwardWheel(WPARAM wParam, LPARAM lParam) {
  // The wheel turns reach the focus window, this one: they belong to the
  // control under the pointer (the news view).
  if (forwardingWheel_) return;
  POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ScreenToClient(window_, &at);
  // The child under the pointer is found, passing over hidden, disabled and transparent children.
  HWND child = ChildWindowFromPointEx(window_, at, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED | CWP_SKIPTRANSPARENT);
  if (child == nullptr || child == window_) return;
  // The flag stops a child that sends the wheel back to this window from starting another round.
  forwardingWheel_ = true;
  SendMessageW(child, WM_MOUSEWHEEL, wParam, lParam);
  forwardingWheel_ = false;
}

void MainWindow::onTimer(UINT_PTR id) {
  if (controller_ == nullptr) return;
  if (id == timerId(platform::Timer::TUpdate)) controller_->TUpdateTimer();
  if (id == timerId(platform::Timer::TFecha)) controller_->TFechaTimer();
  if (id == timerId(platform::Timer::AutoCliqueRun)) controller_->AutoCliqueRunTimer();
  if (id == timerId(platform::Timer::Botaodireito)) controller_->BotaodireitoTimer();
}

void MainWindow::onMouseDown(int button, int x, int y) {
  // The first button down decides the surface and takes the capture for the whole press; more
  // buttons pressed meanwhile only raise the count.
  if (!captured_) {
    const RECT image = image1();
    captured_ = PtInRect(&image, POINT{x, y}) ? Surface::image1 : Surface::form;
    SetCapture(window_);
  }
  ++buttonsDown_;
  if (controller_ == nullptr) return;
  if (*captured_ == Surface::image1) {
    // Coordinates sent to Image1 are relative to its top left: a press at (120, 80) with the image
    // at (20, 30) arrives as (100, 50).
    controller_->Image1MouseDown(mouseButton(button), x - image1().left, y - image1().top);
  } else {
    controller_->FormMouseDown(mouseButton(button), x, y);
  }
}

void MainWindow::onMouseMove(int x, int y) {
  if (controller_ == nullptr) return;
  const RECT image = image1();
  const Surface s = captured_ ? *captured_ : PtInRect(&image, POINT{x, y}) ? Surface::image1 : Surface::form;
  if (s == Surface::image1) {
    controller_->Image1MouseMove(x - image.left, y - image.top);
  } else {
    controller_->FormMouseMove(x, y);
  }
}

void MainWindow::onMouseUp(int button, int x, int y) {
  const RECT image = image1();
  const Surface s = captured_ ? *captured_ : PtInRect(&image, POINT{x, y}) ? Surface::image1 : Surface::form;
  // The capture ends only when the last held button is released; a release with no press counted
  // leaves the count at 0.
  if (buttonsDown_ > 0 && --buttonsDown_ == 0) {
    captured_.reset();
    if (GetCapture() == window_) ReleaseCapture();
  }
  if (controller_ == nullptr) return;
  if (s == Surface::image1) {
    controller_->Image1MouseUp(mouseButton(button), x - image.left, y - image.top);
  } else {
    controller_->FormMouseUp(mouseButton(button), x, y);
  }
  // The skin's context menu opens on the right button's release over it.
  if (button == 1 && PtInRect(&image, POINT{x, y})) {
    POINT at{x, y};
    ClientToScreen(window_, &at);
    // The popup returns once the menu has closed and its handler has run.
    menu_.popup(at, window_, controller_);
  }
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      paintWindow([this](HDC dc, const RECT& area) {
        if (skin_) skin_->paint(dc, area, area.left, area.top);
      });
      return 0;
    case WM_GETFONT:
      // The image buttons draw their captions with this font through their parent.
      return reinterpret_cast<LRESULT>(formFont_);
    case WM_DPICHANGED:
      // Moved to a monitor of another density: the system suggests where the
      // window goes at its new size.
      rescale(ui::DpiScale(LOWORD(wParam)), *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case WM_CTLCOLORSTATIC: {
      // Plain static controls (the news area's stand-in) show the skin behind them.
      HDC dc = reinterpret_cast<HDC>(wParam);
      RECT r;
      GetWindowRect(reinterpret_cast<HWND>(lParam), &r);
      MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
      // The brush origin is moved back by the child's position, so the skin pattern lines up with
      // the window: a child at (40, 100) gets origin (-40, -100).
      SetBrushOrgEx(dc, -r.left, -r.top, nullptr);
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(skin_->brush());
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      onMouseDown(0, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      onMouseDown(1, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      onMouseDown(2, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_MOUSEMOVE:
      onMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
      onMouseUp(0, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_RBUTTONUP:
      onMouseUp(1, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_MBUTTONUP:
      onMouseUp(2, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_CAPTURECHANGED:
      // The pointer was taken away (a menu, another program): the press is over.
      if (reinterpret_cast<HWND>(lParam) != window_ && captured_) {
        captured_.reset();
        buttonsDown_ = 0;
        // The controller receives a left release at (0, 0) so that a drag or press it was
        // following ends.
        if (controller_ != nullptr) controller_->FormMouseUp(ui::MouseButton::left, 0, 0);
      }
      return 0;
    case WM_CONTEXTMENU:
      return 0;  // the skin's menu opens on the release itself
    case WM_MOUSEWHEEL:
      forwardWheel(wParam, lParam);
      return 0;
    case WM_TIMER:
      onTimer(wParam);
      return 0;
    case WM_HOTKEY:
      if (controller_ != nullptr) controller_->HotkeyMessage(static_cast<std::uint32_t>(wParam));
      return 0;
    case WM_CLOSE:
      // Every way of closing (Esc, Alt+F4, the taskbar's WM_SYSCOMMAND) ends
      // here: the work stops first, so that a transfer waited on cannot keep
      // the process; then the event loop ends, and the window is destroyed
      // after the controller's FormDestroy.
      if (controller_ != nullptr) controller_->FormClose();
      // The quit message ends the message loop in WinMain, which then runs FormDestroy.
      PostQuitMessage(0);
      return 0;
    case WM_ENDSESSION:
      // The session ends, and the process with it once this returns: as a close.
      if (wParam != FALSE) {
        // Closing here means the same FormClose runs before the session takes the process.
        if (controller_ != nullptr) controller_->FormClose();
        PostQuitMessage(0);
      }
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

}  // namespace win32
