#include <gtest/gtest.h>

#include <string>

#include "text/integer_text.h"

namespace {

TEST(IntegerText, ParsesWhatTheSizeFieldsMayHold) {
  struct Case {
    std::string text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"0", 0},
      {"1532", 1532},
      {"+7", 7},
      {"-7", -7},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"  12", 12},  // leading spaces are skipped
      {"$1F", 31},
      {"$ff", 255},
      {"0x10", 16},
      {"0X10", 16},
      {"x10", 16},
      {"-$10", -16},
      {"$7FFFFFFF", INT32_MAX},
      {"$FFFFFFFF", -1},  // hexadecimal is two's complement
      {"$80000000", INT32_MIN},
      {"$000000001", 1},
      {std::string("12\0" "9", 4), 12},  // a zero byte ends the text
      {"", std::nullopt},
      {" ", std::nullopt},
      {"\t12", std::nullopt},
      {"12 ", std::nullopt},
      {"1 2", std::nullopt},
      {"12a", std::nullopt},
      {"1.5", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"- 1", std::nullopt},
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"$G", std::nullopt},
      {"$100000000", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999", std::nullopt},
      {"\xB9", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(text::parseInteger(c.text), c.value) << "'" << c.text << "'";
}

TEST(IntegerText, RequireIntegerRaisesTheUsersMessage) {
  EXPECT_EQ(text::requireInteger("-5"), -5);
  try {
    text::requireInteger("12a");
    FAIL() << "expected ConvertError";
  } catch (const text::ConvertError& e) {
    EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
  }
}

}  // namespace
