#include "platform/log_file.h"

#include <cstdio>
#include <exception>

#include "platform/file_writer.h"
#include "text/cp1252.h"

namespace platform {

std::string logStamp(const LocalTime& t) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute,
                t.second, t.millisecond);
  return stamp;
}

std::string logLine(const LocalTime& time, std::string_view event) {
  std::string flat(event);
  for (char& c : flat) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return logStamp(time) + ' ' + text::cp1252ToUtf8(flat) + "\r\n";
}

LogFile::LogFile(std::filesystem::path path, std::uint64_t turnOverAt)
    : path_(std::move(path)), turnOverAt_(turnOverAt) {}

LogFile::~LogFile() { close(); }

void LogFile::write(std::string_view event) noexcept {
  try {
    const std::string line = logLine(now(), event);
    std::lock_guard lock(mutex_);
    append(line);
  } catch (const std::exception&) {
    // The launcher goes on without the line.
  }
}

void LogFile::append(const std::string& line) {
  if (handle_ != kClosed && size_ > 0 && size_ + line.size() > turnOverAt_) {
    close();
    std::filesystem::path old = path_;
    old += ".1";
    replaceFile(path_, old);  // failing, the file simply grows on
  }
  if (handle_ == kClosed) {
    handle_ = openForAppend(path_, size_);
    if (handle_ == kClosed) return;
  }
  if (writeAll(handle_, line.data(), line.size())) size_ += line.size();
}

void LogFile::close() {
  if (handle_ == kClosed) return;
  closeHandle(handle_);
  handle_ = kClosed;
}

}  // namespace platform
