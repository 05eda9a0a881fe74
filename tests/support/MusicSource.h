// Deterministic, music-like stereo material for the reliability tests: notes with a few
// partials and decaying envelopes, a bass line, noise bursts, a slowly moving master
// level that often drives peaks above full scale, and now and then a section of digital
// silence, of sub-audio swell (half-waves longer than the delay line) or of very loud
// playing. Optionally a rare NaN sample. Cheap per frame: oscillators are rotating
// phasors, renormalised once per block; nothing is allocated after construction.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace hgcheck {

class MusicSource {
 public:
  MusicSource(double sampleRate, uint32_t seed, bool withNaN)
      : rate_(sampleRate), seed_(seed != 0 ? seed : 1u), withNaN_(withNaN) {
    for (Voice& voice : voices_) {
      voice.level = 0.0;
    }
    NewSection();
  }

  // Writes n frames of the two channels.
  void Render(float* left, float* right, int32_t n) {
    for (Voice& voice : voices_) {
      for (Partial& p : voice.partials) {
        const double norm = 1.0 / std::sqrt(p.re * p.re + p.im * p.im);
        p.re *= norm;
        p.im *= norm;
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      if (--untilNote_ <= 0) {
        StartNote();
      }
      if (--untilSection_ <= 0) {
        NewSection();
      }
      master_ += (masterTarget_ - master_) * 2e-5;
      double l = 0.0;
      double r = 0.0;
      for (Voice& voice : voices_) {
        if (voice.level < 1e-6) {
          continue;
        }
        double sum = 0.0;
        for (Partial& p : voice.partials) {
          const double re = p.re * p.cr - p.im * p.ci;
          p.im = p.re * p.ci + p.im * p.cr;
          p.re = re;
          sum += p.im * p.weight;
        }
        voice.level *= voice.decay;
        sum *= voice.level;
        l += sum * (1.0 - voice.pan);
        r += sum * voice.pan;
      }
      if (burst_ > 1e-5) {
        burst_ *= burstDecay_;
        l += burst_ * Noise();
        r += burst_ * Noise();
      }
      l = l * master_ + swell_ * SwellStep();
      r = r * master_ + swell_ * swellRe_;
      if (silent_) {
        l = 0.0;
        r = 0.0;
      }
      left[i] = static_cast<float>(l);
      right[i] = static_cast<float>(r);
      if (withNaN_ && Next() % 400000u == 0u) {
        ((Next() & 1u) != 0u ? left : right)[i] = std::numeric_limits<float>::quiet_NaN();
      }
    }
  }

 private:
  struct Partial {
    double re = 1.0, im = 0.0, cr = 1.0, ci = 0.0, weight = 0.0;
  };
  struct Voice {
    Partial partials[3];
    double level = 0.0, decay = 1.0, pan = 0.5;
  };

  uint32_t Next() {
    seed_ = seed_ * 1664525u + 1013904223u;
    return seed_;
  }
  double Uniform() { return static_cast<double>(Next() >> 8) / 16777216.0; }
  double Noise() { return Uniform() * 2.0 - 1.0; }

  static void Tune(Partial& p, double cyclesPerSample, double weight) {
    const double w = 2.0 * 3.141592653589793 * cyclesPerSample;
    p.cr = std::cos(w);
    p.ci = std::sin(w);
    p.weight = weight;
  }

  void StartNote() {
    Voice& voice = voices_[next_++ % kVoices];
    const bool bass = next_ % 4 == 0;
    const double hz = bass ? 30.0 + 60.0 * Uniform() : 110.0 * std::pow(2.0, 4.0 * Uniform());
    for (int k = 0; k < 3; ++k) {
      Tune(voice.partials[k], hz * (k + 1) / rate_, k == 0 ? 1.0 : 0.5 * Uniform() / k);
    }
    voice.level = 0.2 + 0.6 * Uniform();
    voice.decay = std::exp(-1.0 / (rate_ * (0.1 + 1.5 * Uniform())));
    voice.pan = Uniform();
    untilNote_ = static_cast<int64_t>(rate_ * (0.03 + 0.4 * Uniform()));
    if (Uniform() < 0.2) {
      burst_ = 0.3 + Uniform();
      burstDecay_ = std::exp(-1.0 / (rate_ * (0.005 + 0.05 * Uniform())));
    }
  }

  void NewSection() {
    untilSection_ = static_cast<int64_t>(rate_ * (1.0 + 8.0 * Uniform()));
    const double pick = Uniform();
    silent_ = pick < 0.05;
    swell_ = 0.0;
    masterTarget_ = 0.3 + 2.5 * Uniform();
    if (pick >= 0.05 && pick < 0.15) {
      // A slow swell of 0.3 to 3 Hz under the music: many half-waves longer than N.
      swell_ = 0.5 + 2.0 * Uniform();
      const double w = 2.0 * 3.141592653589793 * (0.3 + 2.7 * Uniform()) / rate_;
      swellCr_ = std::cos(w);
      swellCi_ = std::sin(w);
      masterTarget_ *= 0.1;
    } else if (pick >= 0.15 && pick < 0.2) {
      masterTarget_ = 4.0 + 4.0 * Uniform();
    }
  }

  double SwellStep() {
    const double re = swellRe_ * swellCr_ - swellIm_ * swellCi_;
    swellIm_ = swellRe_ * swellCi_ + swellIm_ * swellCr_;
    swellRe_ = re;
    return swellIm_;
  }

  static constexpr int kVoices = 6;
  double rate_;
  uint32_t seed_;
  bool withNaN_;
  Voice voices_[kVoices];
  uint32_t next_ = 0;
  int64_t untilNote_ = 0;
  int64_t untilSection_ = 0;
  double master_ = 1.0, masterTarget_ = 1.0;
  double burst_ = 0.0, burstDecay_ = 0.0;
  bool silent_ = false;
  double swell_ = 0.0, swellRe_ = 1.0, swellIm_ = 0.0, swellCr_ = 1.0, swellCi_ = 0.0;
};

}  // namespace hgcheck
