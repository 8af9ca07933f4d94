#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "update/crc32.h"
#include "update/crc32_kernels.h"

namespace {

using update::crc32Update;
using update::crc32UpdateBytewise;

std::uint32_t finished(std::uint32_t reg) { return reg ^ 0xFFFFFFFFu; }

TEST(Crc32, TableIsTheReflectedIeeeTable) {
  EXPECT_EQ(update::kCrcTable[0], 0u);
  EXPECT_EQ(update::kCrcTable[1], 0x77073096u);
  EXPECT_EQ(update::kCrcTable[255], 0x2D02EF8Du);
}

TEST(Crc32, CheckValue) {
  const char data[] = "123456789";
  EXPECT_EQ(finished(crc32UpdateBytewise(0xFFFFFFFFu, data, 9)), 0xCBF43926u);
  EXPECT_EQ(finished(crc32Update(0xFFFFFFFFu, data, 9)), 0xCBF43926u);
  std::uint32_t reg = 0xFFFFFFFFu;
  update::BufferChecksum(data, 9, reg);
  EXPECT_EQ(finished(reg), 0xCBF43926u);
}

TEST(Crc32, HexIsEightUpperCaseDigits) {
  struct Case {
    std::uint32_t crc;
    const char* hex;
  } cases[] = {{0x0000ABCDu, "0000ABCD"}, {0, "00000000"}, {0xCBF43926u, "CBF43926"}, {0xFFFFFFFFu, "FFFFFFFF"}};
  for (const auto& c : cases) EXPECT_EQ(update::crcHex(c.crc), c.hex);
}

// Every kernel, on every length up to a few folding blocks and at every
// alignment, matches the byte-at-a-time reference and zlib.
TEST(Crc32, KernelsMatchTheReferenceAtEveryLengthAndAlignment) {
  std::mt19937 rng(20261212);
  std::vector<unsigned char> data(4096 + 64);
  for (auto& b : data) b = static_cast<unsigned char>(rng());

  struct Kernel {
    const char* name;
    std::uint32_t (*fn)(std::uint32_t, const unsigned char*, std::size_t);
  };
  std::vector<Kernel> kernels = {{"slicing-by-8", &update::kernels::slicingBy8}};
  if (update::kernels::clmulAvailable()) kernels.push_back({"clmul", &update::kernels::clmul});

  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 300; ++n) lengths.push_back(n);
  for (std::size_t n : {1023u, 1024u, 1025u, 4095u, 4096u}) lengths.push_back(n);

  for (const auto& k : kernels) {
    for (std::size_t offset = 0; offset < 16; ++offset) {
      for (std::size_t n : lengths) {
        const unsigned char* p = data.data() + offset;
        const std::uint32_t seed = static_cast<std::uint32_t>(rng());
        const std::uint32_t want = crc32UpdateBytewise(seed, p, n);
        ASSERT_EQ(k.fn(seed, p, n), want) << k.name << " length " << n << " offset " << offset;
        const auto z = ::crc32(0, p, static_cast<uInt>(n));
        ASSERT_EQ(finished(k.fn(0xFFFFFFFFu, p, n)), z) << k.name << " length " << n;
      }
    }
  }
}

TEST(Crc32, RunningRegisterAcrossPiecesEqualsOnePass) {
  std::mt19937 rng(7);
  std::vector<unsigned char> data(100000);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  const std::uint32_t whole = crc32Update(0xFFFFFFFFu, data.data(), data.size());
  std::uint32_t reg = 0xFFFFFFFFu;
  for (std::size_t at = 0; at < data.size(); at += 32768) {
    const std::size_t n = std::min<std::size_t>(32768, data.size() - at);
    update::BufferChecksum(data.data() + at, static_cast<std::uint32_t>(n), reg);
  }
  EXPECT_EQ(reg, whole);
  EXPECT_EQ(whole, crc32UpdateBytewise(0xFFFFFFFFu, data.data(), data.size()));
}

}  // namespace
