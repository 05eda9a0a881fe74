// SPDX-License-Identifier: MIT
#include "TTargetFinder.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "SettingScales.h"
#include "TAlignedLimiter.h"
#include "TBlockReader.h"
#include "TDcBlocker.h"
#include "TLoudnessMeter.h"
#include "TProgressBar.h"
#include "GainSearch.h"
#include "TextFormat.h"
#include "harrowgleam.h"

namespace {

// The shortest input with an integrated loudness: one gating block of 400 ms.
constexpr double kShortestSeconds = 0.4;
// |loudness - target| the search stops at: half of the 0.1 LU the tool promises, so that
// another meter's reading of the same file is within it as well.
constexpr double kToleranceLu = 0.05;

// The input of the tries: a planar copy in memory when it fits the budget, else the file
// itself, read again from its start for each try through the same reader and high-pass
// as the stream. Both give the limiter the same samples.
class TTrySource {
 public:
  TTrySource(SNDFILE* in, const SF_INFO& info, int inBits, const TLimitSettings& settings)
      : in_(in),
        channels_(info.channels),
        rate_(info.samplerate),
        inBits_(inBits),
        block_(settings.blockFrames),
        dcBlock_(settings.dcBlock),
        buffer_(static_cast<size_t>(channels_), std::vector<float>(static_cast<size_t>(block_))),
        pointers_(static_cast<size_t>(channels_)) {
    const int64_t bytes = info.frames > 0 && info.frames < (int64_t{1} << 40)
                              ? info.frames * channels_ * int64_t{sizeof(float)}
                              : -1;
    inMemory_ = bytes >= 0 && bytes <= settings.searchMemoryBytes;
  }

  // The first pass: reads the whole input (keeping it when it is held in memory) and
  // measures its loudness. False on a read error.
  bool ReadFirst(TLoudnessMeter& loudness) {
    if (inMemory_) {
      copy_.assign(static_cast<size_t>(channels_), {});
    }
    if (!Rewind()) {
      return false;
    }
    for (;;) {
      const int64_t got = Next(false);
      if (got < 0) {
        return false;
      }
      if (got == 0) {
        break;
      }
      loudness.Add(pointers_.data(), got);  // before the high-pass: the first guess only
      if (inMemory_) {
        if (blocker_) {
          blocker_->Process(pointers_.data(), static_cast<int>(got));
        }
        for (int c = 0; c < channels_; ++c) {
          copy_[c].insert(copy_[c].end(), pointers_[c], pointers_[c] + got);
        }
      }
      frames_ += got;
    }
    inMemoryReady_ = inMemory_;
    return true;
  }

  int64_t Frames() const { return frames_; }
  int Channels() const { return channels_; }
  int Rate() const { return rate_; }

  // Starts a pass from the first frame; false when the file cannot be read again.
  bool Rewind() {
    at_ = 0;
    if (inMemoryReady_) {
      return true;
    }
    if (sf_seek(in_, 0, SEEK_SET) != 0) {
      return false;
    }
    reader_.emplace(in_, channels_, inBits_, block_);
    if (dcBlock_) {
      blocker_.emplace(channels_, rate_);
    }
    return true;
  }

  // The next block of the pass, Pointers() to its frames (through the high-pass unless
  // filtered is false); its count, 0 at the end, -1 on a read error.
  int64_t Next(bool filtered = true) {
    if (inMemoryReady_) {
      const int64_t count = std::min<int64_t>(block_, frames_ - at_);
      for (int c = 0; c < channels_; ++c) {
        pointers_[c] = copy_[c].data() + at_;
      }
      at_ += count;
      return count;
    }
    for (int c = 0; c < channels_; ++c) {
      pointers_[c] = buffer_[c].data();
    }
    const int64_t got = reader_->Read(pointers_.data());
    if (got > 0 && blocker_ && filtered) {
      blocker_->Process(pointers_.data(), static_cast<int>(got));
    }
    return got;
  }

  const float* const* Pointers() const { return pointers_.data(); }

 private:
  SNDFILE* in_;
  int channels_;
  int rate_;
  int inBits_;
  int block_;
  bool dcBlock_;
  bool inMemory_ = false;       // the copy is to be kept
  bool inMemoryReady_ = false;  // the copy is complete: passes read it
  int64_t frames_ = 0;
  int64_t at_ = 0;
  std::vector<std::vector<float>> copy_;
  std::vector<std::vector<float>> buffer_;
  std::vector<float*> pointers_;
  std::optional<TBlockReader> reader_;
  std::optional<TDcBlocker> blocker_;
};

// Limits the whole input at a gain and measures the aligned output as the file would
// hold it. False when the limiter cannot start or the input cannot be read again.
bool LimitOnce(TTrySource& source, const std::vector<int>& channelMap,
               const TLimitSettings& settings, double gainDb, TGainTry& result) {
  TAlignedLimiter limiter;
  if (!limiter.Start(source.Rate(), source.Channels(), DbToGain(gainDb),
                     DbToGain(settings.ceilingDb), settings.softness, settings.blockFrames,
                     settings.truePeak) ||
      !source.Rewind()) {
    return false;
  }
  TLoudnessMeter loudness(source.Channels(), source.Rate(), TLoudnessMeter::TScope::Integrated);
  loudness.SetLayout(channelMap);
  if (settings.loudnessThreads) {
    loudness.StartWorker();  // measures while the limiter goes on
  }
  float peak = 0.0f;
  const auto measure = [&](const TAlignedBlock& aligned) {
    for (int c = 0; c < source.Channels(); ++c) {
      for (int i = 0; i < aligned.count; ++i) {
        peak = std::max(peak, std::fabs(aligned.frames[c][i]));
      }
    }
    loudness.Add(aligned.frames, aligned.count);
  };
  for (;;) {
    const int64_t got = source.Next();
    if (got < 0) {
      return false;
    }
    if (got == 0) {
      break;
    }
    measure(limiter.Process(source.Pointers(), static_cast<int>(got)));
  }
  measure(limiter.Drain());
  loudness.Finish();
  const TLoudness figures = loudness.Result();
  result.loudnessLufs = figures.integratedLufs;
  result.peak = peak;
  return figures.measured;
}

}  // namespace

bool TTargetFinder::Find(SNDFILE* in, const SF_INFO& info, int inBits, const std::string& inputName,
                         const std::vector<int>& channelMap, const TLimitSettings& settings,
                         double& gainDb, int& tries, std::string& layoutWarning,
                         std::string& error) {
  const std::string target = Format("%.1f LUFS", settings.targetLufs);
  TLoudnessMeter unlimited(info.channels, info.samplerate, TLoudnessMeter::TScope::Integrated);
  layoutWarning = unlimited.SetLayout(channelMap);
  if (!unlimited.Valid()) {
    error = "--target-lufs needs the loudness of '" + inputName + "', but " + unlimited.Reason();
    return false;
  }
  // The tries limit what the stream will: the input through the high-pass, if asked for;
  // its unlimited loudness (the first guess) is measured on the same samples.
  TTrySource source(in, info, inBits, settings);
  if (!source.ReadFirst(unlimited)) {
    error = "cannot read '" + inputName + "': " + sf_strerror(in);
    return false;
  }
  const double seconds = static_cast<double>(source.Frames()) / info.samplerate;
  if (seconds < kShortestSeconds) {
    error = Format(
        "'%s' lasts %.3f s: an integrated loudness, which --target-lufs aims at, "
        "needs at least %.1f s",
        inputName.c_str(), seconds, kShortestSeconds);
    return false;
  }
  const double inputLufs = unlimited.Result().integratedLufs;
  if (!std::isfinite(inputLufs)) {
    error = "'" + inputName + "' is silent: it has no loudness to bring to " + target;
    return false;
  }

  TGainSearch search;
  search.targetLufs = settings.targetLufs;
  search.toleranceLu = kToleranceLu;
  search.lowDb = kToolGainMinDb;
  search.highDb = kInputGainMaxDb;
  search.firstGuessDb = settings.targetLufs - inputLufs;
  // On a terminal, one line that follows the search.
  TProgressBar progress(settings.quiet, 0, 0, inputName, 0.0);
  int tried = 0;
  bool readFailed = false;
  const TGainSearchResult result = FindTargetGain(search, [&](double gain, TGainTry& t) {
    progress.Status(
        Format("searching the gain for %s: try %d at %+.2f dB", target.c_str(), ++tried, gain));
    if (LimitOnce(source, channelMap, settings, gain, t)) {
      return true;
    }
    readFailed = sf_error(in) != SF_ERR_NO_ERROR;
    return false;
  });
  progress.Finish();
  tries = static_cast<int>(result.tries.size());
  const std::string ceiling =
      FormatDb(DbToGain(settings.ceilingDb), false) + (settings.truePeak ? " dBTP" : " dBFS");
  const std::string best =
      Format("at gain %+.2f dB, is %.2f LUFS", result.best.gainDb, result.best.loudnessLufs);
  switch (result.outcome) {
    case TGainSearchOutcome::Reached:
      gainDb = result.best.gainDb;
      return true;
    case TGainSearchOutcome::TooQuiet:
      error = target + " cannot be reached at a ceiling of " + ceiling +
              ": the output stops getting louder; the loudest, " + best;
      return false;
    case TGainSearchOutcome::TooLoud:
      error = target +
              " cannot be reached: the output is louder even at the lowest gain; "
              "the quietest, " +
              best;
      return false;
    case TGainSearchOutcome::Stuck:
      error = Format("no gain comes within %.2f LU of ", kToleranceLu) + target +
              "; the closest, " + best;
      return false;
    case TGainSearchOutcome::Failed:
      break;
  }
  error = readFailed
              ? "cannot read '" + inputName + "' again for the loudness search: " + sf_strerror(in)
              : "cannot run the limiter for the loudness search (out of memory)";
  return false;
}
