// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "Vst3Base.h"

// The bounded copies between the plug-in's ASCII texts and the interface's strings. Pure
// functions; callable from any thread.

// Copies text into dest as UTF-16 (each byte one unit: the texts are ASCII), at most
// units - 1 of them, always terminated. Nothing for a null dest or units <= 0.
void CopyToUtf16(vst3::char16* dest, const char* text, int32_t units);

// Copies text into a char field of `bytes` bytes, at most bytes - 1, always terminated.
void CopyToChars(char* dest, const char* text, size_t bytes);

// Reads a host's UTF-16 string into dest (at most bytes - 1 characters, terminated): ASCII
// units as they are, U+2212 (minus) as its UTF-8 bytes; false for a null argument, any
// other unit, or a string not terminated within maxUnits units or too long for dest.
bool Utf16ToText(const vst3::char16* text, int32_t maxUnits, char* dest, size_t bytes);
