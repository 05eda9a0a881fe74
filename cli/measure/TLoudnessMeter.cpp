// SPDX-License-Identifier: MIT
#include "TLoudnessMeter.h"

#include <algorithm>
#include <system_error>

#include <sndfile.h>

namespace {

// Frames measured per call into the library: small enough to stay in cache.
constexpr int kChunkFrames = 2048;

int ModeOf(TLoudnessMeter::TScope scope) {
  return scope == TLoudnessMeter::TScope::Integrated
             ? EBUR128_MODE_I
             : EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK;
}

}  // namespace

TLoudnessMeter::TLoudnessMeter(int channelCount, int rate, TScope what, float factor)
    : channels_(channelCount),
      sampleRate_(rate),
      scope_(what),
      gain_(factor),
      curveStep_(std::max((rate + 5) / 10, 1)) {
  if (channels_ >= 1 && channels_ <= kMostChannels && rate >= kLowestRate && rate <= kHighestRate) {
    state_ = ebur128_init(static_cast<unsigned>(channels_), static_cast<unsigned long>(rate),
                          ModeOf(scope_));
    chunk_.frames.resize(static_cast<size_t>(channels_) * kChunkFrames);
  }
}

std::string TLoudnessMeter::SetLayout(const std::vector<int>& channelMap) {
  if (state_ == nullptr) {
    return std::string();
  }
  const auto fallback = [&](const std::string& why) {
    return "the loudness is measured in the default channel order (L, R, C, LFE, Ls, Rs" +
           std::string(channels_ > 6 ? "; channels 7 and up left out" : "") + "): " + why;
  };
  if (channelMap.empty()) {
    // Up to three channels the order is the same in every convention (L, R, C).
    return channels_ >= 4 ? fallback("the file has no channel map") : std::string();
  }
  if (static_cast<int>(channelMap.size()) != channels_) {
    return fallback("its channel map does not name every channel");
  }
  bool sides = false;
  for (const int code : channelMap) {
    sides = sides || code == SF_CHANNEL_MAP_SIDE_LEFT || code == SF_CHANNEL_MAP_SIDE_RIGHT;
  }
  std::vector<int> placed(static_cast<size_t>(channels_));
  for (int c = 0; c < channels_; ++c) {
    int& to = placed[static_cast<size_t>(c)];
    switch (channelMap[static_cast<size_t>(c)]) {
      case SF_CHANNEL_MAP_MONO:
      case SF_CHANNEL_MAP_CENTER:
      case SF_CHANNEL_MAP_FRONT_CENTER:
        to = EBUR128_CENTER;
        break;
      case SF_CHANNEL_MAP_LEFT:
      case SF_CHANNEL_MAP_FRONT_LEFT:
      case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER:
        to = EBUR128_LEFT;
        break;
      case SF_CHANNEL_MAP_RIGHT:
      case SF_CHANNEL_MAP_FRONT_RIGHT:
      case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER:
        to = EBUR128_RIGHT;
        break;
      case SF_CHANNEL_MAP_LFE:
        to = EBUR128_UNUSED;
        break;
      case SF_CHANNEL_MAP_SIDE_LEFT:
        to = EBUR128_Mp090;
        break;
      case SF_CHANNEL_MAP_SIDE_RIGHT:
        to = EBUR128_Mm090;
        break;
      case SF_CHANNEL_MAP_REAR_LEFT:
        to = sides ? EBUR128_Mp135 : EBUR128_Mp110;
        break;
      case SF_CHANNEL_MAP_REAR_RIGHT:
        to = sides ? EBUR128_Mm135 : EBUR128_Mm110;
        break;
      case SF_CHANNEL_MAP_REAR_CENTER:
        to = EBUR128_Mp180;
        break;
      case SF_CHANNEL_MAP_TOP_CENTER:
      case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
      case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
      case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
      case SF_CHANNEL_MAP_TOP_REAR_LEFT:
      case SF_CHANNEL_MAP_TOP_REAR_RIGHT:
      case SF_CHANNEL_MAP_TOP_REAR_CENTER:
        to = EBUR128_CENTER;
        break;  // elevated: 1.0
      default:
        return fallback("its channel map has channels with no loudspeaker position");
    }
  }
  for (int c = 0; c < channels_; ++c) {
    if (ebur128_set_channel(state_, static_cast<unsigned>(c), placed[static_cast<size_t>(c)]) !=
        EBUR128_SUCCESS) {
      failed_ = true;
    }
  }
  return std::string();
}

TLoudnessMeter::~TLoudnessMeter() {
  Finish();
  if (state_ != nullptr) {
    ebur128_destroy(&state_);
  }
}

std::string TLoudnessMeter::Reason() const {
  if (channels_ < 1 || channels_ > kMostChannels) {
    return "loudness is measured for 1 to " + std::to_string(kMostChannels) + " channels";
  }
  if (sampleRate_ < kLowestRate || sampleRate_ > kHighestRate) {
    return "loudness is measured at " + std::to_string(kLowestRate) + " to " +
           std::to_string(kHighestRate) + " Hz";
  }
  return Valid() ? std::string() : "out of memory for the loudness meter";
}

void TLoudnessMeter::StartWorker() {
  if (!Valid() || worker_.joinable() || frames_ > 0) {
    return;
  }
  try {
    worker_ = std::thread(&TLoudnessMeter::Work, this);
  } catch (const std::system_error&) {
    // No thread to be had: the meter measures on the caller's.
  }
}

void TLoudnessMeter::Add(const float* const* source, int64_t count) {
  int64_t done = 0;
  while (Valid() && done < count) {
    int part = static_cast<int>(std::min<int64_t>(count - done, kChunkFrames));
    bool curvePoint = false;
    if (scope_ == TScope::Full) {
      // End the chunk at the next point of the short-term curve.
      const int64_t toPoint = curveStep_ - frames_ % curveStep_;
      part = static_cast<int>(std::min<int64_t>(part, toPoint));
      curvePoint = part == toPoint;
    }
    Feed(source, done, part, curvePoint);
    done += part;
  }
}

void TLoudnessMeter::Feed(const float* const* source, int64_t offset, int count, bool curvePoint) {
  chunk_.frames.resize(static_cast<size_t>(channels_) * kChunkFrames);
  float* to = chunk_.frames.data();
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < channels_; ++c) {
      *to++ = source[c][offset + i] * gain_;
    }
  }
  chunk_.count = count;
  chunk_.curvePoint = curvePoint;
  frames_ += count;
  if (!worker_.joinable()) {
    Measure(chunk_);
    return;
  }
  constexpr size_t kQueueDepth = 16;
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return queue_.size() < kQueueDepth; });
  queue_.push_back(std::move(chunk_));
  chunk_ = TChunk{};
  if (!spare_.empty()) {
    chunk_.frames = std::move(spare_.back());
    spare_.pop_back();
  }
  changed_.notify_all();
}

void TLoudnessMeter::Measure(const TChunk& measured) {
  if (ebur128_add_frames_float(state_, measured.frames.data(),
                               static_cast<size_t>(measured.count)) != EBUR128_SUCCESS) {
    failed_ = true;
  }
  if (measured.curvePoint) {
    double shortTerm = -HUGE_VAL;
    if (ebur128_loudness_shortterm(state_, &shortTerm) != EBUR128_SUCCESS) {
      failed_ = true;
    }
    curve_.push_back(static_cast<float>(shortTerm));
  }
}

void TLoudnessMeter::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return !queue_.empty() || stopping_; });
    if (queue_.empty()) {
      return;
    }
    TChunk next = std::move(queue_.front());
    queue_.pop_front();
    changed_.notify_all();
    lock.unlock();
    Measure(next);
    lock.lock();
    spare_.push_back(std::move(next.frames));
  }
}

void TLoudnessMeter::Finish() {
  if (!worker_.joinable()) {
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  worker_.join();
}

TLoudness TLoudnessMeter::Result() const {
  TLoudness result;
  if (!Valid()) {
    return result;
  }
  double integrated = -HUGE_VAL;
  if (ebur128_loudness_global(state_, &integrated) != EBUR128_SUCCESS) {
    return result;
  }
  result.integratedLufs = integrated;
  if (scope_ == TScope::Full) {
    double range = 0.0;
    if (ebur128_loudness_range(state_, &range) != EBUR128_SUCCESS) {
      return result;
    }
    result.rangeLu = range;
    for (int c = 0; c < channels_; ++c) {
      double peak = 0.0;
      if (ebur128_true_peak(state_, static_cast<unsigned>(c), &peak) != EBUR128_SUCCESS) {
        return result;
      }
      result.truePeak = std::max(result.truePeak, peak);
    }
  }
  result.measured = true;
  return result;
}
