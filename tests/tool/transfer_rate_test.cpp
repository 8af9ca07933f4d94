#include "tool/transfer_rate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(TransferRate, ReadsBytesASecondWithCurlsSuffixes) {
  struct Case {
    std::string text;
    std::optional<std::uint64_t> rate;
  };
  const Case cases[] = {
      {"0", 0},
      {"1500", 1500},
      {"500K", 500 * 1024},
      {"500k", 500 * 1024},
      {"2M", 2 * 1024 * 1024},
      {"1G", 1024ull * 1024 * 1024},
      {"9223372036854775807", 9223372036854775807ull},
      {"9223372036854775808", std::nullopt},
      {"9000000000G", std::nullopt},
      {"", std::nullopt},
      {"K", std::nullopt},
      {"1.5M", std::nullopt},
      {"-1", std::nullopt},
      {"12Q", std::nullopt},
      {" 5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(tool::parseTransferRate(c.text), c.rate) << '"' << c.text << '"';
}

}  // namespace
