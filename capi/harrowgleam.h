/* SPDX-License-Identifier: MIT */
/*
 * Harrowgleam: a look-ahead peak limiter for 32-bit float audio, driven directly.
 *
 * Each channel runs through a delay line of N = sampleRate / 8 samples (integer
 * division); the output lags the input by N - 1 samples (5511 at 44100 Hz). Every
 * half-wave (the run of samples between two zero crossings) gets one gain, so that its
 * peak does not exceed the output ceiling and its shape is kept.
 *
 * Calling order on one instance (one call at a time):
 *   HG_Create -> HG_SetParameters -> HG_OnStart -> HG_Process ... -> HG_OnStop -> HG_Release
 * An instance may be started and stopped any number of times. HG_SetParameters,
 * HG_FlushBuffers and HG_GetSizeDelayLine are allowed in every state. Calls outside
 * this order are refused safely: a null instance does nothing and returns 0 / false,
 * HG_Process on an instance that is not started returns 0 and writes nothing.
 *
 * Buffers are never interleaved: every `inputs`, `outputs`, `sources` and
 * `destinations` argument is an array of numChannels pointers (the count given to the
 * last HG_OnStart), one per channel, each to a run of float samples. Outputs may name
 * the same buffers as the inputs. The library keeps no pointer to a buffer after a call.
 * Levels, gains and ceilings are linear factors (1.0 = 0 dB / full scale).
 */
#ifndef HARROWGLEAM_H
#define HARROWGLEAM_H

#include <stdint.h> /* NOLINT(modernize-deprecated-headers): a C header */

#if defined(_WIN32)
#if defined(HG_BUILDING_LIBRARY)
#define HG_API __declspec(dllexport)
#else
#define HG_API __declspec(dllimport)
#endif
#define HG_CALL __cdecl
#else
#define HG_API __attribute__((visibility("default")))
#define HG_CALL
#endif

/* No function throws; to C++ callers that is stated as noexcept. */
#ifdef __cplusplus
#define HG_NOEXCEPT noexcept
#else
#define HG_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* An opaque limiter instance. */
typedef struct HG_Instance HG_Instance; /* NOLINT(modernize-use-using): C */

/* A new instance with default settings (input gain 1.0, ceiling 1.0, softness step 0),
 * not started; null when memory runs out. */
HG_API HG_Instance* HG_CALL HG_Create(void) HG_NOEXCEPT;

/* Frees the instance (and its delay lines, should it still be started). Null does
 * nothing. The handle is invalid afterwards. */
HG_API void HG_CALL HG_Release(HG_Instance* instance) HG_NOEXCEPT;

/* Starts the instance for sampleRate samples per second (at least 8) and numChannels
 * channels (0 or more), with empty delay lines; a started instance is restarted.
 * Returns 1 on success, 0 when memory runs out or an argument cannot be served (the
 * instance is then not started). Settings made before are kept. */
HG_API uint8_t HG_CALL HG_OnStart(HG_Instance* instance, int32_t sampleRate,
                                  int32_t numChannels) HG_NOEXCEPT;

/* Limits one block of numSamples samples per channel: they enter the delay lines and as
 * many delayed, limited samples leave into outputs (0.0 while the delay lines fill after
 * a start). Returns numSamples, or 0 when numSamples is not positive or the instance is
 * not started or has no channels; then nothing is read or written.
 * Real-time safe: no allocation, no lock, no system call. */
HG_API int32_t HG_CALL HG_Process(HG_Instance* instance, const float* const* inputs,
                                  float* const* outputs, int32_t numSamples) HG_NOEXCEPT;

/* Stops the instance and frees its delay lines; *countOut (if not null) is set to 0
 * first. With drain nonzero the samples still held (HG_GetNumSamplesInDelayLine of them,
 * at most HG_GetSizeDelayLine(sampleRate) - 1) are pushed out through silence, limited
 * like the rest of the stream, and written to destinations[c][offset ...]; *countOut
 * receives their number. A destination with room for offset + HG_GetSizeDelayLine(rate)
 * - 1 samples is always large enough. If the drain's working memory cannot be had,
 * nothing is written and the count stays 0. Returns 1 (0 only for a null instance). */
HG_API uint8_t HG_CALL HG_OnStop(HG_Instance* instance, uint8_t drain, float* const* destinations,
                                 int32_t offset, int32_t* countOut) HG_NOEXCEPT;

/* Copies count samples of each channel's sources[c] to destinations[c][offset ...] for
 * the channel count of the last HG_OnStart (0 before the first); reserved is not read.
 * Returns count; copies nothing for a negative count or offset or a null instance. */
HG_API int32_t HG_CALL HG_FlushBuffers(HG_Instance* instance, const float* const* sources,
                                       int32_t count, int32_t reserved, float* const* destinations,
                                       int32_t offset) HG_NOEXCEPT;

/* The delay-line size N for a rate: sampleRate / 8, truncated toward zero (44100 -> 5512,
 * 48000 -> 6000). The latency is N - 1. instance is not read and may be null. */
HG_API int32_t HG_CALL HG_GetSizeDelayLine(HG_Instance* instance, int32_t sampleRate) HG_NOEXCEPT;

/* Samples per channel the delay lines hold: those processed since the start, up to
 * N - 1, which is what a drain writes. 0 when the instance is not started. */
HG_API int32_t HG_CALL HG_GetNumSamplesInDelayLine(HG_Instance* instance) HG_NOEXCEPT;

/* Sets the settings, in every state; they apply from the next finished half-wave and
 * survive stop and start. inputGain: linear factor applied before the limiting decision.
 * outCeiling: linear peak amplitude no limited half-wave exceeds. softnessStep: release
 * speed from -5 (fastest) to +5 (slowest), 0 the default; clamped to that range. */
HG_API void HG_CALL HG_SetParameters(HG_Instance* instance, float inputGain, float outCeiling,
                                     int32_t softnessStep) HG_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* HARROWGLEAM_H */
