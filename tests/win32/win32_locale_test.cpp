// Win32Locale under Wine: the decimal separator is the one the system itself
// uses when it formats a number for the user.
#include "win32/win32_locale.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

TEST(Win32Locale, TheSeparatorIsTheOneTheSystemFormatsNumbersWith) {
  wchar_t formatted[32] = {};
  ASSERT_GT(GetNumberFormatEx(LOCALE_NAME_USER_DEFAULT, 0, L"1.5", nullptr, formatted, 32), 0);
  ASSERT_EQ(formatted[0], L'1');
  ASSERT_LT(formatted[1], 0x80) << "a separator outside ASCII";
  win32::Win32Locale locale;
  EXPECT_EQ(locale.decimalSeparator(), static_cast<char>(formatted[1]));
}

}  // namespace
