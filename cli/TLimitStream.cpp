// SPDX-License-Identifier: MIT
#include "TLimitStream.h"

#include <algorithm>
#include <cstring>

#include "TDcBlocker.h"
#include "TLevelMeter.h"
#include "TLimitCheck.h"

TLimitStream::TLimitStream(SNDFILE* in, SNDFILE* out, HG_Instance* instance, int channels,
                           int latency, int block, int inBits, TDcBlocker* dcBlocker,
                           const TSampleQuantizer* quantizer, bool dither, TLevelMeter& meter,
                           TLimitCheck& check)
    : in(in), out(out), instance(instance), channels(channels), latency(latency),
      block(block), inBits(inBits), dcBlocker(dcBlocker), quantizer(quantizer), dither(dither),
      meter(meter),
      check(check),
      capacity(static_cast<size_t>(latency) + static_cast<size_t>(block)),
      history(static_cast<size_t>(channels), std::vector<float>(capacity)),
      output(static_cast<size_t>(channels),
             std::vector<float>(static_cast<size_t>(std::max(block, std::max(latency, 1))))),
      interleavedFloat(static_cast<size_t>(channels) * static_cast<size_t>(block)),
      interleavedInt(static_cast<size_t>(channels) * static_cast<size_t>(block)),
      inPointers(static_cast<size_t>(channels)), outPointers(static_cast<size_t>(channels)) {}

int64_t TLimitStream::ReadBlock() {
  if (historyLength + static_cast<size_t>(block) > capacity) {
    const size_t consumed = static_cast<size_t>(emitted - historyStart);
    for (auto& channel : history) {
      std::memmove(channel.data(), channel.data() + consumed,
                   (historyLength - consumed) * sizeof(float));
    }
    historyStart += static_cast<int64_t>(consumed);
    historyLength -= consumed;
  }
  sf_count_t got = 0;
  if (inBits > 0) {
    got = sf_readf_int(in, interleavedInt.data(), block);
    for (sf_count_t i = 0; i < got; ++i) {
      for (int c = 0; c < channels; ++c) {
        history[c][historyLength + i] =
            static_cast<float>(interleavedInt[i * channels + c] * (1.0 / 2147483648.0));
      }
    }
  } else {
    got = sf_readf_float(in, interleavedFloat.data(), block);
    for (sf_count_t i = 0; i < got; ++i) {
      for (int c = 0; c < channels; ++c) {
        history[c][historyLength + i] = interleavedFloat[i * channels + c];
      }
    }
  }
  if (got <= 0) {
    return sf_error(in) != SF_ERR_NO_ERROR ? -1 : 0;
  }
  if (dcBlocker != nullptr) {
    for (int c = 0; c < channels; ++c) {
      outPointers[c] = history[c].data() + historyLength;
    }
    dcBlocker->Process(outPointers.data(), static_cast<int>(got));
  }
  return got;
}

bool TLimitStream::ProcessBlock(int count) {
  for (int c = 0; c < channels; ++c) {
    inPointers[c] = history[c].data() + historyLength;
    outPointers[c] = output[c].data();
  }
  HG_Process(instance, inPointers.data(), outPointers.data(), count);
  historyLength += static_cast<size_t>(count);
  const int64_t first = processed;
  processed += count;
  const int skip = static_cast<int>(std::clamp<int64_t>(latency - first, 0, count));
  return Emit(skip, count - skip);
}

bool TLimitStream::Drain() {
  for (int c = 0; c < channels; ++c) {
    outPointers[c] = output[c].data();
  }
  int32_t drained = 0;
  HG_OnStop(instance, 1, outPointers.data(), 0, &drained);
  return Emit(0, drained);
}

// Writes output[c][offset, offset + count) paired with the next input frames.
bool TLimitStream::Emit(int offset, int count) {
  if (count <= 0) {
    return true;
  }
  const size_t at = static_cast<size_t>(emitted - historyStart);
  for (int c = 0; c < channels; ++c) {
    inPointers[c] = history[c].data() + at;
    outPointers[c] = output[c].data() + offset;
  }
  meter.Add(inPointers.data(), outPointers.data(), count);
  check.Add(inPointers.data(), outPointers.data(), count);
  for (int done = 0; done < count;) {
    const int part = std::min(count - done, block);
    sf_count_t written = 0;
    if (quantizer != nullptr) {
      for (int i = 0; i < part; ++i) {
        for (int c = 0; c < channels; ++c) {
          interleavedInt[static_cast<size_t>(i) * channels + c] =
              dither ? quantizer->Dithered(outPointers[c][done + i], noise.Next())
                     : (*quantizer)(outPointers[c][done + i]);
        }
      }
      written = sf_writef_int(out, interleavedInt.data(), part);
    } else {
      for (int i = 0; i < part; ++i) {
        for (int c = 0; c < channels; ++c) {
          interleavedFloat[static_cast<size_t>(i) * channels + c] = outPointers[c][done + i];
        }
      }
      written = sf_writef_float(out, interleavedFloat.data(), part);
    }
    if (written != part) {
      return false;
    }
    done += part;
  }
  emitted += count;
  return true;
}
