// Message boxes through MessageBoxW.
#pragma once

#include "platform/dialogs.h"

namespace win32 {

// Each call blocks until the user closes the box.
class Win32Dialogs : public platform::Dialogs {
 public:
  void showErrorBox(const std::string& text, const std::string& caption) override;
  void showMessage(const std::string& text, const std::string& applicationTitle) override;
  // The same box as showErrorBox, captioned with the application's title.
  void showErrorReport(const std::string& text, const std::string& applicationTitle) override;
};

}  // namespace win32
