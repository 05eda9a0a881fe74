// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "EffectParameters.h"

// The effect's saved state: every parameter's plain value, in the order of the table,
// all little-endian whatever the machine:
//   bytes 0..3   magic "HgCl"
//   bytes 4..7   format version, uint32 = 1
//   then each row in turn: a stepped row's step as int32, any other row's value as an
//   IEEE 754 double
// With the first three rows this is the 28-byte state the CLAP plug-in has always
// saved. A row added to the table adds its value at the end, and a stream that ends
// after the first three rows or after any later one is read with the rows it lacks at
// their defaults; so every state saved before a row was added still loads. A stream is
// accepted only when it ends exactly after a row, magic and version match and every
// value is finite and within its row's range (a step an integer of its range).
// Pure functions; any thread; no allocation.

// Bytes of a state holding every row; no state is longer.
size_t EffectStateSize();
inline constexpr size_t kMaxEffectStateSize = 8 + 8 * kEffectParamCount;

// Writes the state of values[id] (plain values within their ranges) into bytes and
// returns its size; 0, nothing written, when capacity is below EffectStateSize().
size_t EncodeEffectState(const double (&values)[kEffectParamCount], uint8_t* bytes,
                         size_t capacity);

// False, with values untouched, for anything but a well-formed state; else every row's
// value, the rows the stream lacks at their defaults.
bool DecodeEffectState(const uint8_t* bytes, size_t size, double (&values)[kEffectParamCount]);
