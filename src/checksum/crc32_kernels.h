// The CRC-32 kernels behind crc32Update, visible for the tests and benchmarks
// that hold them to the byte-at-a-time reference.
#pragma once

#include <cstddef>
#include <cstdint>

namespace checksum::kernels {

std::uint32_t slicingBy8(std::uint32_t crc, const unsigned char* p, std::size_t n);

// True when the processor has PCLMULQDQ and SSE4.1.
bool clmulAvailable();

// Folding with carry-less multiplication. Only when clmulAvailable().
std::uint32_t clmul(std::uint32_t crc, const unsigned char* p, std::size_t n);

// What CPUID and XGETBV say about the processor and the system.
struct X86Features {
  bool pclmul = false;
  bool sse41 = false;
  bool osxsave = false;  // the system has turned XSAVE on: XGETBV may be read
  bool avx = false;
  bool avx2 = false;
  bool avx512f = false;
  bool vpclmulqdq = false;
  std::uint64_t xcr0 = 0;  // the register state the system saves; 0 without OSXSAVE
};
X86Features readX86Features();

// True when the 256-bit kernel may run: PCLMULQDQ, SSE4.1, AVX, AVX2 and
// VPCLMULQDQ, and the system saves the XMM and YMM state.
bool wide256Usable(const X86Features& features);
// True when the 512-bit kernel may run: all of the above, AVX-512F, and the
// system also saves the opmask and the whole ZMM state.
bool wide512Usable(const X86Features& features);

// wide256Usable and wide512Usable of this processor, read once.
bool vpclmul256Available();
bool vpclmul512Available();

// Folding with 256-bit (AVX2) or 512-bit (AVX-512) carry-less multiplication.
// Only when vpclmul256Available() or vpclmul512Available() respectively.
std::uint32_t vpclmul256(std::uint32_t crc, const unsigned char* p, std::size_t n);
std::uint32_t vpclmul512(std::uint32_t crc, const unsigned char* p, std::size_t n);

// The name of the kernel crc32Update uses here: "vpclmul512", "vpclmul256",
// "clmul" or "slicing-by-8".
const char* chosenKernelName();

}  // namespace checksum::kernels
