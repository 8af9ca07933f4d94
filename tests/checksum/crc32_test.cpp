#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "checksum/crc32.h"
#include "checksum/crc32_kernels.h"

namespace {

using checksum::crc32Update;
using checksum::crc32UpdateBytewise;

std::uint32_t finished(std::uint32_t reg) { return reg ^ 0xFFFFFFFFu; }

TEST(Crc32, TableIsTheReflectedIeeeTable) {
  EXPECT_EQ(checksum::kCrcTable[0], 0u);
  EXPECT_EQ(checksum::kCrcTable[1], 0x77073096u);
  EXPECT_EQ(checksum::kCrcTable[255], 0x2D02EF8Du);
}

TEST(Crc32, CheckValue) {
  const char data[] = "123456789";
  EXPECT_EQ(finished(crc32UpdateBytewise(0xFFFFFFFFu, data, 9)), 0xCBF43926u);
  EXPECT_EQ(finished(crc32Update(0xFFFFFFFFu, data, 9)), 0xCBF43926u);
  std::uint32_t reg = 0xFFFFFFFFu;
  checksum::BufferChecksum(data, 9, reg);
  EXPECT_EQ(finished(reg), 0xCBF43926u);
}

TEST(Crc32, HexIsEightUpperCaseDigits) {
  struct Case {
    std::uint32_t crc;
    const char* hex;
  } cases[] = {{0x0000ABCDu, "0000ABCD"}, {0, "00000000"}, {0xCBF43926u, "CBF43926"}, {0xFFFFFFFFu, "FFFFFFFF"}};
  for (const auto& c : cases) EXPECT_EQ(checksum::crcHex(c.crc), c.hex);
}

struct Kernel {
  const char* name;
  std::uint32_t (*fn)(std::uint32_t, const unsigned char*, std::size_t);
};

// The kernels this processor and system can run.
std::vector<Kernel> availableKernels() {
  std::vector<Kernel> kernels = {{"slicing-by-8", &checksum::kernels::slicingBy8}};
  if (checksum::kernels::clmulAvailable()) kernels.push_back({"clmul", &checksum::kernels::clmul});
  if (checksum::kernels::vpclmul256Available()) kernels.push_back({"vpclmul256", &checksum::kernels::vpclmul256});
  if (checksum::kernels::vpclmul512Available()) kernels.push_back({"vpclmul512", &checksum::kernels::vpclmul512});
  return kernels;
}

// Every kernel, on every length up to a few folding blocks and at every
// alignment, matches the byte-at-a-time reference and zlib.
TEST(Crc32, KernelsMatchTheReferenceAtEveryLengthAndAlignment) {
  std::mt19937 rng(20261212);
  std::vector<unsigned char> data(4096 + 64);
  for (auto& b : data) b = static_cast<unsigned char>(rng());

  const std::vector<Kernel> kernels = availableKernels();

  // Up to 600 bytes covers every path of the wide kernels: below one step of
  // four registers, one step and the single-register and 16-byte tails after it.
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 600; ++n) lengths.push_back(n);
  for (std::size_t n : {1023u, 1024u, 1025u, 2047u, 2048u, 2049u, 4031u, 4095u, 4096u}) lengths.push_back(n);

  for (const auto& k : kernels) {
    for (std::size_t offset = 0; offset < 64; ++offset) {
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

// Each kernel, on a few large buffers at odd alignments, with initial
// registers that stress every bit, matches the reference.
TEST(Crc32, KernelsMatchTheReferenceOnLargeBuffersAndEveryInitialValue) {
  std::mt19937 rng(42);
  std::vector<unsigned char> data((1u << 20) + 128);
  for (auto& b : data) b = static_cast<unsigned char>(rng());
  const std::vector<Kernel> kernels = availableKernels();
  const std::uint32_t seeds[] = {0, 0xFFFFFFFFu, 0x80000000u, 0x00000001u, 0xDEADBEEFu, 0x12345678u};
  const std::size_t lengths[] = {32768, 32768 + 17, 65536 + 48, 100003, 262144};
  for (const auto& k : kernels) {
    for (const std::uint32_t seed : seeds) {
      for (const std::size_t n : lengths) {
        for (const std::size_t offset : {0u, 1u, 31u, 63u, 64u, 127u}) {
          const unsigned char* p = data.data() + offset;
          ASSERT_EQ(k.fn(seed, p, n), crc32UpdateBytewise(seed, p, n))
              << k.name << " seed " << seed << " length " << n << " offset " << offset;
        }
      }
    }
  }
}

// The processor and system checks: a wide kernel only when every instruction
// set it uses is there and the system saves the registers it writes.
TEST(Crc32, WideKernelsNeedTheInstructionsAndTheSavedRegisterState) {
  using checksum::kernels::X86Features;
  X86Features all;
  all.pclmul = all.sse41 = all.osxsave = all.avx = all.avx2 = all.avx512f = all.vpclmulqdq = true;
  all.xcr0 = 0xE7;  // x87, SSE, AVX, opmask, ZMM upper halves, ZMM16-31
  EXPECT_TRUE(checksum::kernels::wide256Usable(all));
  EXPECT_TRUE(checksum::kernels::wide512Usable(all));

  // Each instruction set taken away.
  for (bool X86Features::*flag : {&X86Features::pclmul, &X86Features::sse41, &X86Features::osxsave,
                                  &X86Features::avx, &X86Features::avx2, &X86Features::vpclmulqdq}) {
    X86Features f = all;
    f.*flag = false;
    EXPECT_FALSE(checksum::kernels::wide256Usable(f));
    EXPECT_FALSE(checksum::kernels::wide512Usable(f));
  }
  X86Features noAvx512 = all;
  noAvx512.avx512f = false;
  EXPECT_TRUE(checksum::kernels::wide256Usable(noAvx512));
  EXPECT_FALSE(checksum::kernels::wide512Usable(noAvx512));

  // The system saving less: no YMM state rules out both; without any one of the
  // three AVX-512 state components the 256-bit kernel stays.
  X86Features noYmm = all;
  noYmm.xcr0 = 0x3;
  EXPECT_FALSE(checksum::kernels::wide256Usable(noYmm));
  EXPECT_FALSE(checksum::kernels::wide512Usable(noYmm));
  for (const std::uint64_t missing : {0x20u, 0x40u, 0x80u}) {
    X86Features f = all;
    f.xcr0 = 0xE7 & ~missing;
    EXPECT_TRUE(checksum::kernels::wide256Usable(f)) << missing;
    EXPECT_FALSE(checksum::kernels::wide512Usable(f)) << missing;
  }
  X86Features noSse = all;
  noSse.xcr0 = 0xE5;
  EXPECT_FALSE(checksum::kernels::wide256Usable(noSse));

  // This machine: the shipped choice agrees with what was read.
  const X86Features here = checksum::kernels::readX86Features();
  const std::string chosen = checksum::kernels::chosenKernelName();
  if (checksum::kernels::wide512Usable(here)) {
    EXPECT_EQ(chosen, "vpclmul512");
  } else if (checksum::kernels::wide256Usable(here)) {
    EXPECT_EQ(chosen, "vpclmul256");
  } else {
    EXPECT_TRUE(chosen == "clmul" || chosen == "slicing-by-8") << chosen;
  }
  if (!here.osxsave) {
    EXPECT_EQ(here.xcr0, 0u);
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
    checksum::BufferChecksum(data.data() + at, static_cast<std::uint32_t>(n), reg);
  }
  EXPECT_EQ(reg, whole);
  EXPECT_EQ(whole, crc32UpdateBytewise(0xFFFFFFFFu, data.data(), data.size()));
}

}  // namespace
