// The news area: the system's web browser control, hosted through ATL's
// control-hosting window class; where the system has no HTML engine, the
// launcher's own news view showing the page as text.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/browser.h"
#include "platform/http_client.h"
#include "platform/ui_thread.h"
#include "ui/dpi_scale.h"
#include "ui/news_fetch.h"
#include "win32/image_button_control.h"
#include "win32/news_view.h"

namespace win32 {

// What the news view needs where the browser control cannot show pages.
struct NativeNews {
  platform::HttpClient& http;
  platform::UiThread& uiThread;
  BackgroundPainter background;
  std::function<void(const std::string&)> openAddress;  // a web address clicked
};

class WebBrowser : public platform::Browser {
 public:
  // Creates the control as a child of `parent` at `area` (at 96 dpi) on a
  // screen of `scale`. When the system cannot host it, or has no HTML engine
  // to show pages with, the news view takes its place.
  WebBrowser(HWND parent, RECT area, const ui::DpiScale& scale, NativeNews native);
  // Stops a news fetch under way and waits for it.
  ~WebBrowser() override;
  void navigate(const std::string& url) override;
  // Places the area for a screen of `scale`.
  void setScale(const ui::DpiScale& scale);

 private:
  RECT area_;
  HWND host_ = nullptr;
  std::unique_ptr<NewsView> view_;
  std::unique_ptr<ui::NewsFetch> fetch_;
};

}  // namespace win32
