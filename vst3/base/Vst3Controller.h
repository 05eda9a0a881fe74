// SPDX-License-Identifier: MIT
#pragma once

// The controller's side of the VST 3 binary interface: IEditController with its
// parameter record, and the host's IComponentHandler. Natural alignment, the same on
// Linux and Windows; checked below.

#include "Vst3Base.h"

namespace vst3 {

inline constexpr TUID kIEditControllerIid =
    MakeTuid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr TUID kIComponentHandlerIid =
    MakeTuid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;
inline constexpr UnitID kRootUnitId = 0;
enum : int32_t {
  kCanAutomate = 1,
  kIsReadOnly = 2,
  kIsWrapAround = 4,
  kIsList = 8,
  kIsHidden = 16,
  kIsProgramChange = 0x8000,
  kIsBypass = 0x10000,
};
enum : int32_t {
  kReloadComponent = 1,
  kIoChanged = 2,
  kParamValuesChanged = 4,
  kLatencyChanged = 8,
};

struct ParameterInfo {
  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32_t stepCount;  // 0 continuous; n > 0: n + 1 values
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32_t flags;
};

struct IEditControllerVtbl {
  IPluginBaseVtbl base;
  tresult(VST3_ABI* setComponentState)(void* self, IBStream* state);
  tresult(VST3_ABI* setState)(void* self, IBStream* state);
  tresult(VST3_ABI* getState)(void* self, IBStream* state);
  int32_t(VST3_ABI* getParameterCount)(void* self);
  tresult(VST3_ABI* getParameterInfo)(void* self, int32_t paramIndex, ParameterInfo* info);
  tresult(VST3_ABI* getParamStringByValue)(void* self, ParamID id, ParamValue valueNormalized,
                                           char16* string);
  tresult(VST3_ABI* getParamValueByString)(void* self, ParamID id, char16* string,
                                           ParamValue* valueNormalized);
  ParamValue(VST3_ABI* normalizedParamToPlain)(void* self, ParamID id, ParamValue valueNormalized);
  ParamValue(VST3_ABI* plainParamToNormalized)(void* self, ParamID id, ParamValue plainValue);
  ParamValue(VST3_ABI* getParamNormalized)(void* self, ParamID id);
  tresult(VST3_ABI* setParamNormalized)(void* self, ParamID id, ParamValue value);
  tresult(VST3_ABI* setComponentHandler)(void* self, FUnknown* handler);
  void*(VST3_ABI* createView)(void* self, FIDString name);
};

struct IComponentHandlerVtbl {
  FUnknownVtbl unknown;
  tresult(VST3_ABI* beginEdit)(void* self, ParamID id);
  tresult(VST3_ABI* performEdit)(void* self, ParamID id, ParamValue valueNormalized);
  tresult(VST3_ABI* endEdit)(void* self, ParamID id);
  tresult(VST3_ABI* restartComponent)(void* self, int32_t flags);
};
using IComponentHandler = Interface<IComponentHandlerVtbl>;

static_assert(sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8 &&
              offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, shortTitle) == 260 &&
              offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);
static_assert(sizeof(IEditControllerVtbl) == 18 * kSlot &&
              offsetof(IEditControllerVtbl, setComponentState) == 5 * kSlot &&
              offsetof(IEditControllerVtbl, getParameterCount) == 8 * kSlot &&
              offsetof(IEditControllerVtbl, getParameterInfo) == 9 * kSlot &&
              offsetof(IEditControllerVtbl, getParamStringByValue) == 10 * kSlot &&
              offsetof(IEditControllerVtbl, getParamValueByString) == 11 * kSlot &&
              offsetof(IEditControllerVtbl, normalizedParamToPlain) == 12 * kSlot &&
              offsetof(IEditControllerVtbl, plainParamToNormalized) == 13 * kSlot &&
              offsetof(IEditControllerVtbl, getParamNormalized) == 14 * kSlot &&
              offsetof(IEditControllerVtbl, setParamNormalized) == 15 * kSlot &&
              offsetof(IEditControllerVtbl, setComponentHandler) == 16 * kSlot &&
              offsetof(IEditControllerVtbl, createView) == 17 * kSlot);
static_assert(sizeof(IComponentHandlerVtbl) == 7 * kSlot &&
              offsetof(IComponentHandlerVtbl, restartComponent) == 6 * kSlot);

}  // namespace vst3
