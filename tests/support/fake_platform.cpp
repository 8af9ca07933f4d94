/*
 * Implements the out-of-line parts of the recording fakes: registry keys over a test's value maps,
 * an HTTP GET that streams a stored resource in blocks, and the pump that runs tasks posted to the
 * fake user-interface thread. Registry::openKey hands out Key objects that read and write the maps
 * in Registry::keys and log each successful write in the registry's list. Http::get copies the
 * resource under the mutex and answers outside it, so a beforeAnswer hook can hold one transfer
 * open while other GETs run.
 */
#include "support/fake_platform.h"

namespace fakes {

namespace {

// Holds references into the Registry, so a Key must not outlive it; map nodes stay in place when
// other keys are added.
class Key : public platform::RegistryKey {
 public:
  Key(Registry& owner, RegistryValues& values) : owner_(owner), values_(values) {}

  bool valueExists(const std::string& name) override { return values_.count(name) != 0; }

  // Missing when the name is absent, WrongType when it holds text or OtherType; value is only
  // assigned on Ok.
  platform::ValueRead readInteger(const std::string& name, std::int32_t& value) override {
    const auto it = values_.find(name);
    if (it == values_.end()) return platform::ValueRead::Missing;
    const auto* i = std::get_if<std::int32_t>(&it->second);
    if (i == nullptr) return platform::ValueRead::WrongType;
    value = *i;
    return platform::ValueRead::Ok;
  }

  platform::ValueRead readText(const std::string& name, std::string& value) override {
    const auto it = values_.find(name);
    if (it == values_.end()) return platform::ValueRead::Missing;
    const auto* s = std::get_if<std::string>(&it->second);
    if (s == nullptr) return platform::ValueRead::WrongType;
    value = *s;
    return platform::ValueRead::Ok;
  }

  bool writeInteger(const std::string& name, std::int32_t value) override { return write(name, value); }
  bool writeText(const std::string& name, const std::string& value) override { return write(name, value); }

 private:
  // A name in failingWrites leaves the stored value and the write log unchanged.
  bool write(const std::string& name, RegistryValue value) {
    if (owner_.failingWrites.count(name)) return false;
    values_[name] = std::move(value);
    owner_.writes.push_back(name);
    return true;
  }

  Registry& owner_;
  RegistryValues& values_;
};

}  // namespace

std::unique_ptr<platform::RegistryKey> Registry::openKey(const std::string& path, platform::RegistryAccess,
                                                         bool create) {
  // Without create, an unknown path yields null; with it, the key starts as an empty value map.
  if (openFails) return nullptr;
  auto it = keys.find(path);
  if (it == keys.end()) {
    if (!create) return nullptr;
    it = keys.emplace(path, RegistryValues{}).first;
  }
  return std::make_unique<Key>(*this, it->second);
}

void Http::get(const std::string& url, platform::ResponseSink& sink, platform::TransferEvents& events,
               std::stop_token stop, std::int64_t from) {
  // Counts this GET as in flight for the whole call, throws included; the exchange loop raises
  // mostInFlight only while now exceeds it, retrying when another thread moved it.
  struct Running {
    Http& http;
    explicit Running(Http& h) : http(h) {
      const int now = ++http.inFlight;
      for (int most = http.mostInFlight; now > most && !http.mostInFlight.compare_exchange_weak(most, now);) {
      }
    }
    ~Running() { --http.inFlight; }
  } running(*this);
  Resource resource;
  bool failNow = false;
  {
    std::lock_guard lock(mutex);
    gets.push_back(url);
    froms.emplace_back(url, from);
    const auto it = resources.find(url);
    if (it != resources.end()) {
      resource = it->second;
    } else {
      resource.error = "HTTP error 404 from " + url;
      resource.status = 404;
    }
    // These changes go to the stored resource, not the copy, so failures count down across GETs
    // and a cut breaks only the first GET after it was set.
    if (it != resources.end()) {
      failNow = it->second.passingFailures > 0;
      if (failNow) --it->second.passingFailures;
      it->second.cutAfter = std::string::npos;  // a cut happens once
    }
  }
  if (beforeAnswer) beforeAnswer(url, stop);
  // Cancellation is checked before the configured errors, so it wins over them.
  if (stop.stop_requested()) throw platform::HttpError("cancelled");
  if (resource.error) throw platform::HttpError(*resource.error, false, resource.status);
  if (failNow) throw platform::HttpError("Connection refused: " + url, true);
  std::size_t at = 0;
  const std::size_t total = resource.body.size() + resource.trailing;
  // Body of 10 bytes: from 4 sends bytes 4 to 9, from 10 throws 416; without honoursRanges, from
  // is ignored and sending starts at 0.
  if (from > 0 && resource.honoursRanges) {
    if (static_cast<std::size_t>(from) >= total) throw platform::statusError(416, url);
    at = static_cast<std::size_t>(from);
  }
  if (resource.contentType) sink.contentType(*resource.contentType);
  sink.start(static_cast<std::int64_t>(at));
  const auto length = static_cast<std::int64_t>(total - at);
  events.workBegin(platform::WorkMode::Read, resource.announceLength ? length : 0);
  std::int64_t received = 0;
  const std::string zeros(resource.trailing > 0 ? blockSize : 0, '\0');
  while (at < total) {
    if (stop.stop_requested()) throw platform::HttpError("cancelled");
    // cutAfter counts bytes sent by this GET, not the offset reached.
    if (static_cast<std::size_t>(received) >= resource.cutAfter) {
      throw platform::HttpError("The connection was reset: " + url, true);
    }
    // Blocks never straddle body and trailing zeros. Body 5, trailing 10, blockSize 4 gives blocks
    // of 4, 1, 4, 4, 2.
    const std::size_t end = at < resource.body.size() ? resource.body.size() : total;
    const std::size_t n = std::min({blockSize, end - at, resource.cutAfter - static_cast<std::size_t>(received)});
    sink.write(at < resource.body.size() ? resource.body.data() + at : zeros.data(), n);
    at += n;
    received += static_cast<std::int64_t>(n);
    events.work(platform::WorkMode::Read, received);
  }
  events.workEnd(platform::WorkMode::Read);
}

// The batch is swapped out under the lock so tasks run unlocked and may post more, which run next
// round; the 20 ms wait keeps the deadline checked.
bool UiThread::pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::deque<std::function<void()>> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(tasks_);
    }
    for (auto& task : batch) task();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, std::chrono::milliseconds(20), [this] { return !tasks_.empty(); });
  }
}

}  // namespace fakes
