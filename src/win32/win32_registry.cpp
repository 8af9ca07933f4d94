/*
 * Opens keys under HKEY_CURRENT_USER and wraps each one in a Win32RegistryKey that owns the handle
 * and closes it when destroyed. Values are DWORD integers and REG_SZ texts, with names and texts
 * converted between narrow and wide text, and each read reports Ok, Missing or WrongType.
 */
#include "win32/win32_registry.h"

#include <windows.h>

#include <vector>

#include "win32/wide_text.h"

namespace win32 {

namespace {

class Win32RegistryKey : public platform::RegistryKey {
 public:
  explicit Win32RegistryKey(HKEY key) : key_(key) {}
  ~Win32RegistryKey() override { RegCloseKey(key_); }
  Win32RegistryKey(const Win32RegistryKey&) = delete;
  Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

  bool valueExists(const std::string& name) override {
    return RegQueryValueExW(key_, widen(name).c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  }

  platform::ValueRead readInteger(const std::string& name, std::int32_t& value) override {
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof data;
    const LONG rc = RegQueryValueExW(key_, widen(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size);
    if (rc == ERROR_FILE_NOT_FOUND) return platform::ValueRead::Missing;
    // ERROR_MORE_DATA means the value is larger than four bytes, such as an eight-byte QWORD, and
    // is reported as the wrong type rather than missing; any other failure counts as missing.
    if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && (type != REG_DWORD || size != sizeof data))) {
      return platform::ValueRead::WrongType;
    }
    if (rc != ERROR_SUCCESS) return platform::ValueRead::Missing;
    // The DWORD is taken as signed, so -1, stored by writeInteger as 0xFFFFFFFF, reads back as -1.
    value = static_cast<std::int32_t>(data);
    return platform::ValueRead::Ok;
  }

  platform::ValueRead readText(const std::string& name, std::string& value) override {
    const std::wstring wideName = widen(name);
    DWORD type = 0;
    DWORD size = 0;
    // A first query without a buffer yields only the type and the size in bytes.
    LONG rc = RegQueryValueExW(key_, wideName.c_str(), nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return platform::ValueRead::Missing;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return platform::ValueRead::WrongType;
    // One extra character leaves room for a terminator even when the stored text has none: a
    // 10-byte value gets 6 characters, and the NUL goes at index 5.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
    rc = RegQueryValueExW(key_, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size);
    // A value that grew between the two queries fails here and is reported as missing.
    if (rc != ERROR_SUCCESS) return platform::ValueRead::Missing;
    buffer[size / sizeof(wchar_t)] = L'\0';
    value = narrow(std::wstring_view(buffer.data()));  // stored texts end at their NUL
    return platform::ValueRead::Ok;
  }

  bool writeInteger(const std::string& name, std::int32_t value) override {
    const DWORD data = static_cast<DWORD>(value);
    return RegSetValueExW(key_, widen(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                          sizeof data) == ERROR_SUCCESS;
  }

  bool writeText(const std::string& name, const std::string& value) override {
    const std::wstring wide = widen(value);
    // The data include the terminating NUL; an empty text is that NUL alone.
    const auto bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key_, widen(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                          bytes) == ERROR_SUCCESS;
  }

 private:
  HKEY key_;
};

}  // namespace

std::unique_ptr<platform::RegistryKey> Win32Registry::openKey(const std::string& path, platform::RegistryAccess access,
                                                              bool create) {
  // Any access other than All opens the key read-only.
  const REGSAM sam = access == platform::RegistryAccess::All ? KEY_ALL_ACCESS : KEY_READ;
  const std::wstring widePath = widen(path);
  HKEY key = nullptr;
  // RegCreateKeyExW opens the key when it already exists and creates it otherwise; without create,
  // a missing key fails and openKey returns null.
  const LONG rc = create ? RegCreateKeyExW(HKEY_CURRENT_USER, widePath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                           sam, nullptr, &key, nullptr)
                         : RegOpenKeyExW(HKEY_CURRENT_USER, widePath.c_str(), 0, sam, &key);
  if (rc != ERROR_SUCCESS) return nullptr;
  return std::make_unique<Win32RegistryKey>(key);
}

}  // namespace win32
