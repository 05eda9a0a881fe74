// SPDX-License-Identifier: MIT
// The loudness meter over libebur128 on signals whose loudness is known: the EBU Tech 3341
// reference sine, the gain applied before measuring, the short-term curve's timing, and
// the streams the library cannot serve.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "TJsonWriter.h"
#include "TLoudnessMeter.h"

namespace {

// Planar channels of a sine at 'dbfs' peak level, each channel the same.
std::vector<std::vector<float>> Sine(int channels, int rate, double seconds, double hz,
                                     double dbfs) {
  const size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<std::vector<float>> planar(static_cast<size_t>(channels), std::vector<float>(frames));
  const double peak = std::pow(10.0, dbfs / 20.0);
  for (size_t n = 0; n < frames; ++n) {
    const float value = static_cast<float>(peak * std::sin(2.0 * M_PI * hz * n / rate));
    for (auto& channel : planar) channel[n] = value;
  }
  return planar;
}

void AddAll(TLoudnessMeter& meter, const std::vector<std::vector<float>>& planar, int block) {
  std::vector<const float*> pointers(planar.size());
  const int64_t frames = static_cast<int64_t>(planar[0].size());
  for (int64_t at = 0; at < frames; at += block) {
    for (size_t c = 0; c < planar.size(); ++c) pointers[c] = planar[c].data() + at;
    meter.Add(pointers.data(), std::min<int64_t>(block, frames - at));
  }
}

TEST(LoudnessMeter, ReferenceSineReadsMinus23) {
  // EBU Tech 3341, case 1: a stereo 1 kHz sine at -23 dBFS reads -23.0 LUFS; at 48 kHz
  // and at 44.1 kHz, in blocks that do not divide the curve's step.
  for (int rate : {48000, 44100}) {
    SCOPED_TRACE(rate);
    const auto sine = Sine(2, rate, 20.0, 1000.0, -23.0);
    TLoudnessMeter meter(2, rate, TLoudnessMeter::TScope::Full);
    ASSERT_TRUE(meter.Valid()) << meter.Reason();
    AddAll(meter, sine, 1237);
    const TLoudness result = meter.Result();
    ASSERT_TRUE(result.measured);
    EXPECT_NEAR(result.integratedLufs, -23.0, 0.05);
    EXPECT_NEAR(result.rangeLu, 0.0, 0.1);
    EXPECT_NEAR(20.0 * std::log10(result.truePeak), -23.0, 0.05);
    // Short-term values every tenth of a second; after 3 s they read the steady level.
    EXPECT_EQ(meter.CurveStep(), rate / 10);
    ASSERT_EQ(meter.ShortTermCurve().size(), 200u);
    EXPECT_NEAR(meter.ShortTermCurve()[100], -23.0, 0.05);
    EXPECT_LT(meter.ShortTermCurve()[5], -25.0);  // still rising over the first 3 s

    TLoudnessMeter integratedOnly(2, rate, TLoudnessMeter::TScope::Integrated);
    AddAll(integratedOnly, sine, 4096);
    EXPECT_DOUBLE_EQ(integratedOnly.Result().integratedLufs, result.integratedLufs);
    EXPECT_TRUE(integratedOnly.ShortTermCurve().empty());
  }
}

// On a worker thread the meter measures the same chunks in the same order: the same
// figures and curve, to the bit.
TEST(LoudnessMeter, WorkerThreadGivesTheSameFigures) {
  auto signal = Sine(2, 44100, 9.0, 3000.0, -6.0);
  for (size_t n = 0; n < signal[0].size(); ++n) {
    signal[1][n] *= float(0.5 + 0.5 * std::sin(n * 1e-4));  // a swell, for a loudness range
  }
  TLoudnessMeter plain(2, 44100, TLoudnessMeter::TScope::Full, 1.5f);
  TLoudnessMeter threaded(2, 44100, TLoudnessMeter::TScope::Full, 1.5f);
  threaded.StartWorker();
  AddAll(plain, signal, 999);
  AddAll(threaded, signal, 999);
  plain.Finish();
  threaded.Finish();
  const TLoudness a = plain.Result(), b = threaded.Result();
  EXPECT_EQ(a.integratedLufs, b.integratedLufs);
  EXPECT_EQ(a.rangeLu, b.rangeLu);
  EXPECT_EQ(a.truePeak, b.truePeak);
  EXPECT_GT(a.rangeLu, 0.1);
  EXPECT_EQ(plain.ShortTermCurve(), threaded.ShortTermCurve());
  EXPECT_EQ(threaded.ShortTermCurve().size(), 90u);
}

TEST(LoudnessMeter, GainIsAppliedBeforeMeasuring) {
  const auto sine = Sine(1, 48000, 5.0, 997.0, -30.0);
  TLoudnessMeter plain(1, 48000, TLoudnessMeter::TScope::Full);
  TLoudnessMeter gained(1, 48000, TLoudnessMeter::TScope::Full, 2.0f);
  AddAll(plain, sine, 4096);
  AddAll(gained, sine, 4096);
  EXPECT_NEAR(gained.Result().integratedLufs - plain.Result().integratedLufs,
              20.0 * std::log10(2.0), 1e-3);
  EXPECT_NEAR(gained.Result().truePeak / plain.Result().truePeak, 2.0, 1e-5);
}

TEST(LoudnessMeter, SilenceAndShortStreamsHaveNoIntegratedLoudness) {
  const auto silence = Sine(2, 48000, 2.0, 1000.0, -400.0);  // zeros
  const auto short300ms = Sine(2, 48000, 0.3, 1000.0, -10.0);
  for (const auto* signal : {&silence, &short300ms}) {
    TLoudnessMeter meter(2, 48000, TLoudnessMeter::TScope::Full);
    AddAll(meter, *signal, 4096);
    const TLoudness result = meter.Result();
    EXPECT_TRUE(result.measured);
    EXPECT_TRUE(std::isinf(result.integratedLufs) && result.integratedLufs < 0.0);
  }
}

TEST(LoudnessMeter, StreamsTheLibraryCannotServeAreNotMeasured) {
  struct TCase {
    int channels;
    int rate;
  };
  for (const TCase c : {TCase{2, 8}, TCase{2, 15}, TCase{2, 4000000}, TCase{65, 48000}}) {
    TLoudnessMeter meter(c.channels, c.rate, TLoudnessMeter::TScope::Full);
    EXPECT_FALSE(meter.Valid());
    EXPECT_NE(meter.Reason(), "");
    std::vector<float> zeros(64);
    std::vector<const float*> pointers(static_cast<size_t>(c.channels), zeros.data());
    meter.Add(pointers.data(), 64);  // ignored
    EXPECT_FALSE(meter.Result().measured);
  }
  TLoudnessMeter lowest(1, TLoudnessMeter::kLowestRate, TLoudnessMeter::TScope::Full);
  EXPECT_TRUE(lowest.Valid());
}

TEST(JsonWriter, WritesNestedMembersEscapedAndNonFiniteAsNull) {
  TJsonWriter json;
  json.String("file", "a \"b\"\\c\n\x01\xff.wav");
  json.BeginObject("output");
  json.Number("lufs", -14.004, 2);
  json.Number("tiny", -0.001, 2);
  json.Number("silence", -INFINITY, 2);
  json.Integer("frames", 480000);
  json.EndObject();
  json.Boolean("ok", true);
  json.Null("error");
  EXPECT_EQ(json.Text(),
            "{\"file\":\"a \\\"b\\\"\\\\c\\n\\u0001\\udcff.wav\","
            "\"output\":{\"lufs\":-14.00,\"tiny\":0.00,\"silence\":null,\"frames\":480000},"
            "\"ok\":true,\"error\":null}");
}

}  // namespace
