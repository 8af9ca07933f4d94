// HTTP as the launcher uses it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A failed request: no connection, a broken transfer or an error status; the
// text is what the user is shown. A passing failure (connection refused, reset
// or closed early, a time-out, a status 5xx, 408 or 429) may well not happen
// again and is worth another try; `status` is the HTTP status, 0 when none came.
class HttpError : public std::runtime_error {
 public:
  explicit HttpError(const std::string& what, bool passing = false, int status = 0)
      : std::runtime_error(what), passing_(passing), status_(status) {}
  bool passing() const { return passing_; }
  int status() const { return status_; }

 private:
  bool passing_;
  int status_;
};

// The error for a reply of this status outside 2xx, passing for 5xx, 408 and 429.
inline HttpError statusError(int status, const std::string& url) {
  const bool passing = status >= 500 || status == 408 || status == 429;
  return HttpError("HTTP error " + std::to_string(status) + " from " + url, passing, status);
}

// A transfer from which no byte has come for this long ends as a passing
// failure: a site that stalls would otherwise hold it (and a close that waits
// for it) for ever. The adapters take a shorter one for their tests.
inline constexpr std::chrono::milliseconds kReceiveTimeout = std::chrono::seconds(30);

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
  // Called once before the first block of a body with the place in the
  // resource where the body starts: 0 for a whole resource, the range's start
  // for the rest of one asked for with `from`. Only sinks that ask for ranges
  // see anything but 0.
  virtual void start(std::int64_t offset) { static_cast<void>(offset); }
  // Called before start() with the reply's Content-Type header as sent
  // ("text/html; charset=utf-8"), when it has one: a text's character set
  // may be named only there. Sinks that take bytes alone leave it.
  virtual void contentType(std::string_view value) { static_cast<void>(value); }
  virtual void write(const void* data, std::size_t size) = 0;
  // Called by an adapter that reads ahead of write() (on the thread that made
  // the request) before letting up to `wanted` more bytes be read from the
  // network: waits while the sink holds the transfer back and returns how many
  // may be read (at least one), or 0 to end the request as stopped. The bytes
  // it let through come to write() later. Sinks that take bytes as they come leave it.
  virtual std::size_t admit(std::size_t wanted) { return wanted; }
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // POSTs the fields form-encoded ("application/x-www-form-urlencoded", no
  // Accept header, HTTP/1.0 request line, cookies kept, redirects followed)
  // and writes the response body to `reply`, block by block, so that the
  // caller decides how much it takes. Throws HttpError on failure or on a
  // status outside 2xx (a passing one when nothing came for the receive
  // time-out), and rethrows what `reply` throws (ending the request).
  virtual void postForm(const std::string& url, const FormFields& fields, ResponseSink& reply) = 0;

  // GETs `url` (HTTP/1.1) with the headers "Accept: text/html, */*",
  // "User-Agent: Mozilla/3.0 (compatible; Launcher HTTP client)" and
  // "Content-Type: text/html", sending back the cookies earlier responses set.
  // Backslashes in the URL go out as "/". Only a 2xx status succeeds, and only
  // its body (and its Content-Type, sink.contentType) reaches `sink`;
  // redirects are not followed. No byte for the receive time-out (from the
  // request on, or since the last byte) ends it with a passing HttpError; a
  // slow transfer whose bytes keep coming takes as long as it needs.
  // Throws HttpError on failure, and when `stop` is requested (promptly, also
  // while waiting for data). A `from` above 0 asks only for the bytes from
  // there on ("Range: bytes=from-"): a 206 whose range starts there passes its
  // body on after sink.start(from), a 200 the whole resource after
  // sink.start(0). Requests may run on several threads at once, each on a
  // connection of its own; finished connections are kept for later requests.
  virtual void get(const std::string& url, ResponseSink& sink, TransferEvents& events, std::stop_token stop = {},
                   std::int64_t from = 0) = 0;

  // Whether the site of `url` answers: a connection to its host and port is
  // made (and closed). The system decides the time-out.
  virtual bool checkConnection(const std::string& url) = 0;

  // Readies what `transfers` GETs at once take (threads kept for them), so
  // that the first of them do not wait for it; nothing by default.
  virtual void prepare(std::size_t transfers) { static_cast<void>(transfers); }
};

}  // namespace platform
