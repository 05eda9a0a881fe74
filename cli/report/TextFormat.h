// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <string>

// Small text helpers shared by the summary, the JSON, the plot and the messages. All are
// pure functions.

// A linear amplitude or gain as decibels with two decimals ("-0.00" shown as "0.00",
// zero as "-inf"), with a leading sign when showSign is set.
std::string FormatDb(double linear, bool showSign);

// printf-style formatting into a std::string, bounded by a fixed buffer of 256 bytes.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Length of the valid UTF-8 sequence starting at text[i] (1 to 4), 0 when none starts
// there (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF).
size_t Utf8Length(const std::string& text, size_t i);

// Text made safe for XML character data and attribute values: the five markup
// characters become entities, control characters and bytes that are not valid UTF-8
// become '?'.
std::string XmlEscape(const std::string& text);
