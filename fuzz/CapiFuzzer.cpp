// SPDX-License-Identifier: MIT
// The nine C functions driven by a byte stream: up to three instances, each call chosen
// by the stream with arbitrary arguments inside the documented limits (and the calls
// the library promises to refuse safely: a null instance, Process before a start, a
// drain of an instance that is not started), in any order: starts, restarts, stops with
// and without drain, blocks of any size including 0, settings of any bit pattern,
// releases of started instances. Every buffer is allocated to exactly the size the call
// may touch, so AddressSanitizer sees any stray access, and the results are compared
// with what the interface documents.
#include <fuzzer/FuzzedDataProvider.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "harrowgleam.h"

namespace {

constexpr int kSlots = 3;
constexpr float kMarker = -123.25f;

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "C interface fuzzer: %s\n", what);
  std::abort();
}

void Require(bool condition, const char* what) {
  if (!condition) {
    Die(what);
  }
}

float FromBits(uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof(x));
  return x;
}

// What the interface promises about one instance, as far as the calls have shown it.
struct TSlot {
  HG_Instance* instance = nullptr;
  bool started = false;
  int32_t rate = 0;
  int32_t channels = 0;  // the count of the last start, also a failed one
  int64_t processed = 0;
  bool sawEmptyMark = false;  // an input of FLT_MAX makes the held count unpredictable
};

// numChannels buffers of exactly `length` floats each, filled with a marker; heap
// blocks of their own, so that a stray access lands outside an allocation.
class TBuffers {
 public:
  TBuffers(int32_t channels, int32_t length) {
    const int32_t count = channels > 0 ? channels : 0;
    for (int32_t c = 0; c < count; ++c) {
      storage_.emplace_back(new float[static_cast<size_t>(length > 0 ? length : 0)]);
      for (int32_t i = 0; i < length; ++i) {
        storage_.back()[static_cast<size_t>(i)] = kMarker;
      }
      pointers_.push_back(storage_.back().get());
    }
    length_ = length;
  }
  float* const* Pointers() { return pointers_.empty() ? nullptr : pointers_.data(); }
  const float* const* ConstPointers() { return Pointers(); }
  float* Channel(int32_t c) { return pointers_[static_cast<size_t>(c)]; }
  int32_t Count() const { return static_cast<int32_t>(pointers_.size()); }
  int32_t Length() const { return length_; }

 private:
  std::vector<std::unique_ptr<float[]>> storage_;
  std::vector<float*> pointers_;
  int32_t length_ = 0;
};

int32_t ConsumeRate(FuzzedDataProvider& data) {
  static const int32_t kRates[] = {-16, -9, -8, -1,    0,     1,     7,     8,     9,
                                   15,  16, 17, 22050, 44100, 48000, 96000, 192000};
  if (data.ConsumeBool()) {
    return kRates[data.ConsumeIntegralInRange<size_t>(0, sizeof(kRates) / sizeof(kRates[0]) - 1)];
  }
  return data.ConsumeIntegralInRange<int32_t>(8, 4000);
}

float ConsumeSample(FuzzedDataProvider& data) {
  static const float kSpecial[] = {0.0f,     -0.0f,    1.0f,      -1.0f, 3.0f,   FLT_MAX,
                                   -FLT_MAX, INFINITY, -INFINITY, NAN,   1e-40f, -1e-23f};
  if (data.ConsumeIntegralInRange<int>(0, 7) == 0) {
    return kSpecial[data.ConsumeIntegralInRange<size_t>(
        0, sizeof(kSpecial) / sizeof(kSpecial[0]) - 1)];
  }
  return FromBits(data.ConsumeIntegral<uint32_t>());
}

void CheckUntouched(TBuffers& buffers, int32_t from, int32_t to, const char* what) {
  for (int32_t c = 0; c < buffers.Count(); ++c) {
    for (int32_t i = from; i < to; ++i) {
      if (std::memcmp(&buffers.Channel(c)[i], &kMarker, sizeof(float)) != 0) {
        Die(what);
      }
    }
  }
}

void DoProcess(FuzzedDataProvider& data, TSlot& slot) {
  const int32_t n = data.ConsumeBool() ? data.ConsumeIntegralInRange<int32_t>(0, 3)
                                       : data.ConsumeIntegralInRange<int32_t>(0, 1500);
  const bool inPlace = data.ConsumeBool();
  TBuffers inputs(slot.channels, n);
  TBuffers outputs(slot.channels, n);
  for (int32_t c = 0; c < inputs.Count(); ++c) {
    for (int32_t i = 0; i < n; ++i) {
      const float x = ConsumeSample(data);
      slot.sawEmptyMark = slot.sawEmptyMark || x == FLT_MAX;
      inputs.Channel(c)[i] = x;
    }
  }
  TBuffers& out = inPlace ? inputs : outputs;
  const int32_t result = HG_Process(slot.instance, inputs.ConstPointers(), out.Pointers(), n);
  const bool works = slot.instance != nullptr && slot.started && slot.channels > 0 && n > 0;
  Require(result == (works ? n : 0), "HG_Process result");
  if (!works && !inPlace) {
    CheckUntouched(outputs, 0, n, "HG_Process wrote although it did nothing");
  }
  if (works) {
    slot.processed += n;
  }
}

void DoStop(FuzzedDataProvider& data, TSlot& slot, int32_t cells) {
  const bool drain = data.ConsumeBool();
  const int32_t offset = data.ConsumeIntegralInRange<int32_t>(0, 9);
  const bool withCount = data.ConsumeBool();
  // A drain is documented for started instances with a channel; elsewhere it must be a
  // refused no-op, which the exact, marker-filled buffers of offset samples show.
  const int32_t held = HG_GetNumSamplesInDelayLine(slot.instance);
  Require(held >= 0, "negative held count");
  if (slot.started && slot.channels > 0) {
    Require(held <= cells - 1, "held count above N - 1");
    if (!slot.sawEmptyMark) {
      const int64_t expected = slot.processed < cells - 1 ? slot.processed : cells - 1;
      Require(held == expected, "held count differs from the samples processed");
    }
  } else {
    Require(held == 0, "held count of an instance that is not started");
  }
  TBuffers destinations(slot.channels, offset + held);
  int32_t count = -5;
  const uint8_t result = HG_OnStop(slot.instance, drain ? 1 : 0, destinations.Pointers(), offset,
                                   withCount ? &count : nullptr);
  Require(result == (slot.instance != nullptr ? 1 : 0), "HG_OnStop result");
  const int32_t delivered = (drain && slot.started && slot.channels > 0) ? held : 0;
  if (withCount) {
    Require(count == delivered, "HG_OnStop count");
  }
  CheckUntouched(destinations, 0, offset, "the drain wrote before its offset");
  if (slot.instance != nullptr) {
    slot.started = false;
  }
}

void DoFlush(FuzzedDataProvider& data, TSlot& slot) {
  int32_t count = data.ConsumeIntegralInRange<int32_t>(0, 300);
  int32_t offset = data.ConsumeIntegralInRange<int32_t>(0, 9);
  if (data.ConsumeIntegralInRange<int>(0, 9) == 0) {
    count = -data.ConsumeIntegralInRange<int32_t>(1, 1000);
  }
  if (data.ConsumeIntegralInRange<int>(0, 9) == 0) {
    offset = -data.ConsumeIntegralInRange<int32_t>(1, 1000);
  }
  const int32_t reserved = data.ConsumeIntegral<int32_t>();
  const bool copies = count > 0 && offset >= 0;
  TBuffers sources(slot.channels, copies ? count : 0);
  TBuffers destinations(slot.channels, copies ? offset + count : 0);
  for (int32_t c = 0; c < sources.Count(); ++c) {
    for (int32_t i = 0; i < sources.Length(); ++i) {
      sources.Channel(c)[i] = static_cast<float>(i + c);
    }
  }
  const int32_t result = HG_FlushBuffers(slot.instance, sources.ConstPointers(), count, reserved,
                                         destinations.Pointers(), offset);
  Require(result == (slot.instance != nullptr ? count : 0), "HG_FlushBuffers result");
  if (copies && slot.instance != nullptr) {
    CheckUntouched(destinations, 0, offset, "HG_FlushBuffers wrote before its offset");
    for (int32_t c = 0; c < destinations.Count(); ++c) {
      Require(std::memcmp(destinations.Channel(c) + offset, sources.Channel(c),
                          static_cast<size_t>(count) * sizeof(float)) == 0,
              "HG_FlushBuffers copy");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  TSlot slots[kSlots];
  TSlot nullSlot;
  while (data.remaining_bytes() > 0) {
    const int op = data.ConsumeIntegralInRange<int>(0, 9);
    const int pick = data.ConsumeIntegralInRange<int>(0, kSlots);
    TSlot& slot = pick == kSlots ? nullSlot : slots[pick];
    const int32_t cells = HG_GetSizeDelayLine(nullptr, slot.rate);
    switch (op) {
      case 0:
        if (pick != kSlots && slot.instance == nullptr) {
          slot = TSlot();
          slot.instance = HG_Create();
          Require(slot.instance != nullptr, "HG_Create failed");
        }
        break;
      case 1:
        HG_Release(slot.instance);
        slot = TSlot();
        break;
      case 2: {
        const int32_t rate = ConsumeRate(data);
        const int32_t channels = data.ConsumeIntegralInRange<int32_t>(-2, 6);
        const uint8_t result = HG_OnStart(slot.instance, rate, channels);
        if (slot.instance == nullptr) {
          Require(result == 0, "HG_OnStart on null");
          break;
        }
        const bool servable = channels == 0 || (channels > 0 && rate / 8 >= 1);
        Require(result == (servable ? 1 : 0), "HG_OnStart result");
        slot.started = result != 0;
        slot.rate = rate;
        slot.channels = channels;
        slot.processed = 0;
        slot.sawEmptyMark = false;
        break;
      }
      case 3:
      case 4:
        DoProcess(data, slot);
        break;
      case 5:
        DoStop(data, slot, cells);
        break;
      case 6:
        DoFlush(data, slot);
        break;
      case 7: {
        const int32_t rate = data.ConsumeIntegral<int32_t>();
        Require(HG_GetSizeDelayLine(slot.instance, rate) == rate / 8, "HG_GetSizeDelayLine");
        break;
      }
      case 8: {
        const int32_t held = HG_GetNumSamplesInDelayLine(slot.instance);
        Require(held >= 0 && (held == 0 || (slot.started && held <= cells - 1)),
                "HG_GetNumSamplesInDelayLine range");
        break;
      }
      default: {
        const float gain = FromBits(data.ConsumeIntegral<uint32_t>());
        const float ceiling = FromBits(data.ConsumeIntegral<uint32_t>());
        HG_SetParameters(slot.instance, gain, ceiling, data.ConsumeIntegral<int32_t>());
        break;
      }
    }
  }
  for (TSlot& slot : slots) {
    if (slot.instance != nullptr && slot.started && data.ConsumeBool()) {
      HG_OnStop(slot.instance, 0, nullptr, 0, nullptr);
    }
    HG_Release(slot.instance);
  }
  return 0;
}
