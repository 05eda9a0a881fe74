#include "TFileLimiter.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "SettingScales.h"
#include "SvgPlot.h"
#include "TLevelMeter.h"
#include "TOutputFile.h"
#include "TProgressBar.h"
#include "TextFormat.h"
#include "harrowgleam.h"

namespace {

// Rates the tool serves: the limiter needs at least 8 (one delay-line cell); the upper
// bound keeps the delay lines (an eighth of a second each) within reasonable memory.
constexpr int kLowestRate = 8;
constexpr int kHighestRate = 4000000;
constexpr int kPlotColumns = 900;

struct TSndFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using TSndFile = std::unique_ptr<SNDFILE, TSndFileCloser>;

struct TInstanceReleaser {
  void operator()(HG_Instance* instance) const {
    HG_OnStop(instance, 0, nullptr, 0, nullptr);
    HG_Release(instance);
  }
};
using TInstance = std::unique_ptr<HG_Instance, TInstanceReleaser>;

// The canonical absolute form of a path whose last component may not exist yet.
std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) {
    return resolved;
  }
  if (realpath(DirName(path).c_str(), resolved) != nullptr) {
    return std::string(resolved) + "/" + BaseName(path);
  }
  return path;
}

// True when writing to 'candidate' would replace the file at 'original': the same file
// (device and inode, so hard and symbolic links count) or the same resolved path.
bool SameFile(const std::string& original, const std::string& candidate) {
  struct stat a, b;
  if (stat(original.c_str(), &a) == 0 && stat(candidate.c_str(), &b) == 0 &&
      a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
    return true;
  }
  return ResolvedPath(original) == ResolvedPath(candidate);
}

// An integer sample in [-1, 1) of 'bits' bits, left-justified in 32 bits as libsndfile's
// integer calls carry it: rounded to the nearest step and clipped, never wrapped.
int32_t Quantize(float sample, int bits) {
  const double scale = std::ldexp(1.0, bits - 1);
  double step = std::nearbyint(static_cast<double>(sample) * scale);
  if (std::isnan(step)) {
    step = 0.0;
  }
  step = std::clamp(step, -scale, scale - 1.0);
  return static_cast<int32_t>(static_cast<int64_t>(step) * (int64_t{1} << (32 - bits)));
}

// The stream of one run: reading, limiting, alignment and writing.
//   history     : per channel, input frames [historyStart, historyStart + historyLength),
//                 kept until the aligned output frame with the same index is written
//   processed   : frames handed to HG_Process so far
//   emitted     : aligned output frames written so far (equal input frame indices)
class TStream {
 public:
  TStream(SNDFILE* in, SNDFILE* out, HG_Instance* instance, int channels, int latency,
          int block, int inBits, int outBits, TLevelMeter& meter)
      : in(in), out(out), instance(instance), channels(channels), latency(latency),
        block(block), inBits(inBits), outBits(outBits), meter(meter),
        capacity(static_cast<size_t>(latency) + static_cast<size_t>(block)),
        history(static_cast<size_t>(channels), std::vector<float>(capacity)),
        output(static_cast<size_t>(channels),
               std::vector<float>(static_cast<size_t>(std::max(block, std::max(latency, 1))))),
        interleavedFloat(static_cast<size_t>(channels) * static_cast<size_t>(block)),
        interleavedInt(static_cast<size_t>(channels) * static_cast<size_t>(block)),
        inPointers(static_cast<size_t>(channels)), outPointers(static_cast<size_t>(channels)) {}

  // Reads up to one block; 0 at the end of the file, -1 on a read error.
  int64_t ReadBlock() {
    if (historyLength + static_cast<size_t>(block) > capacity) {
      const size_t consumed = static_cast<size_t>(emitted - historyStart);
      for (auto& channel : history) {
        std::memmove(channel.data(), channel.data() + consumed,
                     (historyLength - consumed) * sizeof(float));
      }
      historyStart += static_cast<int64_t>(consumed);
      historyLength -= consumed;
    }
    sf_count_t got = 0;
    if (inBits > 0) {
      got = sf_readf_int(in, interleavedInt.data(), block);
      for (sf_count_t i = 0; i < got; ++i) {
        for (int c = 0; c < channels; ++c) {
          history[c][historyLength + i] = static_cast<float>(
              interleavedInt[i * channels + c] * (1.0 / 2147483648.0));
        }
      }
    } else {
      got = sf_readf_float(in, interleavedFloat.data(), block);
      for (sf_count_t i = 0; i < got; ++i) {
        for (int c = 0; c < channels; ++c) {
          history[c][historyLength + i] = interleavedFloat[i * channels + c];
        }
      }
    }
    if (got <= 0) {
      return sf_error(in) != SF_ERR_NO_ERROR ? -1 : 0;
    }
    return got;
  }

  // Limits the block just read and writes its aligned part; false on a write error.
  bool ProcessBlock(int count) {
    for (int c = 0; c < channels; ++c) {
      inPointers[c] = history[c].data() + historyLength;
      outPointers[c] = output[c].data();
    }
    HG_Process(instance, inPointers.data(), outPointers.data(), count);
    historyLength += static_cast<size_t>(count);
    const int64_t first = processed;
    processed += count;
    const int skip = static_cast<int>(std::clamp<int64_t>(latency - first, 0, count));
    return Emit(skip, count - skip);
  }

  // Drains the held samples and writes them; false on a write error.
  bool Drain() {
    for (int c = 0; c < channels; ++c) {
      outPointers[c] = output[c].data();
    }
    int32_t drained = 0;
    HG_OnStop(instance, 1, outPointers.data(), 0, &drained);
    return Emit(0, drained);
  }

  int64_t Processed() const { return processed; }
  int64_t Emitted() const { return emitted; }

 private:
  // Writes output[c][offset, offset + count) paired with the next input frames.
  bool Emit(int offset, int count) {
    if (count <= 0) {
      return true;
    }
    const size_t at = static_cast<size_t>(emitted - historyStart);
    for (int c = 0; c < channels; ++c) {
      inPointers[c] = history[c].data() + at;
      outPointers[c] = output[c].data() + offset;
    }
    meter.Add(inPointers.data(), outPointers.data(), count);
    for (int done = 0; done < count;) {
      const int part = std::min(count - done, block);
      sf_count_t written = 0;
      if (outBits > 0) {
        for (int i = 0; i < part; ++i) {
          for (int c = 0; c < channels; ++c) {
            interleavedInt[static_cast<size_t>(i) * channels + c] =
                Quantize(outPointers[c][done + i], outBits);
          }
        }
        written = sf_writef_int(out, interleavedInt.data(), part);
      } else {
        for (int i = 0; i < part; ++i) {
          for (int c = 0; c < channels; ++c) {
            interleavedFloat[static_cast<size_t>(i) * channels + c] = outPointers[c][done + i];
          }
        }
        written = sf_writef_float(out, interleavedFloat.data(), part);
      }
      if (written != part) {
        return false;
      }
      done += part;
    }
    emitted += count;
    return true;
  }

  SNDFILE* in;
  SNDFILE* out;
  HG_Instance* instance;
  int channels;
  int latency;
  int block;
  int inBits;
  int outBits;
  TLevelMeter& meter;
  size_t capacity;
  std::vector<std::vector<float>> history;
  std::vector<std::vector<float>> output;
  std::vector<float> interleavedFloat;
  std::vector<int> interleavedInt;
  std::vector<const float*> inPointers;
  std::vector<float*> outPointers;
  int64_t historyStart = 0;
  size_t historyLength = 0;
  int64_t processed = 0;
  int64_t emitted = 0;
};

// libsndfile's message for a failed write, with the system's reason when it has one.
std::string WriteFailure(const std::string& path, SNDFILE* file, int savedErrno) {
  std::string reason = sf_strerror(file);
  if (savedErrno != 0) {
    reason = std::strerror(savedErrno);
  }
  return "cannot write '" + path + "': " + reason;
}

bool CheckPaths(const std::string& inputPath, const std::string& outputPath,
                const std::string& plotPath, std::string& error) {
  struct stat info;
  if (stat(inputPath.c_str(), &info) != 0) {
    error = "cannot read '" + inputPath + "': " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = "cannot read '" + inputPath + "': it is a folder, not an audio file";
    return false;
  }
  if (SameFile(inputPath, outputPath)) {
    error = "output '" + outputPath + "' is the input file; choose another output path";
    return false;
  }
  if (!plotPath.empty() && (SameFile(inputPath, plotPath) || SameFile(outputPath, plotPath))) {
    error = "plot '" + plotPath + "' would replace the input or the output; choose another path";
    return false;
  }
  return true;
}

}  // namespace

bool TFileLimiter::Run(const std::string& inputPath, const std::string& outputPath,
                       const TLimitSettings& settings, TLimitReport& report,
                       std::string& error) {
  const auto started = std::chrono::steady_clock::now();
  if (!CheckPaths(inputPath, outputPath, settings.plotPath, error)) {
    return false;
  }
  SF_INFO inInfo;
  std::memset(&inInfo, 0, sizeof inInfo);
  TSndFile in(sf_open(inputPath.c_str(), SFM_READ, &inInfo));
  if (!in) {
    const int code = sf_error(nullptr);
    std::string reason = sf_strerror(nullptr);
    if (!reason.empty() && reason.back() == '.') {
      reason.pop_back();
    }
    error = "cannot read '" + inputPath + "': " +
            (code == SF_ERR_UNRECOGNISED_FORMAT || code == SF_ERR_MALFORMED_FILE
                 ? "not an audio file in a known format (" + reason + ")"
                 : reason);
    return false;
  }
  if (inInfo.samplerate < kLowestRate || inInfo.samplerate > kHighestRate) {
    error = "'" + inputPath + "' has a sample rate of " + std::to_string(inInfo.samplerate) +
            " Hz; the limiter serves " + std::to_string(kLowestRate) + " to " +
            std::to_string(kHighestRate) + " Hz";
    return false;
  }
  if (inInfo.channels < 1) {
    error = "'" + inputPath + "' has no audio channels";
    return false;
  }
  report.channels = inInfo.channels;
  report.sampleRate = inInfo.samplerate;
  report.inputFormat.container = inInfo.format & SF_FORMAT_TYPEMASK;
  report.inputFormat.sampleType = inInfo.format & SF_FORMAT_SUBMASK;
  if (!TAudioFormat::Choose(report.inputFormat, settings.formatWords, inInfo.channels,
                            inInfo.samplerate, report.outputFormat, error)) {
    return false;
  }

  TOutputFile audioFile;
  TOutputFile plotFile;
  if (!audioFile.Create(outputPath, error) ||
      (!settings.plotPath.empty() && !plotFile.Create(settings.plotPath, error))) {
    return false;
  }
  SF_INFO outInfo;
  std::memset(&outInfo, 0, sizeof outInfo);
  outInfo.samplerate = inInfo.samplerate;
  outInfo.channels = inInfo.channels;
  outInfo.format = report.outputFormat.Code();
  TSndFile out(sf_open_fd(audioFile.Descriptor(), SFM_WRITE, &outInfo, SF_FALSE));
  if (!out) {
    error = "cannot write '" + outputPath + "': " + sf_strerror(nullptr);
    return false;
  }
  if (!report.outputFormat.IsFloat()) {
    sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
  for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind) {
    if (const char* text = sf_get_string(in.get(), kind)) {
      sf_set_string(out.get(), kind, text);
    }
  }

  TInstance instance(HG_Create());
  const float inputGain = DbToGain(settings.gainDb);
  const float ceiling = DbToGain(settings.ceilingDb);
  if (instance) {
    HG_SetParameters(instance.get(), inputGain, ceiling, settings.softness);
  }
  if (!instance || !HG_OnStart(instance.get(), inInfo.samplerate, inInfo.channels)) {
    error = "cannot start the limiter for " + std::to_string(inInfo.channels) + " channels at " +
            std::to_string(inInfo.samplerate) + " Hz (out of memory)";
    return false;
  }
  report.latency = HG_GetSizeDelayLine(instance.get(), inInfo.samplerate) - 1;

  const int inBits = report.inputFormat.IntegerBits();
  const int outBits = report.outputFormat.IntegerBits();
  TLevelMeter meter(inInfo.channels, inputGain, inputGain * ceiling, inInfo.frames,
                    kPlotColumns);
  TStream stream(in.get(), out.get(), instance.get(), inInfo.channels, report.latency,
                 settings.blockFrames, inBits, outBits, meter);
  TProgressBar progress(settings.quiet, inInfo.frames, inInfo.samplerate);
  for (;;) {
    const int64_t got = stream.ReadBlock();
    if (got < 0) {
      error = "cannot read '" + inputPath + "': " + sf_strerror(in.get());
      return false;
    }
    if (got == 0) {
      break;
    }
    errno = 0;
    if (!stream.ProcessBlock(static_cast<int>(got))) {
      error = WriteFailure(outputPath, out.get(), errno);
      return false;
    }
    progress.Update(stream.Processed());
  }
  errno = 0;
  if (!stream.Drain()) {
    error = WriteFailure(outputPath, out.get(), errno);
    return false;
  }
  instance.reset();
  progress.Finish();
  if (stream.Emitted() != stream.Processed()) {
    error = "internal error: " + std::to_string(stream.Emitted()) + " frames written for " +
            std::to_string(stream.Processed()) + " read";
    return false;
  }
  errno = 0;
  const int closed = sf_close(out.release());
  if (closed != 0) {
    error = "cannot write '" + outputPath + "': " +
            (errno != 0 ? std::string(std::strerror(errno)) : sf_error_number(closed));
    return false;
  }

  // Read the finished file back: a header or trailer that could not be completed (a full
  // disk at the very end) shows as a file that does not open or has too few frames.
  SF_INFO checkInfo;
  std::memset(&checkInfo, 0, sizeof checkInfo);
  TSndFile check(sf_open(audioFile.TempPath().c_str(), SFM_READ, &checkInfo));
  if (!check || checkInfo.frames != stream.Emitted() || checkInfo.channels != inInfo.channels) {
    error = "cannot write '" + outputPath + "': the written file is incomplete";
    return false;
  }
  check.reset();

  report.frames = meter.Frames();
  report.peakIn = meter.PeakIn();
  report.peakOut = meter.PeakOut();
  report.maxReductionDb = meter.MaxReductionDb();
  report.reducedShare = meter.ReducedShare();

  if (!settings.plotPath.empty()) {
    TPlotInfo plotInfo;
    plotInfo.title = "Harrowgleam: " + BaseName(inputPath);
    plotInfo.gainDb = settings.gainDb;
    plotInfo.ceilingDb = settings.ceilingDb;
    plotInfo.softness = settings.softness;
    plotInfo.sampleRate = inInfo.samplerate;
    plotInfo.frames = report.frames;
    plotInfo.maxReductionDb = report.maxReductionDb;
    const std::string svg = RenderSvgPlot(meter, plotInfo);
    if (!plotFile.WriteAll(svg.data(), svg.size(), error)) {
      return false;
    }
  }
  if (!audioFile.Commit(error) || (!settings.plotPath.empty() && !plotFile.Commit(error))) {
    return false;
  }
  report.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return true;
}
