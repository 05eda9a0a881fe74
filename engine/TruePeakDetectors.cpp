// SPDX-License-Identifier: MIT
#include "TruePeakDetectors.h"

namespace hg::truepeak {

// The recommendation's filter, as printed (every value a multiple of 2^-13, exact in float).
const float kFilterPhases[4][kFilterTaps] = {
    {0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f,
     0.1373291015625f, 0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f,
     0.0148925781250f, -0.0083007812500f},
    {-0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f,
     0.4650878906250f, 0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f,
     0.0330810546875f, -0.0189208984375f},
    {-0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f,
     0.7797851562500f, 0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f,
     0.0292968750000f, -0.0291748046875f},
    {-0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f,
     0.9721679687500f, 0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f,
     0.0109863281250f, 0.0017089843750f},
};

// libebur128's coefficients: for tap j of 49, m = j - 24, c = sin(m pi / F) / (m pi / F)
// (1 at m = 0) times the Hann window 0.5 (1 - cos(2 pi j / 48)), kept where |c| > 1e-6, in
// phase j mod F at tap j / F; worked out in double with glibc's sin and cos, as the library
// does, and written down here so that the readings need no library at run time.
// (tests/engine/TruePeakTest.cpp compares them with the formula and the readings with
// libebur128's own.)
const double kSinc4Phases[3][12] = {
    {-0x1.5f26b9efec9a3p-13, 0x1.40dcf77a942f7p-8, -0x1.2f87b367ae721p-6, 0x1.7b00d9757bd1bp-5,
     -0x1.a7c23d684dcbcp-4, 0x1.279c9c0c598bfp-2, 0x1.cafd7af09d7ep-1, -0x1.4aaac4b2f6b5bp-3,
     0x1.1b45e95844198p-4, -0x1.ed490c918cf27p-6, 0x1.537999e444f16p-7, -0x1.abbf4a09261d8p-10},
    {-0x1.027a3b9840271p-10, 0x1.53716917af6ebp-7, -0x1.1419946ad9156p-5, 0x1.483fbcafc8e48p-4,
     -0x1.72f41ac70a7b8p-3, 0x1.40656694d7275p-1, 0x1.40656694d7275p-1, -0x1.72f41ac70a7b9p-3,
     0x1.483fbcafc8e48p-4, -0x1.1419946ad9159p-5, 0x1.53716917af6efp-7, -0x1.027a3b984028ep-10},
    {-0x1.abbf4a09261e3p-10, 0x1.537999e444f0ap-7, -0x1.ed490c918cf23p-6, 0x1.1b45e95844198p-4,
     -0x1.4aaac4b2f6b5ap-3, 0x1.cafd7af09d7ep-1, 0x1.279c9c0c598bfp-2, -0x1.a7c23d684dcbdp-4,
     0x1.7b00d9757bd1bp-5, -0x1.2f87b367ae726p-6, 0x1.40dcf77a942fdp-8, -0x1.5f26b9efec9a3p-13},
};
const double kSinc2Phase[24] = {
    -0x1.f09a57552ff78p-14, 0x1.2e7684b30bfafp-10, -0x1.c5c4de80d997ap-9, 0x1.e017146c4be94p-8,
    -0x1.ad41a0a51717cp-7,  0x1.5cce2fa798e17p-6,  -0x1.0bfeedd237e3cp-5, 0x1.909bd05fdae11p-5,
    -0x1.2ba487071e3a8p-4,  0x1.d3a243c1ad697p-4,  -0x1.a20ee339b0b88p-3, 0x1.448e17edd74dcp-1,
    0x1.448e17edd74dcp-1,   -0x1.a20ee339b0b89p-3, 0x1.d3a243c1ad698p-4,  -0x1.2ba487071e3a9p-4,
    0x1.909bd05fdae11p-5,   -0x1.0bfeedd237e3cp-5, 0x1.5cce2fa798e1ap-6,  -0x1.ad41a0a517185p-7,
    0x1.e017146c4bea4p-8,   -0x1.c5c4de80d9983p-9, 0x1.2e7684b30bfa8p-10, -0x1.f09a57552ff78p-14,
};

TDetectorSet DetectorSetFor(int32_t sampleRate) {
  if (sampleRate < 96000) {
    return {4, 6, 5};
  }
  if (sampleRate < 192000) {
    return {2, 12, 11};
  }
  return {1, 6, 5};
}

namespace {

float Magnitude(float x) { return x < 0.0f ? -x : x; }

// The filter's phase p: tap k times sample m + 6 - k, summed from k = 0 in float.
float FilterReading(const TDetectorSet& set, const float* window, int32_t p) {
  const float* const newest = window + set.before + 6;
  float sum = 0.0f;
  for (int32_t k = 0; k < kFilterTaps; ++k) {
    sum = sum + kFilterPhases[p][k] * newest[-k];
  }
  return sum;
}

// libebur128's phase: its accumulation order (the newest sample first), in double.
float SincReading(const TDetectorSet& set, const float* window, int32_t phase) {
  double sum = 0.0;
  if (set.sincFactor == 4) {
    const float* const newest = window + set.before + 6;
    for (int32_t k = 0; k < 12; ++k) {
      sum += static_cast<double>(newest[-k]) * kSinc4Phases[phase][k];
    }
  } else {
    const float* const newest = window + set.before + 12;
    for (int32_t k = 0; k < 24; ++k) {
      sum += static_cast<double>(newest[-k]) * kSinc2Phase[k];
    }
  }
  return static_cast<float>(sum);
}

int32_t SincPhases(const TDetectorSet& set) { return set.sincFactor - 1; }

}  // namespace

float Reading(const TDetectorSet& set, const float* window, int32_t which) {
  return which < 4 ? FilterReading(set, window, which) : SincReading(set, window, which - 4);
}

TOverReading WorstOver(const TDetectorSet& set, const float* window, float ceiling) {
  TOverReading worst{0.0f, -1};
  const float sample = Magnitude(window[set.before]);
  if (sample > ceiling) {
    worst = {sample, 7};
  }
  const int32_t readings = 4 + SincPhases(set);
  for (int32_t which = 0; which < readings; ++which) {
    const float r = Magnitude(Reading(set, window, which));
    if (r > ceiling && r > worst.magnitude) {
      worst = {r, which};
    }
  }
  return worst;
}

float LargestReading(const TDetectorSet& set, const float* window) {
  float top = 0.0f;
  const int32_t readings = 4 + SincPhases(set);
  for (int32_t which = 0; which < readings; ++which) {
    const float r = Magnitude(Reading(set, window, which));
    if (r > top) {
      top = r;
    }
  }
  return top;
}

double Coefficient(const TDetectorSet& set, int32_t which, int32_t i) {
  if (which == 7) {
    return i == set.before ? 1.0 : 0.0;
  }
  if (which < 4) {
    const int32_t k = set.before + 6 - i;
    return (k >= 0 && k < kFilterTaps) ? static_cast<double>(kFilterPhases[which][k]) : 0.0;
  }
  if (set.sincFactor == 4) {
    const int32_t k = set.before + 6 - i;
    return (k >= 0 && k < 12) ? kSinc4Phases[which - 4][k] : 0.0;
  }
  const int32_t k = set.before + 12 - i;
  return (k >= 0 && k < 24) ? kSinc2Phase[k] : 0.0;
}

}  // namespace hg::truepeak
