// SPDX-License-Identifier: MIT
#include "TCommandLine.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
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
constexpr long kMostBlockFrames = 1 << 20;
constexpr double kMostProgressSeconds = 3600.0;

bool StartsClean(const std::string& text) {
  return !text.empty() && std::isspace(static_cast<unsigned char>(text[0])) == 0;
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
    error = option + " " + text + " is out of range (" + BoundText(low) + " to " + BoundText(high) +
            ")";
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

namespace {

// Which commands take an option.
constexpr unsigned kLimit = 1, kAnalyze = 2, kDemo = 4;

unsigned CommandBit(TCommandLine::TCommand command) {
  switch (command) {
    case TCommandLine::TCommand::Limit:
      return kLimit;
    case TCommandLine::TCommand::Analyze:
      return kAnalyze;
    case TCommandLine::TCommand::Demo:
      return kDemo;
    default:
      return 0;
  }
}

// Where --help lists an option.
enum class TSection { Limit, ManyFiles };

// One option: how it is written, what takes it, its --help text, and what it does.
//   name, shortName : "--jobs", "-j" (null for none)
//   value           : what it takes, as --help shows it ("N"); null for a switch
//   takenBy         : the commands (kLimit, kAnalyze, kDemo)
//   predicts        : analyze: a limiter setting, which asks for a prediction
//   help            : the lines after the name in --help, '\n' between them
//   apply           : reads the value into the command line; false with a message
struct TOption {
  const char* name;
  const char* shortName;
  const char* value;
  unsigned takenBy;
  TSection section;
  bool predicts;
  std::string help;
  std::function<bool(TCommandLine&, const std::string& value, std::string& error)> apply;
};

std::string Range(double low, double high, const char* unit) {
  return Format("%g to %+g %s", low, high, unit);
}

bool NeedsText(const std::string& option, const std::string& value, const char* what,
               std::string& error) {
  if (value.empty()) {
    error = option + " needs " + what;
    return false;
  }
  return true;
}

// The one table of the options: Parse reads them through it and HelpText prints it.
const std::vector<TOption>& Options() {
  using TLine = TCommandLine;
  static const std::vector<TOption> options = {
      {"--gain", nullptr, "DB", kLimit | kAnalyze, TSection::Limit, true,
       "input gain, " + Range(kToolGainMinDb, kInputGainMaxDb, "dB") + " (default 0)",
       [](TLine& line, const std::string& value, std::string& error) {
         line.gainGiven = true;
         return ParseNumber("--gain", value, kToolGainMinDb, kInputGainMaxDb, line.settings.gainDb,
                            error);
       }},
      {"--target-lufs", nullptr, "L", kLimit | kAnalyze, TSection::Limit, true,
       "choose the input gain so that the output's integrated\n"
       "loudness is L LUFS (" +
           Format("%g to %g", kLowestTargetLufs, kHighestTargetLufs) +
           "), within 0.1 LU; instead of --gain",
       [](TLine& line, const std::string& value, std::string& error) {
         return ParseNumber("--target-lufs", value, kLowestTargetLufs, kHighestTargetLufs,
                            line.settings.targetLufs, error);
       }},
      {"--ceiling", nullptr, "DB", kLimit | kAnalyze, TSection::Limit, true,
       "output ceiling for sample peaks, " +
           Format("%g to %g", kOutCeilingMinDb, kOutCeilingMaxDb) +
           " dBFS (default 0);\n"
           "also the output level: the limited signal is scaled by it,\n"
           "so material that needs no limiting comes out lower by as\n"
           "much (a -23 dBFS tone at --ceiling -1 comes out at -24)",
       [](TLine& line, const std::string& value, std::string& error) {
         line.ceilingGiven = true;
         return ParseNumber("--ceiling", value, kOutCeilingMinDb, kOutCeilingMaxDb,
                            line.settings.ceilingDb, error);
       }},
      {"--true-peak", nullptr, nullptr, kLimit | kAnalyze, TSection::Limit, true,
       "hold the ceiling for true peaks too (between samples, as\n"
       "libebur128, the 4x filter of BS.1770 and ffmpeg read them): the\n"
       "ceiling is then in dBTP; costs about 0.1 LU of loudness on music",
       [](TLine& line, const std::string&, std::string&) {
         line.settings.truePeak = true;
         return true;
       }},
      {"--preset", nullptr, "NAME", kLimit | kAnalyze, TSection::Limit, true,
       "deliver to a loudness standard in one run: streaming\n"
       "(-14 LUFS, -1 dBTP), ebu-r128 (-23 LUFS +-0.5 LU, -1 dBTP),\n"
       "atsc-a85 (-24 LKFS +-2 LU, -2 dBTP) or podcast (-16 LUFS,\n"
       "-1 dBTP): the target search in the true-peak mode, and a\n"
       "pass/fail line that says which bound held by how much\n"
       "(streaming and podcast within +-1 LU); instead of --gain,\n"
       "--ceiling and --target-lufs",
       [](TLine& line, const std::string& value, std::string& error) {
         line.settings.preset = TDeliveryPreset::Find(value);
         if (line.settings.preset == nullptr) {
           error = "--preset takes " + TDeliveryPreset::Names() + ", not '" + value + "'";
           return false;
         }
         return true;
       }},
      {"--softness", nullptr, "STEP", kLimit | kAnalyze, TSection::Limit, true,
       Format("release, %d (fastest) to %+d (slowest) (default 0)", kSoftnessMinStep,
              kSoftnessMaxStep),
       [](TLine& line, const std::string& value, std::string& error) {
         long whole = 0;
         if (!ParseInteger("--softness", value, kSoftnessMinStep, kSoftnessMaxStep, whole, error)) {
           return false;
         }
         line.settings.softness = static_cast<int>(whole);
         return true;
       }},
      {"--block", nullptr, "FRAMES", kLimit | kAnalyze, TSection::Limit, false,
       Format("frames per processing call, 1 to %ld (default 4096)", kMostBlockFrames),
       [](TLine& line, const std::string& value, std::string& error) {
         long whole = 0;
         if (!ParseInteger("--block", value, 1, kMostBlockFrames, whole, error)) return false;
         line.settings.blockFrames = static_cast<int>(whole);
         return true;
       }},
      {"--format", nullptr, "WORDS", kLimit, TSection::Limit, false,
       "output container and/or sample type, comma-separated, from:\n" +
           TAudioFormat::KnownWords() +
           "\n(default: the container OUT's name ends in, else the input's,\n"
           "and the input's sample type)",
       [](TLine& line, const std::string& value, std::string& error) {
         if (!NeedsText("--format", value, "a value", error) ||
             !TAudioFormat::CheckWords(value, error)) {
           return false;
         }
         line.settings.formatWords = value;
         return true;
       }},
      {"--quality", nullptr, "Q", kLimit, TSection::Limit, false,
       "lossy encoders' quality, 0 (smallest) to 1 (best) (default 0.9):\n"
       "Vorbis, Opus and MP3 quality; MP3 keeps the input's bitrate mode",
       [](TLine& line, const std::string& value, std::string& error) {
         return ParseNumber("--quality", value, 0.0, 1.0, line.settings.quality, error);
       }},
      {"--plot", nullptr, "FILE.svg", kLimit, TSection::Limit, false,
       "draw the envelopes, the gain reduction and the short-term\n"
       "loudness (one-file form only)",
       [](TLine& line, const std::string& value, std::string& error) {
         line.settings.plotPath = value;
         return NeedsText("--plot", value, "a file name", error);
       }},
      {"--dc-block", nullptr, nullptr, kLimit | kAnalyze, TSection::Limit, false,
       "remove DC and content under 5 Hz before limiting (a 4th-order\n"
       "Butterworth high-pass at 5 Hz; changes the audio, off by default)",
       [](TLine& line, const std::string&, std::string&) {
         line.settings.dcBlock = true;
         return true;
       }},
      {"--strict", nullptr, nullptr, kLimit, TSection::Limit, false,
       "exit with status " + std::to_string(kExitStrict) +
           " when the output went above the ceiling or\n"
           "missed the input gain, or missed a bound of its --preset (the\n"
           "output is still written)",
       [](TLine& line, const std::string&, std::string&) {
         line.strict = true;
         return true;
       }},
      {"--no-loudness", nullptr, nullptr, kLimit, TSection::Limit, false,
       "do not measure loudness and true peak (faster)",
       [](TLine& line, const std::string&, std::string&) {
         line.settings.loudness = false;
         return true;
       }},
      {"--dither", nullptr, "tpdf", kLimit, TSection::Limit, false,
       "add triangular dither before rounding to an integer output\n"
       "(changes the bits; never above the ceiling's code); default none",
       [](TLine& line, const std::string& value, std::string& error) {
         if (value != "tpdf" && value != "none") {
           error = "--dither takes tpdf or none, not '" + value + "'";
           return false;
         }
         line.settings.dither = value == "tpdf";
         return true;
       }},
      {"--json", nullptr, nullptr, kLimit | kAnalyze, TSection::Limit, false,
       "print the summary as one JSON object per file (JSON Lines)",
       [](TLine& line, const std::string&, std::string&) {
         line.json = true;
         return true;
       }},
      {"--report", nullptr, "FILE", kLimit | kAnalyze, TSection::Limit, false,
       "append each file's JSON object to FILE as it finishes",
       [](TLine& line, const std::string& value, std::string& error) {
         line.reportPath = value;
         return NeedsText("--report", value, "a file name", error);
       }},
      {"--progress", nullptr, "S", kLimit | kAnalyze, TSection::Limit, false,
       "without a terminal, a progress line on standard error every\n"
       "S seconds for a file of 5 s or more (default 10; 0: none)",
       [](TLine& line, const std::string& value, std::string& error) {
         return ParseNumber("--progress", value, 0.0, kMostProgressSeconds,
                            line.settings.progressSeconds, error);
       }},
      {"--quiet", "-q", nullptr, kLimit | kAnalyze | kDemo, TSection::Limit, false,
       "no progress, no summary and no table",
       [](TLine& line, const std::string&, std::string&) {
         line.settings.quiet = true;
         return true;
       }},
      {"--output-dir", "-o", "OUTDIR", kLimit, TSection::ManyFiles, false,
       "write every output into OUTDIR (made if missing),\n"
       "at the input's path relative to the folder given, or by its\n"
       "name for a file given",
       [](TLine& line, const std::string& value, std::string& error) {
         line.outputFolder = value;
         return NeedsText("--output-dir", value, "a folder", error);
       }},
      {"--recursive", "-r", nullptr, kLimit | kAnalyze, TSection::ManyFiles, false,
       "take the audio files of the folders' subfolders as well",
       [](TLine& line, const std::string&, std::string&) {
         line.recursive = true;
         return true;
       }},
      {"--jobs", "-j", "N", kLimit, TSection::ManyFiles, false,
       Format("limit N files at once, 1 to %ld (default: the number of cores)", kMostJobs),
       [](TLine& line, const std::string& value, std::string& error) {
         long whole = 0;
         if (!ParseInteger("--jobs", value, 1, kMostJobs, whole, error)) return false;
         line.jobs = static_cast<int>(whole);
         return true;
       }},
      {"--overwrite", nullptr, nullptr, kLimit, TSection::ManyFiles, false,
       "replace outputs that exist (else they are refused)",
       [](TLine& line, const std::string&, std::string&) {
         line.overwrite = true;
         return true;
       }},
      {"--skip-existing", nullptr, nullptr, kLimit, TSection::ManyFiles, false,
       "keep complete outputs that exist and list them as skipped\n"
       "(resumes an interrupted batch)",
       [](TLine& line, const std::string&, std::string&) {
         line.skipExisting = true;
         return true;
       }},
  };
  return options;
}

const TOption* FindOption(const std::string& written) {
  for (const TOption& option : Options()) {
    if (written == option.name || (option.shortName != nullptr && written == option.shortName)) {
      return &option;
    }
  }
  return nullptr;
}

// The options of one section as --help lists them: the names in a column of 21, the
// help's lines beside and under them.
std::string OptionLines(TSection section) {
  constexpr size_t kColumn = 21;
  std::string text;
  for (const TOption& option : Options()) {
    if (option.section != section || (option.takenBy & kLimit) == 0) {
      continue;
    }
    std::string left = "  ";
    if (option.shortName != nullptr) {
      left += std::string(option.shortName) + ", ";
    }
    left += option.name;
    if (option.value != nullptr) {
      left += std::string(" ") + option.value;
    }
    left += left.size() + 1 < kColumn ? std::string(kColumn - left.size(), ' ') : "  ";
    std::string lines = option.help;
    for (size_t at = 0; (at = lines.find('\n', at)) != std::string::npos; at += kColumn + 1) {
      lines.insert(at + 1, kColumn, ' ');
    }
    text += left + lines + "\n";
  }
  return text;
}

// The names of the options analyze takes, those that ask for a prediction or the others.
std::string AnalyzeNames(bool predicting) {
  std::vector<std::string> names;
  for (const TOption& option : Options()) {
    if ((option.takenBy & kAnalyze) != 0 && option.predicts == predicting) {
      names.emplace_back(option.shortName != nullptr ? option.shortName : option.name);
    }
  }
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    text += (i == 0                  ? ""
             : i + 1 == names.size() ? (predicting ? " or " : " and ")
                                     : ", ") +
            names[i];
  }
  return text;
}

// text broken into lines of at most 80 characters at its blanks, each ending in a newline.
std::string Wrapped(const std::string& text) {
  constexpr size_t kWidth = 80;
  std::string lines;
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    const std::string word = text.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > kWidth) {
      lines += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    start = end + 1;
  }
  return lines + line + "\n";
}

}  // namespace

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
    std::string written = argument;
    std::string value;
    bool hasValue = false;
    const size_t equals = argument.find('=');
    if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
      written = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      hasValue = true;
    }
    const TOption* option = FindOption(written);
    if (option == nullptr || (option->takenBy & CommandBit(command)) == 0 ||
        (hasValue && option->value == nullptr)) {
      error = "unknown option '" + (option != nullptr && hasValue ? argument : written) + "' for " +
              name;
      return false;
    }
    if (option->value != nullptr && !hasValue) {
      if (i + 1 >= arguments.size()) {
        error = std::string(option->name) + " needs a value";
        return false;
      }
      value = arguments[++i];
    }
    if (!option->apply(*this, value, error)) {
      return false;
    }
    predict = predict || option->predicts;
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
  if (command == TCommand::Limit && !Batch() &&
      (recursive || jobs != 0 || overwrite || skipExisting)) {
    error = std::string(recursive   ? "--recursive"
                        : jobs != 0 ? "--jobs"
                        : overwrite ? "--overwrite"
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
  return "harrowgleam: a look-ahead half-wave peak limiter for audio files\n"
         "\n"
         "Usage:\n"
         "  harrowgleam limit IN OUT [options]          limit the audio file IN into OUT\n"
         "  harrowgleam limit IN... -o OUTDIR [options] limit files and folders into OUTDIR\n"
         "  harrowgleam analyze IN... [options]         measure files and folders, write nothing\n"
         "  harrowgleam demo [DIR]                      make a test signal, limit it, plot it\n"
         "                                              (DIR: demo)\n"
         "  harrowgleam --help | --version\n"
         "\n"
         "Options of limit:\n" +
         OptionLines(TSection::Limit) + "\n" +
         Wrapped("Options of analyze: " + AnalyzeNames(false) + " as for limit; with any of " +
                 AnalyzeNames(true) +
                 " it also predicts what the limiter does at those settings "
                 "(the gain reduction, the output's figures).") +
         "\n"
         "Options of the many-file form:\n" +
         OptionLines(TSection::ManyFiles) +
         "\n"
         "Standard input and output: IN may be - to read standard input (copied whole into an\n"
         "anonymous temporary file in TMPDIR or /tmp first; any format libsndfile reads);\n"
         "OUT may be - to write standard output, in a container written front to back:\n" +
         TAudioFormat::StreamableWords() +
         " (WAV with the sizes of a stream's header, as\n"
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
         "AU, FLAC, Ogg and MP3 allow (--format " +
         TAudioFormat::StreamableWords() +
         ").\n"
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
         "Exit status: " +
         std::to_string(kExitSuccess) + " on success, " + std::to_string(kExitFailure) +
         " when a file cannot be processed (for many files:\n"
         "when any could not), " +
         std::to_string(kExitUsage) + " for a bad command line, " + std::to_string(kExitStrict) +
         " with --strict when an output\n"
         "missed the ceiling or the gain; ended by the signal on SIGINT, SIGTERM, SIGHUP or\n"
         "SIGQUIT, after removing every temporary file.\n";
}
