// The news area: the system's web browser control, hosted through ATL's
// control-hosting window class.
#pragma once

#include <windows.h>

#include "platform/browser.h"

namespace win32 {

class WebBrowser : public platform::Browser {
 public:
  // Creates the control as a child of `parent` at `area`. When the system
  // cannot host it, or has no HTML engine to show pages with, the area shows
  // what lies behind it.
  WebBrowser(HWND parent, RECT area);
  void navigate(const std::string& url) override;

 private:
  HWND host_ = nullptr;
};

}  // namespace win32
