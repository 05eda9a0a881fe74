// SPDX-License-Identifier: MIT
#include "TTargetFinder.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "SettingScales.h"
#include "TDcBlocker.h"
#include "TLoudnessMeter.h"
#include "TargetSearch.h"
#include "TextFormat.h"
#include "harrowgleam.h"

namespace {

// The shortest input with an integrated loudness: one gating block of 400 ms.
constexpr double kShortestSeconds = 0.4;
// |loudness - target| the search stops at: half of the 0.1 LU the tool promises, so that
// another meter's reading of the same file is within it as well.
constexpr double kToleranceLu = 0.05;

struct TInstanceReleaser {
  void operator()(HG_Instance* instance) const {
    HG_OnStop(instance, 0, nullptr, 0, nullptr);
    HG_Release(instance);
  }
};
using TInstance = std::unique_ptr<HG_Instance, TInstanceReleaser>;

// The input in memory, one vector per channel.
struct TPlanarAudio {
  int channels = 0;
  int rate = 0;
  int64_t frames = 0;
  std::vector<std::vector<float>> samples;
};

// Reads everything from 'in' into 'audio', measuring it as it comes.
bool ReadAll(SNDFILE* in, const SF_INFO& info, int inBits, TPlanarAudio& audio,
             TLoudnessMeter& loudness) {
  constexpr int kBlock = 4096;
  const int channels = info.channels;
  audio.channels = channels;
  audio.rate = info.samplerate;
  audio.samples.assign(static_cast<size_t>(channels), {});
  if (info.frames > 0 && info.frames < (int64_t{1} << 40)) {
    for (auto& channel : audio.samples) {
      channel.reserve(static_cast<size_t>(info.frames));
    }
  }
  std::vector<float> floats(static_cast<size_t>(channels) * kBlock);
  std::vector<int> ints(static_cast<size_t>(channels) * kBlock);
  std::vector<const float*> pointers(static_cast<size_t>(channels));
  for (;;) {
    const sf_count_t got = inBits > 0 ? sf_readf_int(in, ints.data(), kBlock)
                                      : sf_readf_float(in, floats.data(), kBlock);
    if (got <= 0) {
      return sf_error(in) == SF_ERR_NO_ERROR;
    }
    for (int c = 0; c < channels; ++c) {
      std::vector<float>& channel = audio.samples[static_cast<size_t>(c)];
      const size_t at = channel.size();
      channel.resize(at + static_cast<size_t>(got));
      for (sf_count_t i = 0; i < got; ++i) {
        const size_t k = static_cast<size_t>(i) * channels + c;
        channel[at + i] = inBits > 0 ? static_cast<float>(ints[k] * (1.0 / 2147483648.0))
                                     : floats[k];
      }
      pointers[c] = channel.data() + at;
    }
    loudness.Add(pointers.data(), got);
    audio.frames += got;
  }
}

// Limits the whole input at a gain and measures the aligned output as the file would
// hold it: the leading latency dropped, the drained tail added.
bool LimitInMemory(const TPlanarAudio& audio, const std::vector<int>& channelMap,
                   const TLimitSettings& settings, double gainDb, TTargetTry& result) {
  TInstance instance(HG_Create());
  if (!instance) {
    return false;
  }
  HG_SetParameters(instance.get(), DbToGain(gainDb), DbToGain(settings.ceilingDb),
                   settings.softness);
  if (!HG_OnStart(instance.get(), audio.rate, audio.channels)) {
    return false;
  }
  const int latency = HG_GetSizeDelayLine(instance.get(), audio.rate) - 1;
  const int block = settings.blockFrames;
  TLoudnessMeter loudness(audio.channels, audio.rate, TLoudnessMeter::TScope::Integrated);
  loudness.SetLayout(channelMap);
  if (settings.loudnessThreads) {
    loudness.StartWorker();  // measures while the limiter goes on
  }
  const size_t room = static_cast<size_t>(std::max(block, std::max(latency, 1)));
  std::vector<std::vector<float>> output(static_cast<size_t>(audio.channels),
                                         std::vector<float>(room));
  std::vector<const float*> in(static_cast<size_t>(audio.channels));
  std::vector<float*> out(static_cast<size_t>(audio.channels));
  std::vector<const float*> aligned(static_cast<size_t>(audio.channels));
  float peak = 0.0f;
  const auto measure = [&](int offset, int count) {
    for (int c = 0; c < audio.channels; ++c) {
      aligned[c] = output[c].data() + offset;
      for (int i = 0; i < count; ++i) {
        peak = std::max(peak, std::fabs(aligned[c][i]));
      }
    }
    loudness.Add(aligned.data(), count);
  };
  for (int64_t at = 0; at < audio.frames; at += block) {
    const int count = static_cast<int>(std::min<int64_t>(block, audio.frames - at));
    for (int c = 0; c < audio.channels; ++c) {
      in[c] = audio.samples[c].data() + at;
      out[c] = output[c].data();
    }
    HG_Process(instance.get(), in.data(), out.data(), count);
    const int skip = static_cast<int>(std::clamp<int64_t>(latency - at, 0, count));
    measure(skip, count - skip);
  }
  int32_t drained = 0;
  HG_OnStop(instance.get(), 1, out.data(), 0, &drained);
  measure(0, drained);
  loudness.Finish();
  const TLoudness figures = loudness.Result();
  result.loudnessLufs = figures.integratedLufs;
  result.peak = peak;
  return figures.measured;
}

}  // namespace

bool TTargetFinder::Find(SNDFILE* in, const SF_INFO& info, int inBits,
                         const std::string& inputName, const std::vector<int>& channelMap,
                         const TLimitSettings& settings, double& gainDb, int& tries,
                         std::string& layoutWarning, std::string& error) {
  const std::string target = Format("%.1f LUFS", settings.targetLufs);
  TLoudnessMeter unlimited(info.channels, info.samplerate, TLoudnessMeter::TScope::Integrated);
  layoutWarning = unlimited.SetLayout(channelMap);
  if (!unlimited.Valid()) {
    error = "--target-lufs needs the loudness of '" + inputName + "', but " + unlimited.Reason();
    return false;
  }
  TPlanarAudio audio;
  if (!ReadAll(in, info, inBits, audio, unlimited)) {
    error = "cannot read '" + inputName + "': " + sf_strerror(in);
    return false;
  }
  if (settings.dcBlock) {
    // The tries limit what the stream will: the input through the high-pass.
    TDcBlocker blocker(audio.channels, audio.rate);
    std::vector<float*> channels(static_cast<size_t>(audio.channels));
    constexpr int kBlock = 4096;
    for (int64_t at = 0; at < audio.frames; at += kBlock) {
      for (int c = 0; c < audio.channels; ++c) {
        channels[c] = audio.samples[c].data() + at;
      }
      blocker.Process(channels.data(), static_cast<int>(std::min<int64_t>(kBlock, audio.frames - at)));
    }
  }
  const double seconds = static_cast<double>(audio.frames) / info.samplerate;
  if (seconds < kShortestSeconds) {
    error = Format("'%s' lasts %.3f s: an integrated loudness, which --target-lufs aims at, "
                   "needs at least %.1f s",
                   inputName.c_str(), seconds, kShortestSeconds);
    return false;
  }
  const double inputLufs = unlimited.Result().integratedLufs;
  if (!std::isfinite(inputLufs)) {
    error = "'" + inputName + "' is silent: it has no loudness to bring to " + target;
    return false;
  }

  TTargetSearch search;
  search.targetLufs = settings.targetLufs;
  search.toleranceLu = kToleranceLu;
  search.lowDb = kToolGainMinDb;
  search.highDb = kInputGainMaxDb;
  search.firstGuessDb = settings.targetLufs - inputLufs;
  // On a terminal, one line that follows the search.
  const bool show = !settings.quiet && isatty(STDERR_FILENO) == 1;
  int tried = 0;
  const TTargetResult result = FindTargetGain(search, [&](double gain, TTargetTry& t) {
    if (show) {
      std::fprintf(stderr, "\rsearching the gain for %s: try %d at %+.2f dB\033[K",
                   target.c_str(), ++tried, gain);
      std::fflush(stderr);
    }
    return LimitInMemory(audio, channelMap, settings, gain, t);
  });
  if (show) {
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
  }
  tries = static_cast<int>(result.tries.size());
  const std::string ceiling = FormatDb(DbToGain(settings.ceilingDb), false) + " dBFS";
  const std::string best = Format("at gain %+.2f dB, is %.2f LUFS", result.best.gainDb,
                                  result.best.loudnessLufs);
  switch (result.outcome) {
    case TTargetOutcome::Reached:
      gainDb = result.best.gainDb;
      return true;
    case TTargetOutcome::TooQuiet:
      error = target + " cannot be reached at a ceiling of " + ceiling +
              ": the output stops getting louder; the loudest, " + best;
      return false;
    case TTargetOutcome::TooLoud:
      error = target + " cannot be reached: the output is louder even at the lowest gain; "
              "the quietest, " + best;
      return false;
    case TTargetOutcome::Stuck:
      error = Format("no gain comes within %.2f LU of ", kToleranceLu) + target +
              "; the closest, " + best;
      return false;
    case TTargetOutcome::Failed:
      break;
  }
  error = "cannot run the limiter for the loudness search (out of memory)";
  return false;
}
