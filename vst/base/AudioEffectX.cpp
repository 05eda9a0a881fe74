// SPDX-License-Identifier: MIT
#include "AudioEffectX.h"

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : AudioEffect(audioMaster, numPrograms, numParams) {}

AudioEffectX::~AudioEffectX() = default;

intptr_t AudioEffectX::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                  float opt) {
  char* text = static_cast<char*>(ptr);
  switch (opcode) {
    case effGetEffectName:
      return text != nullptr && getEffectName(text) ? 1 : 0;
    case effGetVendorString:
      return text != nullptr && getVendorString(text) ? 1 : 0;
    case effGetProductString:
      return text != nullptr && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
      return getVendorVersion();
    case effCanDo:
      return text != nullptr ? canDo(text) : 0;
    case effGetTailSize:
      return getGetTailSize();
    case effSetBypass:
      return setBypass(value != 0) ? 1 : 0;
    case effKeysRequired:
      return keysRequired() ? 0 : 1;
    case effGetVstVersion:
      return getVstVersion();
    case effSetBlockSizeAndSampleRate:
      if (value < INT32_MIN || value > INT32_MAX) {
        return 0;
      }
      return setBlockSizeAndSampleRate(static_cast<int32_t>(value), opt) ? 1 : 0;
    default:
      return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
  }
}

bool AudioEffectX::getEffectName(char* name) {
  (void)name;
  return false;
}

bool AudioEffectX::getVendorString(char* text) {
  (void)text;
  return false;
}

bool AudioEffectX::getProductString(char* text) {
  (void)text;
  return false;
}

int32_t AudioEffectX::getVendorVersion() { return 0; }

int32_t AudioEffectX::canDo(char* text) {
  (void)text;
  return 0;
}

int32_t AudioEffectX::getGetTailSize() { return 0; }

bool AudioEffectX::setBypass(bool onOff) {
  (void)onOff;
  return false;
}

bool AudioEffectX::keysRequired() { return false; }

int32_t AudioEffectX::getVstVersion() { return 2300; }

bool AudioEffectX::setBlockSizeAndSampleRate(int32_t size, float rate) {
  blockSize = size;
  sampleRate = rate;
  return true;
}

bool AudioEffectX::isInputConnected(int32_t input) {
  if (audioMaster == nullptr) {
    return true;
  }
  return audioMaster(&cEffect, audioMasterPinConnected, input, 0, nullptr, 0.0f) == 0;
}
