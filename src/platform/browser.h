// The embedded browser that shows the site's news page.
#pragma once

#include <string>

namespace platform {

class Browser {
 public:
  virtual ~Browser() = default;
  virtual void navigate(const std::string& url) = 0;
};

}  // namespace platform
