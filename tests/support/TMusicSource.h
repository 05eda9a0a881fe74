// SPDX-License-Identifier: MIT
// Deterministic stereo material that sounds roughly like music: three voices of notes
// (each a "magic circle" oscillator, x -= e*y; y += e*x, stable and free of sine calls)
// with an attack ramp and an exponential decay, noise bursts like drums, stretches of
// exact silence, and a master level that moves from quiet (no limiting) to far above
// full scale. Made with additions and multiplications only (no mathematics library), so
// it is the same bit for bit on every platform: the Windows digest relies on that.
// Nothing is allocated; a source may run on an audio thread.
//
// Two extras, each off unless asked for, for the reliability tests:
//   kSwells : now and then a section with a sub-audio swell of 0.3 to 3 Hz under quiet
//             music, whose half-waves are longer than the delay line;
//   kNaN    : about one sample in 400000 is a NaN.
// Without extras the sequence is the one the digest was recorded with.
#pragma once

#include <cstdint>
#include <limits>

#include "TestRng.h"

namespace hgtest {

class TMusicSource {
 public:
  enum Extras : uint32_t { kNone = 0, kSwells = 1u << 0, kNaN = 1u << 1 };

  TMusicSource(uint64_t seed, int32_t sampleRate, uint32_t extras = kNone)
      : random_(seed), rate_(sampleRate), extras_(extras) {
    for (TVoice& v : voices_) {
      StartNote(v);
    }
    NextSection();
  }

  // Fills count samples of every channel (1 or 2 channels).
  void Fill(float* const* channels, int32_t numChannels, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
      double left = 0.0;
      double right = 0.0;
      if (silence_ > 0) {
        --silence_;
      } else {
        for (TVoice& v : voices_) {
          if (--v.remaining <= 0) {
            StartNote(v);
          }
          v.x -= v.e * v.y;
          v.y += v.e * v.x;
          if (v.attack < 1.0) {
            v.attack += v.attackStep;
          }
          v.level *= v.decay;
          const double s = v.x * v.level * (v.attack < 1.0 ? v.attack : 1.0);
          left += s * v.pan;
          right += s * (1.0 - v.pan);
        }
        if (--drumWait_ <= 0) {
          drumLevel_ = 0.4 + 1.2 * random_.Unit();
          drumWait_ = rate_ / 8 + random_.Below(rate_);
        }
        const double noise = 2.0 * random_.Unit() - 1.0;
        drumLevel_ *= drumDecay_;
        left += noise * drumLevel_;
        right += noise * drumLevel_ * 0.8 + (2.0 * random_.Unit() - 1.0) * 0.01;
      }
      if (--sectionLeft_ <= 0) {
        NextSection();
      }
      left *= master_;
      right *= master_;
      if (swell_.level > 0.0 && silence_ == 0) {
        swell_.x -= swell_.e * swell_.y;
        swell_.y += swell_.e * swell_.x;
        left += swell_.level * swell_.x;
        right += swell_.level * swell_.y;
      }
      channels[0][i] = static_cast<float>(left);
      if (numChannels > 1) {
        channels[1][i] = static_cast<float>(right);
      }
      if ((extras_ & kNaN) != 0 && random_.Below(400000) == 0) {
        channels[random_.Below(numChannels)][i] = std::numeric_limits<float>::quiet_NaN();
      }
    }
  }

 private:
  struct TVoice {
    double x = 0.0, y = 0.0, e = 0.0, level = 0.0, decay = 1.0, attack = 0.0, attackStep = 0.0,
           pan = 0.5;
    int32_t remaining = 0;
  };
  struct TSwell {
    double x = 0.0, y = 0.0, e = 0.0, level = 0.0;
  };

  void StartNote(TVoice& v) {
    // e is about 2 pi f / rate; from roughly 50 Hz to 2 kHz at 44100 samples per second.
    v.e = 0.007 + 0.28 * random_.Unit() * random_.Unit();
    v.x = 1.0;
    v.y = 0.0;
    v.level = 0.3 + 0.5 * random_.Unit();
    v.decay = 1.0 - (0.00002 + 0.0002 * random_.Unit());
    v.attack = 0.0;
    const int32_t attackSamples = rate_ / 400 + random_.Below(rate_ / 50 + 1) + 1;
    v.attackStep = 1.0 / attackSamples;
    v.pan = 0.15 + 0.7 * random_.Unit();
    v.remaining = rate_ / 10 + random_.Below(rate_ * 7 / 10);
  }

  void NextSection() {
    static const double masters[] = {0.2, 0.6, 1.0, 1.8, 3.0, 6.0};
    master_ = masters[random_.Below(6)];
    sectionLeft_ = rate_ / 2 + random_.Below(rate_ * 3);
    silence_ = random_.Below(4) == 0 ? rate_ / 20 + random_.Below(rate_ / 3) : 0;
    swell_.level = 0.0;
    if ((extras_ & kSwells) != 0 && random_.Below(8) == 0) {
      // 0.3 to 3 Hz: half-waves of a sixth of a second to nearly two seconds.
      swell_.level = 0.5 + 2.0 * random_.Unit();
      swell_.e = 6.283185307179586 * (0.3 + 2.7 * random_.Unit()) / rate_;
      swell_.x = 1.0;
      swell_.y = 0.0;
      master_ *= 0.1;
    }
  }

  TRng random_;
  int32_t rate_;
  uint32_t extras_;
  TVoice voices_[3];
  TSwell swell_;
  double master_ = 1.0;
  int32_t sectionLeft_ = 0;
  int32_t silence_ = 0;
  double drumLevel_ = 0.0;
  double drumDecay_ = 0.9992;
  int32_t drumWait_ = 0;
};

}  // namespace hgtest
