// Win32Registry under Wine: integer and text values written and read back
// through the real registry, wrong types, missing values and keys.
#include "win32/win32_registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// A key of the test's own below the current user's root, removed afterwards.
class Win32RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = "Software\\LauncherAdapterTests\\" + std::to_string(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_CURRENT_USER, wide(path_).c_str());
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, wide(path_).c_str()); }

  static std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

  // Writes a value as another program would, with any type and data.
  void writeRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, wide(path_).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  std::string path_;
  win32::Win32Registry registry_;
};

TEST_F(Win32RegistryTest, AMissingKeyIsNotOpenedUnlessCreated) {
  EXPECT_EQ(registry_.openKey(path_, platform::RegistryAccess::Read, false), nullptr);
  EXPECT_NE(registry_.openKey(path_, platform::RegistryAccess::All, true), nullptr);
  EXPECT_NE(registry_.openKey(path_, platform::RegistryAccess::Read, false), nullptr);
}

TEST_F(Win32RegistryTest, IntegersRoundTrip) {
  for (const std::int32_t value : {0, 1, -1, 2147483647, -2147483647 - 1, 800}) {
    auto key = registry_.openKey(path_, platform::RegistryAccess::All, true);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->writeInteger("Resolution", value));
    std::int32_t read = 12345;
    EXPECT_EQ(key->readInteger("Resolution", read), platform::ValueRead::Ok);
    EXPECT_EQ(read, value);
  }
}

TEST_F(Win32RegistryTest, TextsRoundTripInCodePage1252) {
  for (const std::string& value : {std::string(), std::string("Por"), std::string("800 x 600"),
                                   std::string("Ação ÿ €"), std::string(300, 'x')}) {
    auto key = registry_.openKey(path_, platform::RegistryAccess::All, true);
    ASSERT_NE(key, nullptr);
    ASSERT_TRUE(key->writeText("ID", value));
    std::string read = "unchanged";
    EXPECT_EQ(key->readText("ID", read), platform::ValueRead::Ok);
    EXPECT_EQ(read, value);
  }
}

TEST_F(Win32RegistryTest, AStoredTextEndsAtItsFirstNul) {
  const wchar_t data[] = L"abc\0def";  // both parts and the final NUL
  writeRaw(L"PwD", REG_SZ, data, sizeof data);
  auto key = registry_.openKey(path_, platform::RegistryAccess::Read, false);
  ASSERT_NE(key, nullptr);
  std::string read;
  EXPECT_EQ(key->readText("PwD", read), platform::ValueRead::Ok);
  EXPECT_EQ(read, "abc");
}

TEST_F(Win32RegistryTest, ATextWithoutItsNulIsReadWhole) {
  const wchar_t data[] = {L'a', L'b'};
  writeRaw(L"ID", REG_SZ, data, sizeof data);
  auto key = registry_.openKey(path_, platform::RegistryAccess::Read, false);
  ASSERT_NE(key, nullptr);
  std::string read;
  EXPECT_EQ(key->readText("ID", read), platform::ValueRead::Ok);
  EXPECT_EQ(read, "ab");
}

TEST_F(Win32RegistryTest, WrongTypesAndMissingValuesAreTold) {
  const DWORD number = 7;
  const wchar_t text[] = L"7";
  const unsigned char four[4] = {1, 2, 3, 4};
  const unsigned long long eight = 7;
  writeRaw(L"Number", REG_DWORD, &number, sizeof number);
  writeRaw(L"Text", REG_SZ, text, sizeof text);
  writeRaw(L"Expand", REG_EXPAND_SZ, text, sizeof text);
  writeRaw(L"Binary", REG_BINARY, four, sizeof four);
  writeRaw(L"Qword", REG_QWORD, &eight, sizeof eight);
  auto key = registry_.openKey(path_, platform::RegistryAccess::Read, false);
  ASSERT_NE(key, nullptr);

  struct Case {
    const char* name;
    platform::ValueRead asInteger;
    platform::ValueRead asText;
    bool exists;
  };
  using platform::ValueRead;
  const Case cases[] = {
      {"Number", ValueRead::Ok, ValueRead::WrongType, true},
      {"Text", ValueRead::WrongType, ValueRead::Ok, true},
      {"Expand", ValueRead::WrongType, ValueRead::Ok, true},
      {"Binary", ValueRead::WrongType, ValueRead::WrongType, true},
      {"Qword", ValueRead::WrongType, ValueRead::WrongType, true},
      {"Missing", ValueRead::Missing, ValueRead::Missing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t integer = 0;
    std::string textValue;
    EXPECT_EQ(key->readInteger(c.name, integer), c.asInteger);
    EXPECT_EQ(key->readText(c.name, textValue), c.asText);
    EXPECT_EQ(key->valueExists(c.name), c.exists);
  }
}

TEST_F(Win32RegistryTest, AKeyOpenedForReadingRefusesWrites) {
  registry_.openKey(path_, platform::RegistryAccess::All, true);
  auto key = registry_.openKey(path_, platform::RegistryAccess::Read, false);
  ASSERT_NE(key, nullptr);
  EXPECT_FALSE(key->writeInteger("Resolution", 1));
  EXPECT_FALSE(key->writeText("ID", "x"));
}

}  // namespace
