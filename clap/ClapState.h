// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "ClapRecords.h"

// The plug-in's saved state: the three parameter values in a small fixed format, all
// little-endian whatever the machine:
//   bytes  0..3   magic "HgCl"
//   bytes  4..7   format version, uint32 = 1
//   bytes  8..15  Input Gain in dB, IEEE 754 double
//   bytes 16..23  Out Ceiling in dBFS, IEEE 754 double
//   bytes 24..27  Softness step, int32
// A stream is accepted only when it is exactly this long, magic and version match and
// every value is finite and within its range (the step an integer of -5..+5).

struct ClapSettings {
  double inputGainDb;
  double outCeilingDb;
  int32_t softnessStep;
};

inline constexpr size_t kClapStateSize = 28;
inline constexpr uint32_t kClapStateVersion = 1;

void EncodeClapState(const ClapSettings& settings, uint8_t (&bytes)[kClapStateSize]);

// False, with *settings untouched, for anything but a well-formed state of the format.
bool DecodeClapState(const uint8_t* bytes, size_t size, ClapSettings* settings);

// Writes the whole state through the host's stream, looping over short writes; false
// when a write fails (-1), moves nothing or claims more than it was given.
bool WriteClapState(const clap::OutputStream* stream, const ClapSettings& settings);

// Reads the host's stream to its end (at most one byte past the format's size),
// looping over short reads, and decodes it; false, with *settings untouched, when a
// read fails or claims more than asked, or the bytes are not a state of the format.
bool ReadClapState(const clap::InputStream* stream, ClapSettings* settings);
