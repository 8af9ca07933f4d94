#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "update/status_text.h"

namespace {

TEST(StatusText, TwoDecimalsRoundHalfAwayFromZeroOnTheExactValue) {
  struct Case {
    double value;
    char separator;
    std::string text;
  } cases[] = {
      {0.0, '.', "0.00"},
      {-0.0, '.', "0.00"},
      {1.5, '.', "1.50"},
      {1.5, ',', "1,50"},
      {0.004, '.', "0.00"},
      {0.005, '.', "0.01"},    // 0.005000000000000000104 as a double
      {1.005, '.', "1.00"},    // 1.00499999999999989 as a double
      {2.675, '.', "2.67"},    // 2.67499999999999982
      {0.125, '.', "0.13"},    // exact ties go away from zero, not to even
      {0.375, ',', "0,38"},
      {2.625, '.', "2.63"},
      {-0.125, '.', "-0.13"},
      {-0.001, '.', "0.00"},
      {9.999, '.', "10.00"},
      {0.995, '.', "0.99"},    // 0.99499999999999999556
      {0.9951, '.', "1.00"},
      {1234567.891, '.', "1234567.89"},  // no grouping
      {562949953421312.125, '.', "562949953421312.13"},  // a tie where one unit in the last place is 1/8
      {1e20, '.', "100000000000000000000.00"},
      {std::nan(""), '.', "NAN"},
      {HUGE_VAL, '.', "INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(update::formatTwoDecimals(c.value, c.separator), c.text) << c.value;
}

TEST(StatusText, LinesAreExact) {
  EXPECT_EQ(update::overallStatusLine(0, 3, 1572864.0, '.'), "Total de Arquivos a serem baixados: 0/3  Total 1.50 KBps");
  EXPECT_EQ(update::overallStatusLine(2, 3, 1572864.0, ','), "Total de Arquivos a serem baixados: 2/3  Total 1,50 KBps");
  EXPECT_EQ(update::overallStatusLine(1, 1, 0.0, '.'), "Total de Arquivos a serem baixados: 1/1  Total 0.00 KBps");
  EXPECT_EQ(update::fileStatusLine("readme.txt", 524288, 1048576, '.'),
            "Baixando Arquivo readme.txt -> 524288 KBps de 1.00 MB");
  EXPECT_EQ(update::fileStatusLine("can\xE7\xE3o.ogg", 0, 0, ','), "Baixando Arquivo can\xE7\xE3o.ogg -> 0 KBps de 0,00 MB");
  EXPECT_EQ(update::fileStatusLine("big.bin", 3000000000, 5368709120, '.'),
            "Baixando Arquivo big.bin -> 3000000000 KBps de 5120.00 MB");
  EXPECT_EQ(update::rateText(12.5, '.'), "12.50 Kb/s");
  EXPECT_EQ(update::rateText(1234.567, ','), "1234,57 Kb/s");
}

TEST(StatusText, RateIsKilobytesPerSecondOnceTimeHasPassed) {
  EXPECT_EQ(update::kilobytesPerSecond(524288, 0), std::nullopt);
  EXPECT_EQ(update::kilobytesPerSecond(524288, -1), std::nullopt);
  EXPECT_EQ(update::kilobytesPerSecond(524288, 1000), 512.0);
  EXPECT_EQ(update::kilobytesPerSecond(1024, 4), 250.0);
}

}  // namespace
