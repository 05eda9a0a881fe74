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
#include "TSummary.h"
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
      : inputPath_(inputPath),
        outputPath_(outputPath),
        settings_(settings),
        report_(report),
        error_(error) {}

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

  const std::string& inputPath_;
  const std::string& outputPath_;
  const TLimitSettings& settings_;
  TLimitReport& report_;
  std::string& error_;

  SF_INFO inInfo_{};
  TSndFile in_;
  TSoundMetadata metadata_;  // the input's, set on the output
  TOutputFile audioFile_;
  TOutputFile plotFile_;
  TSndFile out_;
  TAlignedLimiter limiter_;
  float inputGain_ = 1.0f;
  float ceiling_ = 1.0f;
  double gainDb_ = 0.0;
  std::optional<TLevelMeter> meter_;
  std::optional<TLoudnessMeter> loudnessIn_;
  std::optional<TLoudnessMeter> loudnessOut_;
  int64_t written_ = 0;       // aligned frames written to the audio output
  bool streamedWav_ = false;  // a WAV stream: our header, then raw frames
};

bool TFileRun::CheckPaths() {
  if (inputPath_ == "-" && isatty(STDIN_FILENO) == 1) {
    error_ = "standard input is a terminal: pipe or redirect a sound file into 'limit -'";
    return false;
  }
  if (outputPath_ == "-" && isatty(STDOUT_FILENO) == 1) {
    error_ = "standard output is a terminal: redirect it to a file or a pipe for 'limit IN -'";
    return false;
  }
  if (inputPath_ == "-" || settings_.analyzeOnly) {
    return true;  // standard input, or nothing written: no file to replace
  }
  struct stat info;
  if (stat(inputPath_.c_str(), &info) != 0) {
    error_ = "cannot read '" + inputPath_ + "': " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error_ = "cannot read '" + inputPath_ + "': it is a folder, not an audio file";
    return false;
  }
  if (SameFile(inputPath_, outputPath_)) {
    error_ = "output '" + outputPath_ + "' is the input file; choose another output path";
    return false;
  }
  const std::string& plotPath = settings_.plotPath;
  if (!plotPath.empty() && (SameFile(inputPath_, plotPath) || SameFile(outputPath_, plotPath))) {
    error_ = "plot '" + plotPath + "' would replace the input or the output; choose another path";
    return false;
  }
  return true;
}

bool TFileRun::OpenInput() {
  if (inputPath_ == "-") {
    in_.reset(TStandardInput::Open(inInfo_, error_));
    if (!in_) {
      return false;
    }
  }
  std::unique_lock<std::mutex> openLock(SoundOpenMutex());
  if (inputPath_ != "-") {
    in_.reset(sf_open(inputPath_.c_str(), SFM_READ, &inInfo_));
  }
  if (!in_) {
    const int code = sf_error(nullptr);
    std::string reason = sf_strerror(nullptr);
    if (!reason.empty() && reason.back() == '.') {
      reason.pop_back();
    }
    error_ = "cannot read '" + inputPath_ + "': " +
             (code == SF_ERR_UNRECOGNISED_FORMAT || code == SF_ERR_MALFORMED_FILE
                  ? "not an audio file in a known format (" + reason + ")"
                  : reason);
    return false;
  }
  openLock.unlock();
  if (inInfo_.samplerate < kLowestRate || inInfo_.samplerate > kHighestRate) {
    error_ = "'" + inputPath_ + "' has a sample rate of " + std::to_string(inInfo_.samplerate) +
             " Hz; the limiter serves " + std::to_string(kLowestRate) + " to " +
             std::to_string(kHighestRate) + " Hz";
    return false;
  }
  if (inInfo_.channels < 1) {
    error_ = "'" + inputPath_ + "' has no audio channels";
    return false;
  }
  if (settings_.dcBlock && inInfo_.samplerate < TDcBlocker::kLowestRate) {
    error_ = "--dc-block needs a sample rate of " + std::to_string(TDcBlocker::kLowestRate) +
             " Hz or more; '" + inputPath_ + "' has " + std::to_string(inInfo_.samplerate) + " Hz";
    return false;
  }
  if (inInfo_.frames == 0) {
    if (const int64_t bytes = UndeclaredWavData(inputPath_); bytes > 0) {
      error_ = "cannot read '" + inputPath_ + "': its data chunk declares 0 bytes, but " +
               std::to_string(bytes) +
               " bytes follow (a recording whose header was never completed?); "
               "repair the header first, for example with: ffmpeg -i IN -c copy OUT.wav";
      return false;
    }
  }
  metadata_.Read(in_.get(), inInfo_.channels);
  report_.dropped = TSoundMetadata::Uncarried(in_.get(), inputPath_);
  report_.channels = inInfo_.channels;
  report_.sampleRate = inInfo_.samplerate;
  report_.inputFormat.container = inInfo_.format & SF_FORMAT_TYPEMASK;
  report_.inputFormat.sampleType = inInfo_.format & SF_FORMAT_SUBMASK;
  return TAudioFormat::Choose(
      report_.inputFormat,
      TAudioFormat::WordsForName(settings_.formatWords, outputPath_, report_.inputFormat),
      inInfo_.channels, inInfo_.samplerate, report_.outputFormat, error_);
}

bool TFileRun::ChooseGain() {
  gainDb_ = settings_.gainDb;
  if (std::isnan(settings_.targetLufs)) {
    return true;
  }
  const auto started = std::chrono::steady_clock::now();
  int tries = 0;
  std::string layoutWarning;
  if (!TTargetFinder::Find(in_.get(), inInfo_, report_.inputFormat.IntegerBits(), inputPath_,
                           metadata_.ChannelMap(), settings_, gainDb_, tries, layoutWarning,
                           error_)) {
    return false;
  }
  if (!layoutWarning.empty()) {
    report_.warnings.push_back(layoutWarning);
  }
  report_.passes = tries + 1;
  report_.searchSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (sf_seek(in_.get(), 0, SEEK_SET) != 0) {
    error_ = "cannot read '" + inputPath_ +
             "' again after the loudness search: " + sf_strerror(in_.get());
    return false;
  }
  return true;
}

bool TFileRun::OpenOutput() {
  const bool created =
      outputPath_ == "-"
          ? audioFile_.OpenStream(STDOUT_FILENO, "standard output", error_)
          : audioFile_.Create(outputPath_, error_,
                              settings_.refuseReplace ? TOutputFile::TReplace::Refused
                                                      : TOutputFile::TReplace::Allowed);
  report_.outputExisted = audioFile_.Existed();
  if (!created || (!settings_.plotPath.empty() && !plotFile_.Create(settings_.plotPath, error_))) {
    return false;
  }
  report_.outputOnStdout = audioFile_.IsStandardOutput() || plotFile_.IsStandardOutput();
  if (!ChooseLargeFileContainer()) {
    return false;
  }
  SF_INFO outInfo{};
  outInfo.samplerate = inInfo_.samplerate;
  outInfo.channels = inInfo_.channels;
  outInfo.format = report_.outputFormat.Code();
  const int container = report_.outputFormat.container;
  if (audioFile_.IsStream() && (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX)) {
    // libsndfile seeks back to fill in a WAV header's sizes: the stream gets a header of
    // the streaming convention from here, and libsndfile writes the raw frames after it.
    bool maskKept = true;
    const std::string header =
        WavStreamHeader(report_.outputFormat, inInfo_.channels, inInfo_.samplerate,
                        metadata_.ChannelMap(), maskKept);
    if (!header.empty()) {
      if (!audioFile_.WriteAll(header.data(), header.size(), error_)) {
        return false;
      }
      outInfo.format = SF_FORMAT_RAW | report_.outputFormat.sampleType | SF_ENDIAN_LITTLE;
      streamedWav_ = true;
      std::vector<std::string> missing = metadata_.Missing(TSoundMetadata());
      if (maskKept) {
        missing.erase(std::remove(missing.begin(), missing.end(), std::string("channel map")),
                      missing.end());
      }
      report_.dropped.insert(report_.dropped.begin(), missing.begin(), missing.end());
    }
  }
  {
    const std::lock_guard<std::mutex> openLock(SoundOpenMutex());
    out_.reset(audioFile_.OpenSound(outInfo));
    if (!out_ && audioFile_.IsStream() && !audioFile_.SoundFailed()) {
      error_ = (outputPath_ == "-"
                    ? std::string("cannot write standard output: ")
                    : "cannot write '" + outputPath_ + "': it is not a regular file, and ") +
               report_.outputFormat.Describe() +
               " cannot be written as a stream; choose --format " + TAudioFormat::StreamableWords();
      return false;
    }
    if (!out_) {
      error_ = audioFile_.SoundFailure(nullptr);
      return false;
    }
  }
  SetEncoderQuality();
  if (report_.outputFormat.container == SF_FORMAT_RF64) {
    sf_command(out_.get(), SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  }
  if (!report_.outputFormat.IsFloat()) {
    sf_command(out_.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
  // No PEAK chunk: it holds the time of writing, and the same input and settings are to
  // give the same bytes.
  sf_command(out_.get(), SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
  if (!streamedWav_) {
    metadata_.Write(out_.get());
  }
  return true;
}

bool TFileRun::ChooseLargeFileContainer() {
  const TAudioFormat& format = report_.outputFormat;
  const bool unknownLength = inInfo_.frames < 0 || inInfo_.frames == SF_COUNT_MAX;
  const bool large =
      unknownLength || inInfo_.frames > kRiffLimit / inInfo_.channels / format.SampleBytes();
  if (!large || audioFile_.IsStream()) {
    return true;
  }
  if (format.container == SF_FORMAT_WAV || format.container == SF_FORMAT_WAVEX) {
    // RF64 counts in 64 bits; libsndfile writes plain WAV after all when it stays small.
    report_.outputFormat.container = SF_FORMAT_RF64;
    return true;
  }
  if (format.container == SF_FORMAT_AIFF && !unknownLength) {
    error_ = "cannot write '" + outputPath_ + "': " + format.Describe() +
             " holds at most 4 GiB, and the output needs more; choose --format rf64, w64, caf "
             "or flac";
    return false;
  }
  return true;
}

void TFileRun::SetEncoderQuality() {
  if (!report_.outputFormat.IsLossy()) {
    return;
  }
  // The quality, then the input's bitrate mode where known, then the quality again:
  // libsndfile reads the level in the light of the mode in force.
  double level = 1.0 - settings_.quality;
  const bool levelTaken =
      sf_command(out_.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE;
  if (report_.inputFormat.IsLossy()) {
    report_.warnings.push_back(
        "re-encoding lossy " + report_.inputFormat.Describe() + " as " +
        report_.outputFormat.Describe() + " loses quality" +
        (levelTaken ? " (--quality " + Format("%.2f", settings_.quality) + ")" : std::string()));
  }
  if (!levelTaken) {
    return;
  }
  int mode = report_.inputFormat.container == SF_FORMAT_MPEG
                 ? MpegBitrateMode(inputPath_)
                 : sf_command(in_.get(), SFC_GET_BITRATE_MODE, nullptr, 0);
  if (mode == SF_BITRATE_MODE_CONSTANT || mode == SF_BITRATE_MODE_AVERAGE ||
      mode == SF_BITRATE_MODE_VARIABLE) {
    sf_command(out_.get(), SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    sf_command(out_.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
  }
}

bool TFileRun::StartLimiter() {
  report_.gainDb = gainDb_;
  inputGain_ = DbToGain(gainDb_);
  ceiling_ = DbToGain(settings_.ceilingDb);
  if (!limiter_.Start(inInfo_.samplerate, inInfo_.channels, inputGain_, ceiling_,
                      settings_.softness, settings_.blockFrames, settings_.truePeak)) {
    error_ = "cannot start the limiter for " + std::to_string(inInfo_.channels) + " channels at " +
             std::to_string(inInfo_.samplerate) + " Hz (out of memory)";
    return false;
  }
  report_.latency = limiter_.Latency();
  return true;
}

bool TFileRun::Stream() {
  meter_.emplace(inInfo_.channels, inputGain_, inputGain_ * ceiling_, inInfo_.frames, kPlotColumns);
  const int outBits = settings_.analyzeOnly ? 0 : report_.outputFormat.IntegerBits();
  std::optional<TSampleQuantizer> quantizer;
  if (outBits > 0) {
    quantizer.emplace(outBits, ceiling_);
  }
  if (settings_.loudness) {
    // analyze measures the input as it is, and the output only for a prediction.
    const bool outputMeasured = !settings_.analyzeOnly || settings_.predict;
    loudnessIn_.emplace(inInfo_.channels, inInfo_.samplerate, TLoudnessMeter::TScope::Full,
                        settings_.analyzeOnly ? 1.0f : inputGain_);
    loudnessOut_.emplace(inInfo_.channels, inInfo_.samplerate, TLoudnessMeter::TScope::Full);
    const std::string layoutWarning = loudnessIn_->SetLayout(metadata_.ChannelMap());
    loudnessOut_->SetLayout(metadata_.ChannelMap());
    if (!layoutWarning.empty() && std::isnan(settings_.targetLufs)) {
      report_.warnings.push_back(layoutWarning);  // (the search gave it already)
    }
    if (loudnessIn_->Valid() && loudnessOut_->Valid()) {
      if (settings_.loudnessThreads) {
        loudnessIn_->StartWorker();
        if (outputMeasured) {
          loudnessOut_->StartWorker();
        }
      }
      meter_->AttachLoudness(&*loudnessIn_, outputMeasured ? &*loudnessOut_ : nullptr);
      if (!outputMeasured) {
        loudnessOut_.reset();
      }
    } else {
      report_.loudnessNote = loudnessIn_->Valid() ? loudnessOut_->Reason() : loudnessIn_->Reason();
    }
  }
  std::optional<TDcBlocker> dcBlocker;
  if (settings_.dcBlock) {
    dcBlocker.emplace(inInfo_.channels, inInfo_.samplerate);
  }
  TLimitCheck check(inInfo_.channels, report_.latency + 1, inputGain_, ceiling_);
  TLimitStream stream(in_.get(), out_.get(), limiter_, inInfo_.channels, settings_.blockFrames,
                      report_.inputFormat.IntegerBits(), dcBlocker ? &*dcBlocker : nullptr,
                      quantizer ? &*quantizer : nullptr, settings_.dither, *meter_, check);
  // A file of five seconds or more shows its progress.
  TProgressBar progress(
      settings_.quiet, inInfo_.frames, 5 * static_cast<int64_t>(inInfo_.samplerate),
      inputPath_ == "-" ? std::string("standard input") : inputPath_, settings_.progressSeconds);
  for (;;) {
    const int64_t got = stream.ReadBlock();
    if (got < 0) {
      error_ = "cannot read '" + inputPath_ + "': " + sf_strerror(in_.get());
      return false;
    }
    if (got == 0) {
      break;
    }
    if (!stream.ProcessBlock(static_cast<int>(got))) {
      error_ = audioFile_.SoundFailure(out_.get());
      return false;
    }
    progress.Update(stream.Processed());
  }
  if (!stream.Drain()) {
    error_ = audioFile_.SoundFailure(out_.get());
    return false;
  }
  progress.Finish();
  if (stream.Emitted() != stream.Processed()) {
    error_ = "internal error: " + std::to_string(stream.Emitted()) + " frames written for " +
             std::to_string(stream.Processed()) + " read";
    return false;
  }
  written_ = stream.Emitted();
  check.Finish();
  ReportLimits(check);
  report_.frames = meter_->Frames();
  report_.peakIn = meter_->PeakIn();
  report_.peakOut = meter_->PeakOut();
  report_.maxReductionDb = meter_->MaxReductionDb();
  report_.reducedShare = meter_->ReducedShare();
  if (loudnessIn_ && loudnessOut_) {
    loudnessIn_->Finish();
    loudnessOut_->Finish();
    report_.loudnessIn = loudnessIn_->Result();
    report_.loudnessOut = loudnessOut_->Result();
    report_.curveStep = loudnessIn_->CurveStep();
    report_.shortTermIn = loudnessIn_->ShortTermCurve();
    report_.shortTermOut = loudnessOut_->ShortTermCurve();
  } else if (loudnessIn_ && loudnessIn_->Valid()) {
    loudnessIn_->Finish();
    report_.loudnessIn = loudnessIn_->Result();
  }
  report_.nonFinite = meter_->NonFinite();
  report_.firstNonFinite = meter_->FirstNonFinite();
  return true;
}

void TFileRun::ReportLimits(const TLimitCheck& check) {
  if (check.Unscaled() == 0 && check.Above() == 0) {
    return;
  }
  report_.ceilingMissed = true;
  const double rate = inInfo_.samplerate;
  if (report_.latency == 0) {
    report_.warnings.push_back(
        "at " + std::to_string(inInfo_.samplerate) +
        " Hz the limiter's delay line holds one sample, too short for any half-wave, so the "
        "output is the input unlimited (peak " +
        FormatDb(meter_->PeakOut(), true) + " dBFS, ceiling " + FormatDb(ceiling_, false) +
        " dBFS); resample the file to 16 Hz "
        "or more first");
    return;
  }
  const int64_t samples = check.Unscaled() + check.Above();
  const double total = static_cast<double>(std::max<int64_t>(written_, 1)) * inInfo_.channels;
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
          Format("%.3f", (report_.latency + 1) / rate) +
          " s: DC offset or content under 4 Hz); --dc-block removes them before limiting";
  report_.warnings.push_back(text);
}

bool TFileRun::FinishOutput() {
  if (!audioFile_.CloseSound(out_.release(), error_)) {
    return false;
  }
  if (audioFile_.IsStream()) {
    return true;  // nothing to read back
  }
  // A header or trailer that could not be completed (a full disk at the very end) shows
  // as a file that does not open or has too few frames.
  SF_INFO checkInfo{};
  TSndFile check(sf_open(audioFile_.TempPath().c_str(), SFM_READ, &checkInfo));
  // A lossy decoder may give back an encoder's padding too (MP3 without gapless tag).
  const bool lengthWrong =
      report_.outputFormat.IsLossy() ? checkInfo.frames < written_ : checkInfo.frames != written_;
  if (!check || lengthWrong || checkInfo.channels != inInfo_.channels) {
    error_ = "cannot write '" + outputPath_ + "': the written file is incomplete";
    return false;
  }
  if (!MeasureWritten(check.get(), checkInfo)) {
    error_ = "cannot read back '" + outputPath_ + "': " + sf_strerror(check.get());
    return false;
  }
  // A lossy encoder's overshoot counts where it clips on playback, above full scale.
  if (report_.outputFormat.IsLossy() && report_.peakOut > 1.0f) {
    report_.ceilingMissed = true;
    report_.warnings.push_back("the " + report_.outputFormat.Describe() + " encoding peaks at " +
                               FormatDb(report_.peakOut, true) +
                               " dBFS, above full scale "
                               "(ceiling " +
                               FormatDb(ceiling_, false) +
                               " dBFS): lossy encoders "
                               "do not keep sample peaks; a lower --ceiling leaves them room");
  }
  TSoundMetadata kept;
  kept.Read(check.get(), checkInfo.channels);
  const std::vector<std::string> missing = metadata_.Missing(kept);
  report_.dropped.insert(report_.dropped.begin(), missing.begin(), missing.end());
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
  report_.peakOut = peak;
  return sf_error(file) == SF_ERR_NO_ERROR;
}

bool TFileRun::WritePlot() {
  if (settings_.plotPath.empty()) {
    return true;
  }
  TPlotInfo plotInfo;
  plotInfo.title = "Harrowgleam: " + BaseName(inputPath_);
  plotInfo.gainDb = gainDb_;
  plotInfo.ceilingDb = settings_.ceilingDb;
  plotInfo.softness = settings_.softness;
  plotInfo.sampleRate = inInfo_.samplerate;
  plotInfo.frames = report_.frames;
  plotInfo.maxReductionDb = report_.maxReductionDb;
  plotInfo.curveStep = report_.curveStep;
  plotInfo.shortTermIn = &report_.shortTermIn;
  plotInfo.shortTermOut = &report_.shortTermOut;
  const std::string svg = RenderSvgPlot(*meter_, plotInfo);
  return plotFile_.WriteAll(svg.data(), svg.size(), error_);
}

bool TFileRun::Commit() {
  if (!audioFile_.Commit(error_)) {
    report_.outputExisted = audioFile_.Existed();
    return false;
  }
  return settings_.plotPath.empty() || plotFile_.Commit(error_);
}

}  // namespace

// In the true-peak mode a true peak of the output above the ceiling (as the two-decimal
// figure shows it) is a missed ceiling; with a preset, its verdict.
static void CheckTruePeak(const TLimitSettings& settings, TLimitReport& report) {
  if (settings.truePeak && TruePeakExcessDb(settings, report) >= kSmallestExcessDb) {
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
