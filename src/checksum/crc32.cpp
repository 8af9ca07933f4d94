#include "checksum/crc32.h"

#include <cstring>

#include "checksum/crc32_kernels.h"

namespace checksum {

namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables makeSlicingTables() {
  Tables t{};
  t[0] = kCrcTable;
  for (std::size_t n = 0; n < 256; ++n) {
    for (std::size_t k = 1; k < 8; ++k) {
      const std::uint32_t prev = t[k - 1][n];
      t[k][n] = (prev >> 8) ^ kCrcTable[prev & 0xFFu];
    }
  }
  return t;
}
constexpr Tables kSlicing = makeSlicingTables();

std::uint32_t load32le(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

using Kernel = std::uint32_t (*)(std::uint32_t, const unsigned char*, std::size_t);

struct Choice {
  Kernel kernel;
  const char* name;
};

// The widest folding the processor has and the system saves the registers of.
Choice chooseKernel() {
  if (kernels::vpclmul512Available()) return {&kernels::vpclmul512, "vpclmul512"};
  if (kernels::vpclmul256Available()) return {&kernels::vpclmul256, "vpclmul256"};
  if (kernels::clmulAvailable()) return {&kernels::clmul, "clmul"};
  return {&kernels::slicingBy8, "slicing-by-8"};
}

const Choice& chosen() {
  static const Choice choice = chooseKernel();
  return choice;
}

}  // namespace

namespace kernels {

std::uint32_t slicingBy8(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  while (n >= 8) {
    const std::uint32_t lo = load32le(p) ^ crc;
    const std::uint32_t hi = load32le(p + 4);
    crc = kSlicing[7][lo & 0xFF] ^ kSlicing[6][(lo >> 8) & 0xFF] ^ kSlicing[5][(lo >> 16) & 0xFF] ^
          kSlicing[4][lo >> 24] ^ kSlicing[3][hi & 0xFF] ^ kSlicing[2][(hi >> 8) & 0xFF] ^
          kSlicing[1][(hi >> 16) & 0xFF] ^ kSlicing[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  return crc32UpdateBytewise(crc, p, n);
}

const char* chosenKernelName() { return chosen().name; }

}  // namespace kernels

std::uint32_t crc32UpdateBytewise(std::uint32_t crc, const void* data, std::size_t count) {
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < count; ++i) crc = kCrcTable[(crc ^ p[i]) & 0xFFu] ^ (crc >> 8);
  return crc;
}

std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t count) {
  static const Kernel kernel = chosen().kernel;
  return kernel(crc, static_cast<const unsigned char*>(data), count);
}

void BufferChecksum(const void* data, std::uint32_t count, std::uint32_t& crc) {
  crc = crc32Update(crc, data, count);
}

std::string crcHex(std::uint32_t crc) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[crc & 0xFu];
    crc >>= 4;
  }
  return out;
}

}  // namespace checksum
