// Win32Instance under Wine: a named mutex created twice in one session tells
// the second caller that it already exists.
#include "win32/win32_instance.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

std::string uniqueName(const char* what) {
  return std::string("LauncherAdapterTests.") + what + "." + std::to_string(GetCurrentProcessId());
}

TEST(Win32Instance, TheFirstCreateOwnsANewMutexTheSecondFindsIt) {
  win32::Win32Instance instance;
  const std::string name = uniqueName("guard");
  const platform::MutexResult first = instance.createMutex(name, true);
  EXPECT_TRUE(first.created);
  EXPECT_EQ(first.lastError, 0u);
  const platform::MutexResult second = instance.createMutex(name, true);
  EXPECT_TRUE(second.created);
  EXPECT_EQ(second.lastError, platform::kErrorAlreadyExists);
}

TEST(Win32Instance, NamesAreCodePage1252Texts) {
  win32::Win32Instance instance;
  const std::string name = uniqueName("Jogo Ação");
  EXPECT_EQ(instance.createMutex(name, false).lastError, 0u);
  // The same name through the wide API is the same mutex.
  HANDLE h = CreateMutexW(nullptr, FALSE, (L"LauncherAdapterTests.Jogo Ação." +
                                           std::to_wstring(GetCurrentProcessId())).c_str());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(h);
}

TEST(Win32Instance, AnEmptyNameGivesANewUnnamedMutexEachTime) {
  win32::Win32Instance instance;
  for (int i = 0; i < 2; ++i) {
    const platform::MutexResult r = instance.createMutex("", false);
    EXPECT_TRUE(r.created);
    EXPECT_EQ(r.lastError, 0u);
  }
}

}  // namespace
