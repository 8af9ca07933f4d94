// The CRC-32 kernels behind crc32Update, visible for the tests and benchmarks
// that hold them to the byte-at-a-time reference.
#pragma once

#include <cstddef>
#include <cstdint>

namespace update::kernels {

std::uint32_t slicingBy8(std::uint32_t crc, const unsigned char* p, std::size_t n);

// True when the processor has PCLMULQDQ and SSE4.1.
bool clmulAvailable();

// Folding with carry-less multiplication. Only when clmulAvailable().
std::uint32_t clmul(std::uint32_t crc, const unsigned char* p, std::size_t n);

}  // namespace update::kernels
