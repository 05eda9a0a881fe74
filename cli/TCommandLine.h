#pragma once

#include <string>
#include <vector>

#include "TFileLimiter.h"

// The command line, parsed strictly: every number must be whole, finite and in range,
// every option known, and the positional arguments exactly those the command takes.
struct TCommandLine {
  enum class TCommand { Help, Version, Limit, Demo };

  TCommand command = TCommand::Help;
  std::string inputPath;   // limit: IN
  std::string outputPath;  // limit: OUT
  std::string demoFolder = "demo";
  bool strict = false;     // limit: exit status 3 when the output missed the ceiling or gain
  TLimitSettings settings;

  // False with a one-line message for a malformed command line.
  bool Parse(const std::vector<std::string>& arguments, std::string& error);

  // The text of --help.
  static std::string HelpText();
};

// Strict number parsing: the whole text must be one number (no blanks, no trailing
// characters), finite and within [low, high]. False with a message naming the option.
bool ParseNumber(const std::string& option, const std::string& text, double low, double high,
                 double& value, std::string& error);
bool ParseInteger(const std::string& option, const std::string& text, long low, long high,
                  long& value, std::string& error);
