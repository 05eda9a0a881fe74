// SPDX-License-Identifier: MIT
// The whole state of two channels compared bit for bit: every field of TChannelState
// (its list is bound by name below, so a field added there fails to compile here until
// it is compared), the channel's own fields, every cell of the ring and the spare cells
// after it. Positions compare as offsets into their own ring (-1: the channel's prevSeed,
// -2: null). For the property test and the process fuzzer, which hold Process to the
// literal sample loop; no GoogleTest.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>

#include "BitCompare.h"
#include "TLimiterChannel.h"

namespace hgtest {

// How the two channels were run: the same loop, or a (block-wise Process) against b
// (the literal sample loop), whose markHorizon is by definition the whole ring while the
// block-wise loop counts it down; then a's may be anything from 0 to N.
enum class Loops { kSame, kBlockAgainstSample };

// "" when a and b hold the same state, else the fields that differ.
inline std::string ChannelStateDifference(const TLimiterChannel& a, const TLimiterChannel& b,
                                          Loops loops = Loops::kBlockAgainstSample) {
  std::ostringstream diff;
  const auto where = [](const TLimiterChannel& ch, const float* pos) -> int64_t {
    if (pos == nullptr) return -2;
    if (pos == &ch.prevSeed) return -1;
    return pos - ch.ringBegin;
  };
  const auto pos = [&](const char* name, const float* pa, const float* pb) {
    if (where(a, pa) != where(b, pb))
      diff << name << " " << where(a, pa) << " vs " << where(b, pb) << "; ";
  };
  const auto val = [&](const char* name, float va, float vb) {
    if (!SameBits(va, vb)) diff << name << " " << va << " vs " << vb << "; ";
  };
  const auto num = [&](const char* name, int64_t va, int64_t vb) {
    if (va != vb) diff << name << " " << va << " vs " << vb << "; ";
  };
  const auto& [writePos, prevPos, gainPos, gainEnd, halfWavePeak, envelope, releaseCount,
               halfWaveStart, attackLog, releasing, markHorizon, deepestLevel, silentRun] =
      static_cast<const TChannelState&>(a);
  const TChannelState& sb = b;
  pos("writePos", writePos, sb.writePos);
  pos("prevPos", prevPos, sb.prevPos);
  pos("gainPos", gainPos, sb.gainPos);
  pos("gainEnd", gainEnd, sb.gainEnd);
  val("halfWavePeak", halfWavePeak, sb.halfWavePeak);
  val("envelope", envelope, sb.envelope);
  num("releaseCount", releaseCount, sb.releaseCount);
  pos("halfWaveStart", halfWaveStart, sb.halfWaveStart);
  val("attackLog", attackLog, sb.attackLog);
  val("releasing", releasing, sb.releasing);
  if (loops == Loops::kSame) {
    num("markHorizon", markHorizon.samples, sb.markHorizon.samples);
  } else if (markHorizon.samples < 0 || markHorizon.samples > a.ringSize ||
             sb.markHorizon.samples != b.ringSize) {
    diff << "markHorizon " << markHorizon.samples << " vs " << sb.markHorizon.samples << "; ";
  }
  val("deepestLevel", deepestLevel, sb.deepestLevel);
  num("silentRun", silentRun, sb.silentRun);
  num("ringSize", a.ringSize, b.ringSize);
  num("ringEnd", a.ringEnd - a.ringBegin, b.ringEnd - b.ringBegin);
  val("prevSeed", a.prevSeed, b.prevSeed);
  if (a.ringSize == b.ringSize) {
    const int64_t cells = static_cast<int64_t>(a.ringSize) + TLimiterChannel::kSpareCells;
    const int64_t k = FirstBitDifference(a.ringBegin, b.ringBegin, cells);
    if (k >= 0) {
      diff << (k < a.ringSize ? "ring cell " : "spare cell ") << k << " " << a.ringBegin[k]
           << " vs " << b.ringBegin[k] << "; ";
    }
  }
  return diff.str();
}

}  // namespace hgtest
