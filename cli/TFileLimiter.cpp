// SPDX-License-Identifier: MIT
#include "TFileLimiter.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "SettingScales.h"
#include "TAlignedLimiter.h"
#include "SvgPlot.h"
#include "TDcBlocker.h"
#include "TLevelMeter.h"
#include "TLimitCheck.h"
#include "TLimitStream.h"
#include "TOutputFile.h"
#include "TProgressBar.h"
#include "TSampleQuantizer.h"
#include "TSoundMetadata.h"
#include "TStandardInput.h"
#include "TTargetFinder.h"
#include "PathNames.h"
#include "TextFormat.h"
#include "WavStreamHeader.h"
#include "HeaderScan.h"
#include "harrowgleam.h"

namespace {

// Rates the tool serves: the limiter needs at least 8 (one delay-line cell); the upper
// bound keeps the delay lines (an eighth of a second each) within reasonable memory.
constexpr int kLowestRate = 8;
constexpr int kHighestRate = 4000000;
constexpr int kPlotColumns = 900;
// The sample bytes a RIFF or AIFF header can count, less room for the other chunks.
constexpr int64_t kRiffLimit = 0xFFFFFFFFLL - (1 << 20);

struct TSndFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using TSndFile = std::unique_ptr<SNDFILE, TSndFileCloser>;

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
  struct stat a;
  struct stat b;
  if (stat(original.c_str(), &a) == 0 && stat(candidate.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    return true;
  }
  return ResolvedPath(original) == ResolvedPath(candidate);
}

// One run over one file, in the steps TFileLimiter::Run takes them. Each step returns
// false with the message in 'error'; whatever output is pending when the run ends
// without Commit is discarded with it.
class TFileRun {
 public:
  TFileRun(const std::string& inputPath, const std::string& outputPath,
           const TLimitSettings& settings, TLimitReport& report, std::string& error)
      : inputPath(inputPath),
        outputPath(outputPath),
        settings(settings),
        report(report),
        error(error) {}

  // The input exists, is not a folder, and neither output would replace it or each other.
  bool CheckPaths();
  // Opens the input, checks its rate and channels and chooses the output format.
  bool OpenInput();
  // With a loudness target, chooses the input gain for it and rewinds the input.
  bool ChooseGain();
  // Creates the pending output files and opens the audio one with the input's metadata
  // and the encoder's settings.
  bool OpenOutput();
  // Creates and starts the limiter at the input's rate and channels.
  bool StartLimiter();
  // Reads, limits and writes the whole file, the drained tail included.
  bool Stream();
  // Closes the audio output and reads it back: complete, its peak, what metadata it kept.
  bool FinishOutput();
  // Renders the plot into its pending file, when one was asked for.
  bool WritePlot();
  // Renames the pending files into place.
  bool Commit();

 private:
  // A WAV output that may outgrow the 4 GiB a RIFF header counts becomes RF64; an AIFF
  // one that will is refused.
  bool ChooseLargeFileContainer();
  // Gives a lossy encoder the quality asked for and the input's bitrate mode.
  void SetEncoderQuality();
  // Turns what the check found into a warning with the place, the cause and the remedy.
  void ReportLimits(const TLimitCheck& check);
  // Reads the written file through and takes its sample peak for the summary: what a
  // lossy encoder or the quantisation made of the limiter's output.
  bool MeasureWritten(SNDFILE* file, const SF_INFO& info);

  const std::string& inputPath;
  const std::string& outputPath;
  const TLimitSettings& settings;
  TLimitReport& report;
  std::string& error;

  SF_INFO inInfo{};
  TSndFile in;
  TSoundMetadata metadata;  // the input's, set on the output
  TOutputFile audioFile;
  TOutputFile plotFile;
  TSndFile out;
  TAlignedLimiter limiter;
  float inputGain = 1.0f;
  float ceiling = 1.0f;
  double gainDb = 0.0;
  std::optional<TLevelMeter> meter;
  std::optional<TLoudnessMeter> loudnessIn;
  std::optional<TLoudnessMeter> loudnessOut;
  int64_t written = 0;       // aligned frames written to the audio output
  bool streamedWav = false;  // a WAV stream: our header, then raw frames
};

bool TFileRun::CheckPaths() {
  if (inputPath == "-" && isatty(STDIN_FILENO) == 1) {
    error = "standard input is a terminal: pipe or redirect a sound file into 'limit -'";
    return false;
  }
  if (outputPath == "-" && isatty(STDOUT_FILENO) == 1) {
    error = "standard output is a terminal: redirect it to a file or a pipe for 'limit IN -'";
    return false;
  }
  if (inputPath == "-" || settings.analyzeOnly) {
    return true;  // standard input, or nothing written: no file to replace
  }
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
  const std::string& plotPath = settings.plotPath;
  if (!plotPath.empty() && (SameFile(inputPath, plotPath) || SameFile(outputPath, plotPath))) {
    error = "plot '" + plotPath + "' would replace the input or the output; choose another path";
    return false;
  }
  return true;
}

bool TFileRun::OpenInput() {
  if (inputPath == "-") {
    in.reset(TStandardInput::Open(inInfo, error));
    if (!in) {
      return false;
    }
  }
  std::unique_lock<std::mutex> openLock(SoundOpenMutex());
  if (inputPath != "-") {
    in.reset(sf_open(inputPath.c_str(), SFM_READ, &inInfo));
  }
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
  openLock.unlock();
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
  if (settings.dcBlock && inInfo.samplerate < TDcBlocker::kLowestRate) {
    error = "--dc-block needs a sample rate of " + std::to_string(TDcBlocker::kLowestRate) +
            " Hz or more; '" + inputPath + "' has " + std::to_string(inInfo.samplerate) + " Hz";
    return false;
  }
  if (inInfo.frames == 0) {
    if (const int64_t bytes = UndeclaredWavData(inputPath); bytes > 0) {
      error = "cannot read '" + inputPath + "': its data chunk declares 0 bytes, but " +
              std::to_string(bytes) +
              " bytes follow (a recording whose header was never completed?); "
              "repair the header first, for example with: ffmpeg -i IN -c copy OUT.wav";
      return false;
    }
  }
  metadata.Read(in.get(), inInfo.channels);
  report.dropped = TSoundMetadata::Uncarried(in.get(), inputPath);
  report.channels = inInfo.channels;
  report.sampleRate = inInfo.samplerate;
  report.inputFormat.container = inInfo.format & SF_FORMAT_TYPEMASK;
  report.inputFormat.sampleType = inInfo.format & SF_FORMAT_SUBMASK;
  return TAudioFormat::Choose(
      report.inputFormat,
      TAudioFormat::WordsForName(settings.formatWords, outputPath, report.inputFormat),
      inInfo.channels, inInfo.samplerate, report.outputFormat, error);
}

bool TFileRun::ChooseGain() {
  gainDb = settings.gainDb;
  if (std::isnan(settings.targetLufs)) {
    return true;
  }
  const auto started = std::chrono::steady_clock::now();
  int tries = 0;
  std::string layoutWarning;
  if (!TTargetFinder::Find(in.get(), inInfo, report.inputFormat.IntegerBits(), inputPath,
                           metadata.ChannelMap(), settings, gainDb, tries, layoutWarning, error)) {
    return false;
  }
  if (!layoutWarning.empty()) {
    report.warnings.push_back(layoutWarning);
  }
  report.passes = tries + 1;
  report.searchSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (sf_seek(in.get(), 0, SEEK_SET) != 0) {
    error =
        "cannot read '" + inputPath + "' again after the loudness search: " + sf_strerror(in.get());
    return false;
  }
  return true;
}

bool TFileRun::OpenOutput() {
  const bool created =
      outputPath == "-" ? audioFile.OpenStream(STDOUT_FILENO, "standard output", error)
                        : audioFile.Create(outputPath, error,
                                           settings.refuseReplace ? TOutputFile::TReplace::Refused
                                                                  : TOutputFile::TReplace::Allowed);
  report.outputExisted = audioFile.Existed();
  if (!created || (!settings.plotPath.empty() && !plotFile.Create(settings.plotPath, error))) {
    return false;
  }
  report.outputOnStdout = audioFile.IsStandardOutput() || plotFile.IsStandardOutput();
  if (!ChooseLargeFileContainer()) {
    return false;
  }
  SF_INFO outInfo{};
  outInfo.samplerate = inInfo.samplerate;
  outInfo.channels = inInfo.channels;
  outInfo.format = report.outputFormat.Code();
  const int container = report.outputFormat.container;
  if (audioFile.IsStream() && (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX)) {
    // libsndfile seeks back to fill in a WAV header's sizes: the stream gets a header of
    // the streaming convention from here, and libsndfile writes the raw frames after it.
    bool maskKept = true;
    const std::string header = WavStreamHeader(report.outputFormat, inInfo.channels,
                                               inInfo.samplerate, metadata.ChannelMap(), maskKept);
    if (!header.empty()) {
      if (!audioFile.WriteAll(header.data(), header.size(), error)) {
        return false;
      }
      outInfo.format = SF_FORMAT_RAW | report.outputFormat.sampleType | SF_ENDIAN_LITTLE;
      streamedWav = true;
      std::vector<std::string> missing = metadata.Missing(TSoundMetadata());
      if (maskKept) {
        missing.erase(std::remove(missing.begin(), missing.end(), std::string("channel map")),
                      missing.end());
      }
      report.dropped.insert(report.dropped.begin(), missing.begin(), missing.end());
    }
  }
  {
    const std::lock_guard<std::mutex> openLock(SoundOpenMutex());
    out.reset(audioFile.OpenSound(outInfo));
    if (!out && audioFile.IsStream() && !audioFile.SoundFailed()) {
      error = (outputPath == "-"
                   ? std::string("cannot write standard output: ")
                   : "cannot write '" + outputPath + "': it is not a regular file, and ") +
              report.outputFormat.Describe() + " cannot be written as a stream; choose --format " +
              TAudioFormat::StreamableWords();
      return false;
    }
    if (!out) {
      error = audioFile.SoundFailure(nullptr);
      return false;
    }
  }
  SetEncoderQuality();
  if (report.outputFormat.container == SF_FORMAT_RF64) {
    sf_command(out.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  }
  if (!report.outputFormat.IsFloat()) {
    sf_command(out.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
  // No PEAK chunk: it holds the time of writing, and the same input and settings are to
  // give the same bytes.
  sf_command(out.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  if (!streamedWav) {
    metadata.Write(out.get());
  }
  return true;
}

bool TFileRun::ChooseLargeFileContainer() {
  const TAudioFormat& format = report.outputFormat;
  const bool unknownLength = inInfo.frames < 0 || inInfo.frames == SF_COUNT_MAX;
  const bool large =
      unknownLength || inInfo.frames > kRiffLimit / inInfo.channels / format.SampleBytes();
  if (!large || audioFile.IsStream()) {
    return true;
  }
  if (format.container == SF_FORMAT_WAV || format.container == SF_FORMAT_WAVEX) {
    // RF64 counts in 64 bits; libsndfile writes plain WAV after all when it stays small.
    report.outputFormat.container = SF_FORMAT_RF64;
    return true;
  }
  if (format.container == SF_FORMAT_AIFF && !unknownLength) {
    error = "cannot write '" + outputPath + "': " + format.Describe() +
            " holds at most 4 GiB, and the output needs more; choose --format rf64, w64, caf "
            "or flac";
    return false;
  }
  return true;
}

void TFileRun::SetEncoderQuality() {
  if (!report.outputFormat.IsLossy()) {
    return;
  }
  // The quality, then the input's bitrate mode where known, then the quality again:
  // libsndfile reads the level in the light of the mode in force.
  double level = 1.0 - settings.quality;
  const bool levelTaken =
      sf_command(out.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE;
  if (report.inputFormat.IsLossy()) {
    report.warnings.push_back(
        "re-encoding lossy " + report.inputFormat.Describe() + " as " +
        report.outputFormat.Describe() + " loses quality" +
        (levelTaken ? " (--quality " + Format("%.2f", settings.quality) + ")" : std::string()));
  }
  if (!levelTaken) {
    return;
  }
  int mode = report.inputFormat.container == SF_FORMAT_MPEG
                 ? MpegBitrateMode(inputPath)
                 : sf_command(in.get(), SFC_GET_BITRATE_MODE, nullptr, 0);
  if (mode == SF_BITRATE_MODE_CONSTANT || mode == SF_BITRATE_MODE_AVERAGE ||
      mode == SF_BITRATE_MODE_VARIABLE) {
    sf_command(out.get(), SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    sf_command(out.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  }
}

bool TFileRun::StartLimiter() {
  report.gainDb = gainDb;
  inputGain = DbToGain(gainDb);
  ceiling = DbToGain(settings.ceilingDb);
  if (!limiter.Start(inInfo.samplerate, inInfo.channels, inputGain, ceiling, settings.softness,
                     settings.blockFrames, settings.truePeak)) {
    error = "cannot start the limiter for " + std::to_string(inInfo.channels) + " channels at " +
            std::to_string(inInfo.samplerate) + " Hz (out of memory)";
    return false;
  }
  report.latency = limiter.Latency();
  return true;
}

bool TFileRun::Stream() {
  meter.emplace(inInfo.channels, inputGain, inputGain * ceiling, inInfo.frames, kPlotColumns);
  const int outBits = settings.analyzeOnly ? 0 : report.outputFormat.IntegerBits();
  std::optional<TSampleQuantizer> quantizer;
  if (outBits > 0) {
    quantizer.emplace(outBits, ceiling);
  }
  if (settings.loudness) {
    // analyze measures the input as it is, and the output only for a prediction.
    const bool outputMeasured = !settings.analyzeOnly || settings.predict;
    loudnessIn.emplace(inInfo.channels, inInfo.samplerate, TLoudnessMeter::TScope::Full,
                       settings.analyzeOnly ? 1.0f : inputGain);
    loudnessOut.emplace(inInfo.channels, inInfo.samplerate, TLoudnessMeter::TScope::Full);
    const std::string layoutWarning = loudnessIn->SetLayout(metadata.ChannelMap());
    loudnessOut->SetLayout(metadata.ChannelMap());
    if (!layoutWarning.empty() && std::isnan(settings.targetLufs)) {
      report.warnings.push_back(layoutWarning);  // (the search gave it already)
    }
    if (loudnessIn->Valid() && loudnessOut->Valid()) {
      if (settings.loudnessThreads) {
        loudnessIn->StartWorker();
        if (outputMeasured) {
          loudnessOut->StartWorker();
        }
      }
      meter->AttachLoudness(&*loudnessIn, outputMeasured ? &*loudnessOut : nullptr);
      if (!outputMeasured) {
        loudnessOut.reset();
      }
    } else {
      report.loudnessNote = loudnessIn->Valid() ? loudnessOut->Reason() : loudnessIn->Reason();
    }
  }
  std::optional<TDcBlocker> dcBlocker;
  if (settings.dcBlock) {
    dcBlocker.emplace(inInfo.channels, inInfo.samplerate);
  }
  TLimitCheck check(inInfo.channels, report.latency + 1, inputGain, ceiling);
  TLimitStream stream(in.get(), out.get(), limiter, inInfo.channels, settings.blockFrames,
                      report.inputFormat.IntegerBits(), dcBlocker ? &*dcBlocker : nullptr,
                      quantizer ? &*quantizer : nullptr, settings.dither, *meter, check);
  // A file of five seconds or more shows its progress.
  TProgressBar progress(settings.quiet, inInfo.frames, 5 * static_cast<int64_t>(inInfo.samplerate),
                        inputPath == "-" ? std::string("standard input") : inputPath,
                        settings.progressSeconds);
  for (;;) {
    const int64_t got = stream.ReadBlock();
    if (got < 0) {
      error = "cannot read '" + inputPath + "': " + sf_strerror(in.get());
      return false;
    }
    if (got == 0) {
      break;
    }
    if (!stream.ProcessBlock(static_cast<int>(got))) {
      error = audioFile.SoundFailure(out.get());
      return false;
    }
    progress.Update(stream.Processed());
  }
  if (!stream.Drain()) {
    error = audioFile.SoundFailure(out.get());
    return false;
  }
  progress.Finish();
  if (stream.Emitted() != stream.Processed()) {
    error = "internal error: " + std::to_string(stream.Emitted()) + " frames written for " +
            std::to_string(stream.Processed()) + " read";
    return false;
  }
  written = stream.Emitted();
  check.Finish();
  ReportLimits(check);
  report.frames = meter->Frames();
  report.peakIn = meter->PeakIn();
  report.peakOut = meter->PeakOut();
  report.maxReductionDb = meter->MaxReductionDb();
  report.reducedShare = meter->ReducedShare();
  if (loudnessIn && loudnessOut) {
    loudnessIn->Finish();
    loudnessOut->Finish();
    report.loudnessIn = loudnessIn->Result();
    report.loudnessOut = loudnessOut->Result();
    report.curveStep = loudnessIn->CurveStep();
    report.shortTermIn = loudnessIn->ShortTermCurve();
    report.shortTermOut = loudnessOut->ShortTermCurve();
  } else if (loudnessIn && loudnessIn->Valid()) {
    loudnessIn->Finish();
    report.loudnessIn = loudnessIn->Result();
  }
  report.nonFinite = meter->NonFinite();
  report.firstNonFinite = meter->FirstNonFinite();
  return true;
}

void TFileRun::ReportLimits(const TLimitCheck& check) {
  if (check.Unscaled() == 0 && check.Above() == 0) {
    return;
  }
  report.ceilingMissed = true;
  const double rate = inInfo.samplerate;
  if (report.latency == 0) {
    report.warnings.push_back(
        "at " + std::to_string(inInfo.samplerate) +
        " Hz the limiter's delay line holds one sample, too short for any half-wave, so the "
        "output is the input unlimited (peak " +
        FormatDb(meter->PeakOut(), true) + " dBFS, ceiling " + FormatDb(ceiling, false) +
        " dBFS); resample the file to 16 Hz "
        "or more first");
    return;
  }
  const int64_t samples = check.Unscaled() + check.Above();
  const double total = static_cast<double>(std::max<int64_t>(written, 1)) * inInfo.channels;
  std::string what = check.Unscaled() > 0 && check.Above() > 0
                         ? "the input gain and the ceiling"
                         : (check.Unscaled() > 0 ? "the input gain" : "the ceiling");
  std::string text = "the limiter could not apply " + what + " to " + std::to_string(samples) +
                     " samples (" + Format("%.2g", 100.0 * static_cast<double>(samples) / total) +
                     " % of the file) between " +
                     Format("%.3f", static_cast<double>(check.First()) / rate) + " s and " +
                     Format("%.3f", static_cast<double>(check.Last()) / rate) + " s";
  if (check.Above() > 0) {
    text += ", output peak " + FormatDb(check.LargestAbove(), true) + " dBFS";
  }
  text += ": half-waves there are longer than its delay line (" +
          Format("%.3f", (report.latency + 1) / rate) +
          " s: DC offset or content under 4 Hz); --dc-block removes them before limiting";
  report.warnings.push_back(text);
}

bool TFileRun::FinishOutput() {
  if (!audioFile.CloseSound(out.release(), error)) {
    return false;
  }
  if (audioFile.IsStream()) {
    return true;  // nothing to read back
  }
  // A header or trailer that could not be completed (a full disk at the very end) shows
  // as a file that does not open or has too few frames.
  SF_INFO checkInfo{};
  TSndFile check(sf_open(audioFile.TempPath().c_str(), SFM_READ, &checkInfo));
  // A lossy decoder may give back an encoder's padding too (MP3 without gapless tag).
  const bool lengthWrong =
      report.outputFormat.IsLossy() ? checkInfo.frames < written : checkInfo.frames != written;
  if (!check || lengthWrong || checkInfo.channels != inInfo.channels) {
    error = "cannot write '" + outputPath + "': the written file is incomplete";
    return false;
  }
  if (!MeasureWritten(check.get(), checkInfo)) {
    error = "cannot read back '" + outputPath + "': " + sf_strerror(check.get());
    return false;
  }
  // A lossy encoder's overshoot counts where it clips on playback, above full scale.
  if (report.outputFormat.IsLossy() && report.peakOut > 1.0f) {
    report.ceilingMissed = true;
    report.warnings.push_back("the " + report.outputFormat.Describe() + " encoding peaks at " +
                              FormatDb(report.peakOut, true) +
                              " dBFS, above full scale "
                              "(ceiling " +
                              FormatDb(ceiling, false) +
                              " dBFS): lossy encoders "
                              "do not keep sample peaks; a lower --ceiling leaves them room");
  }
  TSoundMetadata kept;
  kept.Read(check.get(), checkInfo.channels);
  const std::vector<std::string> missing = metadata.Missing(kept);
  report.dropped.insert(report.dropped.begin(), missing.begin(), missing.end());
  return true;
}

bool TFileRun::MeasureWritten(SNDFILE* file, const SF_INFO& info) {
  std::vector<float> block(static_cast<size_t>(info.channels) * 4096);
  float peak = 0.0f;
  sf_count_t got = 0;
  while ((got = sf_readf_float(file, block.data(), 4096)) > 0) {
    for (size_t i = 0; i < static_cast<size_t>(got) * info.channels; ++i) {
      if (std::isfinite(block[i])) {
        peak = std::max(peak, std::fabs(block[i]));
      }
    }
  }
  report.peakOut = peak;
  return sf_error(file) == SF_ERR_NO_ERROR;
}

bool TFileRun::WritePlot() {
  if (settings.plotPath.empty()) {
    return true;
  }
  TPlotInfo plotInfo;
  plotInfo.title = "Harrowgleam: " + BaseName(inputPath);
  plotInfo.gainDb = gainDb;
  plotInfo.ceilingDb = settings.ceilingDb;
  plotInfo.softness = settings.softness;
  plotInfo.sampleRate = inInfo.samplerate;
  plotInfo.frames = report.frames;
  plotInfo.maxReductionDb = report.maxReductionDb;
  plotInfo.curveStep = report.curveStep;
  plotInfo.shortTermIn = &report.shortTermIn;
  plotInfo.shortTermOut = &report.shortTermOut;
  const std::string svg = RenderSvgPlot(*meter, plotInfo);
  return plotFile.WriteAll(svg.data(), svg.size(), error);
}

bool TFileRun::Commit() {
  if (!audioFile.Commit(error)) {
    report.outputExisted = audioFile.Existed();
    return false;
  }
  return settings.plotPath.empty() || plotFile.Commit(error);
}

}  // namespace

// In the true-peak mode a true peak of the output above the ceiling (as the two-decimal
// figure shows it) is a missed ceiling; with a preset, its verdict.
static void CheckTruePeak(const TLimitSettings& settings, TLimitReport& report) {
  if (settings.truePeak && report.loudnessOut.measured && report.loudnessOut.truePeak > 0.0 &&
      20.0 * std::log10(report.loudnessOut.truePeak) - settings.ceilingDb >= 0.005) {
    report.ceilingMissed = true;
  }
  if (settings.preset != nullptr) {
    report.delivery = TDeliveryVerdict::Check(*settings.preset, report.loudnessOut);
  }
}

bool TFileLimiter::Run(const std::string& inputPath, const std::string& outputPath,
                       const TLimitSettings& settings, TLimitReport& report, std::string& error) {
  const auto started = std::chrono::steady_clock::now();
  TFileRun run(inputPath, outputPath, settings, report, error);
  if (settings.analyzeOnly) {
    if (!run.CheckPaths() || !run.OpenInput() || !run.ChooseGain() || !run.StartLimiter() ||
        !run.Stream()) {
      return false;
    }
    CheckTruePeak(settings, report);
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return true;
  }
  if (!run.CheckPaths() || !run.OpenInput() || !run.ChooseGain() || !run.OpenOutput() ||
      !run.StartLimiter() || !run.Stream() || !run.FinishOutput() || !run.WritePlot() ||
      !run.Commit()) {
    return false;
  }
  CheckTruePeak(settings, report);
  report.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return true;
}
