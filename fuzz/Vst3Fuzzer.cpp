// SPDX-License-Identifier: MIT
// The VST 3 plug-in as a host drives it, through GetPluginFactory and the vtables (the
// tests' host, which reads everything by offsets and slots): any order of the lifecycle
// calls (initialize, terminate, arrangements, setupProcessing with any rate, block size and
// sample size, setActive, setProcessing), process calls of any length and bus shape with
// parameter points of any id, offset and value, flushes, state loads from arbitrary bytes
// through streams that move a few bytes a call or fail, controller states, texts both
// ways with strings of exactly 128 units (an overrun is an AddressSanitizer report), and
// arbitrary interface ids. Besides the sanitizers, it checks: a process that succeeds
// writes every output sample and flags silence exactly, refused loads keep the state, a
// saved state loads back to the same bytes, texts read back to themselves.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Vst3TestHost.h"

// Drives one plug-in object through a sequence of host calls chosen by the input bytes and aborts
// when a result contradicts a small model of the permitted states. The model lives in
// LLVMFuzzerTestOneInput as a channel count and three flags, and it moves only when a call returns
// kOk. Process takes the channel count and the active flag from it to judge a call that succeeded,
// while Texts and State check round trips that need no model. A refused call is usually an
// acceptable outcome, so most checks apply after a success. Reference counts are compared at the
// end, once the object is gone.
extern "C" void* GetPluginFactory();

namespace {

using namespace v3host;

// Lies outside the generated input range of -4 to 4 and is exact in a float, so an output sample
// that still compares equal to it counts as never written.
constexpr float kSampleMarker = -321.5f;
constexpr int32_t kMaxFrames = 2048;

// The abort is what makes libFuzzer keep the input as a crash; detail carries the index or count
// that failed.
[[noreturn]] void Die(const char* what, long long detail = 0) {
  std::fprintf(stderr, "VST 3 fuzzer: %s (%lld)\n", what, detail);
  std::abort();
}

void Require(bool condition, const char* what, long long detail = 0) {
  if (!condition) {
    Die(what, detail);
  }
}

const double kRates[] = {44100.0, 48000.0, 8.0, 7.9, 0.0, -1.0, 1234567.8, 12345.678, 96000.0};
// The arrangement case draws its indices from a literal 0 to 4, so a change in the number of
// entries needs those bounds changed too.
const uint64_t kArrangements[] = {kMono, kStereo, k51, 0, 0x7};
const uint32_t kIds[] = {kInputGain, kOutCeiling, kSoftness, kBypass, 3, 999, 0xFFFFFFFFu};

// One draw in six gives NaN, one gives a finite double of any size, and the other four stay within
// 0 to 1, so ordinary values still dominate.
double AnyValue(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      return std::nan("");
    case 1:
      return in.ConsumeFloatingPoint<double>();
    default:
      return in.ConsumeProbability<double>();
  }
}

void Process(FuzzedDataProvider& in, TPlugin& plugin, int32_t channels, bool active) {
  const int32_t frames = in.ConsumeIntegralInRange<int32_t>(0, kMaxFrames);
  // One draw in eight replaces the true count with 0 to 3, which can still match by chance. Three
  // buffers are always built, so even a claim of 3 has real memory behind it.
  const int32_t claimed = in.ConsumeIntegralInRange<int>(0, 7) == 0
                              ? in.ConsumeIntegralInRange<int32_t>(0, 3)
                              : channels;
  const bool inPlace = in.ConsumeBool();
  const bool nullChannel = in.ConsumeIntegralInRange<int>(0, 15) == 0;
  // Exactly frames samples a channel: a read or write past them is a report.
  std::vector<std::vector<float>> inputs(3), outputs(3);
  const float* inPtr[3] = {};
  float* outPtr[3] = {};
  for (int32_t c = 0; c < 3; ++c) {
    inputs[c].resize(static_cast<size_t>(frames));
    for (float& v : inputs[c]) {
      v = in.ConsumeIntegralInRange<int>(0, 3) == 0
              ? 0.0f
              : static_cast<float>(in.ConsumeFloatingPointInRange<double>(-4.0, 4.0));
    }
    outputs[c].assign(static_cast<size_t>(frames), kSampleMarker);
    inPtr[c] = inputs[c].data();
    outPtr[c] = inPlace ? inputs[c].data() : outputs[c].data();
  }
  if (nullChannel) {
    outPtr[0] = nullptr;
  }
  TChanges changes;
  // Offsets run from -3 to frames + 3 and are added unsorted, so points can fall before the block,
  // past its end or out of time order.
  for (int32_t points = in.ConsumeIntegralInRange<int32_t>(0, 12); points > 0; --points) {
    changes.Add(kIds[in.ConsumeIntegralInRange<size_t>(0, std::size(kIds) - 1)],
                in.ConsumeIntegralInRange<int32_t>(-3, frames + 3), AnyValue(in));
  }
  if (in.ConsumeIntegralInRange<int>(0, 9) == 0 && changes.used > 0) {
    changes.nullAt = 0;
  }
  const int32_t result = plugin.Run(inPtr, outPtr, claimed, frames, &changes);
  // With zero frames there are no samples to judge, and such a call may succeed in any state, so
  // this return has to come before the check on active.
  if (result != kOk || frames == 0) {
    return;
  }
  // Reaching this line means success with at least one frame. With channels at 2, for example, a
  // claim of 3 must have been refused. The check also keeps the loop below from reading through
  // the null outPtr[0].
  Require(active && claimed == channels && !nullChannel, "a bad process call succeeded", claimed);
  const uint64_t flags = plugin.call.OutputSilence();
  for (int32_t c = 0; c < channels; ++c) {
    bool silent = true;
    for (int32_t i = 0; i < frames; ++i) {
      const float v = outPtr[c][i];
      Require(v != kSampleMarker, "an output sample left unwritten", i);
      // Negative zero compares equal to 0.0f and counts as silence; a NaN does not.
      silent = silent && v == 0.0f;
    }
    // The flag must match in both directions. If channel 0 is all zeros and channel 1 is not,
    // flags must be exactly 1; a value of 5 passes here but fails the shift check after the loop,
    // as 5 >> 2 is 1.
    Require(((flags >> c) & 1u) == (silent ? 1u : 0u), "a wrong silence flag", c);
  }
  Require((flags >> channels) == 0, "a silence flag past the channels");
}

void Texts(FuzzedDataProvider& in, TPlugin& plugin) {
  const uint32_t id = kIds[in.ConsumeIntegralInRange<size_t>(0, std::size(kIds) - 1)];
  const std::string text = plugin.Text(id, AnyValue(in));
  Require(text != "<overrun>" && text != "<unterminated>", "a text written badly");
  if (text != "<refused>") {
    double value = -1.0;
    Require(plugin.ValueOf(id, ToUtf16(text), &value) == kOk, "a text not read back");
    // Compares texts rather than values, because a printed text may hold fewer digits than the
    // value it came from.
    Require(plugin.Text(id, value) == text, "a text read back to another");
  }
  // A host's string: 128 units, terminated or not within them.
  std::vector<char16_t> units(128);
  for (char16_t& u : units) {
    u = in.ConsumeIntegralInRange<int>(0, 3) == 0
            ? in.ConsumeIntegral<char16_t>()
            : static_cast<char16_t>(in.ConsumeIntegralInRange<int>(0, 127));
  }
  double value = 0.0;
  // The result is ignored, since arbitrary units may be accepted or refused; what matters is that
  // the call stays inside the 128 units.
  Call<int32_t>(plugin.controller, slot::kValueByString, id, static_cast<void*>(units.data()),
                &value);
}

// Snapshots the state first so that a refused load can be shown to have changed nothing. For the
// controller only the stream's reference count is checked, whatever the result.
void State(FuzzedDataProvider& in, TPlugin& plugin, bool forController) {
  const std::vector<uint8_t> before = plugin.State();
  TStream stream(in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 40)));
  stream.chunk = in.ConsumeIntegralInRange<int32_t>(1, 64);
  stream.failAfter = in.ConsumeIntegralInRange<int32_t>(-1, 8);
  const int32_t result = forController ? plugin.SetComponentState(stream) : plugin.SetState(stream);
  if (result != kOk && !forController) {
    Require(plugin.State() == before, "a refused load changed the state");
  }
  if (result == kOk && !forController) {
    // The reference is the state saved after the load, not the incoming bytes, so the check asks
    // for a stable save and load cycle only.
    const std::vector<uint8_t> saved = plugin.State();
    TStream again(saved);
    Require(plugin.SetState(again) == kOk && plugin.State() == saved,
            "a saved state does not load back");
  }
  // The stream is a local object, so a reference kept by the plug-in would outlive it.
  Require(stream.refs.load() == 1, "the stream's references moved");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  void* factory = GetPluginFactory();
  // Declared outside the inner scope so that both outlive the plug-in and their counts can be read
  // after it is gone.
  THostContext context;
  THandler handler;
  {
    TPlugin plugin(factory);
    Require(plugin.Valid(), "no plug-in");
    // Not reset by Terminate, so the model expects the last accepted arrangement to survive a new
    // Initialize.
    int32_t channels = 2;
    bool initialized = false, setUp = false, active = false;
    // Each pass draws an operation number and so uses up at least one byte, which guarantees that
    // the loop ends.
    while (in.remaining_bytes() > 0) {
      switch (in.ConsumeIntegralInRange<int>(0, 13)) {
        case 0:
          if (plugin.Initialize(&context) == kOk) {
            Require(!initialized, "initialised twice");
            initialized = true;
          }
          break;
        case 1:
          if (plugin.Terminate() == kOk) {
            initialized = setUp = active = false;
          }
          break;
        case 2: {
          // Two entries each, so a bus count of 2 still points at valid memory although only a
          // count of 1 may be accepted.
          uint64_t ins[2] = {kArrangements[in.ConsumeIntegralInRange<size_t>(0, 4)], kStereo};
          uint64_t outs[2] = {
              in.ConsumeBool() ? ins[0] : kArrangements[in.ConsumeIntegralInRange<size_t>(0, 4)],
              kStereo};
          const int32_t buses = in.ConsumeIntegralInRange<int32_t>(0, 2);
          if (plugin.SetArrangements(ins, buses, outs, buses) == kOk) {
            Require(initialized && !active && buses == 1,
                    "an arrangement taken in the wrong state");
            channels = ins[0] == kMono ? 1 : 2;
          }
          break;
        }
        case 3:
          if (plugin.Setup(kRates[in.ConsumeIntegralInRange<size_t>(0, std::size(kRates) - 1)],
                           in.ConsumeIntegralInRange<int32_t>(-1, kMaxFrames),
                           in.ConsumeIntegralInRange<int32_t>(0, 2)) == kOk) {
            setUp = true;
          }
          break;
        case 4: {
          const bool on = in.ConsumeBool();
          if (plugin.SetActive(on) == kOk) {
            // Only switching on has preconditions; switching off may succeed in any state.
            Require(!on || (initialized && setUp), "activated out of order");
            active = on;
          }
          break;
        }
        case 5:
          plugin.SetProcessing(in.ConsumeBool());
          break;
        case 6:
        case 7:
          Process(in, plugin, channels, active);
          break;
        case 8:
          State(in, plugin, in.ConsumeBool());
          break;
        case 9:
          Texts(in, plugin);
          break;
        case 10:
          plugin.SetNormalized(kIds[in.ConsumeIntegralInRange<size_t>(0, std::size(kIds) - 1)],
                               AnyValue(in));
          break;
        case 11:
          plugin.SetHandler(in.ConsumeBool() ? &handler : nullptr);
          break;
        case 12: {
          TBusInfo bus{};
          uint64_t arrangement = 0;
          plugin.Bus(in.ConsumeIntegralInRange<int32_t>(0, 1),
                     in.ConsumeIntegralInRange<int32_t>(-1, 2),
                     in.ConsumeIntegralInRange<int32_t>(-1, 2), &bus);
          Require(!plugin.overrun, "a bus record overrun");
          plugin.Arrangement(in.ConsumeIntegralInRange<int32_t>(-1, 2),
                             in.ConsumeIntegralInRange<int32_t>(-1, 1), &arrangement);
          const uint32_t latency = plugin.Latency();
          Require(latency == plugin.Tail(), "tail and latency differ", latency);
          break;
        }
        default: {
          Tuid iid{};
          const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(16);
          // The input can run out before 16 bytes; the rest of iid then stays zero, and an empty
          // vector is not handed to memcpy.
          if (!bytes.empty()) {
            std::memcpy(iid.data(), bytes.data(), bytes.size());
          }
          void* face = Query(plugin.component, iid);
          if (face != nullptr) {
            // A successful query hands over a reference, which must be given back or the final
            // Drop would not reach zero.
            Release(face);
          }
          break;
        }
      }
    }
    // The sequence may stop in any state, even while active, and the last release must still free
    // the object.
    Require(plugin.Drop() == 0, "the last release did not free the object");
  }
  Require(context.refs.load() == 1, "the host context's references moved");
  Require(handler.refs.load() == 1, "the handler's references moved");
  Release(factory);
  return 0;
}
