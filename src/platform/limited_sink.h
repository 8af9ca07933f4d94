// A body passed on while it stays within a limit, so that every HTTP adapter
// keeps to the same bound: a site that sends without end must not fill the
// memory or the disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http_client.h"

namespace platform {

// Passes a body on to `inner` while it stays within `limit` bytes. The block
// that would go beyond throws HttpError, which ends the request,
// and none of it reaches `inner`.
class LimitedSink : public ResponseSink {
 public:
  LimitedSink(ResponseSink& inner, std::size_t limit, std::string url)
      : inner_(inner), limit_(limit), url_(std::move(url)) {}
  void contentType(std::string_view value) override { inner_.contentType(value); }
  void write(const void* data, std::size_t size) override;
  // Whether the body went beyond the limit.
  bool exceeded() const { return exceeded_; }

 private:
  ResponseSink& inner_;
  std::size_t limit_;
  std::string url_;
  std::size_t received_ = 0;
  bool exceeded_ = false;
};

// A body kept whole as text, up to `limit` bytes.
class LimitedText : public ResponseSink {
 public:
  LimitedText(std::size_t limit, std::string url) : limited_(text_, limit, std::move(url)) {}
  void write(const void* data, std::size_t size) override { limited_.write(data, size); }
  const std::string& text() const { return text_.text; }

 private:
  struct Text : ResponseSink {
    void write(const void* data, std::size_t size) override { text.append(static_cast<const char*>(data), size); }
    std::string text;
  };
  Text text_;
  LimitedSink limited_;
};

}  // namespace platform
