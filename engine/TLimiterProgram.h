// SPDX-License-Identifier: MIT
#pragma once

#include <atomic>
#include <cstdint>

// The eleven release coefficients a softness setting is taken from. A softness step
// s from -5 to +5 selects position s + 5; position 5 (0.007) is the default.
inline constexpr int32_t kSoftnessPositions = 11;
inline constexpr int32_t kDefaultSoftnessPosition = 5;
inline constexpr float SoftnessTable[kSoftnessPositions] = {
    0.1f, 0.04f, 0.02f, 0.01f, 0.008f, 0.007f, 0.006f, 0.005f, 0.004f, 0.003f, 0.002f};

// A setting may be written by a host's automation thread while the audio thread reads
// it. Relaxed single-word accesses make that race-free and compile to plain moves.
inline float LoadSetting(const float& setting) {
  return std::atomic_ref<float>(const_cast<float&>(setting)).load(std::memory_order_relaxed);
}
inline void StoreSetting(float& setting, float value) {
  std::atomic_ref<float>(setting).store(value, std::memory_order_relaxed);
}

// The limiter's settings and a program name; copied by value, never range-checked.
//   inputGain  : linear factor applied to a half-wave's peak before the decision (1 = 0 dB)
//   outCeiling : linear amplitude a level of 1.0 comes out at (1 = full scale)
//   softness   : release coefficient per finished half-wave, one of SoftnessTable
//   name       : zero-terminated text of at most 31 characters; the engine never reads it
struct TLimiterProgram {
  static constexpr int32_t kNameSize = 32;

  float inputGain;
  float outCeiling;
  float softness;
  char name[kNameSize];

  TLimiterProgram();
  TLimiterProgram(const TLimiterProgram& other);
  // Copies the three settings and the name up to and including its terminator.
  // Safe against a concurrent reader of the settings (see LoadSetting).
  TLimiterProgram& operator=(const TLimiterProgram& other);
  ~TLimiterProgram() = default;

  // Copies text into name: at most kNameSize - 1 characters, always terminated.
  void SetName(const char* text);
};
