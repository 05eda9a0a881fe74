// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

#include "TLimitReport.h"

// The summary of one finished run, as text for people and as one JSON object for
// scripts. Both carry the same figures with the same rounding: levels and loudness to
// 0.01 dB (LU, LUFS), times to 0.001 s, shares to 0.1 %. Pure functions.

// The lines printed after a run, each "  label  value", ending in a newline.
std::string SummaryText(const std::string& inputPath, const std::string& outputPath,
                        const TLimitSettings& settings, const TLimitReport& report);

// One line of JSON (no newline) with the settings, the figures before and after, the
// chosen gain and the timings.
std::string SummaryJson(const std::string& inputPath, const std::string& outputPath,
                        const TLimitSettings& settings, const TLimitReport& report);

// The version of the JSON objects' layout, their "schema" key: raised when a key changes
// meaning or goes away (new keys may come without it).
constexpr int kJsonSchema = 1;

// The figures of analyze for one file: the input's, and with settings.predict what the
// limiter gives at the settings. Text: lines "  label  value"; JSON: one line.
std::string AnalysisText(const std::string& inputPath, const TLimitSettings& settings,
                         const TLimitReport& report);
std::string AnalysisJson(const std::string& inputPath, const TLimitSettings& settings,
                         const TLimitReport& report);

// One line of JSON for a file that was not limited: its paths, the message, the warnings
// so far and the status: "failed", or "skipped" (--skip-existing: a complete output was
// there; ok is true then).
std::string FailureJson(const std::string& inputPath, const std::string& outputPath,
                        const std::string& error, const std::vector<std::string>& warnings = {},
                        const char* status = "failed");

// One line of JSON for a command line that could not be parsed (with --json among it).
std::string UsageFailureJson(const std::string& error);

// An excess the two-decimal figure would show as 0.00 is no excess.
inline constexpr double kSmallestExcessDb = 0.005;

// The amount in dB by which the output's true peak exceeds the ceiling, 0 or less when
// it does not (or was not measured).
double TruePeakExcessDb(const TLimitSettings& settings, const TLimitReport& report);

// The ceiling in dBFS, on a 0.1 dB step, that keeps the true peak under the ceiling
// asked for: lower by the excess. NaN when it would be below the lowest ceiling.
double SuggestedCeilingDb(const TLimitSettings& settings, const TLimitReport& report);
