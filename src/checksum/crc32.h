// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320), the checksum that
// decides whether a client file is current.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace checksum {

// Entry n is the register after eight reflected shifts of n; computed by the
// compiler, so it is fixed at build time.
constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[n] = c;
  }
  return table;
}
inline constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

// Folds `count` bytes into the running register `crc`, without inversion.
// The caller starts from 0xFFFFFFFF and inverts at the end.
void BufferChecksum(const void* data, std::uint32_t count, std::uint32_t& crc);

// The same for any length, returning the new register. Uses the fastest kernel
// the processor offers and the system saves the registers of: 512-bit or
// 256-bit carry-less multiplication (VPCLMULQDQ), else 128-bit (PCLMULQDQ),
// else slicing-by-8.
std::uint32_t crc32Update(std::uint32_t crc, const void* data, std::size_t count);

// One table lookup per byte: the reference the fast kernels are held to.
std::uint32_t crc32UpdateBytewise(std::uint32_t crc, const void* data, std::size_t count);

// Eight upper-case hexadecimal digits, zero-padded on the left.
std::string crcHex(std::uint32_t crc);

}  // namespace checksum
