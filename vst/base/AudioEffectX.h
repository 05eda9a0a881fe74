// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "AudioEffect.h"

// The VST 2.x extensions of AudioEffect: the requests added after the first version,
// with the defaults an effect without editor, chunks, events or bypass gives, and the
// host-query helpers. Requests it does not know go on to AudioEffect.
class AudioEffectX : public AudioEffect {
 public:
  AudioEffectX(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
  ~AudioEffectX() override;

  intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) override;

  // Control thread. Defaults: no name, no vendor or product text, no capability, no
  // tail, no bypass, no keyboard needed, interface version 2300.
  virtual bool getEffectName(char* name);
  virtual bool getVendorString(char* text);
  virtual bool getProductString(char* text);
  virtual int32_t getVendorVersion();
  virtual int32_t canDo(char* text);
  virtual int32_t getGetTailSize();
  virtual bool setBypass(bool onOff);
  virtual bool keysRequired();
  virtual int32_t getVstVersion();
  // Stores both values without calling setSampleRate; answers true.
  virtual bool setBlockSizeAndSampleRate(int32_t size, float rate);

  // Asks the host whether input pin `input` (counted from 0) is connected. True when
  // the host answers 0 or there is no host callback. Control thread.
  bool isInputConnected(int32_t input);
};
