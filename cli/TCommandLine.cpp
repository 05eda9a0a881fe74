// SPDX-License-Identifier: MIT
#include "TCommandLine.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "ExitCodes.h"
#include "SettingScales.h"
#include "TAudioFormat.h"
#include "TextFormat.h"

namespace {

// The loudness targets --target-lufs takes, and the most files limited at once.
constexpr double kLowestTargetLufs = -70.0;
constexpr double kHighestTargetLufs = 0.0;
constexpr long kMostJobs = 64;

bool StartsClean(const std::string& text) {
  return !text.empty() && !std::isspace(static_cast<unsigned char>(text[0]));
}

}  // namespace

// The text of a number as std::from_chars takes it: a leading '+' dropped, as the command
// line allows "+3"; empty when the text starts with a blank or has a second sign.
std::string_view NumberText(const std::string& text) {
  std::string_view number(text);
  if (!number.empty() && number[0] == '+') {
    number.remove_prefix(1);
  }
  if (!StartsClean(std::string(number)) || number[0] == '+') {
    return {};
  }
  return number;
}

namespace {

std::string BoundText(double bound) { return Format("%g", bound); }
std::string BoundText(long bound) { return std::to_string(bound); }

// A number of the whole text within [low, high]; kind names what the option takes in
// the error ("a number", "a whole number").
template <typename T>
bool ParseInRange(const std::string& option, const std::string& text, T low, T high,
                  const char* kind, T& value, std::string& error) {
  const std::string_view number = NumberText(text);
  T parsed = 0;
  const auto [end, code] = std::from_chars(number.data(), number.data() + number.size(), parsed);
  bool finite = true;
  if constexpr (std::is_floating_point_v<T>) {
    finite = std::isfinite(parsed);
  }
  if (number.empty() || code != std::errc() || end != number.data() + number.size() || !finite) {
    error = option + " needs " + kind + ", not '" + text + "'";
    return false;
  }
  if (parsed < low || parsed > high) {
    error = option + " " + text + " is out of range (" + BoundText(low) + " to " +
            BoundText(high) + ")";
    return false;
  }
  value = parsed;
  return true;
}

}  // namespace

bool ParseNumber(const std::string& option, const std::string& text, double low, double high,
                 double& value, std::string& error) {
  return ParseInRange(option, text, low, high, "a number", value, error);
}

bool ParseInteger(const std::string& option, const std::string& text, long low, long high,
                  long& value, std::string& error) {
  return ParseInRange(option, text, low, high, "a whole number", value, error);
}

bool TCommandLine::Parse(const std::vector<std::string>& arguments, std::string& error) {
  if (arguments.empty()) {
    error = "no command given";
    return false;
  }
  const std::string& name = arguments[0];
  if (name == "--help" || name == "-h" || name == "help") {
    command = TCommand::Help;
    return true;
  }
  if (name == "--version" || name == "-V") {
    command = TCommand::Version;
    return true;
  }
  if (name == "limit") {
    command = TCommand::Limit;
  } else if (name == "analyze") {
    command = TCommand::Analyze;
  } else if (name == "demo") {
    command = TCommand::Demo;
  } else {
    error = "unknown command '" + name + "'";
    return false;
  }

  std::vector<std::string> positional;
  bool optionsEnded = false;
  bool gainGiven = false;
  bool ceilingGiven = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      positional.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      command = TCommand::Help;
      return true;
    }
    if (argument == "--quiet" || argument == "-q") {
      settings.quiet = true;
      continue;
    }
    const bool limitOrAnalyze = command == TCommand::Limit || command == TCommand::Analyze;
    if (limitOrAnalyze) {
      if (argument == "--json") {
        json = true;
        continue;
      }
      if (argument == "--recursive" || argument == "-r") {
        recursive = true;
        continue;
      }
      if (argument == "--dc-block") {
        settings.dcBlock = true;
        continue;
      }
      if (argument == "--true-peak") {
        settings.truePeak = true;
        predict = true;
        continue;
      }
    }
    if (command == TCommand::Limit) {
      if (argument == "--no-loudness") {
        settings.loudness = false;
        continue;
      }
      if (argument == "--overwrite") {
        overwrite = true;
        continue;
      }
      if (argument == "--skip-existing") {
        skipExisting = true;
        continue;
      }
    }
    if (command == TCommand::Limit && argument == "--strict") {
      strict = true;
      continue;
    }
    std::string option = argument;
    std::string value;
    bool hasValue = false;
    const size_t equals = argument.find('=');
    if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      option = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      hasValue = true;
    }
    if (option == "-o") {
      option = "--output-dir";
    } else if (option == "-j") {
      option = "--jobs";
    }
    const bool takesValue = option == "--gain" || option == "--ceiling" ||
                            option == "--softness" || option == "--block" ||
                            option == "--format" || option == "--plot" ||
                            option == "--quality" || option == "--target-lufs" ||
                            option == "--output-dir" || option == "--jobs" ||
                            option == "--report" || option == "--dither" ||
                            option == "--progress" || option == "--preset";
    const bool analyzeTakes = option == "--gain" || option == "--ceiling" ||
                              option == "--softness" || option == "--block" ||
                              option == "--target-lufs" || option == "--report" ||
                              option == "--progress";
    if (!takesValue || (command != TCommand::Limit &&
                        !(command == TCommand::Analyze && analyzeTakes))) {
      error = "unknown option '" + option + "' for " + name;
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= arguments.size()) {
        error = option + " needs a value";
        return false;
      }
      value = arguments[++i];
    }
    long whole = 0;
    if (option == "--gain") {
      if (!ParseNumber(option, value, kToolGainMinDb, kInputGainMaxDb, settings.gainDb, error)) {
        return false;
      }
      gainGiven = true;
      predict = true;
    } else if (option == "--target-lufs") {
      if (!ParseNumber(option, value, kLowestTargetLufs, kHighestTargetLufs, settings.targetLufs,
                       error)) {
        return false;
      }
      predict = true;
    } else if (option == "--output-dir") {
      if (value.empty()) {
        error = "--output-dir needs a folder";
        return false;
      }
      outputFolder = value;
    } else if (option == "--jobs") {
      if (!ParseInteger(option, value, 1, kMostJobs, whole, error)) return false;
      jobs = static_cast<int>(whole);
    } else if (option == "--ceiling") {
      if (!ParseNumber(option, value, kOutCeilingMinDb, kOutCeilingMaxDb, settings.ceilingDb, error)) return false;
      ceilingGiven = true;
      predict = true;
    } else if (option == "--preset") {
      settings.preset = TDeliveryPreset::Find(value);
      if (settings.preset == nullptr) {
        error = "--preset takes " + TDeliveryPreset::Names() + ", not '" + value + "'";
        return false;
      }
    } else if (option == "--softness") {
      if (!ParseInteger(option, value, kSoftnessMinStep, kSoftnessMaxStep, whole, error)) return false;
      settings.softness = static_cast<int>(whole);
      predict = true;
    } else if (option == "--block") {
      if (!ParseInteger(option, value, 1, 1 << 20, whole, error)) return false;
      settings.blockFrames = static_cast<int>(whole);
    } else if (option == "--format") {
      if (value.empty()) {
        error = "--format needs a value";
        return false;
      }
      if (!TAudioFormat::CheckWords(value, error)) {
        return false;
      }
      settings.formatWords = value;
    } else if (option == "--quality") {
      if (!ParseNumber(option, value, 0.0, 1.0, settings.quality, error)) return false;
    } else if (option == "--progress") {
      if (!ParseNumber(option, value, 0.0, 3600.0, settings.progressSeconds, error)) return false;
    } else if (option == "--report") {
      if (value.empty()) {
        error = "--report needs a file name";
        return false;
      }
      reportPath = value;
    } else if (option == "--dither") {
      if (value != "tpdf" && value != "none") {
        error = "--dither takes tpdf or none, not '" + value + "'";
        return false;
      }
      settings.dither = value == "tpdf";
    } else if (option == "--plot") {
      if (value.empty()) {
        error = "--plot needs a file name";
        return false;
      }
      settings.plotPath = value;
    }
  }

  if (command == TCommand::Analyze) {
    if (positional.empty()) {
      error = "analyze needs at least one input file or folder";
      return false;
    }
    if (gainGiven && !std::isnan(settings.targetLufs)) {
      error = "--gain and --target-lufs exclude each other: the target chooses the gain";
      return false;
    }
    inputPaths = positional;
    return true;
  }
  if (settings.preset != nullptr) {
    // The preset's bounds: its loudness for the target search, its true-peak limit as the
    // ceiling in the true-peak mode.
    if (gainGiven || ceilingGiven || !std::isnan(settings.targetLufs)) {
      error = std::string("--preset ") + settings.preset->name +
              " sets the target loudness and the true-peak ceiling; it excludes --gain, "
              "--ceiling and --target-lufs";
      return false;
    }
    settings.targetLufs = settings.preset->targetLufs;
    settings.ceilingDb = settings.preset->truePeakDbtp;
    settings.truePeak = true;
    predict = true;
  }
  if (command == TCommand::Limit && gainGiven && !std::isnan(settings.targetLufs)) {
    error = "--gain and --target-lufs exclude each other: the target chooses the gain";
    return false;
  }
  if (command == TCommand::Limit && Batch()) {
    if (positional.empty()) {
      error = "limit -o OUTDIR needs at least one input file or folder";
      return false;
    }
    if (!settings.plotPath.empty()) {
      error = "--plot draws the plot of one file; it is not available with -o OUTDIR";
      return false;
    }
    if (overwrite && skipExisting) {
      error = "--overwrite and --skip-existing exclude each other";
      return false;
    }
    inputPaths = positional;
    return true;
  }
  if (command == TCommand::Limit && !Batch() && (recursive || jobs != 0 || overwrite || skipExisting)) {
    error = std::string(recursive        ? "--recursive"
                        : jobs != 0      ? "--jobs"
                        : overwrite      ? "--overwrite"
                                         : "--skip-existing") +
            " belongs to the many-file form, limit IN... -o OUTDIR";
    return false;
  }
  if (command == TCommand::Limit) {
    if (positional.size() != 2) {
      error = positional.size() < 2 ? "limit needs an input and an output file"
                                    : "limit takes one input and one output file, not " +
                                          std::to_string(positional.size()) + " paths";
      return false;
    }
    inputPath = positional[0];
    outputPath = positional[1];
    return true;
  }
  if (positional.size() > 1) {
    error = "demo takes at most one folder";
    return false;
  }
  if (positional.size() == 1) {
    demoFolder = positional[0];
  }
  return true;
}

std::string TCommandLine::HelpText() {
  return
      "harrowgleam: a look-ahead half-wave peak limiter for audio files\n"
      "\n"
      "Usage:\n"
      "  harrowgleam limit IN OUT [options]          limit the audio file IN into OUT\n"
      "  harrowgleam limit IN... -o OUTDIR [options] limit files and folders into OUTDIR\n"
      "  harrowgleam analyze IN... [options]         measure files and folders, write nothing\n"
      "  harrowgleam demo [DIR]                      make a test signal, limit it, plot it\n"
      "                                              (DIR: demo)\n"
      "  harrowgleam --help | --version\n"
      "\n"
      "Options of limit:\n"
      "  --gain DB          input gain, -60 to +24 dB (default 0)\n"
      "  --target-lufs L    choose the input gain so that the output's integrated\n"
      "                     loudness is L LUFS (-70 to 0), within 0.1 LU; instead of --gain\n"
      "  --ceiling DB       output ceiling for sample peaks, -18 to 0 dBFS (default 0);\n"
      "                     also the output level: the limited signal is scaled by it,\n"
      "                     so material that needs no limiting comes out lower by as\n"
      "                     much (a -23 dBFS tone at --ceiling -1 comes out at -24)\n"
      "  --true-peak        hold the ceiling for true peaks (between samples, as\n"
      "                     libebur128 and the 4x filter of BS.1770 read them): the ceiling\n"
      "                     is then in dBTP; costs about 0.1 LU of loudness on music\n"
      "  --preset NAME      deliver to a loudness specification in one run: streaming\n"
      "                     (-14 LUFS, -1 dBTP), ebu-r128 (-23 LUFS +-0.5 LU, -1 dBTP),\n"
      "                     atsc-a85 (-24 LKFS +-2 LU, -2 dBTP) or podcast (-16 LUFS,\n"
      "                     -1 dBTP): the target search in the true-peak mode, and a\n"
      "                     pass/fail line that says which bound held by how much\n"
      "                     (streaming and podcast within +-1 LU); instead of --gain,\n"
      "                     --ceiling and --target-lufs\n"
      "  --softness STEP    release, -5 (fastest) to +5 (slowest) (default 0)\n"
      "  --block FRAMES     frames per processing call, 1 to 1048576 (default 4096)\n"
      "  --format WORDS     output container and/or sample type, comma-separated, from:\n"
      "                     " + TAudioFormat::KnownWords() + "\n"
      "                     (default: the container OUT's name ends in, else the input's,\n"
      "                     and the input's sample type)\n"
      "  --quality Q        lossy encoders' quality, 0 (smallest) to 1 (best) (default 0.9):\n"
      "                     Vorbis, Opus and MP3 quality; MP3 keeps the input's bitrate mode\n"
      "  --plot FILE.svg    draw the envelopes, the gain reduction and the short-term\n"
      "                     loudness (one-file form only)\n"
      "  --dc-block         remove DC and content under 5 Hz before limiting (a 4th-order\n"
      "                     Butterworth high-pass at 5 Hz; changes the audio, off by default)\n"
      "  --strict           exit with status 3 when the output went above the ceiling or\n"
      "                     missed the input gain, or missed a bound of its --preset (the\n"
      "                     output is still written)\n"
      "  --no-loudness      do not measure loudness and true peak (faster)\n"
      "  --dither tpdf      add triangular dither before rounding to an integer output\n"
      "                     (changes the bits; never above the ceiling's code); default none\n"
      "  --json             print the summary as one JSON object per file (JSON Lines)\n"
      "  --report FILE      append each file's JSON object to FILE as it finishes\n"
      "  --progress S       without a terminal, a progress line on standard error every\n"
      "                     S seconds for a file of 5 s or more (default 10; 0: none)\n"
      "  -q, --quiet        no progress, no summary and no table\n"
      "\n"
      "Options of analyze: --json, --report, --progress, -r, -q, --dc-block, --block,\n"
      "--true-peak as for limit; with any of --gain, --ceiling, --softness or\n"
      "--target-lufs it also\n"
      "predicts what the limiter does at those settings (the gain reduction, the\n"
      "output's figures).\n"
      "\n"
      "Options of the many-file form:\n"
      "  -o, --output-dir OUTDIR  write every output into OUTDIR (made if missing),\n"
      "                     at the input's path relative to the folder given, or by its\n"
      "                     name for a file given\n"
      "  -r, --recursive    take the audio files of the folders' subfolders as well\n"
      "  -j, --jobs N       limit N files at once, 1 to 64 (default: the number of cores)\n"
      "  --overwrite        replace outputs that exist (else they are refused)\n"
      "  --skip-existing    keep complete outputs that exist and list them as skipped\n"
      "                     (resumes an interrupted batch)\n"
      "\n"
      "Standard input and output: IN may be - to read standard input (copied whole into an\n"
      "anonymous temporary file in TMPDIR or /tmp first; any format libsndfile reads);\n"
      "OUT may be - to write standard output, in a container written front to back:\n"
      + TAudioFormat::StreamableWords() + " (WAV with the sizes of a stream's header, as\n"
      "ffmpeg and sox write and read it; name it with --format when the input's is\n"
      "another; others are refused). A terminal is refused as IN - and as OUT.\n"
      "With OUT -, the summary goes to standard error.\n"
      "\n"
      "Figures: sample peaks in dBFS; integrated loudness (LUFS), loudness range (LU) and\n"
      "true peak (dBTP) by EBU R128 / ITU-R BS.1770, measured with libebur128, of the input\n"
      "after the gain and of the output. The limiter bounds sample peaks; when the output's\n"
      "true peak exceeds the ceiling, the summary says by how much and which ceiling\n"
      "would keep it under.\n"
      "\n"
      "OUT has exactly the length of IN: the limiter's latency (an eighth of a second)\n"
      "is compensated. IN is never modified. A new or replaced OUT appears only when\n"
      "complete (an interrupted run leaves none) and keeps the replaced file's\n"
      "permissions; a symbolic link is followed.\n"
      "An OUT that is a FIFO or a device (/dev/stdout) is written as a stream, which WAV,\n"
      "AU, FLAC, Ogg and MP3 allow (--format " + TAudioFormat::StreamableWords() + ").\n"
      "A WAV output over 4 GiB is written as RF64.\n"
      "\n"
      "Samples pass bit for bit at --gain 0 --ceiling 0 when a 32-bit float holds them:\n"
      "8-, 16- and 24-bit integers, u-law, A-law and float. 32-bit integers and doubles\n"
      "are rounded to float. Integer output is rounded, never above the ceiling's code,\n"
      "clipped at full scale, never wrapped.\n"
      "\n"
      "Kept where the output's container holds them: the channel map, the ten standard\n"
      "strings (title, artist, ...), Broadcast WAV information, cue points, instrument\n"
      "loops, cart information. Not kept: chunks libsndfile does not read (iXML, ID3,\n"
      "cue labels, ...), ACID loop information, FLAC and Ogg comments beyond the standard\n"
      "strings (ReplayGain, composer, ...), FLAC pictures and cue sheets. The summary\n"
      "names what was not kept, and warns where the limiter could not hold the ceiling\n"
      "(half-waves longer than its delay line: DC or content under 4 Hz; rates under 16 Hz).\n"
      "\n"
      "Exit status: " + std::to_string(kExitSuccess) + " on success, " +
      std::to_string(kExitFailure) + " when a file cannot be processed (for many files:\n"
      "when any could not), " + std::to_string(kExitUsage) + " for a bad command line, " +
      std::to_string(kExitStrict) + " with --strict when an output\n"
      "missed the ceiling or the gain; ended by the signal on SIGINT, SIGTERM, SIGHUP or\n"
      "SIGQUIT, after removing every temporary file.\n";
}
