#include "support/fake_platform.h"

namespace fakes {

namespace {

class Key : public platform::RegistryKey {
 public:
  Key(Registry& owner, RegistryValues& values) : owner_(owner), values_(values) {}

  bool valueExists(const std::string& name) override { return values_.count(name) != 0; }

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
  if (openFails) return nullptr;
  auto it = keys.find(path);
  if (it == keys.end()) {
    if (!create) return nullptr;
    it = keys.emplace(path, RegistryValues{}).first;
  }
  return std::make_unique<Key>(*this, it->second);
}

}  // namespace fakes
