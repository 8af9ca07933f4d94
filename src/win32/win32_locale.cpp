#include "win32/win32_locale.h"

#include <windows.h>

#include "win32/wide_text.h"

namespace win32 {

char Win32Locale::decimalSeparator() {
  wchar_t separator[8] = {};
  if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8) < 2) return '.';
  const std::string narrowed = narrow(std::wstring_view(separator, 1));
  // WideCharToMultiByte writes '?' for a character code page 1252 lacks.
  if (narrowed.size() != 1 || (narrowed[0] == '?' && separator[0] != L'?')) return '.';
  return narrowed[0];
}

}  // namespace win32
