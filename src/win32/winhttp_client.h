// The launcher's HTTP requests over WinHTTP.
#pragma once

#include "platform/http_client.h"

namespace win32 {

class WinHttpClient : public platform::HttpClient {
 public:
  std::string postForm(const std::string& url, const platform::FormFields& fields) override;
};

}  // namespace win32
