/* SPDX-License-Identifier: MIT */
/* A host application's use of the C interface: create, set, start, process, drain,
 * release. Limits one second of a loud stereo tone and prints its peak before and after. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "harrowgleam.h"

int main(void) {
  const int32_t rate = 48000, block = 512, length = 48000;
  HG_Instance* limiter = HG_Create();
  if (!limiter) return 1;
  HG_SetParameters(limiter, 1.0f, 0.891f, 0); /* input 0 dB, ceiling -1 dBFS, softness 0 */
  if (!HG_OnStart(limiter, rate, 2)) return 1;

  const int32_t latency = HG_GetSizeDelayLine(limiter, rate) - 1; /* 5999 samples */
  float* left = malloc(sizeof(float) * (size_t)(length + latency));
  float* right = malloc(sizeof(float) * (size_t)(length + latency));
  if (!left || !right) return 1;
  float inPeak = 0.0f, outPeak = 0.0f;
  for (int32_t i = 0; i < length; ++i) {
    left[i] = right[i] = 2.0f * sinf(6.2831853f * 220.0f * (float)i / (float)rate);
    inPeak = fmaxf(inPeak, fabsf(left[i]));
  }
  for (int32_t pos = 0; pos < length; pos += block) { /* limit in place, block by block */
    int32_t n = length - pos < block ? length - pos : block;
    const float* in[2] = {left + pos, right + pos};
    float* out[2] = {left + pos, right + pos};
    HG_Process(limiter, in, out, n);
  }
  int32_t tail = 0; /* the last `latency` samples are still in the delay line */
  float* dest[2] = {left, right};
  HG_OnStop(limiter, 1, dest, length, &tail);
  HG_Release(limiter);

  for (int32_t i = latency; i < length + tail; ++i) outPeak = fmaxf(outPeak, fabsf(left[i]));
  printf("latency %d samples, peak in %.3f, peak out %.3f\n", (int)latency, inPeak, outPeak);
  free(left);
  free(right);
  return outPeak <= 0.891f ? 0 : 1;
}
