// Win32WindowSystem and Win32Processes under Wine, on windows of the test's
// own: finding, listing, titles in code page 1252, the program file of a
// window, messages, and starting a program by its full path.
#include "win32/wide_text.h"
#include "win32/win32_processes.h"
#include "win32/win32_window_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

std::wstring uniqueClass() { return L"LauncherAdapterTests.Game." + std::to_wstring(GetCurrentProcessId()); }

std::vector<UINT> g_received;

LRESULT CALLBACK recordingProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_LBUTTONDOWN || message == WM_SYSCOMMAND) g_received.push_back(message);
  if (message == WM_SYSCOMMAND) return 0;
  return DefWindowProcW(h, message, wParam, lParam);
}

// A visible top-level window of a class of its own, destroyed with the object.
struct TestWindow {
  explicit TestWindow(const wchar_t* title, HWND owner = nullptr) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &recordingProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = className.c_str();
    RegisterClassW(&wc);
    handle = CreateWindowExW(0, className.c_str(), title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, owner,
                             nullptr, wc.hInstance, nullptr);
  }
  ~TestWindow() { DestroyWindow(handle); }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;
  platform::WindowHandle id() const { return reinterpret_cast<platform::WindowHandle>(handle); }

  std::wstring className = uniqueClass();
  HWND handle = nullptr;
};

TEST(Win32WindowSystem, FindsListsReadsAndRetitlesAWindow) {
  win32::Win32WindowSystem windows;
  const std::string title = "Jogo A\xE7\xE3o " + std::to_string(GetCurrentProcessId());  // "Jogo Ação"
  TestWindow w(L"start");
  ASSERT_NE(w.handle, nullptr);
  EXPECT_EQ(windows.findByClass(win32::narrow(w.className)), w.id());
  windows.setTitle(w.id(), title);
  EXPECT_EQ(windows.title(w.id()), title);
  EXPECT_EQ(windows.findByTitle(title), w.id());
  EXPECT_EQ(windows.findByTitle(title + "x"), 0u);
  EXPECT_TRUE(windows.isVisible(w.id()));
  EXPECT_FALSE(windows.hasOwner(w.id()));
  bool listed = false;
  windows.forEachTopLevelWindow([&](platform::WindowHandle h) {
    listed = listed || h == w.id();
    return true;
  });
  EXPECT_TRUE(listed);
}

TEST(Win32WindowSystem, TitlesAreReadUpTo259Characters) {
  win32::Win32WindowSystem windows;
  TestWindow w(std::wstring(300, L'T').c_str());
  EXPECT_EQ(windows.title(w.id()), std::string(259, 'T'));
}

TEST(Win32WindowSystem, OwnedAndHiddenWindowsSaySo) {
  win32::Win32WindowSystem windows;
  TestWindow owner(L"owner");
  TestWindow owned(L"owned", owner.handle);
  EXPECT_TRUE(windows.hasOwner(owned.id()));
  ShowWindow(owner.handle, SW_HIDE);
  EXPECT_FALSE(windows.isVisible(owner.id()));
}

TEST(Win32WindowSystem, TheModulePathIsTheOwningProgramsFile) {
  win32::Win32WindowSystem windows;
  TestWindow w(L"mine");
  wchar_t self[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::string path = windows.modulePath(w.id());
  EXPECT_EQ(win32::widen(path), std::wstring(self, n));
  EXPECT_EQ(windows.modulePath(0), "");
}

TEST(Win32WindowSystem, MessagesAreDeliveredBeforeSendReturns) {
  win32::Win32WindowSystem windows;
  TestWindow w(L"target");
  g_received.clear();
  windows.sendMessage(w.id(), WM_LBUTTONDOWN, 0, 0);
  windows.sendMessage(w.id(), WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  EXPECT_EQ(g_received, (std::vector<UINT>{WM_LBUTTONDOWN, WM_SYSCOMMAND}));
}

TEST(Win32Processes, StartsAProgramByItsFullPathAndReportsAMissingOne) {
  win32::Win32Processes processes;
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  const std::filesystem::path folder(std::wstring(system, n));
  EXPECT_TRUE(processes.start(folder / L"cmd.exe", " /c exit 0", folder));
  EXPECT_FALSE(processes.start(folder / L"no such program.exe", "", folder));
}

}  // namespace
