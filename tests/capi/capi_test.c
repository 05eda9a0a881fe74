/* SPDX-License-Identifier: MIT */
/* The C interface as a host application in C sees it: the library loaded by path, every
 * function looked up by its exported name. Usage: hg_capi_test PATH-TO-LIBRARY */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "TestRng.h"
#include "harrowgleam.h"
#include "hg_dynload.h"

static hg_exports hg;

static int passed = 0;
static int failed = 0;

#define CHECK(cond)                                                            \
  do {                                                                         \
    if (cond) {                                                                \
      ++passed;                                                                \
    } else {                                                                   \
      ++failed;                                                                \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
    }                                                                          \
  } while (0)

#define MARK (-7.0f)
#define RATE 44100
#define DELAY 5511

/* Music-like test material within full scale (a fixed pattern, no library randomness). */
static void Fill(float* data, int32_t length, float peak, uint32_t seed) {
  uint64_t state = seed;
  for (int32_t i = 0; i < length; ++i) {
    const float noise = (float)(hg_rng_next(&state) >> 40) / 16777216.0f - 0.5f;
    const float tri = (float)((i % 200) < 100 ? (i % 200) - 50 : 150 - (i % 200)) / 50.0f;
    data[i] = peak * (0.8f * tri + 0.2f * noise);
  }
}

static int AllEqual(const float* data, int32_t length, float value) {
  for (int32_t i = 0; i < length; ++i) {
    if (data[i] != value) return 0;
  }
  return 1;
}

/* Streams `length` samples per channel in blocks of `block`, then drains. out receives
 * the Process outputs followed by the drain: length + min(length, DELAY) samples. */
static int32_t Stream(HG_Instance* h, int32_t channels, const float* const* in, float** out,
                      int32_t length, int32_t block) {
  const float* ip[4];
  float* op[4];
  int32_t count = -1;
  for (int32_t pos = 0; pos < length; pos += block) {
    const int32_t n = (length - pos < block) ? length - pos : block;
    for (int32_t c = 0; c < channels; ++c) {
      ip[c] = in[c] + pos;
      op[c] = out[c] + pos;
    }
    if (hg.Process(h, ip, op, n) != n) return -1;
  }
  for (int32_t c = 0; c < channels; ++c) op[c] = out[c] + length;
  if (!hg.OnStop(h, 1, op, 0, &count)) return -1;
  return count;
}

static void UsualSequence(void) {
  enum { LENGTH = 10000 };
  static float l[LENGTH], r[LENGTH], outL[LENGTH + DELAY], outR[LENGTH + DELAY];
  HG_Instance* h = hg.Create();
  CHECK(h != NULL);
  Fill(l, LENGTH, 0.9f, 1);
  Fill(r, LENGTH, 0.7f, 2);
  hg.SetParameters(h, 1.0f, 1.0f, 0);
  CHECK(hg.OnStart(h, RATE, 2) == 1);
  CHECK(hg.GetNumSamplesInDelayLine(h) == 0);
  {
    const float* ip[2] = {l, r};
    float* op[2] = {outL, outR};
    CHECK(hg.Process(h, ip, op, 1000) == 1000);
    CHECK(hg.GetNumSamplesInDelayLine(h) == 1000);
    ip[0] = l + 1000;
    ip[1] = r + 1000;
    op[0] = outL + 1000;
    op[1] = outR + 1000;
    CHECK(hg.Process(h, ip, op, LENGTH - 1000) == LENGTH - 1000);
    CHECK(hg.GetNumSamplesInDelayLine(h) == DELAY);
    CHECK(hg.Process(h, ip, op, 0) == 0);
    CHECK(hg.GetNumSamplesInDelayLine(h) == DELAY);
  }
  {
    int32_t count = -1;
    float* dest[2] = {outL + LENGTH, outR + LENGTH};
    CHECK(hg.OnStop(h, 1, dest, 0, &count) == 1);
    CHECK(count == DELAY);
  }
  /* At unity settings the stream comes out whole, delayed, bit for bit. */
  CHECK(AllEqual(outL, DELAY, 0.0f));
  CHECK(memcmp(outL + DELAY, l, sizeof l) == 0);
  CHECK(memcmp(outR + DELAY, r, sizeof r) == 0);
  hg.Release(h);
}

/* inputGain and outCeiling are stored exactly as given. */
static void SettingsStoredExactly(void) {
  enum { LENGTH = 3000 };
  static float in0[LENGTH], out0[LENGTH + DELAY];
  const float* in[1] = {in0};
  float* out[1] = {out0};
  const struct {
    float gain, ceiling, factor;
  } cases[] = {{0.5f, 2.0f, 1.0f}, {0.5f, 1.0f, 0.5f}, {1.0f, 0.25f, 0.25f}};
  Fill(in0, LENGTH, 1.0f, 3);
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    HG_Instance* h = hg.Create();
    hg.SetParameters(h, cases[k].gain, cases[k].ceiling, 0);
    CHECK(hg.OnStart(h, RATE, 1));
    CHECK(Stream(h, 1, in, out, LENGTH, 512) == LENGTH);
    int ok = 1;
    for (int32_t i = 0; i < LENGTH; ++i) ok &= (out0[LENGTH + i] == in0[i] * cases[k].factor);
    CHECK(ok);
    hg.Release(h);
  }
}

/* The softness step is clamped to -5..+5: outside steps sound like the nearest end. */
static void SoftnessStepClamp(void) {
  enum { LENGTH = 20000 };
  static float in0[LENGTH], a[LENGTH + DELAY], b[LENGTH + DELAY];
  const float* in[1] = {in0};
  const struct { int32_t step, same; } cases[] = {{-9, -5}, {12, 5}, {-5, -5}};
  Fill(in0, LENGTH, 4.0f, 4);
  for (size_t k = 0; k < sizeof cases / sizeof cases[0] + 1; ++k) {
    const int32_t stepA = k < 3 ? cases[k].step : -5;
    const int32_t stepB = k < 3 ? cases[k].same : 5;
    float* outA[1] = {a};
    float* outB[1] = {b};
    HG_Instance* h = hg.Create();
    hg.SetParameters(h, 1.0f, 1.0f, stepA);
    hg.OnStart(h, RATE, 1);
    Stream(h, 1, in, outA, LENGTH, 700);
    hg.SetParameters(h, 1.0f, 1.0f, stepB);
    hg.OnStart(h, RATE, 1);
    Stream(h, 1, in, outB, LENGTH, 700);
    hg.Release(h);
    if (k < 3) {
      CHECK(memcmp(a, b, sizeof a) == 0);
    } else {
      CHECK(memcmp(a, b, sizeof a) != 0); /* the fastest and slowest releases differ */
    }
  }
}

/* A new rate and channel count on restart; settings survive stop and start. */
static void RestartWithAnotherRate(void) {
  enum { LENGTH = 20000 };
  static float in0[LENGTH], out0[LENGTH + 12000];
  const float* in[3] = {in0, in0, in0};
  float* out[3] = {out0, out0, out0};
  HG_Instance* h = hg.Create();
  hg.SetParameters(h, 1.0f, 0.5f, 0);
  CHECK(hg.OnStart(h, RATE, 2));
  CHECK(hg.Process(h, in, out, 100) == 100);
  CHECK(hg.OnStop(h, 0, NULL, 0, NULL));
  CHECK(hg.OnStart(h, 96000, 1));
  Fill(in0, LENGTH, 1.0f, 5);
  CHECK(Stream(h, 1, in, out, LENGTH, 4096) == 11999);
  CHECK(out0[11999] == in0[0] * 0.5f); /* the ceiling set before the first start holds */
  CHECK(hg.OnStart(h, 8000, 3));
  CHECK(hg.Process(h, in, out, 2000) == 2000);
  CHECK(hg.GetNumSamplesInDelayLine(h) == 999);
  CHECK(hg.OnStop(h, 0, NULL, 0, NULL));
  hg.Release(h);
}

static void StopAndFlushEdges(void) {
  float buffer[64];
  float other[64];
  float* dest[2] = {buffer, other};
  const float* src[2] = {other, buffer};
  int32_t count = 99;
  HG_Instance* h = hg.Create();
  for (int i = 0; i < 64; ++i) buffer[i] = MARK;
  CHECK(hg.FlushBuffers(h, src, 5, 0, dest, 0) == 5); /* no channels yet: nothing copied */
  CHECK(AllEqual(buffer, 64, MARK));
  CHECK(hg.OnStart(h, RATE, 2));
  CHECK(hg.OnStop(h, 1, dest, 0, &count) == 1); /* nothing processed: nothing held */
  CHECK(count == 0);
  CHECK(AllEqual(buffer, 64, MARK));
  CHECK(hg.OnStart(h, RATE, 2));
  count = 99;
  CHECK(hg.OnStop(h, 0, dest, 0, &count) == 1);
  CHECK(count == 0);
  count = 99;
  CHECK(hg.OnStop(h, 0, dest, 0, &count) == 1);
  CHECK(count == 0);
  CHECK(hg.FlushBuffers(h, src, 0, 0, dest, 0) == 0);
  for (int i = 0; i < 64; ++i) other[i] = (float)i;
  CHECK(hg.FlushBuffers(h, src, 3, 77, dest, 10) == 3); /* after a stop: two channels */
  CHECK(buffer[9] == MARK && buffer[10] == 0.0f && buffer[12] == 2.0f && buffer[13] == MARK);
  CHECK(AllEqual(buffer, 10, MARK));
  hg.Release(h);
}

/* A half-wave whose peak or level is infinite comes out as +0.0 and leaves the channel's
 * gain state alone: the stream around it comes out as it would without it. A stereo 100 Hz
 * sine at 0.5, 8000 Hz (half-waves of 40 samples, delay line of 1000), with one sample of
 * one channel replaced; every other half-wave of both channels must come out scaled by
 * exactly the input gain (the level stays below 1), none of them as a NaN. */
static void InfinitePeaksAreSilenced(void) {
  enum { LENGTH = 4000, HALF = 40, RATE8K = 8000, DELAY8K = 999 };
  static float in[2][LENGTH], out[2][LENGTH + DELAY8K];
  const float inf = (float)INFINITY;
  const struct {
    const char* what;
    float gain; /* input gain; the ceiling is 1.0 */
    int32_t at; /* the sample replaced, on channel 0 */
    float value;
  } cases[] = {
      {"+inf in a positive half-wave", 1.0f, 1234 - 1234 % 80 + 7, inf},
      {"-inf in a negative half-wave", 1.0f, 1234 - 1234 % 80 + 47, -inf},
      {"+inf at the first sample after the start", 1.0f, 0, inf},
      {"-inf in the last half-wave before the drain", 1.0f, LENGTH - 3, -inf},
      {"FLT_MAX at +6 dB: the level overflows", 1.9952623f, 2087, 3.40282347e38f},
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const float* ip[2] = {in[0], in[1]};
    float* op[2] = {out[0], out[1]};
    const int32_t first = cases[k].at - cases[k].at % HALF; /* the silenced half-wave */
    int ok = 1;
    for (int32_t i = 0; i < LENGTH; ++i) {
      in[0][i] = in[1][i] = (float)(0.5 * sin(6.283185307179586 * (i + 0.5) / 80.0));
    }
    in[0][cases[k].at] = cases[k].value;
    HG_Instance* h = hg.Create();
    hg.SetParameters(h, cases[k].gain, 1.0f, 0);
    CHECK(hg.OnStart(h, RATE8K, 2));
    CHECK(Stream(h, 2, ip, op, LENGTH, 256) == DELAY8K);
    for (int c = 0; c < 2; ++c) {
      for (int32_t i = 0; i < LENGTH; ++i) {
        const float y = out[c][DELAY8K + i];
        const int silenced = c == 0 && i >= first && i < first + HALF;
        const float expected = silenced ? 0.0f : in[c][i] * cases[k].gain;
        if (memcmp(&y, &expected, sizeof y) != 0) {
          if (ok) fprintf(stderr, "%s: channel %d, sample %d: %g\n", cases[k].what, c, (int)i, y);
          ok = 0;
        }
      }
    }
    CHECK(ok);
    hg.Release(h);
  }
}

/* After one loud second, a gap of exact zeros as long as the delay line or longer lets the
 * channel start afresh: the music after it comes out as after a new start, bit for bit
 * (here: unchanged, as the settings are 1.0 / 1.0 and it stays within full scale). With
 * one zero fewer the loud second's reduction is still held, and the music comes out
 * lower. */
static void SilenceStartsAfresh(void) {
  enum { LOUD = RATE, MUSIC = RATE / 2, MAXGAP = 10 * RATE };
  enum { LENGTH = LOUD + MAXGAP + MUSIC };
  static float in[LENGTH], out[LENGTH + DELAY], scratch[MUSIC + 50];
  const struct {
    const char* what;
    int32_t gap;
    int afresh;
  } cases[] = {
      {"N zeros", DELAY + 1, 1}, {"0.5 s", RATE / 2, 1},    {"2 s", 2 * RATE, 1},
      {"10 s", MAXGAP, 1},       {"N - 1 zeros", DELAY, 0},
  };
  for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
    const int32_t music = LOUD + cases[k].gap;
    const int32_t length = music + MUSIC;
    const float* ip[1] = {in};
    float* op[1] = {out};
    float largestIn = 0.0f;
    float largestOut = 0.0f;
    HG_Instance* h = hg.Create();
    Fill(in, LOUD, 4.0f, 5);
    for (int32_t i = LOUD; i < music; ++i) in[i] = (i % 3 == 0) ? -0.0f : 0.0f;
    Fill(scratch, MUSIC + 50, 0.9f, 6);
    memcpy(in + music, scratch + 50, MUSIC * sizeof(float)); /* from a small first sample */
    hg.SetParameters(h, 1.0f, 1.0f, 0);
    CHECK(hg.OnStart(h, RATE, 1));
    CHECK(Stream(h, 1, ip, op, length, 1024) == DELAY);
    for (int32_t i = 0; i < RATE / 20; ++i) { /* the music's first 50 ms */
      largestIn = fmaxf(largestIn, fabsf(in[music + i]));
      largestOut = fmaxf(largestOut, fabsf(out[DELAY + music + i]));
    }
    if (cases[k].afresh) {
      const int same = memcmp(out + DELAY + music, in + music, MUSIC * sizeof(float)) == 0;
      if (!same) fprintf(stderr, "%s: the music does not come out unchanged\n", cases[k].what);
      CHECK(same);
    } else {
      CHECK(largestOut < 0.9f * largestIn);
    }
    CHECK(AllEqual(out + DELAY + LOUD, cases[k].gap, 0.0f));
    hg.Release(h);
  }
}

/* Calls outside the documented order are refused without touching missing storage. */
static void OutOfOrderCalls(void) {
  float sample = 0.5f;
  float result = MARK;
  const float* in[1] = {&sample};
  float* out[1] = {&result};
  int32_t count = 99;
  HG_Instance* h = hg.Create();
  CHECK(hg.Process(h, in, out, 1) == 0);
  CHECK(result == MARK);
  CHECK(hg.GetNumSamplesInDelayLine(h) == 0);
  CHECK(hg.OnStop(h, 1, out, 0, &count) == 1);
  CHECK(count == 0 && result == MARK);
  CHECK(hg.OnStart(h, RATE, -1) == 0); /* refused start: not started */
  CHECK(hg.Process(h, in, out, 1) == 0);
  CHECK(hg.OnStart(h, 4, 1) == 0); /* a rate below 8 gives no delay line */
  CHECK(hg.Process(h, in, out, 1) == 0);
  CHECK(hg.OnStart(h, RATE, 1) == 1);
  CHECK(hg.Process(h, in, out, 0) == 0);
  CHECK(hg.Process(h, in, out, -3) == 0);
  CHECK(hg.GetNumSamplesInDelayLine(h) == 0);
  CHECK(hg.Process(h, in, out, 1) == 1 && result == 0.0f);
  result = MARK;
  CHECK(hg.OnStart(h, RATE, 2) == 1); /* a started instance restarts cleanly */
  CHECK(hg.GetNumSamplesInDelayLine(h) == 0);
  hg.Release(h); /* released while started: its storage is freed too */

  /* A null instance is refused by every function. */
  count = 99;
  CHECK(hg.OnStart(NULL, RATE, 2) == 0);
  CHECK(hg.Process(NULL, in, out, 1) == 0);
  CHECK(hg.OnStop(NULL, 1, out, 0, &count) == 0);
  CHECK(count == 0);
  CHECK(hg.FlushBuffers(NULL, in, 1, 0, out, 0) == 0);
  CHECK(hg.GetNumSamplesInDelayLine(NULL) == 0);
  hg.SetParameters(NULL, 1.0f, 1.0f, 0);
  hg.Release(NULL);
  CHECK(result == MARK);
  CHECK(hg.GetSizeDelayLine(NULL, 44100) == 5512);
  CHECK(hg.GetSizeDelayLine(NULL, 96000) == 12000);
  CHECK(hg.GetSizeDelayLine(NULL, 7) == 0);
  CHECK(hg.GetSizeDelayLine(NULL, 48000) == 6000);
}

int main(int argc, char** argv) {
  const char* missing;
  if (argc < 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  missing = hg_exports_open(argv[1], &hg);
  if (missing != NULL) {
    if (hg.handle == NULL) {
      fprintf(stderr, "cannot load %s\n", argv[1]);
    } else {
      fprintf(stderr, "missing export %s\n", missing);
    }
    return 2;
  }

  UsualSequence();
  SettingsStoredExactly();
  SoftnessStepClamp();
  RestartWithAnotherRate();
  StopAndFlushEdges();
  InfinitePeaksAreSilenced();
  SilenceStartsAfresh();
  OutOfOrderCalls();

  hg_exports_close(&hg);
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
