// POSIX implementation: the tool runs on the operator's Linux machine.
#include "tool/signing_key_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_text.h"
#include "tool/terminal_text.h"
#include "tool/tool_error.h"

namespace tool {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "launcher-signing-key 1";
constexpr std::string_view kSeedWord = "seed ";
constexpr std::string_view kPublicWord = "public ";

ToolError fileError(const std::string& what, const fs::path& path, int errnoValue) {
  return ToolError("cannot " + what + " the key file " + quotedUtf8(path.string()) + ": " +
                   systemErrorText(errnoValue));
}

// The secret is wiped from this text when it goes away.
class WipedText {
 public:
  explicit WipedText(std::string text) : text_(std::move(text)) {}
  ~WipedText() { sodium_memzero(text_.data(), text_.size()); }
  WipedText(const WipedText&) = delete;
  WipedText& operator=(const WipedText&) = delete;
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace

void writeNewSigningKeyFile(const fs::path& path, const trust::SigningKey& key) {
  const WipedText content(std::string(kHeader) + "\n" + std::string(kSeedWord) + key.seedHex() + "\n" +
                          std::string(kPublicWord) + trust::publicKeyText(key.publicKey()) + "\n");
  // O_EXCL: an existing key, which may be the only copy of the operator's,
  // is never replaced; nor is a link followed to another file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (errno == EEXIST) {
      throw ToolError(quotedUtf8(path.string()) + " already exists; a key file is never overwritten");
    }
    throw fileError("create", path, errno);
  }
  const auto fail = [&](const char* what) {
    const int e = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return fileError(what, path, e);
  };
  // The mode asked for at creation is narrowed by the umask only; make it exact.
  if (::fchmod(fd, 0600) != 0) throw fail("protect");
  const std::string& text = content.text();
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fail("write");
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) throw fail("flush");
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(path.c_str());
    throw fileError("close", path, e);
  }
}

SigningKeyFile readSigningKeyFile(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw fileError("read", path, errno);
  const WipedText content(platform::readWholeFile(path));
  std::string_view text = content.text();
  const auto line = [&]() {
    const std::size_t end = text.find('\n');
    std::string_view l = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (l.ends_with('\r')) l.remove_suffix(1);
    return l;
  };
  const std::string_view header = line();
  const std::string_view seed = line();
  const std::string_view publicKey = line();
  const std::string notKey = quotedUtf8(path.string()) + " is not a signing key file of launcher-tool keygen";
  if (header != kHeader || !seed.starts_with(kSeedWord) || !publicKey.starts_with(kPublicWord) ||
      !line().empty() || !text.empty()) {
    throw ToolError(notKey);
  }
  try {
    SigningKeyFile file{trust::SigningKey::fromSeedHex(seed.substr(kSeedWord.size())), std::nullopt};
    if (trust::parsePublicKey(publicKey.substr(kPublicWord.size())) != file.key.publicKey()) {
      throw ToolError(quotedUtf8(path.string()) + ": its public key does not belong to its seed; the file was altered");
    }
    if ((st.st_mode & 077) != 0) {
      file.warning = "the key file " + quotedUtf8(path.string()) +
                     " can be read by others than its owner; protect it with chmod 600";
    }
    return file;
  } catch (const trust::KeyError& e) {
    throw ToolError(notKey + ": " + e.what());
  }
}

}  // namespace tool
