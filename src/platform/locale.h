// The user's number format.
#pragma once

namespace platform {

class Locale {
 public:
  virtual ~Locale() = default;
  virtual char decimalSeparator() = 0;
};

}  // namespace platform
