// SPDX-License-Identifier: MIT
#pragma once

#include <string>

#include "TLoudnessMeter.h"

// The delivery bounds of --preset: an integrated loudness with its tolerance and a
// true-peak limit. The preset runs the target search for the loudness with the engine's
// true-peak mode at the limit; Check says, from the written output's figures (libebur128),
// which bound held by how much.
struct TDeliveryPreset {
  const char* name;   // as given to --preset
  const char* title;  // what the bounds are, for the help text
  double targetLufs;
  double toleranceLu;   // the loudness passes within target +- this
  double truePeakDbtp;  // the true peak passes at or under this

  // The preset of that name, or null.
  static const TDeliveryPreset* Find(const std::string& name);
  // The names, separated by '|', for messages.
  static std::string Names();
};

// The verdict on one output.
struct TDeliveryVerdict {
  bool measured = false;  // the output's loudness figures exist
  bool loudnessHeld = false;
  bool truePeakHeld = false;
  double loudnessOffLu = 0.0;     // integrated loudness minus the target
  double truePeakMarginDb = 0.0;  // limit minus the true peak (negative: over)
  bool Pass() const { return measured && loudnessHeld && truePeakHeld; }

  static TDeliveryVerdict Check(const TDeliveryPreset& preset, const TLoudness& output);
  // One line: "pass" or "FAIL", then both bounds with their margins.
  std::string Text(const TDeliveryPreset& preset) const;
};
