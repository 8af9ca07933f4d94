#include "win32/tray_icon.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "win32/dpi.h"
#include "win32/message_pump.h"
#include "win32/resource_ids.h"
#include "win32/wide_text.h"

namespace win32 {

namespace {

constexpr wchar_t kHandlerClass[] = L"TTrayIconHandler";
constexpr UINT kIconId = 1;
constexpr auto kShellAnswerWait = std::chrono::milliseconds(250);

template <std::size_t N>
void copyText(wchar_t (&field)[N], const std::string& text) {
  const std::wstring wide = widen(text);
  const std::size_t n = std::min(wide.size(), N - 1);
  std::copy_n(wide.begin(), n, field);
  field[n] = L'\0';
}

}  // namespace

TrayIcon::TrayIcon(ApplicationWindow& application, HWND mainWindow, std::string hint, PopupMenu popup)
    : application_(application), main_(mainWindow), hint_(std::move(hint)), popup_(std::move(popup)) {
  registerClass(kHandlerClass);
  // A top-level window, never shown: message-only windows miss the shell's broadcast.
  createWindow(WS_EX_TOOLWINDOW, kHandlerClass, L"", WS_POPUP, RECT{}, nullptr);
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  // The taskbar is drawn at the primary monitor's density, which may differ
  // from the system's (fixed at sign-in) and from the main window's monitor's.
  loadIcon(primaryMonitorDpi());
  addIcon();
}

bool TrayIcon::loadIcon(unsigned dpi) {
  const int size = smallIconSize(dpi);
  if (size == iconSize_ && icon_ != nullptr) return false;
  // The icon file holds drawings for several sizes: the system picks the one made for this size.
  const auto loaded = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_LAUNCHER), IMAGE_ICON, size, size, 0));
  if (loaded == nullptr) return false;
  if (icon_ != nullptr) DestroyIcon(icon_);  // the shell keeps a copy of its own
  icon_ = loaded;
  iconSize_ = size;
  return true;
}

void TrayIcon::followDensity(unsigned dpi) {
  if (loadIcon(dpi)) changeIcon();
}

void TrayIcon::changeIcon() {
  ui::NotifyRecord record;
  record.flags = ui::kNifIcon;
  send(NIM_MODIFY, record);
}

bool TrayIcon::addIcon() {
  ui::NotifyRecord record;
  record.tip = ui::trayTip(hint_, true);
  if (!send(NIM_ADD, record)) return false;
  // Version 3 keeps the callback's form (the icon in wParam, the event in
  // lParam) and adds WM_CONTEXTMENU for Shift+F10 or the Applications key.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  data.uVersion = NOTIFYICON_VERSION;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
  return true;
}

TrayIcon::~TrayIcon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  // The shell may answer late: one without a panel of its own hides its tray
  // window once the last icon goes, which under Wine without a window manager
  // takes two seconds. The removal is the shell's either way, so the close
  // waits for its answer only briefly.
  std::promise<void> sent;
  std::future<void> answered = sent.get_future();
  std::thread([data, sent = std::move(sent)]() mutable {
    Shell_NotifyIconW(NIM_DELETE, &data);
    sent.set_value();
  }).detach();
  answered.wait_for(kShellAnswerWait);
  destroyWindow();
  if (icon_ != nullptr) DestroyIcon(icon_);
}

BOOL TrayIcon::send(DWORD command, const ui::NotifyRecord& record) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_;
  data.uID = kIconId;
  data.uFlags = record.flags;
  data.uCallbackMessage = ui::kTrayCallbackMessage;
  data.hIcon = icon_;
  copyText(data.szTip, record.tip);
  copyText(data.szInfo, record.info);
  copyText(data.szInfoTitle, record.infoTitle);
  data.uTimeout = record.timeoutMs;
  data.dwInfoFlags = record.infoFlags;
  return Shell_NotifyIconW(command, &data);
}

bool TrayIcon::ShowBalloon(const std::string& title, const std::string& text, platform::BalloonIcon icon,
                           std::uint8_t seconds) {
  const std::string tip = ui::trayTip(hint_, true);
  send(NIM_MODIFY, ui::hideBalloonRecord(tip));
  return send(NIM_MODIFY, ui::balloonRecord(tip, title, text, icon, seconds)) != FALSE;
}

void TrayIcon::HideMainWindow() {
  ShowWindow(main_, SW_HIDE);
  HideTaskbarButton();
}

void TrayIcon::ShowMainWindow() {
  // A taskbar button switched off by the menu stays off: only a minimised
  // application is restored.
  if (application_.minimized()) application_.restore();
  if (IsIconic(main_)) ShowWindow(main_, SW_RESTORE);
  ShowWindow(main_, SW_SHOW);
  SetForegroundWindow(application_.handle());
  SetForegroundWindow(main_);
}

void TrayIcon::HideTaskbarButton() {
  if (application_.visible()) application_.hide();
}

void TrayIcon::ShowTaskbarButton() {
  if (!application_.visible()) application_.show();
}

bool TrayIcon::taskbarButtonVisible() const { return application_.visible(); }

void TrayIcon::onIconMouse(UINT action) {
  // The right button's press opens the menu at once; the keyboard's context
  // menu command opens it too.
  if (action == NIN_BALLOONUSERCLICK) {
    ShowMainWindow();
  } else if (action == WM_RBUTTONDOWN) {
    popUpMenu();
  } else if (action == WM_CONTEXTMENU) {
    if (!afterRightClick_) popUpMenu();
    afterRightClick_ = false;
  } else {
    // The shell sends WM_CONTEXTMENU right after the release of a right click.
    afterRightClick_ = action == WM_RBUTTONUP;
  }
}

void TrayIcon::popUpMenu() {
  SetForegroundWindow(window_);
  processPendingMessages();
  POINT at;
  GetCursorPos(&at);
  if (popup_) popup_(at, window_);
  PostMessageW(main_, WM_NULL, 0, 0);
}

LRESULT TrayIcon::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == ui::kTrayCallbackMessage) {
    if (wParam == kIconId) onIconMouse(static_cast<UINT>(LOWORD(lParam)));
    return 0;
  }
  if (message == taskbarCreated_ && taskbarCreated_ != 0) {
    // Also broadcast when the primary monitor's scaling changes, the icon
    // still in place: the icon is then changed rather than added.
    const bool reloaded = loadIcon(primaryMonitorDpi());
    if (!addIcon() && reloaded) changeIcon();
    return 0;
  }
  switch (message) {
    case WM_DPICHANGED:
      // This hidden window lies on the primary monitor: its density is the taskbar's.
      followDensity(LOWORD(wParam));
      return 0;
    case WM_SETTINGCHANGE:
    case WM_DISPLAYCHANGE:
      // The ways a change of scaling reaches windows on other monitors.
      followDensity(primaryMonitorDpi());
      break;
    default:
      break;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

}  // namespace win32
