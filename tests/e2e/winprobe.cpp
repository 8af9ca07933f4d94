// winprobe.exe: looks at the windows of a Wine (or Windows) session as a user
// would, for the end-to-end tests. Output is UTF-8, one JSON object a line.
//   winprobe windows           every top-level window with its owner's title, its
//                              screen rectangle and its children's texts and rectangles
//   winprobe press HWND        clicks the first push button of a window (a message box's OK)
//   winprobe key HWND VK       posts a key press to a window
//   winprobe post HWND MSG W L posts a message (numbers in hex), as the shell posts a tray icon's events
//   winprobe send HWND MSG W L sends a message (numbers in hex; a pointer only as 0), as the system
//                              sends WM_SETTINGCHANGE and WM_DISPLAYCHANGE, which cannot be posted
//   winprobe postregistered HWND NAME
//                              posts the registered message NAME ("TaskbarCreated"), as the shell broadcasts it
//   winprobe dpichange HWND DPI L T R B
//                              sends WM_DPICHANGED as the system does when the window moves to a
//                              monitor of DPI, with the suggested rectangle in the window's process
//   winprobe answers HWND      whether the window's thread handles a message within 5 s
//   winprobe checked HWND      whether a check box is ticked, as its thread answers between its
//                              messages (true, false, or null when it does not answer within 5 s)
//   winprobe latency HWND S    sends the window a message every 10 ms for S seconds and prints
//                              the round trips' count, median, 99th percentile and maximum (ms)
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string json(const std::string& s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::wstring textOf(HWND h) {
  // The text the system keeps for the window: no message is sent, so a busy
  // or exiting program cannot make the probe wait.
  wchar_t buf[2048];
  const int n = InternalGetWindowText(h, buf, 2048);
  return std::wstring(buf, static_cast<std::size_t>(n > 0 ? n : 0));
}

std::wstring classOf(HWND h) {
  wchar_t buf[256];
  const int n = GetClassNameW(h, buf, 256);
  return std::wstring(buf, static_cast<std::size_t>(n));
}

std::string hwndText(HWND h) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(h)));
  return buf;
}

std::string rectText(HWND h) {
  RECT r{};
  GetWindowRect(h, &r);
  return "[" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "]";
}

BOOL CALLBACK collectChild(HWND h, LPARAM out) {
  reinterpret_cast<std::vector<HWND>*>(out)->push_back(h);
  return TRUE;
}

BOOL CALLBACK printWindow(HWND h, LPARAM) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  std::vector<HWND> children;
  EnumChildWindows(h, &collectChild, reinterpret_cast<LPARAM>(&children));
  std::string line = "{\"hwnd\":" + json(hwndText(h)) + ",\"pid\":" + std::to_string(pid) +
                     ",\"visible\":" + (IsWindowVisible(h) ? "true" : "false") +
                     ",\"minimized\":" + (IsIconic(h) ? "true" : "false") + ",\"class\":" + json(utf8(classOf(h))) +
                     ",\"title\":" + json(utf8(textOf(h))) + ",\"rect\":" + rectText(h) +
                     ",\"owner_title\":" + json(utf8(GetWindow(h, GW_OWNER) ? textOf(GetWindow(h, GW_OWNER)) : L"")) +
                     ",\"children\":[";
  bool first = true;
  for (HWND c : children) {
    if (!first) line += ",";
    first = false;
    line += "{\"hwnd\":" + json(hwndText(c)) + ",\"class\":" + json(utf8(classOf(c))) +
            ",\"text\":" + json(utf8(textOf(c))) +
            ",\"visible\":" + (IsWindowVisible(c) ? "true" : "false") +
            ",\"enabled\":" + (IsWindowEnabled(c) ? "true" : "false") + ",\"rect\":" + rectText(c) + "}";
  }
  line += "]}\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  return TRUE;
}

HWND parseHwnd(const char* s) { return reinterpret_cast<HWND>(static_cast<UINT_PTR>(std::strtoull(s, nullptr, 16))); }

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "windows") {
    EnumWindows(&printWindow, 0);
    return 0;
  }
  if (command == "press" && argc > 2) {
    std::vector<HWND> children;
    EnumChildWindows(parseHwnd(argv[2]), &collectChild, reinterpret_cast<LPARAM>(&children));
    for (HWND c : children) {
      if (classOf(c) == L"Button") {
        PostMessageW(c, BM_CLICK, 0, 0);
        return 0;
      }
    }
    return 2;
  }
  if (command == "key" && argc > 3) {
    const auto vk = static_cast<WPARAM>(std::strtoul(argv[3], nullptr, 10));
    PostMessageW(parseHwnd(argv[2]), WM_KEYDOWN, vk, 1);
    PostMessageW(parseHwnd(argv[2]), WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u));
    return 0;
  }
  if (command == "post" && argc > 5) {
    const auto number = [](const char* text) { return std::strtoull(text, nullptr, 16); };
    PostMessageW(parseHwnd(argv[2]), static_cast<UINT>(number(argv[3])), static_cast<WPARAM>(number(argv[4])),
                 static_cast<LPARAM>(number(argv[5])));
    return 0;
  }
  if (command == "send" && argc > 5) {
    const auto number = [](const char* text) { return std::strtoull(text, nullptr, 16); };
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(parseHwnd(argv[2]), static_cast<UINT>(number(argv[3])),
                               static_cast<WPARAM>(number(argv[4])), static_cast<LPARAM>(number(argv[5])),
                               SMTO_BLOCK | SMTO_ABORTIFHUNG, 5000, &result) != 0 ? 0 : 3;
  }
  if (command == "postregistered" && argc > 3) {
    const std::wstring name(argv[3], argv[3] + std::strlen(argv[3]));
    PostMessageW(parseHwnd(argv[2]), RegisterWindowMessageW(name.c_str()), 0, 0);
    return 0;
  }
  if (command == "dpichange" && argc > 7) {
    // The message's rectangle is a pointer into the receiver: it is written
    // into the window's own process, as the system's message would carry it.
    const HWND target = parseHwnd(argv[2]);
    DWORD pid = 0;
    GetWindowThreadProcessId(target, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pid);
    if (process == nullptr) return 2;
    const RECT suggested{std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]), std::atoi(argv[7])};
    void* remote = VirtualAllocEx(process, nullptr, sizeof suggested, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    int rc = 2;
    if (remote != nullptr && WriteProcessMemory(process, remote, &suggested, sizeof suggested, nullptr)) {
      const auto dpi = static_cast<WORD>(std::atoi(argv[3]));
      DWORD_PTR result = 0;
      rc = SendMessageTimeoutW(target, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(remote),
                               SMTO_BLOCK, 30000, &result) != 0 ? 0 : 3;
    }
    if (remote != nullptr) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return rc;
  }
  if (command == "syscommand" && argc > 3) {
    // What the taskbar does on a click of a minimised window's button.
    PostMessageW(parseHwnd(argv[2]), WM_SYSCOMMAND, static_cast<WPARAM>(std::strtoul(argv[3], nullptr, 16)), 0);
    return 0;
  }
  if (command == "focus" && argc > 2) {
    // The control that has the keyboard focus in the thread of the given window.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    const DWORD thread = GetWindowThreadProcessId(parseHwnd(argv[2]), nullptr);
    if (!GetGUIThreadInfo(thread, &info) || info.hwndFocus == nullptr) {
      std::puts("null");
      return 0;
    }
    const std::string line = "{\"hwnd\":" + json(hwndText(info.hwndFocus)) + ",\"class\":" +
                             json(utf8(classOf(info.hwndFocus))) + ",\"rect\":" + rectText(info.hwndFocus) + "}";
    std::puts(line.c_str());
    return 0;
  }
  if (command == "atom" && argc > 2) {
    // Whether a global atom of that name exists (the hotkeys' atoms).
    const std::wstring name(argv[2], argv[2] + std::strlen(argv[2]));
    std::puts(GlobalFindAtomW(name.c_str()) != 0 ? "true" : "false");
    return 0;
  }
  if (command == "answers" && argc > 2) {
    // The one command that sends a message: it asks whether the thread is
    // dispatching its messages, and gives up after a bound.
    DWORD_PTR result = 0;
    const LRESULT answered =
        SendMessageTimeoutW(parseHwnd(argv[2]), WM_NULL, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 5000, &result);
    std::puts(answered != 0 ? "true" : "false");
    return 0;
  }
  if (command == "checked" && argc > 2) {
    // Asked with a message, so the answer comes between the thread's own
    // messages: by the time a click's tick shows here, its notification has
    // been handled as well.
    DWORD_PTR result = 0;
    const LRESULT answered =
        SendMessageTimeoutW(parseHwnd(argv[2]), BM_GETCHECK, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 5000, &result);
    std::puts(answered == 0 ? "null" : result == BST_CHECKED ? "true" : "false");
    return 0;
  }
  if (command == "latency" && argc > 3) {
    using Clock = std::chrono::steady_clock;
    const HWND target = parseHwnd(argv[2]);
    const auto until = Clock::now() + std::chrono::milliseconds(static_cast<long>(std::atof(argv[3]) * 1000));
    const auto start = Clock::now();
    std::vector<double> trips;
    std::string slow;  // [start, round trip] of each trip over 20 ms, in ms from the first
    while (Clock::now() < until && IsWindow(target)) {
      const auto sent = Clock::now();
      DWORD_PTR result = 0;
      SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_BLOCK, 10000, &result);
      const double trip = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
      trips.push_back(trip);
      if (trip > 20) {
        char item[64];
        std::snprintf(item, sizeof item, "%s[%.0f,%.1f]", slow.empty() ? "" : ",",
                      std::chrono::duration<double, std::milli>(sent - start).count(), trip);
        slow += item;
      }
      Sleep(10);
    }
    std::sort(trips.begin(), trips.end());
    const auto at = [&trips](double q) {
      return trips.empty() ? 0.0 : trips[std::min(trips.size() - 1, static_cast<std::size_t>(q * static_cast<double>(trips.size())))];
    };
    std::printf("{\"count\":%zu,\"median_ms\":%.2f,\"p99_ms\":%.2f,\"max_ms\":%.2f,\"slow\":[%s]}\n", trips.size(),
                at(0.5), at(0.99), trips.empty() ? 0.0 : trips.back(), slow.c_str());
    return 0;
  }
  std::fputs("usage: winprobe windows | press HWND | key HWND VK | post HWND MSG W L | send HWND MSG W L | "
      "postregistered HWND NAME | dpichange HWND DPI L T R B | syscommand HWND HEX | focus HWND | atom NAME | answers HWND | "
      "checked HWND | latency HWND SECONDS\n", stderr);
  return 64;
}
