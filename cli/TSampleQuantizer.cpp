// SPDX-License-Identifier: MIT
#include "TSampleQuantizer.h"

#include <algorithm>
#include <cmath>

TSampleQuantizer::TSampleQuantizer(int bits, float ceilingGain)
    : scale_(std::ldexp(1.0, bits - 1)),
      ceiling_(ceilingGain),
      highestCode_(std::min(std::floor(static_cast<double>(ceilingGain) * scale_), scale_ - 1.0)),
      lowestCode_(-std::min(std::floor(static_cast<double>(ceilingGain) * scale_), scale_)),
      shift_(32 - bits) {}
