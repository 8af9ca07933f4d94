// The launcher's message boxes.
#pragma once

#include <string>

namespace platform {

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // A message box with no owner window, its own caption, an OK button and the
  // error icon.
  virtual void showErrorBox(const std::string& text, const std::string& caption) = 0;
  // The plain message dialog: text and an OK button, no icon, the
  // application's title as caption.
  virtual void showMessage(const std::string& text, const std::string& applicationTitle) = 0;
  // The application's general error report: the error's own text, the error
  // icon, the application's title as caption.
  virtual void showErrorReport(const std::string& text, const std::string& applicationTitle) = 0;
};

}  // namespace platform
