// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "AEffect.h"

// The effect side of the VST 2 interface: owns the AEffect record handed to the host,
// forwards the record's entry functions to virtual operations and answers every other
// request with a fixed default. No exception leaves an entry function. The object is
// destroyed by the host's effClose.
//   cEffect     : the record; cEffect.object points back at this object
//   audioMaster : the host callback; null means no host to ask
//   sampleRate  : samples per second, 44100 until the host sets or reports another
//   blockSize   : samples per block the host announced, 1024 until then; unused here
//   curProgram  : number of the current program, 0 at start
//   numPrograms, numParams : as announced in the record
class AudioEffect {
 public:
  // Fills the record: one input, two outputs, unique id 'NoEf', version 1, no flags,
  // initialDelay 0. Makes no host query.
  AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
  virtual ~AudioEffect();
  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  AEffect* getAeffect() { return &cEffect; }

  // Routes one host request by opcode to its operation; unknown requests answer 0.
  // Called from the host's control thread (effClose is handled before this is reached).
  virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

  // The host may call these two from any thread, including during processing.
  virtual void setParameter(int32_t index, float value);
  virtual float getParameter(int32_t index);

  // Audio thread: the accumulating and the replacing form of one block.
  virtual void process(float** inputs, float** outputs, int32_t sampleFrames);
  virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames);

  // Control thread: lifecycle and program operations. The defaults do nothing.
  virtual void open();
  virtual void close();
  virtual void setProgram(int32_t program);
  virtual int32_t getProgram();
  virtual void setProgramName(char* name);
  virtual void getProgramName(char* name);
  virtual void getParameterLabel(int32_t index, char* label);
  virtual void getParameterDisplay(int32_t index, char* text);
  virtual void getParameterName(int32_t index, char* text);
  virtual bool canParameterBeAutomated(int32_t index);
  virtual void setSampleRate(float rate);
  virtual void setBlockSize(int32_t size);
  virtual void suspend();
  virtual void resume();

  // Set-up of the record, for the effect's constructor.
  void setNumInputs(int32_t inputs);
  void setNumOutputs(int32_t outputs);
  void setUniqueID(int32_t id);
  void canMono(bool state);
  void canProcessReplacing(bool state);
  void setInitialDelay(int32_t delay);

  // Asks the host for its sample rate; a positive answer becomes sampleRate. Returns the
  // sample rate in force. Control thread.
  float updateSampleRate();

 protected:
  AEffect cEffect;
  audioMasterCallback audioMaster;
  float sampleRate;
  int32_t blockSize;
  int32_t curProgram;
  int32_t numPrograms;
  int32_t numParams;

 private:
  void SetFlag(int32_t flag, bool state);

  static intptr_t VST_CALL DispatchEntry(AEffect* effect, int32_t opcode, int32_t index,
                                         intptr_t value, void* ptr, float opt) noexcept;
  static void VST_CALL ProcessEntry(AEffect* effect, float** inputs, float** outputs,
                                    int32_t sampleFrames) noexcept;
  static void VST_CALL ProcessReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                             int32_t sampleFrames) noexcept;
  static void VST_CALL SetParameterEntry(AEffect* effect, int32_t index, float value) noexcept;
  static float VST_CALL GetParameterEntry(AEffect* effect, int32_t index) noexcept;
};
