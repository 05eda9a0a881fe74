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
    : reader_(in, channels, inBits, block),
      out_(out),
      limiter_(limiter),
      channels_(channels),
      latency_(limiter.Latency()),
      block_(block),
      dcBlocker_(dcBlocker),
      quantizer_(quantizer),
      dither_(dither),
      meter_(meter),
      check_(check),
      capacity_(static_cast<size_t>(latency_) + static_cast<size_t>(block)),
      history_(static_cast<size_t>(channels), std::vector<float>(capacity_)),
      interleavedFloat_(static_cast<size_t>(channels) * static_cast<size_t>(block)),
      interleavedInt_(static_cast<size_t>(channels) * static_cast<size_t>(block)),
      inPointers_(static_cast<size_t>(channels)),
      outPointers_(static_cast<size_t>(channels)) {}

int64_t TLimitStream::ReadBlock() {
  if (historyLength_ + static_cast<size_t>(block_) > capacity_) {
    const size_t consumed = static_cast<size_t>(emitted_ - historyStart_);
    for (auto& channel : history_) {
      std::memmove(channel.data(), channel.data() + consumed,
                   (historyLength_ - consumed) * sizeof(float));
    }
    historyStart_ += static_cast<int64_t>(consumed);
    historyLength_ -= consumed;
  }
  for (int c = 0; c < channels_; ++c) {
    outPointers_[c] = history_[c].data() + historyLength_;
  }
  const int64_t got = reader_.Read(outPointers_.data());
  if (got > 0 && dcBlocker_ != nullptr) {
    dcBlocker_->Process(outPointers_.data(), static_cast<int>(got));
  }
  return got;
}

bool TLimitStream::ProcessBlock(int count) {
  for (int c = 0; c < channels_; ++c) {
    inPointers_[c] = history_[c].data() + historyLength_;
  }
  const TAlignedBlock aligned = limiter_.Process(inPointers_.data(), count);
  historyLength_ += static_cast<size_t>(count);
  processed_ += count;
  return Emit(aligned);
}

bool TLimitStream::Drain() { return Emit(limiter_.Drain()); }

// Writes the aligned frames paired with the next input frames.
bool TLimitStream::Emit(const TAlignedBlock& aligned) {
  const int count = aligned.count;
  if (count <= 0) {
    return true;
  }
  const size_t at = static_cast<size_t>(emitted_ - historyStart_);
  for (int c = 0; c < channels_; ++c) {
    inPointers_[c] = history_[c].data() + at;
    outPointers_[c] = aligned.frames[c];
  }
  meter_.Add(inPointers_.data(), outPointers_.data(), count);
  check_.Add(inPointers_.data(), outPointers_.data(), count);
  if (out_ == nullptr) {
    emitted_ += count;  // measured only (analyze)
    return true;
  }
  for (int done = 0; done < count;) {
    const int part = std::min(count - done, block_);
    sf_count_t written = 0;
    if (quantizer_ != nullptr) {
      for (int i = 0; i < part; ++i) {
        for (int c = 0; c < channels_; ++c) {
          interleavedInt_[static_cast<size_t>(i) * channels_ + c] =
              dither_ ? quantizer_->Dithered(outPointers_[c][done + i], noise_.Next())
                      : (*quantizer_)(outPointers_[c][done + i]);
        }
      }
      written = sf_writef_int(out_, interleavedInt_.data(), part);
    } else {
      for (int i = 0; i < part; ++i) {
        for (int c = 0; c < channels_; ++c) {
          interleavedFloat_[static_cast<size_t>(i) * channels_ + c] = outPointers_[c][done + i];
        }
      }
      written = sf_writef_float(out_, interleavedFloat_.data(), part);
    }
    if (written != part) {
      return false;
    }
    done += part;
  }
  emitted_ += count;
  return true;
}
