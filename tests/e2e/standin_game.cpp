// standin_game.exe: takes the game client's place in the end-to-end tests; it is
// never shipped. It reads "standin.cfg" (UTF-8, key=value lines) from its working
// folder:
//   class=NAME     its window's class name (the configured window name; required)
//   title=TEXT     its window's first title (default "Standin")
//   log=FILE       where it appends what it receives (default "standin.log" there)
//   seconds=N      how long it runs at most (default 120)
// It opens one visible, unowned top-level window and appends to the log, one
// UTF-8 line each, "<milliseconds> <process id> <event> <details>":
//   commandline TEXT, folder PATH, title TEXT (every WM_SETTEXT),
//   button MESSAGE WPARAM LPARAM (mouse button messages, numbers in decimal),
//   syscommand WPARAM, end.
// It ends when a file "standin.stop" appears in its working folder, or after its time.
#include <windows.h>

#include <fstream>
#include <map>
#include <string>

namespace {

constexpr UINT_PTR kPollTimer = 1;
constexpr wchar_t kConfigFile[] = L"standin.cfg";
constexpr wchar_t kStopFile[] = L"standin.stop";

std::wstring g_log;
ULONGLONG g_until = 0;

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

// One line per event, opened and closed each time, so that several stand-ins
// can share a log and the test reads whole lines.
void log(const std::string& event, const std::wstring& details = L"") {
  const std::string line = std::to_string(GetTickCount64()) + " " + std::to_string(GetCurrentProcessId()) + " " +
                           event + (details.empty() ? "" : " " + utf8(details)) + "\n";
  HANDLE f = CreateFileW(g_log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(f);
}

std::map<std::string, std::string> readConfig() {
  std::map<std::string, std::string> values;
  std::ifstream in("standin.cfg", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::wstring number(std::uintptr_t n) { return std::to_wstring(n); }

LRESULT CALLBACK windowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT:
      log("title", lParam != 0 ? reinterpret_cast<const wchar_t*>(lParam) : L"");
      break;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      log("button", number(message) + L" " + number(wParam) + L" " + number(static_cast<std::uintptr_t>(lParam)));
      return 0;
    case WM_SYSCOMMAND:
      log("syscommand", number(wParam));
      break;
    case WM_TIMER:
      if (GetFileAttributesW(kStopFile) != INVALID_FILE_ATTRIBUTES || GetTickCount64() >= g_until) DestroyWindow(h);
      return 0;
    case WM_DESTROY:
      log("end");
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(h, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  auto config = readConfig();
  const std::wstring className = wide(config["class"]);
  const std::wstring title = config.count("title") ? wide(config["title"]) : L"Standin";
  g_log = config.count("log") ? wide(config["log"]) : L"standin.log";
  const long seconds = config.count("seconds") ? std::stol(config["seconds"]) : 120;
  g_until = GetTickCount64() + static_cast<ULONGLONG>(seconds) * 1000;

  wchar_t folder[MAX_PATH];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, folder);
  log("commandline", GetCommandLineW());
  log("folder", std::wstring(folder, n));
  if (className.empty()) {
    log("end");
    return 2;
  }

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &windowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = className.c_str();
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, className.c_str(), title.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 320, 200, nullptr,
                                nullptr, instance, nullptr);
  if (window == nullptr) {
    log("end");
    return 3;
  }
  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  SetForegroundWindow(window);
  SetTimer(window, kPollTimer, 100, nullptr);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
