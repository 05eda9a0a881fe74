// SPDX-License-Identifier: MIT
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <vector>

#include "TAlignedLimiter.h"
#include "TBlockReader.h"
#include "TSampleQuantizer.h"

class TDcBlocker;
class TLevelMeter;
class TLimitCheck;

// The stream of one run, block by block: reading, limiting through the aligned limiter
// (TAlignedLimiter, which drops the leading latency and drains the tail, so output frame
// i belongs to input frame i) and writing. Buffers are sized once in the constructor.
// Main thread only.
//   history     : per channel, input frames [historyStart, historyStart + historyLength),
//                 as the limiter gets them (after the high-pass, if any). Each block is
//                 read into its end and handed from there to HG_Process.
//                 A frame stays until the output frame of the same index is written,
//                 because the meter measures every output frame against its own input
//                 frame (the gain reduction is their ratio), and that input frame went
//                 into the limiter 'latency' frames earlier. Capacity latency + block;
//                 the frames still waiting move to the front before a read would overflow.
//   processed   : frames handed to HG_Process so far
//   emitted     : aligned output frames written so far (equal input frame indices)
class TLimitStream {
 public:
  // inBits: bits of an integer sample type read through 32-bit integers, 0 to read
  // floats; dcBlocker: the high-pass each block goes through before limiting, null for
  // none; quantizer: the integer codes to write, null to write floats. The meter and the
  // check see every aligned pair of input and output frames.
  // dither: TPDF dither before the quantizer's rounding.
  // limiter: started, for blocks of 'block' frames; out: null to measure only.
  TLimitStream(SNDFILE* in, SNDFILE* out, TAlignedLimiter& limiter, int channels, int block,
               int inBits, TDcBlocker* dcBlocker, const TSampleQuantizer* quantizer, bool dither,
               TLevelMeter& meter, TLimitCheck& check);

  // Reads up to one block; 0 at the end of the file, -1 on a read error.
  int64_t ReadBlock();

  // Limits the block just read and writes its aligned part; false on a write error.
  bool ProcessBlock(int count);

  // Drains the held samples and writes them; false on a write error.
  bool Drain();

  int64_t Processed() const { return processed_; }
  int64_t Emitted() const { return emitted_; }

 private:
  bool Emit(const TAlignedBlock& aligned);

  TBlockReader reader_;
  SNDFILE* out_;
  TAlignedLimiter& limiter_;
  int channels_;
  int latency_;
  int block_;
  TDcBlocker* dcBlocker_;
  const TSampleQuantizer* quantizer_;
  bool dither_;
  TTpdfDither noise_;
  TLevelMeter& meter_;
  TLimitCheck& check_;
  size_t capacity_;
  std::vector<std::vector<float>> history_;
  std::vector<float> interleavedFloat_;
  std::vector<int> interleavedInt_;
  std::vector<const float*> inPointers_;
  std::vector<float*> outPointers_;
  int64_t historyStart_ = 0;
  size_t historyLength_ = 0;
  int64_t processed_ = 0;
  int64_t emitted_ = 0;
};
