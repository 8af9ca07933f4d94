#include <gtest/gtest.h>

#include "text/cp1252.h"
#include "text/text.h"

namespace {

TEST(Text, LiteralsAreSingleByteCodePage1252) {
  // The product's texts are stored as code page 1252 bytes, whatever the
  // source file's encoding.
  const std::string_view s = "atualizações já é";
  EXPECT_EQ(s, std::string_view("atualiza\xE7\xF5" "es j\xE1 \xE9"));
  EXPECT_EQ(std::string_view("não").size(), 3u);
}

TEST(Text, TrimRemovesBytesUpTo32AtBothEndsOnly) {
  struct Case {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {std::string_view("\0\x01\x1F a\tb \r\n", 9), "a\tb"},
      {"\x7F" "x", "\x7F" "x"},  // DEL is above 32
      {"\xA0" "x", "\xA0" "x"},  // so is the no-break space of code page 1252
      {" \t\r\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim(c.in), c.out) << "input: " << c.in;
}

TEST(Text, UpperAsciiChangesOnlyLettersAtoZ) {
  EXPECT_EQ(text::upperAscii("s"), "S");
  EXPECT_EQ(text::upperAscii("sim \xE7\xE3 z{"), "SIM \xE7\xE3 Z{");
}

TEST(Text, FirstDelimiter) {
  struct Case {
    std::string_view delimiters, s;
    std::size_t expected;
  } cases[] = {
      {",", "10|ABCDEF01,a,b.rar", 11},
      {",", "a.rar", 5},
      {",", "", 0},
      {",", ",x", 0},
      {",|", "ab|c,d", 2},
      {",", std::string_view("ab\0,c", 5), 2},  // the scan stops at a zero byte
  };
  for (const auto& c : cases) EXPECT_EQ(text::firstDelimiter(c.delimiters, c.s), c.expected) << c.s;
}

TEST(Cp1252, ConvertsToUtf8AndBack) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = text::cp1252ToUtf8(all);
  EXPECT_EQ(text::utf8ToCp1252(utf8), all);
  EXPECT_EQ(text::cp1252ToUtf8("\x80\xE7"), "\xE2\x82\xAC\xC3\xA7");  // euro sign, c cedilla
}

TEST(Cp1252, ConvertsToUtf16AndBack) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(text::utf16ToCp1252(text::cp1252ToUtf16(all)), all);
  EXPECT_EQ(text::cp1252ToUtf16("\x80\xE7\x9F"), u"\u20AC\u00E7\u0178");  // euro sign, c cedilla, Y diaeresis
  EXPECT_FALSE(text::utf16ToCp1252(u"\u4E2D"));  // a CJK ideograph
  EXPECT_FALSE(text::utf16ToCp1252(std::u16string(1, char16_t{0xD83D})));  // half a surrogate pair
}

TEST(Cp1252, RecognisesValidUtf8) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"Lista.rar", true},
      {"a\xC3\xA7\xC3\xA3o", true},        // "ação"
      {"\xE2\x82\xAC", true},              // euro sign
      {"\xF0\x9F\x98\x80", true},          // beyond the basic plane
      {"a\xE7\xE3o", false},               // "ação" in code page 1252
      {"\xC3", false},                     // cut short
      {"\xC0\xAE", false},                 // overlong "."
      {"\xE0\x80\xAE", false},             // overlong "."
      {"\xED\xA0\x80", false},             // surrogate
      {"\xF4\x90\x80\x80", false},         // above U+10FFFF
      {"\x80", false},                     // lone continuation byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
  }
}

TEST(Cp1252, RefusesWhatTheCodePageCannotCarry) {
  EXPECT_FALSE(text::utf8ToCp1252("\xE4\xB8\xAD"));      // a CJK ideograph
  EXPECT_FALSE(text::utf8ToCp1252("\xF0\x9F\x98\x80"));  // an emoji
  EXPECT_FALSE(text::utf8ToCp1252("\xC3"));              // cut short
  EXPECT_FALSE(text::utf8ToCp1252("\xC0\xAF"));          // overlong "/"
}

}  // namespace

namespace {

TEST(Cp1252, OutsideTextIsConvertedAsWellAsItCanBe) {
  struct Case {
    std::string in, lossy, valid;
  } cases[] = {
      {"a\xC3\xA7\xE2\x82\xAC", "a\xE7\x80", "a\xC3\xA7\xE2\x82\xAC"},   // carried by code page 1252
      {"\xE4\xB8\xAD" "x", "?x", "\xE4\xB8\xAD" "x"},                     // not carried: replaced
      {"\xE9t\xE9", "?t?", "\xC3\xA9t\xC3\xA9"},                          // code page 1252 bytes, not UTF-8
      {"\xC3", "?", "\xC3\x83"},                                          // a sequence cut short
      {"\xED\xA0\x80", "???", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},           // a surrogate is no character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text::utf8ToCp1252Lossy(c.in), c.lossy) << c.in;
    EXPECT_EQ(text::toValidUtf8(c.in), c.valid) << c.in;
    EXPECT_TRUE(text::isValidUtf8(text::toValidUtf8(c.in))) << c.in;
  }
}

}  // namespace
