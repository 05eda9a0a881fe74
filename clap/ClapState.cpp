// SPDX-License-Identifier: MIT
#include "ClapState.h"

#include <cmath>
#include <cstring>

#include "ClapParameters.h"

namespace {

constexpr uint8_t kMagic[4] = {'H', 'g', 'C', 'l'};

void PutU32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

void PutU64(uint8_t* at, uint64_t v) {
  for (int i = 0; i < 8; ++i) {
    at[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

uint32_t GetU32(const uint8_t* at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    v |= static_cast<uint32_t>(at[i]) << (8 * i);
  }
  return v;
}

uint64_t GetU64(const uint8_t* at) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) {
    v |= static_cast<uint64_t>(at[i]) << (8 * i);
  }
  return v;
}

uint64_t BitsOf(double d) {
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return bits;
}

double DoubleOf(uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

bool InRange(uint32_t id, double value) {
  const ClapParamSpec* spec = ClapParamAt(id);
  return spec != nullptr && value >= spec->minValue && value <= spec->maxValue;
}

}  // namespace

void EncodeClapState(const ClapSettings& settings, uint8_t (&bytes)[kClapStateSize]) {
  std::memcpy(bytes, kMagic, sizeof kMagic);
  PutU32(bytes + 4, kClapStateVersion);
  PutU64(bytes + 8, BitsOf(settings.inputGainDb));
  PutU64(bytes + 16, BitsOf(settings.outCeilingDb));
  PutU32(bytes + 24, static_cast<uint32_t>(settings.softnessStep));
}

bool DecodeClapState(const uint8_t* bytes, size_t size, ClapSettings* settings) {
  if (bytes == nullptr || settings == nullptr || size != kClapStateSize ||
      std::memcmp(bytes, kMagic, sizeof kMagic) != 0 || GetU32(bytes + 4) != kClapStateVersion) {
    return false;
  }
  const ClapSettings read = {DoubleOf(GetU64(bytes + 8)), DoubleOf(GetU64(bytes + 16)),
                             static_cast<int32_t>(GetU32(bytes + 24))};
  if (!InRange(kClapInputGain, read.inputGainDb) || !InRange(kClapOutCeiling, read.outCeilingDb) ||
      !InRange(kClapSoftness, static_cast<double>(read.softnessStep))) {
    return false;
  }
  *settings = read;
  return true;
}

bool WriteClapState(const clap::OutputStream* stream, const ClapSettings& settings) {
  if (stream == nullptr || stream->write == nullptr) {
    return false;
  }
  uint8_t bytes[kClapStateSize];
  EncodeClapState(settings, bytes);
  size_t done = 0;
  while (done < kClapStateSize) {
    const uint64_t asked = kClapStateSize - done;
    const int64_t written = stream->write(stream, bytes + done, asked);
    if (written <= 0 || static_cast<uint64_t>(written) > asked) {
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

bool ReadClapState(const clap::InputStream* stream, ClapSettings* settings) {
  if (stream == nullptr || stream->read == nullptr || settings == nullptr) {
    return false;
  }
  // One byte more than the format holds: a longer stream is not a state of the format.
  uint8_t bytes[kClapStateSize + 1];
  size_t done = 0;
  while (done < sizeof bytes) {
    const uint64_t asked = sizeof bytes - done;
    const int64_t got = stream->read(stream, bytes + done, asked);
    if (got == 0) {
      break;
    }
    if (got < 0 || static_cast<uint64_t>(got) > asked) {
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return DecodeClapState(bytes, done, settings);
}
