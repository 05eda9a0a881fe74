// SPDX-License-Identifier: MIT
#include "TSampleQuantizer.h"

#include <algorithm>
#include <cmath>

TSampleQuantizer::TSampleQuantizer(int bits, float ceilingGain)
    : scale(std::ldexp(1.0, bits - 1)),
      ceiling(ceilingGain),
      highestCode(std::min(std::floor(static_cast<double>(ceilingGain) * scale), scale - 1.0)),
      lowestCode(-std::min(std::floor(static_cast<double>(ceilingGain) * scale), scale)),
      shift(32 - bits) {}
