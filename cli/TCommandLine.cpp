#include "TCommandLine.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "TAudioFormat.h"
#include "TextFormat.h"

namespace {

bool StartsClean(const std::string& text) {
  return !text.empty() && !std::isspace(static_cast<unsigned char>(text[0]));
}

}  // namespace

bool ParseNumber(const std::string& option, const std::string& text, double low, double high,
                 double& value, std::string& error) {
  errno = 0;
  char* end = nullptr;
  const double parsed = StartsClean(text) ? std::strtod(text.c_str(), &end) : 0.0;
  if (!StartsClean(text) || end != text.c_str() + text.size() || errno == ERANGE ||
      !std::isfinite(parsed)) {
    error = option + " needs a number, not '" + text + "'";
    return false;
  }
  if (parsed < low || parsed > high) {
    error = option + " " + text + " is out of range (" + Format("%g", low) + " to " +
            Format("%g", high) + ")";
    return false;
  }
  value = parsed;
  return true;
}

bool ParseInteger(const std::string& option, const std::string& text, long low, long high,
                  long& value, std::string& error) {
  errno = 0;
  char* end = nullptr;
  const long parsed = StartsClean(text) ? std::strtol(text.c_str(), &end, 10) : 0;
  if (!StartsClean(text) || end != text.c_str() + text.size() || errno == ERANGE) {
    error = option + " needs a whole number, not '" + text + "'";
    return false;
  }
  if (parsed < low || parsed > high) {
    error = option + " " + text + " is out of range (" + std::to_string(low) + " to " +
            std::to_string(high) + ")";
    return false;
  }
  value = parsed;
  return true;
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
    if (argument == "--quiet" || argument == "-q") {
      settings.quiet = true;
      continue;
    }
    if (command == TCommand::Limit && argument == "--dc-block") {
      settings.dcBlock = true;
      continue;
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
    const bool takesValue = option == "--gain" || option == "--ceiling" ||
                            option == "--softness" || option == "--block" ||
                            option == "--format" || option == "--plot" ||
                            option == "--quality";
    if (!takesValue || command != TCommand::Limit) {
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
      if (!ParseNumber(option, value, -12.0, 24.0, settings.gainDb, error)) return false;
    } else if (option == "--ceiling") {
      if (!ParseNumber(option, value, -18.0, 0.0, settings.ceilingDb, error)) return false;
    } else if (option == "--softness") {
      if (!ParseInteger(option, value, -5, 5, whole, error)) return false;
      settings.softness = static_cast<int>(whole);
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
    } else if (option == "--plot") {
      if (value.empty()) {
        error = "--plot needs a file name";
        return false;
      }
      settings.plotPath = value;
    }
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
      "  harrowgleam limit IN OUT [options]   limit the audio file IN into OUT\n"
      "  harrowgleam demo [DIR]               make a test signal, limit it, plot it (DIR: demo)\n"
      "  harrowgleam --help | --version\n"
      "\n"
      "Options of limit:\n"
      "  --gain DB        input gain, -12 to +24 dB (default 0)\n"
      "  --ceiling DB     output ceiling, -18 to 0 dBFS (default 0)\n"
      "  --softness STEP  release, -5 (fastest) to +5 (slowest) (default 0)\n"
      "  --block FRAMES   frames per processing call, 1 to 1048576 (default 4096)\n"
      "  --format WORDS   output container and/or sample type, comma-separated, from:\n"
      "                   " + TAudioFormat::KnownWords() + "\n"
      "                   (default: the input's; integer output is clipped, never wrapped)\n"
      "  --quality Q      lossy encoders' quality, 0 (smallest) to 1 (best) (default 0.9):\n"
      "                   Vorbis, Opus and MP3 quality; MP3 keeps the input's bitrate mode\n"
      "  --plot FILE.svg  draw input and output envelopes and the gain reduction\n"
      "  -q, --quiet      no progress bar and no summary\n"
      "\n"
      "OUT has exactly the length of IN: the limiter's latency (an eighth of a second)\n"
      "is compensated. IN is never modified; OUT appears only when complete.\n"
      "Exit status: 0 on success, 1 when a file cannot be processed, 2 for a bad command line.\n";
}
