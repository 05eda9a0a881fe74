// SPDX-License-Identifier: MIT
#include "TVstLimiter.h"

#include <cmath>
#include <cstdio>

#include "HostText.h"
#include "ParameterScales.h"
#include "TEffect.h"

namespace {

constexpr char kEffectName[] = "Harrowgleam";
// Longest parameter name with its terminator ("Out Ceiling"); names are written whole.
// Labels are the table's short units, at most two characters.
constexpr size_t kParamNameBytes = 12;
constexpr size_t kParamLabelBytes = 3;

float* SettingOf(TLimiterProgram& program, int32_t index) {
  const TEffectParam* param = Vst2Param(index);
  return param != nullptr ? &(program.*param->setting) : nullptr;
}

}  // namespace

TVstLimiter::TVstLimiter(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams), limiter(), programs(), resumed(false) {
  setNumInputs(kNumChannels);
  setNumOutputs(kNumChannels);
  setUniqueID(FourCharCode('Z', 'b', 'K', 'q'));
  canMono(true);
  canProcessReplacing(true);
}

TVstLimiter::~TVstLimiter() = default;

int32_t TVstLimiter::WholeRate(float rate) {
  if (std::isnan(rate)) {
    return 0;
  }
  if (rate >= 2147483648.0f) {
    return INT32_MAX;
  }
  if (rate <= -2147483648.0f) {
    return INT32_MIN;
  }
  return static_cast<int32_t>(rate);
}

int32_t TVstLimiter::DelayForRate(float rate) { return TEffect::LatencyForRate(rate); }

void TVstLimiter::CopyCurrentProgramToEngine() { limiter = programs[curProgram]; }

void TVstLimiter::setParameter(int32_t index, float value) {
  if (value != value) {
    return;
  }
  float* setting = SettingOf(programs[curProgram], index);
  if (setting != nullptr) {
    StoreSetting(*setting, ParamToSetting(index, value));
  }
  CopyCurrentProgramToEngine();
}

float TVstLimiter::getParameter(int32_t index) {
  float* setting = SettingOf(programs[curProgram], index);
  if (setting == nullptr) {
    return 0.0f;
  }
  return SettingToParam(index, LoadSetting(*setting));
}

void TVstLimiter::process(float** inputs, float** outputs, int32_t sampleFrames) {
  (void)inputs;
  (void)outputs;
  (void)sampleFrames;
}

void TVstLimiter::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
  if (limiter.channels != nullptr) {
    limiter.Process(inputs, outputs, sampleFrames);
    return;
  }
  // Resumed, but the engine could not start (a rate below 8): silence, so that the host
  // does not play whatever its buffers held.
  if (!resumed || outputs == nullptr) {
    return;
  }
  for (int32_t c = 0; c < limiter.numChannels; ++c) {
    float* const out = outputs[c];
    for (int32_t i = 0; out != nullptr && i < sampleFrames; ++i) {
      out[i] = 0.0f;
    }
  }
}

void TVstLimiter::open() {
  updateSampleRate();
  setInitialDelay(DelayForRate(sampleRate));
}

void TVstLimiter::setProgram(int32_t program) {
  if (program < 0 || program >= kNumPrograms) {
    return;
  }
  curProgram = program;
  CopyCurrentProgramToEngine();
}

void TVstLimiter::setProgramName(char* name) { programs[curProgram].SetName(name); }

void TVstLimiter::getProgramName(char* name) {
  CopyHostText(name, programs[curProgram].name, TLimiterProgram::kNameSize);
}

void TVstLimiter::getParameterLabel(int32_t index, char* label) {
  if (const TEffectParam* param = Vst2Param(index)) {
    CopyHostText(label, param->shortUnit, kParamLabelBytes);
  }
}

void TVstLimiter::getParameterDisplay(int32_t index, char* text) {
  float* setting = SettingOf(programs[curProgram], index);
  if (setting == nullptr) {
    return;
  }
  const double shown = SettingToDisplay(index, LoadSetting(*setting));
  if (Vst2Param(index)->stepCount != 0) {
    std::snprintf(text, kVstMaxParamStrLen, "%d", static_cast<int>(shown));
  } else {
    std::snprintf(text, kVstMaxParamStrLen, "%.2f", shown);
  }
}

void TVstLimiter::getParameterName(int32_t index, char* text) {
  if (const TEffectParam* param = Vst2Param(index)) {
    CopyHostText(text, param->name, kParamNameBytes);
  }
}

void TVstLimiter::setSampleRate(float rate) {
  sampleRate = rate;
  setInitialDelay(DelayForRate(sampleRate));
}

void TVstLimiter::suspend() {
  resumed = false;
  limiter.OnStop(false, nullptr, 0, nullptr);
}

void TVstLimiter::resume() {
  updateSampleRate();
  const int32_t rate = WholeRate(sampleRate);
  setInitialDelay(DelayForRate(sampleRate));
  const int32_t channelCount = isInputConnected(1) ? kNumChannels : 1;
  limiter.OnStart(rate, channelCount);
  resumed = true;
}

bool TVstLimiter::getEffectName(char* name) {
  CopyHostText(name, kEffectName, kVstMaxEffectNameLen);
  return true;
}
