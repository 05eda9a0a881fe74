// SPDX-License-Identifier: MIT
#include "TLimitStream.h"

#include <algorithm>
#include <cstring>

#include "TDcBlocker.h"
#include "TLevelMeter.h"
#include "TLimitCheck.h"

TLimitStream::TLimitStream(SNDFILE* in, SNDFILE* out, TAlignedLimiter& limiter, int channels,
                           int block, int inBits, TDcBlocker* dcBlocker,
                           const TSampleQuantizer* quantizer, bool dither, TLevelMeter& meter,
                           TLimitCheck& check)
    : reader(in, channels, inBits, block),
      out(out),
      limiter(limiter),
      channels(channels),
      latency(limiter.Latency()),
      block(block),
      dcBlocker(dcBlocker),
      quantizer(quantizer),
      dither(dither),
      meter(meter),
      check(check),
      capacity(static_cast<size_t>(latency) + static_cast<size_t>(block)),
      history(static_cast<size_t>(channels), std::vector<float>(capacity)),
      interleavedFloat(static_cast<size_t>(channels) * static_cast<size_t>(block)),
      interleavedInt(static_cast<size_t>(channels) * static_cast<size_t>(block)),
      inPointers(static_cast<size_t>(channels)),
      outPointers(static_cast<size_t>(channels)) {}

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
  for (int c = 0; c < channels; ++c) {
    outPointers[c] = history[c].data() + historyLength;
  }
  const int64_t got = reader.Read(outPointers.data());
  if (got > 0 && dcBlocker != nullptr) {
    dcBlocker->Process(outPointers.data(), static_cast<int>(got));
  }
  return got;
}

bool TLimitStream::ProcessBlock(int count) {
  for (int c = 0; c < channels; ++c) {
    inPointers[c] = history[c].data() + historyLength;
  }
  const TAlignedBlock aligned = limiter.Process(inPointers.data(), count);
  historyLength += static_cast<size_t>(count);
  processed += count;
  return Emit(aligned);
}

bool TLimitStream::Drain() { return Emit(limiter.Drain()); }

// Writes the aligned frames paired with the next input frames.
bool TLimitStream::Emit(const TAlignedBlock& aligned) {
  const int count = aligned.count;
  if (count <= 0) {
    return true;
  }
  const size_t at = static_cast<size_t>(emitted - historyStart);
  for (int c = 0; c < channels; ++c) {
    inPointers[c] = history[c].data() + at;
    outPointers[c] = aligned.frames[c];
  }
  meter.Add(inPointers.data(), outPointers.data(), count);
  check.Add(inPointers.data(), outPointers.data(), count);
  if (out == nullptr) {
    emitted += count;  // measured only (analyze)
    return true;
  }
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
