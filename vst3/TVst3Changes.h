// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "TEffect.h"
#include "Vst3Processor.h"

// The host's parameter changes of one block (one queue per parameter, each sorted by
// sampleOffset) taken in frame order, so that the block can be cut at each point: the
// points at or before an offset are gathered into the current set, which the effect
// then applies at the start of the span that follows. Every point is read, each once.
// Values are normalised (0..1, clamped so) and handed on as plain values
// (Vst3Parameters.h): the table's rows for the effect, and the bypass, which the
// effect's SetValue ignores and the plug-in takes apart; unknown ids are skipped. Audio thread; no allocation, no lock.
//   cursors_ : one per queue of a known id: its next point, already read
//   taken_   : the current set, frames 0 (they apply where the span starts)
class TVst3Changes final : public TEffectChanges {
 public:
  // Starts on the list (null for none) of a block of frames frames; offsets are clamped
  // to 0 .. frames - 1 (0 for a block of none).
  void Bind(vst3::IParameterChanges* list, int32_t frames);
  // The offset of the earliest point not yet taken; `frames` when none is left.
  int32_t NextOffset() const;
  // Replaces the current set by the points at or before offset, as many as it holds;
  // the rest stay for the next call. *bypass gets the last bypass point's value among
  // them (true on), and stays as it was when there is none.
  void TakeUpTo(int32_t offset, bool* bypass);

  uint32_t Count() const override { return takenCount_; }
  bool At(uint32_t index, TEffectChange* change) const override;

 private:
  struct TCursor {
    vst3::IParamValueQueue* queue;
    uint32_t id;
    int32_t count;
    int32_t next;    // index of the point in offset/value; count when done
    int32_t offset;  // clamped
    double value;    // plain
  };
  static constexpr int32_t kMaxCursors = 8;  // more than the parameters
  static constexpr uint32_t kMaxTaken = 64;

  void Load(TCursor& cursor);

  TCursor cursors_[kMaxCursors] = {};
  int32_t cursorCount_ = 0;
  int32_t frames_ = 0;
  TEffectChange taken_[kMaxTaken] = {};
  uint32_t takenCount_ = 0;
};
