#include "platform/limited_sink.h"

namespace platform {

void LimitedSink::write(const void* data, std::size_t size) {
  if (size > limit_ - received_) {
    exceeded_ = true;
    throw HttpError("The reply from " + url_ + " is longer than " + std::to_string(limit_) +
                              " bytes, the most the launcher takes");
  }
  received_ += size;
  inner_.write(data, size);
}

}  // namespace platform
