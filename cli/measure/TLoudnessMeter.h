// SPDX-License-Identifier: MIT
#pragma once

#include <ebur128.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The loudness figures of one stream by ITU-R BS.1770 / EBU R128, as libebur128 gives them.
//   integratedLufs : gated integrated loudness in LUFS; -inf for silence or a stream too
//                    short for one gating block (400 ms)
//   rangeLu        : loudness range in LU (0 when too short for one)
//   truePeak       : largest oversampled peak over all channels, linear (1.0 = 0 dBTP)
//   measured       : false when nothing was measured (the rate or channel count is one the
//                    library cannot serve, memory ran out, or the figures were not asked for)
struct TLoudness {
  bool measured = false;
  double integratedLufs = -HUGE_VAL;
  double rangeLu = 0.0;
  double truePeak = 0.0;
};

// Measures a stream of planar float frames with libebur128, optionally after a gain: each
// sample is multiplied by the gain in float before it is measured, exactly as the limiter
// applies its input gain. Scope Integrated measures only the integrated loudness (the
// cheapest, for the tries of a target search); Full adds the loudness range, the true
// peak and a short-term loudness curve, one value every tenth of a second.
// Lifecycle: construct, optionally StartWorker, Add any number of times, Finish, then read
// the results (without a worker they may also be read between calls to Add). Add and the
// results on one thread; with a worker the library's work runs on a thread of the meter's
// own, fed through a short queue of copied chunks. Failures are results.
class TLoudnessMeter {
 public:
  enum class TScope { Integrated, Full };

  // The sample rates and channel counts libebur128 serves.
  static constexpr int kLowestRate = 16;
  static constexpr int kHighestRate = 2822400;
  static constexpr int kMostChannels = 64;

  TLoudnessMeter(int channels, int sampleRate, TScope scope, float gain = 1.0f);
  ~TLoudnessMeter();
  TLoudnessMeter(const TLoudnessMeter&) = delete;
  TLoudnessMeter& operator=(const TLoudnessMeter&) = delete;

  // Tells the library which loudspeaker each channel feeds, from the file's channel map
  // (libsndfile's SF_CHANNEL_MAP_* codes, one per channel; empty when the file has none):
  // the LFE is left out, side and surround channels weigh 1.41 (+1.5 dB) and the others
  // 1.0, as ITU-R BS.1770 places them: a side pair at 90 degrees and, without one, the
  // rear pair as the surrounds at 110 degrees weigh 1.41; with a side pair the rear pair
  // (135 to 150 degrees) weighs 1.0. Mono and stereo without a map are measured as they
  // are, three channels as L, R, C. A map that cannot be placed (Ambisonic, invalid
  // codes, more channels than it names), or no map with four or more channels, keeps the library's default order
  // (L, R, C, LFE, Ls, Rs; channels 7 and up unmeasured): the returned warning says so,
  // empty otherwise. Before the first Add.
  std::string SetLayout(const std::vector<int>& channelMap);

  // True when the library took the stream; else Reason says why not.
  bool Valid() const { return state_ != nullptr && !failed_; }
  std::string Reason() const;

  // Measures on a thread of its own from now on, so that two meters (input and output)
  // and the limiter run side by side; before the first Add. Without a thread to be had
  // the meter measures on the caller's.
  void StartWorker();

  // Adds count frames: frames[c][i] is sample i of channel c. Does nothing once invalid.
  void Add(const float* const* frames, int64_t count);

  // Waits until everything added is measured and ends the worker; before the results.
  void Finish();

  // Frames added so far.
  int64_t Frames() const { return frames_; }

  // The figures of everything added so far; measured is false when invalid.
  TLoudness Result() const;

  // Frames between two points of the short-term curve (a tenth of a second, rounded).
  int CurveStep() const { return curveStep_; }
  // Short-term loudness (LUFS, over the 3 s before) at the end of every whole curve step
  // added so far: value k belongs to frame (k + 1) x CurveStep(). -inf while silent.
  const std::vector<float>& ShortTermCurve() const { return curve_; }

 private:
  // One chunk of interleaved frames, the gain applied; curvePoint when it ends at a
  // point of the short-term curve.
  struct TChunk {
    std::vector<float> frames;
    int count = 0;
    bool curvePoint = false;
  };

  void Feed(const float* const* source, int64_t offset, int count, bool curvePoint);
  void Measure(const TChunk& chunk);
  void Work();

  ebur128_state* state_ = nullptr;
  int channels_;
  int sampleRate_;
  TScope scope_;
  float gain_;
  int curveStep_;
  std::atomic<bool> failed_{false};
  int64_t frames_ = 0;
  TChunk chunk_;              // the chunk being filled (without a worker: measured at once)
  std::vector<float> curve_;  // written by whichever thread measures
  // The worker and its queue, guarded by mutex: chunks waiting, and spent buffers to
  // fill again; 'stopping' once Finish has been called.
  std::thread worker_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<TChunk> queue_;
  std::vector<std::vector<float>> spare_;
  bool stopping_ = false;
};
