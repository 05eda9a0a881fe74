// SPDX-License-Identifier: MIT
// The engine's true-peak mode: its two interpolators against libebur128 and the printed
// filter, the ceiling held by every sample and every reading on the output (measured here
// in double precision and by libebur128 itself) over a corpus and over random and
// adversarial signals, the loudness it costs against the sample-peak mode, and its
// lifecycle: transparent below the ceiling, the same bits in blocks and sample by sample.
#include <ebur128.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "../engine/EngineTestSupport.h"
#include "TLimiter.h"
#include "TTruePeakChannel.h"
#include "TestRng.h"
#include "TruePeakCorpus.h"
#include "TruePeakDetectors.h"

namespace {

using hgtest::Channels;
using hgtest::MakeMaterial;
using hgtest::Material;

constexpr double kTolerance = 1e-6;

// The measured peaks of one channel of output.
struct TPeaks {
  double sample;
  double filter;   // the recommendation's filter, in double precision
  double libebur;  // libebur128's true peak (its sample peak included)
};

double FilterPeak(const std::vector<float>& x) {
  double top = 0.0;
  const auto length = static_cast<int64_t>(x.size());
  for (int64_t n = 0; n < length + 12; ++n) {
    for (int p = 0; p < 4; ++p) {
      double sum = 0.0;
      for (int k = 0; k < 12; ++k) {
        const int64_t j = n - k;
        if (j >= 0 && j < length) {
          sum += static_cast<double>(hg::truepeak::kFilterPhases[p][k]) * x[static_cast<size_t>(j)];
        }
      }
      top = std::fmax(top, std::fabs(sum));
    }
  }
  return top;
}

// libebur128's true peak of a channel, followed by enough silence that its interpolator
// has read every interval.
double LibeburPeak(const std::vector<float>& x, int32_t rate) {
  ebur128_state* st = ebur128_init(1, static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
  std::vector<float> padded = x;
  padded.resize(x.size() + 32, 0.0f);
  ebur128_add_frames_float(st, padded.data(), padded.size());
  double peak = 0.0;
  ebur128_true_peak(st, 0, &peak);
  ebur128_destroy(&st);
  return peak;
}

double LoudnessOf(const Channels& x, int32_t rate) {
  const auto channels = static_cast<unsigned>(x.size());
  ebur128_state* st = ebur128_init(channels, static_cast<unsigned long>(rate), EBUR128_MODE_I);
  std::vector<float> frames(x[0].size() * channels);
  for (size_t i = 0; i < x[0].size(); ++i) {
    for (size_t c = 0; c < channels; ++c) frames[i * channels + c] = x[c][i];
  }
  ebur128_add_frames_float(st, frames.data(), x[0].size());
  double lufs = 0.0;
  ebur128_loudness_global(st, &lufs);
  ebur128_destroy(&st);
  return lufs;
}

TPeaks PeaksOf(const std::vector<float>& x, int32_t rate) {
  double sample = 0.0;
  for (float v : x) sample = std::fmax(sample, std::fabs(static_cast<double>(v)));
  return {sample, FilterPeak(x), LibeburPeak(x, rate)};
}

// The stream limited (the delay line's leading zeros cut off).
Channels Limit(const Channels& input, int32_t rate, float inputGain, float ceiling, float softness,
               bool truePeak, const std::vector<int32_t>& blocks = {4096}) {
  TLimiter limiter;
  limiter.truePeak = truePeak;
  limiter.inputGain = inputGain;
  limiter.outCeiling = ceiling;
  limiter.softness = softness;
  EXPECT_TRUE(limiter.OnStart(rate, static_cast<int32_t>(input.size())));
  Channels out = hgtest::RunStream(limiter, input, blocks);
  const auto latency = static_cast<size_t>(TLimiter::GetSizeDelayLine(rate) - 1);
  for (auto& channel : out)
    channel.erase(channel.begin(), channel.begin() + static_cast<ptrdiff_t>(latency));
  return out;
}

void ExpectHeld(const Channels& out, int32_t rate, float ceiling, const std::string& what) {
  const double bound = static_cast<double>(ceiling) * (1.0 + kTolerance);
  for (size_t c = 0; c < out.size(); ++c) {
    const TPeaks p = PeaksOf(out[c], rate);
    EXPECT_LE(p.sample, bound) << what << " channel " << c << ": a sample";
    EXPECT_LE(p.filter, bound) << what << " channel " << c << ": the filter's reading";
    EXPECT_LE(p.libebur, bound) << what << " channel " << c << ": libebur128's true peak";
  }
}

TEST(TruePeakDetectors, FilterIsThePrintedLinearPhaseDesign) {
  // Phases 3 and 2 are 0 and 1 reversed, the 48 taps pass DC at about 4 (the factor), and
  // the Fs/4 sine at 45 degrees reads sin(78.75 degrees) of its peak at phase 1 (a value
  // 1/8 sample from the peak): what a wrong digit in the table would break.
  double sum = 0.0;
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(hg::truepeak::kFilterPhases[3][k], hg::truepeak::kFilterPhases[0][11 - k]);
    EXPECT_EQ(hg::truepeak::kFilterPhases[2][k], hg::truepeak::kFilterPhases[1][11 - k]);
    for (int p = 0; p < 4; ++p) sum += hg::truepeak::kFilterPhases[p][k];
  }
  EXPECT_NEAR(sum, 4.0, 0.06);
  const std::vector<float> sine = MakeMaterial(Material::kQuarterRateSine, 4000, 48000, 0);
  const double peakOfWave = sine[0] / std::sin(3.14159265358979 / 4.0);
  EXPECT_NEAR(FilterPeak(sine) / peakOfWave, 1.0, 0.02);
}

TEST(TruePeakDetectors, SincCoefficientsFollowLibebur128sFormula) {
  const double pi = 3.14159265358979323846;
  for (const int factor : {4, 2}) {
    int32_t tapsSeen = 0;
    for (int j = 0; j < 49; ++j) {
      const double m = static_cast<double>(j) - 24.0;
      double c = 1.0;
      if (std::fabs(m) > 1e-6) c = std::sin(m * pi / factor) / (m * pi / factor);
      c *= 0.5 * (1.0 - std::cos(2.0 * pi * j / 48.0));
      if (std::fabs(c) <= 1e-6 || j % factor == 0) continue;
      const double mine = factor == 4 ? hg::truepeak::kSinc4Phases[j % 4 - 1][j / 4]
                                      : hg::truepeak::kSinc2Phase[j / 2];
      EXPECT_NEAR(mine, c, 4e-16) << "factor " << factor << " tap " << j;
      ++tapsSeen;
    }
    EXPECT_EQ(tapsSeen, factor == 4 ? 36 : 24);
  }
}

TEST(TruePeakDetectors, LongFilterIsTheKaiserWindowedSinc) {
  // Phase k at m + k/8, tap t on sample m + 16 - t: sinc(d) times the Kaiser window of
  // beta 9 over +-16 samples, d = k/8 - (16 - t), each phase scaled to sum to 1, in float.
  const double pi = 3.14159265358979323846;
  for (int k = 1; k < 8; ++k) {
    double raw[hg::truepeak::kLongTaps];
    double sum = 0.0;
    for (int t = 0; t < hg::truepeak::kLongTaps; ++t) {
      const double d = k / 8.0 - (16 - t);
      const double u = d / 16.0;
      const double window = std::cyl_bessel_i(0.0, 9.0 * std::sqrt(std::fmax(0.0, 1.0 - u * u))) /
                            std::cyl_bessel_i(0.0, 9.0);
      raw[t] = std::sin(pi * d) / (pi * d) * window;
      sum += raw[t];
    }
    for (int t = 0; t < hg::truepeak::kLongTaps; ++t) {
      EXPECT_NEAR(hg::truepeak::kLongPhases[k - 1][t], raw[t] / sum, 1e-7)
          << "phase " << k << " tap " << t;
    }
  }
}

TEST(TruePeakDetectors, ReadingsAreLibebur128sBitForBit) {
  // The largest of the detector's libebur128 readings and samples over a signal is the
  // library's own true peak, to the bit, at each interpolation factor.
  for (const int32_t rate : {44100, 96000, 192000}) {
    const hg::truepeak::TDetectorSet set = hg::truepeak::DetectorSetFor(rate);
    for (const Material kind : {Material::kWhiteNoise, Material::kRandomSteps, Material::kMusic}) {
      std::vector<float> x = MakeMaterial(kind, 20000, rate, 3);
      const auto length = static_cast<int64_t>(x.size());
      float mine = 0.0f;
      float window[hg::truepeak::kMaxWindow];
      for (int64_t m = -set.after; m < length + set.before; ++m) {
        for (int32_t i = 0; i <= set.before + set.after; ++i) {
          const int64_t j = m - set.before + i;
          window[i] = (j >= 0 && j < length) ? x[static_cast<size_t>(j)] : 0.0f;
        }
        mine = std::fmax(mine, std::fabs(window[set.before]));
        for (int32_t which = 4; which < 3 + set.sincFactor; ++which) {
          mine = std::fmax(mine, std::fabs(hg::truepeak::Reading(set, window, which)));
        }
      }
      EXPECT_EQ(static_cast<double>(mine), LibeburPeak(x, rate))
          << hgtest::MaterialName(kind) << " at " << rate;
    }
  }
}

const Material kCorpus[] = {
    Material::kMusic,           Material::kDrums,      Material::kSpeech, Material::kPinkNoise,
    Material::kWhiteNoise,      Material::kSweep,      Material::kSquare, Material::kSine997,
    Material::kQuarterRateSine, Material::kRandomSteps};

TEST(TruePeakMode, HoldsTheCeilingOnTheCorpus) {
  const float ceiling = std::pow(10.0f, -1.0f / 20.0f);
  for (const int32_t rate : {44100, 48000, 96000}) {
    for (const Material kind : kCorpus) {
      const Channels input = {MakeMaterial(kind, 2 * rate, rate, 11),
                              MakeMaterial(kind, 2 * rate, rate, 12)};
      for (const float pushDb : {6.0f, 12.0f}) {
        const float gain = std::pow(10.0f, pushDb / 20.0f);
        const Channels out = Limit(input, rate, gain, ceiling, 0.007f, true);
        ExpectHeld(out, rate, ceiling,
                   std::string(hgtest::MaterialName(kind)) + " +" + std::to_string(int(pushDb)) +
                       " dB at " + std::to_string(rate));
      }
    }
  }
}

// A random signal: pieces of the corpus at random levels, spliced with single spikes,
// silences and hard sign flips, the settings and the cut into blocks drawn as well.
TEST(TruePeakMode, HoldsTheCeilingOnRandomAndAdversarialSignals) {
  hgtest::TRng rng(2027);
  const int32_t rates[] = {44100, 48000, 88200, 96000, 192000};
  for (int trial = 0; trial < 120; ++trial) {
    const int32_t rate = rates[rng.Below(5)];
    const int32_t length = rate / 2 + rng.Below(rate / 2);
    const int32_t channels = 1 + rng.Below(2);
    Channels input(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(length)));
    for (auto& channel : input) {
      int32_t at = 0;
      while (at < length) {
        const int32_t piece = 64 + rng.Below(rate / 8);
        const auto kind = static_cast<Material>(rng.Below(10));
        const std::vector<float> source = MakeMaterial(kind, piece, rate, rng.Next());
        const auto level = static_cast<float>(std::pow(10.0, (rng.Unit() * 30.0 - 24.0) / 20.0));
        const int32_t style = rng.Below(6);
        for (int32_t i = 0; i < piece && at < length; ++i, ++at) {
          float v = source[static_cast<size_t>(i)] * level;
          if (style == 0 && rng.Chance(0.01)) v = (rng.Chance(0.5) ? -4.0f : 4.0f) * level;
          if (style == 1) v = 0.0f;
          if (style == 2) v = (i / (1 + rng.Below(3))) % 2 == 0 ? level : -level;
          channel[static_cast<size_t>(at)] = v;
        }
      }
    }
    const float ceiling = static_cast<float>(std::pow(10.0, -rng.Unit() * 6.0 / 20.0));
    const auto gain = static_cast<float>(std::pow(10.0, rng.Unit() * 24.0 / 20.0));
    const float softness = SoftnessTable[rng.Below(kSoftnessPositions)];
    const std::vector<int32_t> blocks = {1 + rng.Below(700), rng.Below(64), 1 + rng.Below(5000)};
    const Channels out = Limit(input, rate, gain, ceiling, softness, true, blocks);
    ExpectHeld(out, rate, ceiling,
               "trial " + std::to_string(trial) + " at " + std::to_string(rate) + ", gain " +
                   std::to_string(gain) + ", ceiling " + std::to_string(ceiling));
  }
}

TEST(TruePeakMode, CostsLittleLoudnessAgainstTheSamplePeakMode) {
  // Integrated loudness of music and speech, stereo, limited to -1 dBFS sample peak and to
  // -1 dBTP, at the same settings; the table goes to the test's log.
  const int32_t rate = 48000;
  const float ceiling = std::pow(10.0f, -1.0f / 20.0f);
  std::printf("material  push  sample-peak LUFS  true-peak LUFS  cost LU\n");
  for (const Material kind : {Material::kMusic, Material::kSpeech, Material::kDrums}) {
    const Channels input = {MakeMaterial(kind, 20 * rate, rate, 5),
                            MakeMaterial(kind, 20 * rate, rate, 6)};
    for (const float pushDb : {6.0f, 12.0f}) {
      const float gain = std::pow(10.0f, pushDb / 20.0f);
      const double plain = LoudnessOf(Limit(input, rate, gain, ceiling, 0.007f, false), rate);
      const double peak = LoudnessOf(Limit(input, rate, gain, ceiling, 0.007f, true), rate);
      std::printf("%-8s  +%2.0f   %16.2f  %14.2f  %7.3f\n", hgtest::MaterialName(kind), pushDb,
                  plain, peak, plain - peak);
      EXPECT_LE(plain - peak, 0.3) << hgtest::MaterialName(kind) << " +" << pushDb;
    }
  }
}

TEST(TruePeakMode, BlocksGiveTheBitsOfTheSampleStep) {
  const int32_t rate = 44100;
  const Channels input = {MakeMaterial(Material::kMusic, rate, rate, 8),
                          MakeMaterial(Material::kRandomSteps, rate, rate, 9)};
  auto run = [&](bool sampleBySample, const std::vector<int32_t>& blocks, bool inPlace) {
    TLimiter limiter;
    limiter.truePeak = true;
    limiter.inputGain = 3.0f;
    limiter.outCeiling = 0.8f;
    EXPECT_TRUE(limiter.OnStart(rate, 2));
    Channels work = input;
    Channels out(2, std::vector<float>(input[0].size()));
    size_t at = 0;
    size_t b = 0;
    while (at < input[0].size()) {
      const auto n = static_cast<int32_t>(
          std::min<size_t>(static_cast<size_t>(blocks[b++ % blocks.size()]), input[0].size() - at));
      const float* in[2] = {(inPlace ? work : input)[0].data() + at,
                            (inPlace ? work : input)[1].data() + at};
      float* o[2] = {(inPlace ? work : out)[0].data() + at, (inPlace ? work : out)[1].data() + at};
      if (sampleBySample) {
        limiter.ProcessSampleBySample(in, o, n);
      } else {
        limiter.Process(in, o, n);
      }
      at += static_cast<size_t>(n);
    }
    limiter.OnStop(false, nullptr, 0, nullptr);
    return inPlace ? work : out;
  };
  const Channels reference = run(true, {1}, false);
  const std::vector<std::vector<int32_t>> cuts = {
      {4096}, {1, 0, 17, 512}, {5511}, {3, 64, 0, 1000}};
  for (const auto& cut : cuts) {
    for (const bool inPlace : {false, true}) {
      const Channels out = run(false, cut, inPlace);
      for (size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(
            0, std::memcmp(out[c].data(), reference[c].data(), reference[c].size() * sizeof(float)))
            << "blocks of " << cut[0] << (inPlace ? " in place" : "");
      }
    }
  }
}

TEST(TruePeakMode, IsTransparentBelowTheCeilingAndDrainsLikeThePlainMode) {
  // A quiet signal whose readings all stay under the ceiling comes out as it went in,
  // delayed and drained whole, bit for bit, as in the sample-peak mode.
  const int32_t rate = 48000;
  std::vector<float> quiet = MakeMaterial(Material::kMusic, 30000, rate, 4);
  for (float& v : quiet) v *= 0.5f;
  const Channels input = {quiet};
  EXPECT_EQ(Limit(input, rate, 1.0f, 1.0f, 0.007f, true), input);
  EXPECT_EQ(Limit(input, rate, 1.0f, 1.0f, 0.007f, false), input);
}

TEST(TruePeakMode, AFullDelayLineOfSilenceStartsAfresh) {
  // Loud drums, a gap of exactly N zeros, music: what follows the gap is what the same
  // music gives after a new start, as in the sample-peak mode.
  const int32_t rate = 44100;
  const int32_t cells = TLimiter::GetSizeDelayLine(rate);
  const std::vector<float> first = MakeMaterial(Material::kDrums, 20000, rate, 1);
  const std::vector<float> second = MakeMaterial(Material::kMusic, 20000, rate, 2);
  std::vector<float> x = first;
  x.resize(first.size() + static_cast<size_t>(cells), 0.0f);
  x.insert(x.end(), second.begin(), second.end());
  const Channels out = Limit({x}, rate, 4.0f, 0.9f, 0.002f, true);
  const std::vector<float> after(out[0].end() - static_cast<ptrdiff_t>(second.size()),
                                 out[0].end());
  EXPECT_EQ(after, Limit({second}, rate, 4.0f, 0.9f, 0.002f, true)[0]);
}

TEST(TruePeakMode, LifecycleOffByDefaultRefusedOnTinyRingsAndRestartable) {
  TLimiter limiter;
  EXPECT_FALSE(limiter.truePeak);
  ASSERT_TRUE(limiter.OnStart(44100, 2));
  EXPECT_FALSE(limiter.IsTruePeak());
  limiter.OnStop(false, nullptr, 0, nullptr);

  limiter.truePeak = true;
  EXPECT_FALSE(limiter.OnStart(8 * (TTruePeakChannel::kMinRing - 1), 1));
  EXPECT_EQ(limiter.channels, nullptr);
  EXPECT_TRUE(limiter.OnStart(8 * TTruePeakChannel::kMinRing, 1));
  EXPECT_TRUE(limiter.IsTruePeak());
  EXPECT_TRUE(limiter.OnStart(48000, 0));  // no channels: nothing to hold

  // Restart empties the true-peak state too: the same input gives the same output again.
  ASSERT_TRUE(limiter.OnStart(48000, 1));
  limiter.inputGain = 4.0f;
  const std::vector<float> x = MakeMaterial(Material::kSweep, 20000, 48000, 1);
  std::vector<float> first(x.size()), second(x.size());
  const float* in = x.data();
  float* out = first.data();
  limiter.Process(&in, &out, static_cast<int32_t>(x.size()));
  limiter.Restart();
  out = second.data();
  limiter.Process(&in, &out, static_cast<int32_t>(x.size()));
  EXPECT_EQ(first, second);
  limiter.OnStop(false, nullptr, 0, nullptr);
}

TEST(TruePeakMode, SilencesInfinitiesAndPassesNaNsWithoutHarm) {
  const int32_t rate = 48000;
  std::vector<float> x = MakeMaterial(Material::kMusic, 20000, rate, 2);
  x[5000] = std::numeric_limits<float>::infinity();
  x[9000] = std::numeric_limits<float>::quiet_NaN();
  x[12000] = FLT_MAX;
  const Channels out = Limit({x}, rate, 2.0f, 0.9f, 0.007f, true);
  ASSERT_EQ(out[0].size(), x.size());
  int nans = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    if (std::isnan(out[0][i])) {
      ++nans;
      continue;
    }
    EXPECT_LE(std::fabs(out[0][i]), 0.9f) << "at " << i;
  }
  EXPECT_GE(nans, 1);
}

}  // namespace
