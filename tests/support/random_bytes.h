// Reproducible test data: bytes of every value, NUL included, from a seed.
#pragma once

#include <cstddef>
#include <random>
#include <string>

namespace testing_support {

inline std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

}  // namespace testing_support
