// CRC-32 by folding with 256- and 512-bit carry-less multiplication
// (VPCLMULQDQ). The same folding as crc32_clmul.cpp, on two or four 128-bit
// lanes per register: four registers fold 128 (AVX2) or 256 (AVX-512) bytes
// per step, then one register, then one 128-bit lane, then the same Barrett
// reduction. The constants are powers of x modulo the polynomial, computed by
// the compiler.
//
// Each function that touches a 256- or 512-bit value carries its own target
// attribute and the helpers are always inlined into it, so that no wide value
// is passed between functions or kept on the stack: the Windows x64 stack is
// only 16-byte aligned and GCC does not realign it for wider spills.
#include "checksum/crc32_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>

namespace checksum::kernels {

namespace {

// x^e modulo the CRC-32 polynomial, bit-reflected and shifted left by one: the
// 33-bit multiplier that moves a 64-bit half `e - 32` or `e + 32` bits forward.
constexpr std::uint64_t xPower(unsigned e) {
  std::uint64_t r = 1;
  for (unsigned i = 0; i < e; ++i) {
    r <<= 1;
    if ((r >> 32) & 1u) r ^= 0x104C11DB7u;
  }
  std::uint64_t reflected = 0;
  for (unsigned b = 0; b < 32; ++b) {
    if ((r >> b) & 1u) reflected |= std::uint64_t{1} << (31 - b);
  }
  return reflected << 1;
}

// The pair that folds a 128-bit lane `bits` bits forward: the low half (the
// earlier bytes) travels bits + 32, the high half bits - 32.
struct FoldPair {
  std::uint64_t low;
  std::uint64_t high;
};
constexpr FoldPair foldBy(unsigned bits) { return {xPower(bits + 32), xPower(bits - 32)}; }

// The 128-bit kernel's constants, as published with the folding method.
static_assert(foldBy(512).low == 0x0154442bd4u && foldBy(512).high == 0x01c6e41596u);
static_assert(foldBy(128).low == 0x01751997d0u && foldBy(128).high == 0x00ccaa009eu);
static_assert(xPower(64) == 0x0163cd6124u);

constexpr FoldPair k128 = foldBy(128);
constexpr FoldPair k256 = foldBy(256);
constexpr FoldPair k384 = foldBy(384);
constexpr FoldPair k512 = foldBy(512);
constexpr FoldPair k1024 = foldBy(1024);
constexpr FoldPair k2048 = foldBy(2048);

#define CRC_INLINE __attribute__((always_inline)) inline
#define CRC_TARGET_128 __attribute__((target("pclmul,sse4.1")))
#define CRC_TARGET_256 __attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1")))
#define CRC_TARGET_512 __attribute__((target("avx512f,vpclmulqdq,pclmul,sse4.1")))

// ---- 128 bits: the last folds and the reduction to 32 bits.

CRC_TARGET_128 CRC_INLINE __m128i pair128(FoldPair k) {
  return _mm_set_epi64x(static_cast<long long>(k.high), static_cast<long long>(k.low));
}

CRC_TARGET_128 CRC_INLINE __m128i load128(const unsigned char* q) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

CRC_TARGET_128 CRC_INLINE __m128i fold128(__m128i x, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(hi, lo), next);
}

// The 128-bit remainder, after the 16-byte blocks of [p, p + n), to the register.
CRC_TARGET_128 CRC_INLINE std::uint32_t finish128(__m128i x1, const unsigned char* p, std::size_t n) {
  const __m128i k3k4 = pair128(k128);
  while (n >= 16) {
    x1 = fold128(x1, k3k4, load128(p));
    p += 16;
    n -= 16;
  }
  const __m128i k5 = _mm_set_epi64x(0, static_cast<long long>(xPower(64)));
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);
  const __m128i mask32 = _mm_setr_epi32(-1, 0, -1, 0);
  // 128 bits to 64.
  __m128i x2 = _mm_clmulepi64_si128(x1, k3k4, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  // 64 bits to 32.
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_and_si128(x1, mask32);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(x1, k5, 0x00), x2);
  // Barrett reduction.
  x2 = _mm_and_si128(x1, mask32);
  x2 = _mm_clmulepi64_si128(x2, poly, 0x10);
  x2 = _mm_and_si128(x2, mask32);
  x2 = _mm_clmulepi64_si128(x2, poly, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// ---- 256 bits (AVX2).

CRC_TARGET_256 CRC_INLINE __m256i pair256(FoldPair k) { return _mm256_broadcastsi128_si256(pair128(k)); }

CRC_TARGET_256 CRC_INLINE __m256i load256(const unsigned char* q) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

CRC_TARGET_256 CRC_INLINE __m256i fold256(__m256i x, __m256i k, __m256i next) {
  const __m256i lo = _mm256_clmulepi64_epi128(x, k, 0x00);
  const __m256i hi = _mm256_clmulepi64_epi128(x, k, 0x11);
  return _mm256_xor_si256(_mm256_xor_si256(hi, lo), next);
}

// n >= 128 and a multiple of 16.
CRC_TARGET_256 std::uint32_t foldBlocks256(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  const __m256i k4x = pair256(k1024);
  const __m256i k1x = pair256(k256);
  const __m256i seed = _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(crc)));
  __m256i x0 = _mm256_xor_si256(load256(p), seed);
  __m256i x1 = load256(p + 32);
  __m256i x2 = load256(p + 64);
  __m256i x3 = load256(p + 96);
  p += 128;
  n -= 128;
  while (n >= 128) {
    x0 = fold256(x0, k4x, load256(p));
    x1 = fold256(x1, k4x, load256(p + 32));
    x2 = fold256(x2, k4x, load256(p + 64));
    x3 = fold256(x3, k4x, load256(p + 96));
    p += 128;
    n -= 128;
  }
  x0 = fold256(x0, k1x, x1);
  x0 = fold256(x0, k1x, x2);
  x0 = fold256(x0, k1x, x3);
  while (n >= 32) {
    x0 = fold256(x0, k1x, load256(p));
    p += 32;
    n -= 32;
  }
  // Two 128-bit lanes to one.
  const __m128i x = fold128(_mm256_castsi256_si128(x0), pair128(k128), _mm256_extracti128_si256(x0, 1));
  const std::uint32_t result = finish128(x, p, n);
  _mm256_zeroupper();
  return result;
}

// ---- 512 bits (AVX-512).

// Broadcasts and extracts that start from an undefined register are avoided:
// GCC 12's headers make -Wuninitialized report them (GCC bug 105593).
CRC_TARGET_512 CRC_INLINE __m512i pair512(FoldPair k) {
  const auto lo = static_cast<long long>(k.low);
  const auto hi = static_cast<long long>(k.high);
  return _mm512_set_epi64(hi, lo, hi, lo, hi, lo, hi, lo);
}

template <int lane>
CRC_TARGET_512 CRC_INLINE __m128i lane512(__m512i x) {
  return _mm512_maskz_extracti32x4_epi32(0xF, x, lane);
}

CRC_TARGET_512 CRC_INLINE __m512i load512(const unsigned char* q) { return _mm512_loadu_si512(q); }

CRC_TARGET_512 CRC_INLINE __m512i fold512(__m512i x, __m512i k, __m512i next) {
  const __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
  const __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
  return _mm512_ternarylogic_epi64(hi, lo, next, 0x96);  // hi ^ lo ^ next
}

// n >= 256 and a multiple of 16.
CRC_TARGET_512 std::uint32_t foldBlocks512(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  const __m512i k4x = pair512(k2048);
  const __m512i k1x = pair512(k512);
  const __m512i seed = _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc)));
  __m512i x0 = _mm512_xor_si512(load512(p), seed);
  __m512i x1 = load512(p + 64);
  __m512i x2 = load512(p + 128);
  __m512i x3 = load512(p + 192);
  p += 256;
  n -= 256;
  while (n >= 256) {
    x0 = fold512(x0, k4x, load512(p));
    x1 = fold512(x1, k4x, load512(p + 64));
    x2 = fold512(x2, k4x, load512(p + 128));
    x3 = fold512(x3, k4x, load512(p + 192));
    p += 256;
    n -= 256;
  }
  x0 = fold512(x0, k1x, x1);
  x0 = fold512(x0, k1x, x2);
  x0 = fold512(x0, k1x, x3);
  while (n >= 64) {
    x0 = fold512(x0, k1x, load512(p));
    p += 64;
    n -= 64;
  }
  // Four 128-bit lanes to one: the first travels 384 bits, the next 256, then 128.
  __m128i x = lane512<3>(x0);
  x = fold128(lane512<2>(x0), pair128(k128), x);
  x = fold128(lane512<1>(x0), pair128(k256), x);
  x = fold128(lane512<0>(x0), pair128(k384), x);
  const std::uint32_t result = finish128(x, p, n);
  _mm256_zeroupper();
  return result;
}

// XCR0: the register state the operating system saves on a context switch.
constexpr std::uint64_t kXcr0Sse = 1u << 1;
constexpr std::uint64_t kXcr0Avx = 1u << 2;
constexpr std::uint64_t kXcr0Opmask = 1u << 5;
constexpr std::uint64_t kXcr0ZmmHi256 = 1u << 6;
constexpr std::uint64_t kXcr0Hi16Zmm = 1u << 7;

std::uint64_t readXcr0() {
  std::uint32_t lo = 0;
  std::uint32_t hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return std::uint64_t{hi} << 32 | lo;
}

}  // namespace

X86Features readX86Features() {
  X86Features f;
  unsigned a = 0;
  unsigned b = 0;
  unsigned c = 0;
  unsigned d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  f.pclmul = (c >> 1) & 1u;
  f.sse41 = (c >> 19) & 1u;
  f.osxsave = (c >> 27) & 1u;
  f.avx = (c >> 28) & 1u;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    f.avx2 = (b >> 5) & 1u;
    f.avx512f = (b >> 16) & 1u;
    f.vpclmulqdq = (c >> 10) & 1u;
  }
  // XGETBV exists only when the system has turned XSAVE on.
  if (f.osxsave) f.xcr0 = readXcr0();
  return f;
}

bool wide256Usable(const X86Features& f) {
  constexpr std::uint64_t state = kXcr0Sse | kXcr0Avx;
  return f.pclmul && f.sse41 && f.osxsave && f.avx && f.avx2 && f.vpclmulqdq && (f.xcr0 & state) == state;
}

bool wide512Usable(const X86Features& f) {
  constexpr std::uint64_t state = kXcr0Sse | kXcr0Avx | kXcr0Opmask | kXcr0ZmmHi256 | kXcr0Hi16Zmm;
  return wide256Usable(f) && f.avx512f && (f.xcr0 & state) == state;
}

bool vpclmul256Available() {
  static const bool usable = wide256Usable(readX86Features());
  return usable;
}

bool vpclmul512Available() {
  static const bool usable = wide512Usable(readX86Features());
  return usable;
}

std::uint32_t vpclmul256(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  if (n >= 128) {
    const std::size_t blocks = n & ~std::size_t{15};
    crc = foldBlocks256(crc, p, blocks);
    p += blocks;
    n -= blocks;
  }
  return clmul(crc, p, n);
}

std::uint32_t vpclmul512(std::uint32_t crc, const unsigned char* p, std::size_t n) {
  if (n >= 256) {
    const std::size_t blocks = n & ~std::size_t{15};
    crc = foldBlocks512(crc, p, blocks);
    p += blocks;
    n -= blocks;
  }
  return clmul(crc, p, n);
}

}  // namespace checksum::kernels

#else

namespace checksum::kernels {
X86Features readX86Features() { return {}; }
bool wide256Usable(const X86Features&) { return false; }
bool wide512Usable(const X86Features&) { return false; }
bool vpclmul256Available() { return false; }
bool vpclmul512Available() { return false; }
std::uint32_t vpclmul256(std::uint32_t crc, const unsigned char* p, std::size_t n) { return clmul(crc, p, n); }
std::uint32_t vpclmul512(std::uint32_t crc, const unsigned char* p, std::size_t n) { return clmul(crc, p, n); }
}  // namespace checksum::kernels

#endif
