// Percent-decoding of request paths and the UTF-8 / code page 1252 choice.
#include "url_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Byte strings are written with escapes: narrow literals are code page 1252 here.
TEST(SiteUrlPath, DecodesStrictlyAndRefusesHostileEscapes) {
  struct Case {
    std::string path;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"/Lista/Lista.rar", "/Lista/Lista.rar"},
      {"/Lista/Update/a%20b.rar", "/Lista/Update/a b.rar"},
      {"/a+b", "/a+b"},                                  // "+" is no blank in a path
      {"/%C3%A7%c3%a3", "/\xC3\xA7\xC3\xA3"},            // UTF-8, either case of hex digit
      {"/a%E7", "/a\xE7"},                               // code page 1252 byte
      {"/caf\xE9", "/caf\xE9"},                          // raw high byte, as some clients send
      {"/%2e%2e/%2E%2E/x", "/../../x"},                  // decoded; the confinement refuses it
      {"/a%5Cb", "/a\\b"},                               // decoded; the confinement refuses it
      {"/%252e", "/%2e"},                                // decoded once only
      {"/a%2fb", std::nullopt},                          // an escaped separator
      {"/a%2Fb", std::nullopt},
      {"/a%00b", std::nullopt},                          // NUL
      {std::string("/a\0b", 4), std::nullopt},
      {"/a%0Ab", std::nullopt},                          // control bytes
      {"/a\tb", std::nullopt},
      {"/a%7F", std::nullopt},
      {"/a%", std::nullopt},                             // malformed escapes
      {"/a%4", std::nullopt},
      {"/a%zz", std::nullopt},
      {"/a%4g", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(site::decodeTargetPath(c.path), c.expected) << c.path;
  }
}

TEST(SiteUrlPath, FileNamesAreUtf8WhateverTheClientSent) {
  struct Case {
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {"Update/readme.txt.rar", "Update/readme.txt.rar"},
      {"a\xC3\xA7\xC3\xA3o.rar", "a\xC3\xA7\xC3\xA3o.rar"},  // UTF-8 stays
      {"a\xE7\xE3o.rar", "a\xC3\xA7\xC3\xA3o.rar"},          // code page 1252 is converted
      {"\x80.rar", "\xE2\x82\xAC.rar"},                      // 0x80 is the euro sign
  };
  for (const auto& c : cases) {
    EXPECT_EQ(site::fileNameToUtf8(c.bytes), c.utf8) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
