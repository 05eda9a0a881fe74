// SPDX-License-Identifier: MIT
#include "EffectState.h"

#include <cstring>

namespace {

constexpr uint8_t kMagic[4] = {'H', 'g', 'C', 'l'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 8;

void PutLittleEndian(uint8_t* at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    at[i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

uint64_t GetLittleEndian(const uint8_t* at, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    v |= static_cast<uint64_t>(at[i]) << (8 * i);
  }
  return v;
}

size_t RowSize(const TEffectParam& param) { return param.stepCount != 0 ? 4 : 8; }

}  // namespace

size_t EffectStateSize() {
  size_t size = kHeaderSize;
  for (uint32_t id = 0; id < kEffectParamCount; ++id) {
    size += RowSize(*EffectParamAt(id));
  }
  return size;
}

size_t EncodeEffectState(const double (&values)[kEffectParamCount], uint8_t* bytes,
                         size_t capacity) {
  if (bytes == nullptr || capacity < EffectStateSize()) {
    return 0;
  }
  std::memcpy(bytes, kMagic, sizeof kMagic);
  PutLittleEndian(bytes + 4, kVersion, 4);
  size_t at = kHeaderSize;
  for (uint32_t id = 0; id < kEffectParamCount; ++id) {
    const TEffectParam& param = *EffectParamAt(id);
    if (param.stepCount != 0) {
      const int32_t step = static_cast<int32_t>(ClampPlain(id, values[id]));
      PutLittleEndian(bytes + at, static_cast<uint32_t>(step), 4);
    } else {
      uint64_t bits;
      std::memcpy(&bits, &values[id], sizeof bits);
      PutLittleEndian(bytes + at, bits, 8);
    }
    at += RowSize(param);
  }
  return at;
}

bool DecodeEffectState(const uint8_t* bytes, size_t size, double (&values)[kEffectParamCount]) {
  if (bytes == nullptr || size < kHeaderSize || std::memcmp(bytes, kMagic, sizeof kMagic) != 0 ||
      GetLittleEndian(bytes + 4, 4) != kVersion) {
    return false;
  }
  double read[kEffectParamCount];
  size_t at = kHeaderSize;
  uint32_t id = 0;
  for (; id < kEffectParamCount && at < size; ++id) {
    const TEffectParam& param = *EffectParamAt(id);
    if (size - at < RowSize(param)) {
      return false;
    }
    double v;
    if (param.stepCount != 0) {
      v = static_cast<double>(static_cast<int32_t>(GetLittleEndian(bytes + at, 4)));
    } else {
      const uint64_t bits = GetLittleEndian(bytes + at, 8);
      std::memcpy(&v, &bits, sizeof v);
    }
    // NaN fails both comparisons.
    if (!(v >= param.minValue && v <= param.maxValue)) {
      return false;
    }
    read[id] = v;
    at += RowSize(param);
  }
  if (at != size || id < kFirstParamCount) {
    return false;
  }
  for (; id < kEffectParamCount; ++id) {
    read[id] = EffectParamAt(id)->defaultValue;
  }
  for (id = 0; id < kEffectParamCount; ++id) {
    values[id] = read[id];
  }
  return true;
}
