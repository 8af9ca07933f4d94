// The user's number format from the system's locale settings.
#pragma once

#include "platform/locale.h"

namespace win32 {

class Win32Locale : public platform::Locale {
 public:
  // The first character of the user's decimal separator, in code page 1252;
  // '.' when the system gives none or one outside that code page.
  char decimalSeparator() override;
};

}  // namespace win32
