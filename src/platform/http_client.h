// HTTP as the launcher uses it.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// A failed request: no connection, a broken transfer or an error status; the
// text is what the user is shown.
class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // POSTs the fields form-encoded ("application/x-www-form-urlencoded", no
  // Accept header, HTTP/1.0 request line, cookies kept, redirects followed)
  // and returns the whole response body. Throws HttpError on failure or on a
  // status outside 2xx.
  virtual std::string postForm(const std::string& url, const FormFields& fields) = 0;
};

}  // namespace platform
