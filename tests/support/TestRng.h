/* SPDX-License-Identifier: MIT */
/* The one generator of the tests, the benchmark and the digest: splitmix64, a fixed-seed
 * sequence of 64-bit numbers made of additions, shifts and multiplications only, so it is
 * the same bit for bit with every compiler, standard library and target (the standard
 * distributions differ between libraries). Cheap, and allocates nothing: usable on an
 * audio thread. Valid C (hg_rng_next, for the C test) and C++ (hgtest::TRng). */
#ifndef HG_TEST_RNG_H
#define HG_TEST_RNG_H

#include <stdint.h>

/* Advances *state and returns the next number of its sequence. */
static inline uint64_t hg_rng_next(uint64_t* state) {
  uint64_t z;
  *state += 0x9E3779B97F4A7C15ull;
  z = *state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

#ifdef __cplusplus

namespace hgtest {

class TRng {
 public:
  // Any seed, 0 included, starts a good sequence.
  explicit TRng(uint64_t seed) : state_(seed) {}

  uint64_t Next() { return hg_rng_next(&state_); }
  // Uniform in [0, 1), from the top 53 bits.
  double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
  // Uniform in [0, 1) in single precision, from the top 24 bits (never rounds up to 1).
  float UnitFloat() { return static_cast<float>(Next() >> 40) * (1.0f / 16777216.0f); }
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

#endif /* __cplusplus */

#endif /* HG_TEST_RNG_H */
