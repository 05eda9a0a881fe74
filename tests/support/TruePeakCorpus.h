// SPDX-License-Identifier: MIT
// Synthetic material for the true-peak tests and benchmark: each kind at a sample peak of
// about 1.0 (0 dBFS) before any push, deterministic for a seed (no state shared).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "TMusicSource.h"
#include "TestRng.h"

namespace hgtest {

enum class Material {
  kMusic,
  kDrums,
  kSpeech,
  kPinkNoise,
  kWhiteNoise,
  kSweep,
  kSquare,
  kSine997,
  kQuarterRateSine,
  kRandomSteps,
};

inline const char* MaterialName(Material m) {
  switch (m) {
    case Material::kMusic:
      return "music";
    case Material::kDrums:
      return "drums";
    case Material::kSpeech:
      return "speech";
    case Material::kPinkNoise:
      return "pink";
    case Material::kWhiteNoise:
      return "white";
    case Material::kSweep:
      return "sweep";
    case Material::kSquare:
      return "square";
    case Material::kSine997:
      return "sine997";
    case Material::kQuarterRateSine:
      return "fs4sine45";
    case Material::kRandomSteps:
      return "steps";
  }
  return "?";
}

inline void NormalizePeak(std::vector<float>& x, double peak) {
  double top = 0.0;
  for (float v : x) top = std::fmax(top, std::fabs(static_cast<double>(v)));
  if (top <= 0.0) return;
  for (float& v : x) v = static_cast<float>(v * (peak / top));
}

// One channel of `length` samples of the kind at `rate`.
inline std::vector<float> MakeMaterial(Material kind, int32_t length, int32_t rate, uint64_t seed) {
  const double twoPi = 6.283185307179586;
  const auto n = static_cast<size_t>(length);
  std::vector<float> x(n, 0.0f);
  TRng rng(seed);
  switch (kind) {
    case Material::kMusic: {
      TMusicSource source(seed, rate);
      std::vector<float> right(n);
      float* channels[2] = {x.data(), right.data()};
      source.Fill(channels, 2, length);
      break;
    }
    case Material::kDrums: {
      // Kicks (a falling sine), snares (noise through a resonance) and hats (clicks).
      double kickPhase = 0.0;
      double env = 0.0, snare = 0.0, hat = 0.0, res1 = 0.0, res2 = 0.0;
      const int32_t beat = rate / 4;
      for (size_t i = 0; i < n; ++i) {
        const int32_t inBeat = static_cast<int32_t>(i % static_cast<size_t>(beat));
        const int32_t beatNo = static_cast<int32_t>(i / static_cast<size_t>(beat));
        if (inBeat == 0) {
          if (beatNo % 2 == 0) {
            env = 1.0;
            kickPhase = 0.0;
          } else
            snare = 0.8;
          hat = 0.4;
        }
        const double t = static_cast<double>(inBeat) / rate;
        kickPhase += twoPi * (50.0 + 120.0 * std::exp(-t * 30.0)) / rate;
        const double noise = rng.Unit() * 2.0 - 1.0;
        const double f = 2.0 * std::sin(3.14159265 * 1800.0 / rate);
        res1 += f * (noise * snare - res1 - 0.3 * res2);
        res2 += f * res1;
        const double v = env * std::sin(kickPhase) + res1 * 1.5 + hat * noise * 0.5;
        env *= 1.0 - 6.0 / rate;
        snare *= 1.0 - 20.0 / rate;
        hat *= 1.0 - 200.0 / rate;
        x[i] = static_cast<float>(v);
      }
      break;
    }
    case Material::kSpeech: {
      // A voiced buzz at a wandering pitch through two moving formants, in syllables with
      // pauses, and some fricative noise.
      double phase = 0.0, a1 = 0.0, b1 = 0.0, a2 = 0.0, b2 = 0.0, lastIn = 0.0, hp = 0.0;
      for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double pitch =
            120.0 + 30.0 * std::sin(twoPi * 0.9 * t) + 10.0 * std::sin(twoPi * 3.1 * t);
        phase += pitch / rate;
        if (phase >= 1.0) phase -= 1.0;
        const double pulse = phase < 0.08 ? 1.0 - phase / 0.08 : 0.0;
        // Syllables 2.7 a second in phrases, with a pause of about a fifth of the time.
        const double syllable = (0.35 + 0.65 * std::fmax(0.0, std::sin(twoPi * 2.7 * t))) *
                                (std::sin(twoPi * 0.31 * t) > -0.8 ? 1.0 : 0.0);
        const double noise =
            (rng.Unit() * 2.0 - 1.0) * (std::sin(twoPi * 1.3 * t) > 0.8 ? 0.3 : 0.0);
        const double f1 =
            2.0 * std::sin(3.14159265 * (500.0 + 300.0 * std::sin(twoPi * 1.7 * t)) / rate);
        const double f2 =
            2.0 * std::sin(3.14159265 * (1500.0 + 700.0 * std::sin(twoPi * 1.1 * t)) / rate);
        const double e = pulse * syllable + noise;
        a1 += f1 * (e - a1 - 0.15 * b1);
        b1 += f1 * a1;
        a2 += f2 * (e - a2 - 0.1 * b2);
        b2 += f2 * a2;
        // A high-pass near 60 Hz keeps the resonators' drift out; between syllables the
        // voice stops dead (exact zeros, the resonators emptied), so that no slow tail of
        // one sign outlasts the limiter's delay line.
        const double v = b1 + 0.6 * b2;
        hp = 0.992 * (hp + v - lastIn);
        lastIn = v;
        x[i] = static_cast<float>(hp);
        if (syllable == 0.0 && noise == 0.0) {
          a1 = b1 = a2 = b2 = hp = lastIn = 0.0;
          x[i] = 0.0f;
        }
      }
      break;
    }
    case Material::kPinkNoise: {
      double b[7] = {0, 0, 0, 0, 0, 0, 0};
      for (size_t i = 0; i < n; ++i) {
        const double w = rng.Unit() * 2.0 - 1.0;
        b[0] = 0.99886 * b[0] + w * 0.0555179;
        b[1] = 0.99332 * b[1] + w * 0.0750759;
        b[2] = 0.96900 * b[2] + w * 0.1538520;
        b[3] = 0.86650 * b[3] + w * 0.3104856;
        b[4] = 0.55000 * b[4] + w * 0.5329522;
        b[5] = -0.7616 * b[5] - w * 0.0168980;
        x[i] = static_cast<float>(b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + w * 0.5362);
        b[6] = w * 0.115926;
      }
      break;
    }
    case Material::kWhiteNoise:
      for (size_t i = 0; i < n; ++i) x[i] = static_cast<float>(rng.Unit() * 2.0 - 1.0);
      break;
    case Material::kSweep: {
      // 20 Hz to near Nyquist, exponentially.
      double phase = 0.0;
      const double top = 0.48 * rate;
      for (size_t i = 0; i < n; ++i) {
        const double f =
            20.0 * std::pow(top / 20.0, static_cast<double>(i) / static_cast<double>(n));
        phase += twoPi * f / rate;
        x[i] = static_cast<float>(std::sin(phase));
      }
      break;
    }
    case Material::kSquare: {
      // Naive squares at a few frequencies in turn.
      const double freqs[4] = {100.0, 441.0, 1000.0, 3150.0};
      for (size_t i = 0; i < n; ++i) {
        const double f = freqs[(i / static_cast<size_t>(rate / 2)) % 4];
        const double t = static_cast<double>(i) * f / rate;
        x[i] = (t - std::floor(t)) < 0.5 ? 1.0f : -1.0f;
      }
      break;
    }
    case Material::kSine997:
      for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(std::sin(twoPi * 997.0 * static_cast<double>(i) / rate));
      break;
    case Material::kQuarterRateSine:
      // Samples at +-sin(45 deg): 3 dB under the wave's peak.
      for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<float>(std::sin(twoPi * 0.25 * static_cast<double>(i) + twoPi / 8.0));
      break;
    case Material::kRandomSteps: {
      // Adversarial: runs of full-scale samples of random sign and length 1..4, jumps
      // between extremes that ring the interpolators most.
      float level = 1.0f;
      size_t i = 0;
      while (i < n) {
        const size_t run = 1 + static_cast<size_t>(rng.Below(4));
        level = rng.Unit() < 0.5 ? -1.0f : 1.0f;
        const float v = level * static_cast<float>(0.5 + 0.5 * rng.Unit());
        for (size_t k = 0; k < run && i < n; ++k, ++i) x[i] = v;
      }
      break;
    }
  }
  NormalizePeak(x, 1.0);
  return x;
}

}  // namespace hgtest
