// SPDX-License-Identifier: MIT
#include "AudioEffect.h"

#include <cstring>

AudioEffect::AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : cEffect(),
      audioMaster(audioMaster),
      sampleRate(44100.0f),
      blockSize(1024),
      curProgram(0),
      numPrograms(numPrograms),
      numParams(numParams) {
  std::memset(&cEffect, 0, sizeof(cEffect));
  cEffect.magic = kEffectMagic;
  cEffect.dispatcher = &DispatchEntry;
  cEffect.process = &ProcessEntry;
  cEffect.setParameter = &SetParameterEntry;
  cEffect.getParameter = &GetParameterEntry;
  cEffect.numPrograms = numPrograms;
  cEffect.numParams = numParams;
  cEffect.numInputs = 1;
  cEffect.numOutputs = 2;
  cEffect.flags = 0;
  cEffect.initialDelay = 0;
  cEffect.ioRatio = 1.0f;
  cEffect.object = this;
  cEffect.uniqueID = FourCharCode('N', 'o', 'E', 'f');
  cEffect.version = 1;
  cEffect.processReplacing = &ProcessReplacingEntry;
  cEffect.processDoubleReplacing = nullptr;
}

AudioEffect::~AudioEffect() = default;

intptr_t AudioEffect::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case effOpen:
      open();
      return 0;
    case effSetProgram:
      if (value >= 0 && value < numPrograms) {
        setProgram(static_cast<int32_t>(value));
      }
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName:
      if (text != nullptr) {
        setProgramName(text);
      }
      return 0;
    case effGetProgramName:
      if (text != nullptr) {
        getProgramName(text);
      }
      return 0;
    case effGetParamLabel:
      if (text != nullptr) {
        getParameterLabel(index, text);
      }
      return 0;
    case effGetParamDisplay:
      if (text != nullptr) {
        getParameterDisplay(index, text);
      }
      return 0;
    case effGetParamName:
      if (text != nullptr) {
        getParameterName(index, text);
      }
      return 0;
    case effSetSampleRate:
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      if (value >= INT32_MIN && value <= INT32_MAX) {
        setBlockSize(static_cast<int32_t>(value));
      }
      return 0;
    case effMainsChanged:
      if (value != 0) {
        resume();
      } else {
        suspend();
      }
      return 0;
    case effCanBeAutomated:
      return canParameterBeAutomated(index) ? 1 : 0;
    case effGetNumProgramCategories:
      return 1;
    default:
      // Editor, chunks, events, VU and every request not offered: 0, nothing written.
      return 0;
  }
}

void AudioEffect::setParameter(int32_t index, float value) {
  (void)index;
  (void)value;
}

float AudioEffect::getParameter(int32_t index) {
  (void)index;
  return 0.0f;
}

void AudioEffect::process(float** inputs, float** outputs, int32_t sampleFrames) {
  (void)inputs;
  (void)outputs;
  (void)sampleFrames;
}

void AudioEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
  (void)inputs;
  (void)outputs;
  (void)sampleFrames;
}

void AudioEffect::open() {}

void AudioEffect::close() {}

void AudioEffect::setProgram(int32_t program) { curProgram = program; }

int32_t AudioEffect::getProgram() { return curProgram; }

void AudioEffect::setProgramName(char* name) { (void)name; }

void AudioEffect::getProgramName(char* name) { (void)name; }

void AudioEffect::getParameterLabel(int32_t index, char* label) {
  (void)index;
  (void)label;
}

void AudioEffect::getParameterDisplay(int32_t index, char* text) {
  (void)index;
  (void)text;
}

void AudioEffect::getParameterName(int32_t index, char* text) {
  (void)index;
  (void)text;
}

bool AudioEffect::canParameterBeAutomated(int32_t index) {
  (void)index;
  return true;
}

void AudioEffect::setSampleRate(float rate) { sampleRate = rate; }

void AudioEffect::setBlockSize(int32_t size) { blockSize = size; }

void AudioEffect::suspend() {}

void AudioEffect::resume() {}

void AudioEffect::setNumInputs(int32_t inputs) { cEffect.numInputs = inputs; }

void AudioEffect::setNumOutputs(int32_t outputs) { cEffect.numOutputs = outputs; }

void AudioEffect::setUniqueID(int32_t id) { cEffect.uniqueID = id; }

void AudioEffect::SetFlag(int32_t flag, bool state) {
  if (state) {
    cEffect.flags |= flag;
  } else {
    cEffect.flags &= ~flag;
  }
}

void AudioEffect::canMono(bool state) { SetFlag(effFlagsCanMono, state); }

void AudioEffect::canProcessReplacing(bool state) { SetFlag(effFlagsCanReplacing, state); }

void AudioEffect::setInitialDelay(int32_t delay) { cEffect.initialDelay = delay; }

float AudioEffect::updateSampleRate() {
  if (audioMaster != nullptr) {
    const intptr_t answer = audioMaster(&cEffect, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f);
    if (answer > 0) {
      sampleRate = static_cast<float>(answer);
    }
  }
  return sampleRate;
}

namespace {

AudioEffect* ObjectOf(AEffect* effect) {
  return effect != nullptr ? static_cast<AudioEffect*>(effect->object) : nullptr;
}

}  // namespace

// The record's entry functions: each finds the object and forwards; whatever is thrown
// ends here, so that no exception reaches the host.
intptr_t VST_CALL AudioEffect::DispatchEntry(AEffect* effect, int32_t opcode, int32_t index,
                                             intptr_t value, void* ptr, float opt) noexcept {
  AudioEffect* object = ObjectOf(effect);
  if (object == nullptr) {
    return 0;
  }
  try {
    if (opcode == effClose) {
      object->close();
      delete object;
      return 1;
    }
    return object->dispatcher(opcode, index, value, ptr, opt);
  } catch (...) {
    return 0;
  }
}

void VST_CALL AudioEffect::ProcessEntry(AEffect* effect, float** inputs, float** outputs,
                                        int32_t sampleFrames) noexcept {
  AudioEffect* object = ObjectOf(effect);
  if (object == nullptr) {
    return;
  }
  try {
    object->process(inputs, outputs, sampleFrames);
  } catch (...) {
  }
}

void VST_CALL AudioEffect::ProcessReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                                 int32_t sampleFrames) noexcept {
  AudioEffect* object = ObjectOf(effect);
  if (object == nullptr) {
    return;
  }
  try {
    object->processReplacing(inputs, outputs, sampleFrames);
  } catch (...) {
  }
}

void VST_CALL AudioEffect::SetParameterEntry(AEffect* effect, int32_t index, float value) noexcept {
  AudioEffect* object = ObjectOf(effect);
  if (object == nullptr) {
    return;
  }
  try {
    object->setParameter(index, value);
  } catch (...) {
  }
}

float VST_CALL AudioEffect::GetParameterEntry(AEffect* effect, int32_t index) noexcept {
  AudioEffect* object = ObjectOf(effect);
  if (object == nullptr) {
    return 0.0f;
  }
  try {
    return object->getParameter(index);
  } catch (...) {
    return 0.0f;
  }
}
