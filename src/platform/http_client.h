// HTTP as the launcher uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <stop_token>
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

enum class WorkMode { Read, Write };

// The transfer events of a response body, raised on the thread that makes the
// request: once at the start (the announced length, 0 when none), after each
// block received (the count received so far), once at the end.
class TransferEvents {
 public:
  virtual ~TransferEvents() = default;
  virtual void workBegin(WorkMode mode, std::int64_t expected) = 0;
  virtual void work(WorkMode mode, std::int64_t count) = 0;
  virtual void workEnd(WorkMode mode) = 0;
};

// Where a response body goes, block by block; throws (platform::FileError) when
// a block cannot be written, which ends the request.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  virtual void write(const void* data, std::size_t size) = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // POSTs the fields form-encoded ("application/x-www-form-urlencoded", no
  // Accept header, HTTP/1.0 request line, cookies kept, redirects followed)
  // and returns the whole response body. Throws HttpError on failure or on a
  // status outside 2xx.
  virtual std::string postForm(const std::string& url, const FormFields& fields) = 0;

  // GETs `url` (HTTP/1.1) with the headers "Accept: text/html, */*",
  // "User-Agent: Mozilla/3.0 (compatible; Launcher HTTP client)" and
  // "Content-Type: text/html", sending back the cookies earlier responses set.
  // Backslashes in the URL go out as "/". Only a 2xx status succeeds, and only
  // its body reaches `sink`; redirects are not followed. No read time-out.
  // Throws HttpError on failure, and when `stop` is requested (promptly, also
  // while waiting for data). One request at a time.
  virtual void get(const std::string& url, ResponseSink& sink, TransferEvents& events, std::stop_token stop = {}) = 0;

  // Whether the site of `url` answers: a connection to its host and port is
  // made (and closed). The system decides the time-out.
  virtual bool checkConnection(const std::string& url) = 0;
};

}  // namespace platform
