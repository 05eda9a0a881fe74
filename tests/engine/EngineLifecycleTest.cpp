// SPDX-License-Identifier: MIT
// Settings record, construction, start and stop of the engine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CappedChild.h"
#include "EngineTestSupport.h"
#include "TChannelBufferSet.h"

namespace {

TEST(LimiterProgram, DefaultsAndAssignment) {
  TLimiterProgram program;
  EXPECT_EQ(program.inputGain, 1.0f);
  EXPECT_EQ(program.outCeiling, 1.0f);
  EXPECT_EQ(program.softness, 0.007f);
  EXPECT_EQ(program.softness, SoftnessTable[5]);
  EXPECT_STREQ(program.name, "Init");

  TLimiterProgram source;
  source.inputGain = 2.0f;
  source.outCeiling = 0.5f;
  source.softness = 0.1f;
  std::strcpy(source.name, "Ninechars");
  TLimiterProgram target;
  std::memset(target.name, 'x', sizeof target.name);
  target = source;
  EXPECT_EQ(target.inputGain, 2.0f);
  EXPECT_EQ(target.outCeiling, 0.5f);
  EXPECT_EQ(target.softness, 0.1f);
  EXPECT_STREQ(target.name, "Ninechars");
  EXPECT_EQ(target.name[10], 'x') << "bytes after the terminator are not copied";

  // An engine takes a program through its settings base.
  TLimiter limiter;
  limiter = source;
  EXPECT_EQ(limiter.inputGain, 2.0f);
  EXPECT_STREQ(limiter.name, "Ninechars");
}

TEST(LimiterProgram, NameIsBoundedAndTerminated) {
  TLimiterProgram program;
  const std::string longName(40, 'a');
  program.SetName(longName.c_str());
  EXPECT_EQ(std::string(program.name), std::string(31, 'a'));
  program.SetName(nullptr);
  EXPECT_STREQ(program.name, "");
}

TEST(SoftnessTable, EntriesInOrder) {
  const float expected[] = {0.1f,   0.04f,  0.02f,  0.01f,  0.008f, 0.007f,
                            0.006f, 0.005f, 0.004f, 0.003f, 0.002f};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(SoftnessTable[i], expected[i]) << i;
}

TEST(Limiter, NewInstance) {
  TLimiter limiter;
  EXPECT_EQ(limiter.channels, nullptr);
  EXPECT_EQ(limiter.sampleRate, 0);
  EXPECT_EQ(limiter.numChannels, 0);
  EXPECT_FALSE(limiter.primed);
  EXPECT_EQ(limiter.GetNumSamplesInDelayLine(), 0);
}

TEST(Limiter, DelayLineSize) {
  const struct {
    int32_t rate, cells;
  } cases[] = {{22050, 2756}, {44100, 5512}, {48000, 6000}, {96000, 12000},
               {8, 1},        {15, 1},       {7, 0},        {-9, -1}};
  for (const auto& c : cases) EXPECT_EQ(TLimiter::GetSizeDelayLine(c.rate), c.cells) << c.rate;
}

// What each start leaves behind: result, records, ring sizes, recorded rate and count.
TEST(Limiter, StartOutcomes) {
  const struct {
    int32_t rate, channels;
    bool ok;
  } cases[] = {{44100, 2, true},   {48000, 0, true}, {96000, 1, true}, {8, 1, true},
               {44100, -1, false}, {7, 1, false},    {-8, 1, false},   {-80, 0, true}};
  for (const auto& c : cases) {
    TLimiter limiter;
    limiter.inputGain = 3.0f;
    EXPECT_EQ(limiter.OnStart(c.rate, c.channels), c.ok) << c.rate << "/" << c.channels;
    EXPECT_EQ(limiter.sampleRate, c.rate);
    EXPECT_EQ(limiter.numChannels, c.channels);
    EXPECT_FALSE(limiter.primed);
    EXPECT_EQ(limiter.inputGain, 3.0f);
    if (!c.ok) {
      EXPECT_EQ(limiter.channels, nullptr);
      continue;
    }
    ASSERT_NE(limiter.channels, nullptr);
    for (int32_t i = 0; i < c.channels; ++i) {
      const TLimiterChannel& ch = *limiter.channels[i];
      const int32_t n = TLimiter::GetSizeDelayLine(c.rate);
      EXPECT_EQ(ch.ringSize, n);
      EXPECT_EQ(ch.ringEnd - ch.ringBegin, n);
      EXPECT_EQ(ch.writePos, ch.ringBegin);
      EXPECT_EQ(ch.prevPos, &ch.prevSeed);
      EXPECT_EQ(ch.halfWaveStart, nullptr);
      EXPECT_EQ(ch.envelope, 1.0f);
      for (const float* cell = ch.ringBegin; cell != ch.ringEnd; ++cell)
        ASSERT_EQ(*cell, EmptyMark);
    }
    EXPECT_EQ(limiter.GetNumSamplesInDelayLine(), 0);
    EXPECT_TRUE(limiter.OnStop(false, nullptr, 0, nullptr));
    EXPECT_EQ(limiter.channels, nullptr);
  }
}

// Restarting (with or without a stop between) gives new empty records of the new size and
// keeps the settings; the sanitizer build proves the earlier records are not leaked.
TEST(Limiter, RestartWithAnotherRate) {
  TLimiter limiter;
  limiter.outCeiling = 0.5f;
  ASSERT_TRUE(limiter.OnStart(44100, 2));
  const std::vector<float> block(3000, 0.25f);
  const float* in[2] = {block.data(), block.data()};
  std::vector<float> o1(3000), o2(3000);
  float* out[2] = {o1.data(), o2.data()};
  limiter.Process(in, out, 3000);
  EXPECT_TRUE(limiter.primed);
  ASSERT_TRUE(limiter.OnStop(false, nullptr, 0, nullptr));
  ASSERT_TRUE(limiter.OnStart(96000, 1));
  EXPECT_EQ(limiter.channels[0]->ringSize, 12000);
  EXPECT_FALSE(limiter.primed);
  EXPECT_EQ(limiter.outCeiling, 0.5f);
  limiter.Process(in, out, 3000);
  ASSERT_TRUE(limiter.OnStart(48000, 2)) << "a started instance restarts";
  EXPECT_EQ(limiter.channels[1]->ringSize, 6000);
  EXPECT_EQ(limiter.GetNumSamplesInDelayLine(), 0);
  // Destroyed while started: the destructor releases the records.
}

// Restart in place: after any stream, the delay lines, the gain state and the priming
// are those of a new start at the same rate, so the output is the same, bit for bit; the
// rings stay where they are and the settings are kept.
TEST(Limiter, RestartInPlaceIsAFreshStart) {
  const hgtest::Channels input = {hgtest::MusicLike(30000, 8000, 3.0f, 21u),
                                  hgtest::MusicLike(30000, 8000, 2.0f, 22u)};
  TLimiter fresh;
  fresh.inputGain = 1.5f;
  fresh.outCeiling = 0.5f;
  ASSERT_TRUE(fresh.OnStart(8000, 2));
  const hgtest::Channels expected = hgtest::RunStream(fresh, input, {333, 0, 1, 1024});

  TLimiter used;
  used.inputGain = 1.5f;
  used.outCeiling = 0.5f;
  ASSERT_TRUE(used.OnStart(8000, 2));
  const hgtest::Channels before = {hgtest::MusicLike(7777, 8000, 5.0f, 23u),
                                   hgtest::MusicLike(7777, 8000, 5.0f, 24u)};
  const float* in[2] = {before[0].data(), before[1].data()};
  std::vector<float> o1(7777), o2(7777);
  float* out[2] = {o1.data(), o2.data()};
  used.Process(in, out, 7777);
  const float* ring = used.channels[1]->ringBegin;
  used.Restart();
  EXPECT_FALSE(used.primed);
  EXPECT_EQ(used.channels[1]->ringBegin, ring);
  EXPECT_EQ(used.GetNumSamplesInDelayLine(), 0);
  EXPECT_EQ(used.outCeiling, 0.5f);
  EXPECT_EQ(hgtest::RunStream(used, input, {333, 0, 1, 1024}), expected);

  TLimiter stopped;
  stopped.Restart();  // not started: nothing
  EXPECT_EQ(stopped.channels, nullptr);
}

TEST(Limiter, StopIsIdempotent) {
  TLimiter limiter;
  int32_t count = 99;
  EXPECT_TRUE(limiter.OnStop(false, nullptr, 0, &count));
  EXPECT_EQ(count, 0);
  count = 99;
  EXPECT_TRUE(limiter.OnStop(true, nullptr, 0, &count)) << "drain with nothing started";
  EXPECT_EQ(count, 0);
  ASSERT_TRUE(limiter.OnStart(44100, 2));
  EXPECT_TRUE(limiter.OnStop(false, nullptr, 0, &count));
  EXPECT_TRUE(limiter.OnStop(false, nullptr, 0, &count));
  EXPECT_EQ(limiter.channels, nullptr);
  EXPECT_EQ(limiter.sampleRate, 44100);
  EXPECT_EQ(limiter.numChannels, 2);
}

TEST(Limiter, ProcessWithoutChannelsTouchesNothing) {
  float sample = 0.5f;
  float result = -1.0f;
  const float* in[1] = {&sample};
  float* out[1] = {&result};
  TLimiter never;
  EXPECT_EQ(never.Process(in, out, 1), 0);
  EXPECT_FALSE(never.primed);

  TLimiter stopped;
  ASSERT_TRUE(stopped.OnStart(44100, 1));
  stopped.OnStop(false, nullptr, 0, nullptr);
  EXPECT_EQ(stopped.Process(in, out, 1), 0);
  EXPECT_EQ(stopped.GetNumSamplesInDelayLine(), 0);

  TLimiter failed;
  EXPECT_FALSE(failed.OnStart(4, 1));
  EXPECT_EQ(failed.Process(in, out, 1), 0);

  TLimiter none;
  ASSERT_TRUE(none.OnStart(44100, 0));
  EXPECT_EQ(none.Process(nullptr, nullptr, 64), 0);
  EXPECT_EQ(none.GetNumSamplesInDelayLine(), 0);
  EXPECT_EQ(result, -1.0f);
}

TEST(Limiter, EmptyOrNegativeBlockDoesNotPrime) {
  TLimiter limiter;
  ASSERT_TRUE(limiter.OnStart(44100, 1));
  float sample = 0.5f;
  float result = -1.0f;
  const float* in[1] = {&sample};
  float* out[1] = {&result};
  EXPECT_EQ(limiter.Process(in, out, 0), 0);
  EXPECT_EQ(limiter.Process(in, out, -5), 0);
  EXPECT_FALSE(limiter.primed);
  EXPECT_EQ(limiter.channels[0]->writePos, limiter.channels[0]->ringBegin);
  EXPECT_EQ(result, -1.0f);
  EXPECT_EQ(limiter.Process(in, out, 1), 1);
  EXPECT_TRUE(limiter.primed);
  EXPECT_EQ(limiter.channels[0]->prevSeed, -0.5f);
}

TEST(LimiterChannel, SamplesHeldWhileFillingAndFull) {
  TLimiter limiter;
  ASSERT_TRUE(limiter.OnStart(80, 1));  // ten cells
  std::vector<float> block(1, 0.5f);
  std::vector<float> out(1);
  const float* in[1] = {block.data()};
  float* o[1] = {out.data()};
  for (int32_t k = 1; k <= 25; ++k) {
    limiter.Process(in, o, 1);
    EXPECT_EQ(limiter.GetNumSamplesInDelayLine(), k < 10 ? k : 9) << k;
  }
  // An input of exactly the empty mark is not counted while filling, and comes out as 0.
  TLimiter marked;
  ASSERT_TRUE(marked.OnStart(80, 1));
  block[0] = FLT_MAX;
  marked.Process(in, o, 1);
  EXPECT_EQ(marked.GetNumSamplesInDelayLine(), 0);
}

TEST(ChannelBufferSet, AllOrNothing) {
  TChannelBufferSet set;
  EXPECT_FALSE(set.Allocate(-1, 10));
  EXPECT_EQ(set.buffers, nullptr);
  EXPECT_FALSE(set.Allocate(2, -1));
  EXPECT_EQ(set.buffers, nullptr);
  EXPECT_TRUE(set.Allocate(0, -1)) << "no buffer to allocate";
  EXPECT_TRUE(set.Allocate(3, 0));
  EXPECT_EQ(set.buffers[2], nullptr);
  set.Clear();
  ASSERT_TRUE(set.Allocate(2, 5));
  set.Clear();
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < 5; ++i) EXPECT_EQ(set.buffers[c][i], 0.0f);
  set.Release();
  EXPECT_EQ(set.buffers, nullptr);
  set.Release();
}

#if defined(HG_CAPPED_CHILD)
using hgtest::InCappedChild;

// 0 when a start that cannot be allocated fails cleanly and a later start still works.
int StartTooLarge() {
  const struct {
    int32_t rate, channels;
  } cases[] = {
      {44100, 2147483647},  // the pointer array cannot be had
      {44100, 40000},       // the array can, the rings run out part way
      {2147483647, 2},      // a ring of 268 million cells cannot be had
  };
  for (const auto& c : cases) {
    TLimiter limiter;
    if (limiter.OnStart(c.rate, c.channels)) return 1;
    if (limiter.channels != nullptr) return 2;
    if (!limiter.OnStart(44100, 2)) return 3;
  }
  return 0;
}

TEST(Limiter, StartFailsCleanlyWhenMemoryRunsOut) { EXPECT_EQ(InCappedChild(StartTooLarge), 0); }

// A drain whose working memory cannot be had delivers nothing and still stops.
int DrainWithoutMemory() {
  TLimiter limiter;
  if (!limiter.OnStart(44100, 4000)) return 1;  // rings fit, the drain's buffers do not
  std::vector<float> block(10, 0.5f);
  std::vector<const float*> in(4000, block.data());
  std::vector<float> sink(10);
  std::vector<float*> out(4000, sink.data());
  limiter.Process(in.data(), out.data(), 10);
  void* hog = nullptr;
  // Use up what remains of the address-space allowance so both drain sets cannot fit.
  size_t chunk = 64ull << 20;
  std::vector<void*> hogs;
  while (chunk >= 4096) {
    hog = std::malloc(chunk);
    if (hog != nullptr) {
      hogs.push_back(hog);
    } else {
      chunk /= 2;
    }
  }
  for (size_t i = 0; i < 8 && !hogs.empty(); ++i) {  // leave room for small bookkeeping
    std::free(hogs.back());
    hogs.pop_back();
  }
  int32_t count = -1;
  std::vector<float*> dest(4000, nullptr);
  const bool result = limiter.OnStop(true, dest.data(), 0, &count);
  for (void* h : hogs) std::free(h);
  if (!result) return 2;
  if (count != 0) return 3;
  if (limiter.channels != nullptr) return 4;
  return 0;
}

TEST(Limiter, DrainWithoutMemoryStopsAndDeliversNothing) {
  EXPECT_EQ(InCappedChild(DrainWithoutMemory), 0);
}
#endif

}  // namespace
