// xorshift64: the same sequence with every compiler and standard library (the standard
// distributions differ between libraries), for test material, block cuts and settings.
#pragma once

#include <cstdint>

namespace hgtest {

class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {}
  uint64_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Uniform in [0, 1).
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  // Uniform in [-1, 1).
  double Signed() { return Unit() * 2.0 - 1.0; }
  // Uniform in [0, n); 0 when n is not positive.
  int32_t Below(int32_t n) {
    return n <= 0 ? 0 : static_cast<int32_t>(Next() % static_cast<uint64_t>(n));
  }
  bool Chance(double p) { return Unit() < p; }

 private:
  uint64_t state_;
};

}  // namespace hgtest
