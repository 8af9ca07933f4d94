// The support log kept in a file: each event a UTF-8 line stamped with the
// local time to the millisecond. Past a size the file becomes "<name>.1"
// (replacing the one kept before) and a new one begins. The file stays open,
// shared for reading, and nothing is forced to the disk: a line costs one write.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/event_log.h"
#include "platform/sync.h"

namespace platform {

inline constexpr std::uint64_t kLogTurnOverBytes = 1024 * 1024;

struct LocalTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
};

// "YYYY-MM-DD HH:MM:SS.mmm"
std::string logStamp(const LocalTime& time);
// The stamped line, its event converted to UTF-8, line breaks in it made spaces.
std::string logLine(const LocalTime& time, std::string_view event);

class LogFile final : public EventLog {
 public:
  explicit LogFile(std::filesystem::path path, std::uint64_t turnOverAt = kLogTurnOverBytes);
  ~LogFile() override;
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  void write(std::string_view event) noexcept override;
  const std::filesystem::path& path() const { return path_; }

 private:
  void append(const std::string& line);
  void close();
  // Per platform (win32/log_file.cpp, native/log_file.cpp).
  static LocalTime now();
  static std::intptr_t openForAppend(const std::filesystem::path& path, std::uint64_t& size);
  static bool writeAll(std::intptr_t handle, const char* data, std::size_t size);
  static void closeHandle(std::intptr_t handle);

  static constexpr std::intptr_t kClosed = -1;
  const std::filesystem::path path_;
  const std::uint64_t turnOverAt_;
  Mutex mutex_;
  std::intptr_t handle_ = kClosed;
  std::uint64_t size_ = 0;
};

}  // namespace platform
