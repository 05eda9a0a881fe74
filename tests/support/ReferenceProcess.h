#pragma once

#include <cstdint>

#include "TLimiter.h"

namespace hgref {

// The limiter's block operation taken literally, sample by sample: priming, then for
// every channel and sample the ring step, the crossing test, the end of the half-wave,
// the peak and the output read. The definition the production Process is held to; used
// by the tests and the benchmark, never by the product. Same contract as TLimiter::Process.
int32_t ReferenceProcess(TLimiter& limiter, const float* const* inputs, float* const* outputs,
                         int32_t numSamples);

}  // namespace hgref
