// SPDX-License-Identifier: MIT
#include "TDeliveryPreset.h"

#include <cmath>

#include "SettingScales.h"
#include "TextFormat.h"

namespace {

const TDeliveryPreset kPresets[] = {
    {"streaming", "-14 LUFS +-1 LU, -1 dBTP", -14.0, 1.0, -1.0},
    {"ebu-r128", "-23 LUFS +-0.5 LU, -1 dBTP", -23.0, 0.5, -1.0},
    {"atsc-a85", "-24 LKFS +-2 LU, -2 dBTP", -24.0, 2.0, -2.0},
    {"podcast", "-16 LUFS +-1 LU, -1 dBTP", -16.0, 1.0, -1.0},
};

// A true peak the two-decimal figure shows at the limit counts as at the limit: the
// integer codes of a written file may round a sample a fraction of a step up.
constexpr double kShownDb = 0.005;

}  // namespace

const TDeliveryPreset* TDeliveryPreset::Find(const std::string& name) {
  for (const TDeliveryPreset& preset : kPresets) {
    if (name == preset.name) {
      return &preset;
    }
  }
  return nullptr;
}

std::string TDeliveryPreset::Names() {
  std::string names;
  for (const TDeliveryPreset& preset : kPresets) {
    if (!names.empty()) {
      names += '|';
    }
    names += preset.name;
  }
  return names;
}

TDeliveryVerdict TDeliveryVerdict::Check(const TDeliveryPreset& preset, const TLoudness& output) {
  TDeliveryVerdict verdict;
  if (!output.measured || !std::isfinite(output.integratedLufs)) {
    return verdict;
  }
  verdict.measured = true;
  verdict.loudnessOffLu = output.integratedLufs - preset.targetLufs;
  verdict.loudnessHeld = std::fabs(verdict.loudnessOffLu) <= preset.toleranceLu;
  verdict.truePeakMarginDb = preset.truePeakDbtp - GainToDb(output.truePeak);
  verdict.truePeakHeld = verdict.truePeakMarginDb > -kShownDb;
  return verdict;
}

std::string TDeliveryVerdict::Text(const TDeliveryPreset& preset) const {
  if (!measured) {
    return Format("FAIL: %s needs the output's loudness, which was not measured", preset.name);
  }
  return Format(
      "%s: %s loudness %+.2f LU from %.0f LUFS (within +-%.1f: %s), true peak %.2f dB "
      "%s %.0f dBTP (%s)",
      Pass() ? "pass" : "FAIL", preset.name, loudnessOffLu, preset.targetLufs, preset.toleranceLu,
      loudnessHeld ? "held" : "missed", std::fabs(truePeakMarginDb),
      truePeakMarginDb >= 0.0 ? "under" : "over", preset.truePeakDbtp,
      truePeakHeld ? "held" : "missed");
}
