// The headless ports: messages, folder lock, registry in memory, timers.
#include "tool/headless/headless_ports.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "text/cp1252.h"

namespace headless {

StderrDialogs::StderrDialogs(std::FILE* out, std::function<void()> beforeWriting)
    : out_(out), beforeWriting_(std::move(beforeWriting)) {}

void StderrDialogs::showErrorBox(const std::string& text, const std::string& caption) { show(caption, text); }

void StderrDialogs::showMessage(const std::string& text, const std::string& applicationTitle) {
  show(applicationTitle, text);
}

void StderrDialogs::showErrorReport(const std::string& text, const std::string& applicationTitle) {
  show(applicationTitle, text);
}

void StderrDialogs::show(std::string_view caption, std::string_view text) {
  const std::string message = text::cp1252ToUtf8(text);
  if (!first_) first_ = message;
  if (beforeWriting_) beforeWriting_();
  std::fprintf(out_, "launcher-tool: [%s] %s\n", text::cp1252ToUtf8(caption).c_str(), message.c_str());
  std::fflush(out_);
}

FolderLockInstance::~FolderLockInstance() {
  if (lockFd_ >= 0) ::close(lockFd_);  // closing gives the lock back
}

platform::MutexResult FolderLockInstance::createMutex(const std::string&, bool) {
  if (lockFd_ >= 0) return {true, 0};
  const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {false, static_cast<std::uint32_t>(errno)};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return {true, platform::kErrorAlreadyExists};
    return {false, static_cast<std::uint32_t>(error)};
  }
  lockFd_ = fd;
  return {true, 0};
}

namespace {

class MemoryKey : public platform::RegistryKey {
 public:
  explicit MemoryKey(MemoryRegistry::Values& values) : values_(values) {}

  bool valueExists(const std::string& name) override { return values_.count(name) != 0; }

  platform::ValueRead readInteger(const std::string& name, std::int32_t& value) override {
    const auto it = values_.find(name);
    if (it == values_.end()) return platform::ValueRead::Missing;
    const auto* integer = std::get_if<std::int32_t>(&it->second);
    if (!integer) return platform::ValueRead::WrongType;
    value = *integer;
    return platform::ValueRead::Ok;
  }

  platform::ValueRead readText(const std::string& name, std::string& value) override {
    const auto it = values_.find(name);
    if (it == values_.end()) return platform::ValueRead::Missing;
    const auto* textValue = std::get_if<std::string>(&it->second);
    if (!textValue) return platform::ValueRead::WrongType;
    value = *textValue;
    return platform::ValueRead::Ok;
  }

  bool writeInteger(const std::string& name, std::int32_t value) override {
    values_[name] = value;
    return true;
  }

  bool writeText(const std::string& name, const std::string& value) override {
    values_[name] = value;
    return true;
  }

 private:
  MemoryRegistry::Values& values_;
};

}  // namespace

std::unique_ptr<platform::RegistryKey> MemoryRegistry::openKey(const std::string& path, platform::RegistryAccess,
                                                               bool create) {
  auto it = keys_.find(path);
  if (it == keys_.end()) {
    if (!create) return nullptr;
    it = keys_.emplace(path, Values{}).first;
  }
  return std::make_unique<MemoryKey>(it->second);
}

void LoopTimers::setEnabled(platform::Timer timer, bool enabled) {
  if (enabled) {
    enabled_.insert(timer);
  } else {
    enabled_.erase(timer);
  }
}

}  // namespace headless
