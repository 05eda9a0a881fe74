// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "Vst3Base.h"

// The state's bytes through the host's IBStream, from and at its current position
// (a host may hand a window into a larger file). Main thread; no allocation.

// Writes size bytes, looping over short writes; false when a write fails, moves nothing
// or claims more than it was given.
bool WriteStreamBytes(vst3::IBStream* stream, const uint8_t* bytes, size_t size);

// Reads until capacity bytes are in or the stream ends (a read gives 0 bytes or fails;
// a failed read's bytes are not taken); *size gets the count. False for a null stream or a read that
// claims more than asked.
bool ReadStreamBytes(vst3::IBStream* stream, uint8_t* bytes, size_t capacity, size_t* size);
