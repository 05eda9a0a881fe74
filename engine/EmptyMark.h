// SPDX-License-Identifier: MIT
// The mark of a delay-line cell that holds no sample yet, and the rule that tells the
// block-wise loop when an output may read it.
#pragma once

#include <cfloat>
#include <cstdint>

// The value of a delay-line cell that has not yet received a sample. Such a cell is
// output as 0.0 and not counted as held; an input of exactly FLT_MAX looks the same.
inline constexpr float EmptyMark = FLT_MAX;

// When an output may read EmptyMark's value. A cell holds it only while it has not been
// written, after an input of that value, or after a gain pass scaled a cell onto it (a
// factor above 1 or below 0, or NaN, taken as such to be safe: a factor within 0..1
// never makes a magnitude larger). Every cell is output within N samples of its last
// write, so N samples after the last of these events no output needs the test.
//   samples : outputs still to come of which one may read the mark (N for a new ring;
//             the sample loop, which tests every output, leaves it at N); 0: none may
struct TMarkHorizon {
  int32_t samples;

  // Whether the outputs must be tested for the mark now.
  bool MayBeRead() const { return samples > 0; }
  // Every one of the next n outputs (n = N: the whole ring).
  void Open(int32_t n) { samples = n; }
  // One input x went into its cell and one output was read; ring of n cells.
  void Step(float x, int32_t n) { samples = x == EmptyMark ? n : (samples > 0 ? samples - 1 : 0); }
  // A pass scaled cells by g.
  void Pass(float g, int32_t n) {
    if (CanScaleOnto(g)) {
      samples = n;
    }
  }
  // d samples were moved at once; marked: one of them may have put the mark into a cell
  // (see CanScaleOnto, MayBeInput).
  void Steps(int32_t d, bool marked, int32_t n) {
    if (marked) {
      samples = n;
    } else if (samples != 0) {  // (closed, as it is most of the time, it stays so)
      samples = samples > d ? samples - d : 0;
    }
  }

  // Whether a gain factor can scale a cell onto the mark's value.
  static bool CanScaleOnto(float g) { return !(g >= 0.0f && g <= 1.0f); }
  // Whether the peak of some samples may come from an input of the mark's value (as an
  // infinity and -FLT_MAX do, taken as such to be safe).
  static bool MayBeInput(float peak) { return peak >= EmptyMark; }
};
