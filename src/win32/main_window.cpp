#include "win32/main_window.h"

#include <commctrl.h>

#include "launcher/tflauncher.h"
#include "win32/wide_text.h"

namespace win32 {

namespace {

constexpr wchar_t kClassName[] = L"Tflauncher";
constexpr COLORREF kKeyColour = RGB(128, 0, 128);
constexpr COLORREF kSkinColour = RGB(22, 26, 38);  // stands in for the skin picture
constexpr COLORREF kLabelColour = RGB(255, 255, 255);
constexpr RECT kSkin = {0, -1, 661, 459};

enum ControlId : int { kClose = 101, kPlay, kShop, kOptions, kMinimize };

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
  return 1000;
}

struct Place {
  int left, top, width, height;
};

}  // namespace

MainWindow::MainWindow(HINSTANCE instance) : instance_(instance) {}

MainWindow::~MainWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(labelFont_), static_cast<HGDIOBJ>(rateFont_),
                    static_cast<HGDIOBJ>(buttonFont_), static_cast<HGDIOBJ>(skin_), static_cast<HGDIOBJ>(keyBrush_)}) {
    if (o != nullptr) DeleteObject(o);
  }
}

void MainWindow::create(const std::string& title) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  skin_ = CreateSolidBrush(kSkinColour);
  keyBrush_ = CreateSolidBrush(kKeyColour);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &MainWindow::windowProc;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = keyBrush_;
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);

  window_ = CreateWindowExW(WS_EX_APPWINDOW, kClassName, widen(title).c_str(), WS_POPUP | WS_CLIPCHILDREN,
                            CW_USEDEFAULT, CW_USEDEFAULT, kWidth, kHeight, nullptr, nullptr, instance_, this);
  createControls();
}

void MainWindow::createControls() {
  labelFont_ = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial Narrow");
  rateFont_ = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                          CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"Arial");
  buttonFont_ = CreateFontW(-11, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"MS Sans Serif");

  auto child = [this](const wchar_t* cls, const std::string& text, DWORD style, Place p, int id, HFONT font) {
    HWND h = CreateWindowExW(0, cls, widen(text).c_str(), WS_CHILD | style, p.left, p.top, p.width, p.height, window_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return h;
  };
  // Plain buttons stand in for the image buttons until the artwork arrives.
  closeButton_ = child(WC_BUTTONW, "X", WS_VISIBLE | BS_PUSHBUTTON, {613, 17, 42, 30}, kClose, buttonFont_);
  playButton_ = child(WC_BUTTONW, "Jogar", BS_PUSHBUTTON, {484, 363, 153, 72}, kPlay, buttonFont_);
  child(WC_BUTTONW, "Loja", WS_VISIBLE | BS_PUSHBUTTON, {24, 22, 176, 41}, kShop, buttonFont_);
  child(WC_BUTTONW, "Opções", WS_VISIBLE | BS_PUSHBUTTON, {470, 42, 161, 39}, kOptions, buttonFont_);
  labels_[static_cast<std::size_t>(platform::Label::wsituacao)] =
      child(WC_STATICW, "Baixando Arquivo", WS_VISIBLE | SS_LEFT | SS_NOPREFIX, {51, 393, 74, 15}, 0, labelFont_);
  labels_[static_cast<std::size_t>(platform::Label::wl_totalupdate)] = child(
      WC_STATICW, "Total de arquivos a serem baixados", WS_VISIBLE | SS_LEFT | SS_NOPREFIX, {50, 370, 150, 15}, 0,
      labelFont_);
  child(WC_BUTTONW, "_", WS_VISIBLE | BS_PUSHBUTTON, {578, 11, 38, 22}, kMinimize, buttonFont_);
  bars_[static_cast<std::size_t>(platform::ProgressBar::UpDate)] =
      child(PROGRESS_CLASSW, "", WS_VISIBLE, {47, 409, 406, 9}, 0, labelFont_);
  bars_[static_cast<std::size_t>(platform::ProgressBar::UpDateTotal)] =
      child(PROGRESS_CLASSW, "", WS_VISIBLE, {50, 385, 404, 9}, 0, labelFont_);
  labels_[static_cast<std::size_t>(platform::Label::wl_perc)] =
      child(WC_STATICW, "0", SS_LEFT | SS_NOPREFIX, {1173, 219, 6, 14}, 0, rateFont_);
  for (HWND b : bars_) SendMessageW(b, PBM_SETRANGE32, 0, 100);
  // The labels size themselves to their design texts.
  for (auto l : {platform::Label::wsituacao, platform::Label::wl_totalupdate}) {
    wchar_t text[128];
    GetWindowTextW(label(l), text, 128);
    setCaption(l, narrow(text));
  }
}

void MainWindow::show() {
  const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
  const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
  SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  SetForegroundWindow(window_);
  SetFocus(window_);
}

bool MainWindow::routeKey(const MSG& msg) {
  if (msg.message != WM_KEYDOWN || controller_ == nullptr) return false;
  if (msg.hwnd != window_ && GetParent(msg.hwnd) != window_) return false;
  controller_->FormKeyDown(static_cast<std::uint16_t>(msg.wParam));
  return msg.wParam == VK_ESCAPE;
}

void MainWindow::applyWindowStyle() {
  SetWindowLongPtrW(window_, GWL_EXSTYLE, GetWindowLongPtrW(window_, GWL_EXSTYLE) | WS_EX_LAYERED);
  SetLayeredWindowAttributes(window_, kKeyColour, 0, LWA_COLORKEY);
}

void MainWindow::setProgressColours(platform::ProgressBar b, std::uint32_t background, std::uint32_t barColour) {
  SendMessageW(bar(b), PBM_SETBKCOLOR, 0, static_cast<LPARAM>(background));
  SendMessageW(bar(b), PBM_SETBARCOLOR, 0, static_cast<LPARAM>(barColour));
}

void MainWindow::setCaption(platform::Label l, const std::string& text) {
  HWND h = label(l);
  const std::wstring wide = widen(text);
  SetWindowTextW(h, wide.c_str());
  // Size the label to its text, keeping its left edge, then repaint at once
  // so the text shows even if this thread stays busy afterwards.
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, fontOf(l));
  SIZE extent{};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  RECT r;
  GetWindowRect(h, &r);
  MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
  RECT before = r;
  r.right = r.left + extent.cx + 2;
  SetWindowPos(h, nullptr, 0, 0, extent.cx + 2, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  UnionRect(&r, &r, &before);
  RedrawWindow(window_, &r, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void MainWindow::setProgressMax(platform::ProgressBar b, std::int64_t max) {
  auto& scale = barScales_[static_cast<std::size_t>(b)];
  scale = update::ProgressScale(max);
  SendMessageW(bar(b), PBM_SETRANGE32, 0, static_cast<LPARAM>(scale.barMaximum()));
}

void MainWindow::setProgressPosition(platform::ProgressBar b, std::int64_t position) {
  const auto& scale = barScales_[static_cast<std::size_t>(b)];
  SendMessageW(bar(b), PBM_SETPOS, static_cast<WPARAM>(scale.barPosition(position)), 0);
}

void MainWindow::setPlayVisible(bool visible) { ShowWindow(playButton_, visible ? SW_SHOW : SW_HIDE); }

void MainWindow::setApplicationTitle(const std::string& title) { SetWindowTextW(window_, widen(title).c_str()); }

void MainWindow::closeMainWindow() { PostMessageW(window_, WM_CLOSE, 0, 0); }

void MainWindow::setEnabled(platform::Timer timer, bool enabled) {
  if (enabled) {
    SetTimer(window_, timerId(timer), timerInterval(timer), nullptr);
  } else {
    KillTimer(window_, timerId(timer));
  }
}

void MainWindow::onTimer(UINT_PTR id) {
  if (controller_ == nullptr) return;
  if (id == timerId(platform::Timer::TUpdate)) controller_->TUpdateTimer();
}

void MainWindow::onCommand(int id) {
  if (controller_ == nullptr) return;
  switch (id) {
    case kClose:
      controller_->ImageButton1Click();
      break;
    default:
      break;
  }
}

LRESULT CALLBACK MainWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window_ = hwnd;
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  return self != nullptr ? self->handle(message, wParam, lParam) : DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      RECT client;
      GetClientRect(window_, &client);
      FillRect(dc, &client, keyBrush_);
      FillRect(dc, &kSkin, skin_);
      return 1;
    }
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, kLabelColour);
      SetBkMode(dc, TRANSPARENT);
      return reinterpret_cast<LRESULT>(skin_);
    }
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) onCommand(LOWORD(wParam));
      return 0;
    case WM_TIMER:
      onTimer(wParam);
      return 0;
    case WM_CLOSE:
      // Ends the event loop; the window is destroyed after the controller's FormDestroy.
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

}  // namespace win32
