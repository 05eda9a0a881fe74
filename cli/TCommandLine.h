// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "TFileLimiter.h"

// The command line, parsed strictly: every number must be whole, finite and in range,
// every option known, and the positional arguments exactly those the command takes.
// The options are one table (name, short name, value, the commands that take them, the
// --help text and what each sets), which both Parse and HelpText read.
struct TCommandLine {
  enum class TCommand { Help, Version, Limit, Analyze, Demo };

  TCommand command = TCommand::Help;
  std::string inputPath;                // limit: IN
  std::string outputPath;               // limit: OUT
  std::vector<std::string> inputPaths;  // limit IN... -o OUTDIR, analyze IN...: the inputs
  std::string outputFolder;             // OUTDIR, empty for the one-file form
  bool recursive = false;               // folders given as inputs: their subfolders too
  int jobs = 0;                         // files limited at once; 0: the number of cores
  bool overwrite = false;               // replace existing outputs of the many-file form
  bool skipExisting = false;            // keep complete existing outputs of the many-file form
  std::string reportPath;               // --report: each file's JSON object appended as it finishes
  bool json = false;                    // the summary as one JSON object per file
  std::string demoFolder = "demo";
  bool strict = false;        // limit: exit status 3 when the output missed the ceiling or gain
  bool predict = false;       // analyze: a limiter setting was given, so predict its work
  bool gainGiven = false;     // --gain was given (it excludes --target-lufs)
  bool ceilingGiven = false;  // --ceiling was given (it excludes --preset)
  TLimitSettings settings;

  // False with a one-line message for a malformed command line.
  bool Parse(const std::vector<std::string>& arguments, std::string& error);

  // True for the many-file form, limit IN... -o OUTDIR.
  bool Batch() const { return !outputFolder.empty(); }

  // The text of --help.
  static std::string HelpText();
};

// Strict number parsing: the whole text must be one number (no blanks, no trailing
// characters), finite and within [low, high]. False with a message naming the option.
bool ParseNumber(const std::string& option, const std::string& text, double low, double high,
                 double& value, std::string& error);
bool ParseInteger(const std::string& option, const std::string& text, long low, long high,
                  long& value, std::string& error);
