// The current user's registry: keys with integer (32-bit) and text values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class RegistryAccess { Read, All };

enum class ValueRead { Ok, Missing, WrongType };

class RegistryKey {
 public:
  virtual ~RegistryKey() = default;  // closes the key
  virtual bool valueExists(const std::string& name) = 0;
  // Integers need a 32-bit integer value.
  virtual ValueRead readInteger(const std::string& name, std::int32_t& value) = 0;
  // Texts accept plain and expandable text values.
  virtual ValueRead readText(const std::string& name, std::string& value) = 0;
  virtual bool writeInteger(const std::string& name, std::int32_t value) = 0;
  virtual bool writeText(const std::string& name, const std::string& value) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens `path` below the current user's root; null when it does not exist
  // (and `create` is false) or cannot be opened.
  virtual std::unique_ptr<RegistryKey> openKey(const std::string& path, RegistryAccess access, bool create) = 0;
};

}  // namespace platform
