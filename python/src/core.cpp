// SPDX-License-Identifier: MIT
// harrowgleam._core: the Python package's thin layer over the C interface.
//
// One type, Engine (the base of harrowgleam.Limiter), owns one HG_Instance, started for
// its rate and channel count from creation to close. Blocks are numpy float32 arrays
// shaped (channels, frames), or (frames,) for one channel, each channel's frames
// contiguous; the rows may lie at any distance, so x[:, a:b] of a larger array is taken
// without a copy. The fast path (process) is written here so that a block costs one call:
// when a block does not fit, it calls the Python layer's _refuse(block, out), which
// raises the exception that explains why; a frames-first engine hands every block to
// _process_frames_first. The GIL is released while HG_Process runs, so several engines
// may limit on several threads at once; one engine refuses a second call while one is
// running (its busy flag is read and written with the GIL held).
//
// A second type, TruePeakEngine, serves the true-peak mode, which the C interface does not
// reach: it owns a TLimiter of the engine linked in (as the command-line tool runs that
// mode) with the same checks, busy flag and GIL release; the Python layer's true-peak
// Limiter calls it. It is apart from Engine, so the sample-peak path is unchanged.
//
// db_to_gain is the one dB-to-linear conversion every front end uses (hg_scales), so the
// package gives the same engine settings, and the same audio, as the command-line tool.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <cstdint>
#include <new>

#include "SettingScales.h"
#include "TLimiter.h"
#include "TTruePeakChannel.h"
#include "harrowgleam.h"

namespace {

constexpr npy_intp kFloatSize = static_cast<npy_intp>(sizeof(float));
constexpr npy_intp kMaxCall = INT32_MAX;  // frames per HG_Process call

// The state of one Engine object.
//   instance    : the C interface's instance, null once closed
//   rate        : samples per second given at creation (at least 8)
//   channels    : channel count given at creation (at least 1)
//   framesFirst : blocks are (frames, channels); served by the Python layer
//   busy        : 1 while a call runs without the GIL; only touched with the GIL held
//   inputs, outputs : per-channel pointer arrays handed to HG_Process, channels long
struct TEngine {
  PyObject base;  // what PyObject_HEAD declares
  HG_Instance* instance;
  int32_t rate;
  int32_t channels;
  int framesFirst;
  int busy;
  const float** inputs;
  float** outputs;
};

// One block as the C interface takes it: the first sample, the distance between two
// channels' rows in floats, and the frames per channel.
struct TRows {
  float* first = nullptr;
  npy_intp rowStride = 0;
  npy_intp frames = 0;
  float* Row(int32_t channel) const { return first + channel * rowStride; }
};

// True when obj is a float32 array shaped (channels, frames), or (frames,) for one
// channel, whose every row is contiguous (and writable when asked).
bool TakeRows(PyObject* obj, int32_t channels, bool writable, TRows& rows) {
  if (!PyArray_Check(obj)) {
    return false;
  }
  auto* array = reinterpret_cast<PyArrayObject*>(obj);
  if (PyArray_TYPE(array) != NPY_FLOAT32 || !PyArray_ISNOTSWAPPED(array) ||
      (writable && !PyArray_ISWRITEABLE(array)) || !PyArray_ISALIGNED(array)) {
    return false;
  }
  const int dims = PyArray_NDIM(array);
  const npy_intp* shape = PyArray_DIMS(array);
  const npy_intp* strides = PyArray_STRIDES(array);
  rows.first = static_cast<float*>(PyArray_DATA(array));
  if (dims == 1 && channels == 1) {
    rows.frames = shape[0];
    return shape[0] <= 1 || strides[0] == kFloatSize;
  }
  if (dims != 2 || shape[0] != channels || (shape[1] > 1 && strides[1] != kFloatSize) ||
      strides[0] % kFloatSize != 0) {
    return false;
  }
  rows.frames = shape[1];
  rows.rowStride = strides[0] / kFloatSize;
  return true;
}

// The state of one TruePeakEngine object: as TEngine's, with the engine's own instance
// (started in the true-peak mode from creation to close) in place of the C interface's.
struct TPeakEngine {
  PyObject base;  // what PyObject_HEAD declares
  TLimiter* limiter;
  int32_t rate;
  int32_t channels;
  int busy;
  const float** inputs;
  float** outputs;
};

bool IsOpen(const TEngine* self) { return self->instance != nullptr; }
bool IsOpen(const TPeakEngine* self) { return self->limiter != nullptr; }

void ProcessRows(TEngine* self, int32_t frames) {
  HG_Process(self->instance, self->inputs, self->outputs, frames);
}
void ProcessRows(TPeakEngine* self, int32_t frames) {
  self->limiter->Process(self->inputs, self->outputs, frames);
}

template <typename T>
bool CheckOpen(T* self) {
  if (!IsOpen(self)) {
    PyErr_SetString(PyExc_ValueError, "the limiter is closed");
    return false;
  }
  if (self->busy) {
    PyErr_SetString(PyExc_RuntimeError,
                    "the limiter is processing a block on another thread; an instance takes "
                    "one call at a time (use one Limiter per thread)");
    return false;
  }
  return true;
}

// Runs frames frames through HG_Process in calls of at most blockFrames frames, with the
// GIL released.
template <typename T>
void Run(T* self, const TRows& in, const TRows& out, npy_intp blockFrames) {
  self->busy = 1;
  PyThreadState* const saved = PyEval_SaveThread();  // the GIL released
  for (npy_intp pos = 0; pos < in.frames; pos += blockFrames) {
    const npy_intp n = in.frames - pos < blockFrames ? in.frames - pos : blockFrames;
    for (int32_t c = 0; c < self->channels; ++c) {
      self->inputs[c] = in.Row(c) + pos;
      self->outputs[c] = out.Row(c) + pos;
    }
    ProcessRows(self, static_cast<int32_t>(n));
  }
  PyEval_RestoreThread(saved);
  self->busy = 0;
}

// Hands the call to a method of the Python layer: self.name(block, out).
PyObject* Delegate(TEngine* self, const char* name, PyObject* block, PyObject* out) {
  return PyObject_CallMethod(reinterpret_cast<PyObject*>(self), name, "OO", block, out);
}

PyObject* Refuse(TEngine* self, PyObject* block, PyObject* out) {
  PyObject* result = Delegate(self, "_refuse", block, out);
  if (result != nullptr) {
    Py_DECREF(result);
    PyErr_SetString(PyExc_ValueError, "the block does not fit the limiter");
  }
  return nullptr;
}

// process(block, out=None) -> out: see harrowgleam.Limiter.process.
PyObject* EngineProcess(TEngine* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  PyObject* block = nargs > 0 ? args[0] : nullptr;
  PyObject* out = nargs > 1 ? args[1] : Py_None;
  const Py_ssize_t keywords = kwnames != nullptr ? PyTuple_GET_SIZE(kwnames) : 0;
  for (Py_ssize_t k = 0; k < keywords; ++k) {
    PyObject* name = PyTuple_GET_ITEM(kwnames, k);
    if (PyUnicode_CompareWithASCIIString(name, "out") == 0 && nargs < 2) {
      out = args[nargs + k];
    } else if (PyUnicode_CompareWithASCIIString(name, "block") == 0 && nargs < 1) {
      block = args[nargs + k];
    } else {
      PyErr_Format(PyExc_TypeError, "process() got an unexpected keyword argument '%U'", name);
      return nullptr;
    }
  }
  if (block == nullptr || nargs > 2) {
    PyErr_SetString(PyExc_TypeError, "process(block, out=None) takes one block");
    return nullptr;
  }
  if (!CheckOpen(self)) {
    return nullptr;
  }
  if (self->framesFirst) {
    return Delegate(self, "_process_frames_first", block, out);
  }
  TRows in;
  TRows rows;
  if (!TakeRows(block, self->channels, false, in)) {
    return Refuse(self, block, out);
  }
  PyObject* result;
  if (out == Py_None) {
    auto* array = reinterpret_cast<PyArrayObject*>(block);
    result = PyArray_EMPTY(PyArray_NDIM(array), PyArray_DIMS(array), NPY_FLOAT32, 0);
    if (result == nullptr) {
      return nullptr;
    }
    TakeRows(result, self->channels, true, rows);
  } else {
    if (!TakeRows(out, self->channels, true, rows) || rows.frames != in.frames) {
      return Refuse(self, block, out);
    }
    Py_INCREF(out);
    result = out;
  }
  Run(self, in, rows, kMaxCall);
  return result;
}

// _run(block, out, block_frames) -> bool: limits block into out in calls of block_frames
// frames; False (nothing done) when either does not fit. For limit() and the benchmark.
template <typename T>
PyObject* EngineRun(T* self, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 3) {
    PyErr_SetString(PyExc_TypeError, "_run(block, out, block_frames)");
    return nullptr;
  }
  npy_intp blockFrames = PyLong_AsSsize_t(args[2]);
  if (blockFrames == -1 && PyErr_Occurred()) {
    return nullptr;
  }
  if (blockFrames <= 0 || blockFrames > kMaxCall) {
    blockFrames = kMaxCall;
  }
  if (!CheckOpen(self)) {
    return nullptr;
  }
  TRows in;
  TRows out;
  if (!TakeRows(args[0], self->channels, false, in) ||
      !TakeRows(args[1], self->channels, true, out) || in.frames != out.frames) {
    Py_RETURN_FALSE;
  }
  Run(self, in, out, blockFrames);
  Py_RETURN_TRUE;
}

bool Restart(TEngine* self) {
  if (HG_OnStart(self->instance, self->rate, self->channels) == 0) {
    PyErr_SetString(PyExc_MemoryError, "no memory for the limiter's delay lines");
    return false;
  }
  return true;
}

// _drain(dest) -> int: writes the samples still held into dest[:, :held], then starts
// again empty. False (nothing done) when dest does not fit or is shorter than held.
PyObject* EngineDrain(TEngine* self, PyObject* dest) {
  if (!CheckOpen(self)) {
    return nullptr;
  }
  TRows out;
  const int32_t held = HG_GetNumSamplesInDelayLine(self->instance);
  if (!TakeRows(dest, self->channels, true, out) || out.frames < held) {
    Py_RETURN_FALSE;
  }
  for (int32_t c = 0; c < self->channels; ++c) {
    self->outputs[c] = out.Row(c);
  }
  int32_t count = 0;
  self->busy = 1;
  PyThreadState* const saved = PyEval_SaveThread();
  HG_OnStop(self->instance, 1, self->outputs, 0, &count);
  PyEval_RestoreThread(saved);
  self->busy = 0;
  const bool restarted = Restart(self);
  if (count != held) {
    // The drain's working memory could not be had; the stream's tail is lost.
    PyErr_SetString(PyExc_MemoryError, "no memory to drain the limiter's delay lines");
    return nullptr;
  }
  return restarted ? PyLong_FromLong(count) : nullptr;
}

// reset(): drops the samples held and starts again empty (settings kept).
PyObject* EngineReset(TEngine* self, PyObject*) {
  if (!CheckOpen(self)) {
    return nullptr;
  }
  HG_OnStop(self->instance, 0, nullptr, 0, nullptr);
  if (!Restart(self)) {
    return nullptr;
  }
  Py_RETURN_NONE;
}

// _set(input_gain, out_ceiling, softness_step): linear factors and a step, as given.
PyObject* EngineSet(TEngine* self, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 3) {
    PyErr_SetString(PyExc_TypeError, "_set(input_gain, out_ceiling, softness_step)");
    return nullptr;
  }
  const double gain = PyFloat_AsDouble(args[0]);
  const double ceiling = PyFloat_AsDouble(args[1]);
  const long step = PyLong_AsLong(args[2]);
  if (PyErr_Occurred() || !CheckOpen(self)) {
    return nullptr;
  }
  HG_SetParameters(self->instance, static_cast<float>(gain), static_cast<float>(ceiling),
                   static_cast<int32_t>(step < -5  ? -5
                                        : step > 5 ? 5
                                                   : step));
  Py_RETURN_NONE;
}

PyObject* EngineHeld(TEngine* self, void*) {
  if (!CheckOpen(self)) {
    return nullptr;
  }
  return PyLong_FromLong(HG_GetNumSamplesInDelayLine(self->instance));
}

PyObject* EngineClosed(TEngine* self, void*) {
  return PyBool_FromLong(self->instance == nullptr ? 1 : 0);
}

void Free(TEngine* self) {
  if (self->instance != nullptr) {
    HG_OnStop(self->instance, 0, nullptr, 0, nullptr);
    HG_Release(self->instance);
    self->instance = nullptr;
  }
  delete[] self->inputs;
  delete[] self->outputs;
  self->inputs = nullptr;
  self->outputs = nullptr;
}

// close(): releases the instance; later calls raise ValueError. Closing twice is allowed.
PyObject* EngineClose(TEngine* self, PyObject*) {
  if (self->instance != nullptr && self->busy) {
    PyErr_SetString(PyExc_RuntimeError,
                    "the limiter cannot be closed while it processes a block on another thread");
    return nullptr;
  }
  Free(self);
  Py_RETURN_NONE;
}

// Engine(sample_rate, channels, frames_first=False): created and started; the Python
// layer has checked the arguments.
PyObject* EngineNew(PyTypeObject* type, PyObject* args, PyObject*) {
  int rate = 0;
  int channels = 0;
  int framesFirst = 0;
  if (!PyArg_ParseTuple(args, "ii|p", &rate, &channels, &framesFirst)) {
    return nullptr;
  }
  if (rate < 8 || channels < 1) {
    PyErr_SetString(PyExc_ValueError, "the rate must be at least 8 and the channels at least 1");
    return nullptr;
  }
  auto* self = reinterpret_cast<TEngine*>(type->tp_alloc(type, 0));
  if (self == nullptr) {
    return nullptr;
  }
  self->rate = rate;
  self->channels = channels;
  self->framesFirst = framesFirst;
  self->inputs = new (std::nothrow) const float*[static_cast<size_t>(channels)];
  self->outputs = new (std::nothrow) float*[static_cast<size_t>(channels)];
  self->instance = HG_Create();
  if (self->inputs == nullptr || self->outputs == nullptr || self->instance == nullptr ||
      HG_OnStart(self->instance, rate, channels) == 0) {
    Free(self);
    Py_DECREF(self);
    PyErr_Format(PyExc_MemoryError, "no memory for a limiter of %d channels at %d Hz", channels,
                 rate);
    return nullptr;
  }
  return reinterpret_cast<PyObject*>(self);
}

void EngineDealloc(TEngine* self) {
  PyTypeObject* type = Py_TYPE(self);
  Free(self);
  type->tp_free(reinterpret_cast<PyObject*>(self));
  Py_DECREF(type);  // instances of a heap type hold a reference to it
}

template <typename F>
PyCFunction Method(F function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyMethodDef kEngineMethods[] = {
    {"process", Method(EngineProcess), METH_FASTCALL | METH_KEYWORDS,
     "process($self, block, out=None)\n--\n\n"
     "Limits one block (float32, the limiter's layout) and returns as many delayed, limited\n"
     "frames in the block's shape: into out when given (it may be block itself, for in\n"
     "place), else into a new array. The GIL is released while the block is limited."},
    {"_run", Method(EngineRun<TEngine>), METH_FASTCALL, "_run(block, out, block_frames) -> bool"},
    {"_drain", Method(EngineDrain), METH_O, "_drain(dest) -> int or False"},
    {"_set", Method(EngineSet), METH_FASTCALL, "_set(input_gain, out_ceiling, softness_step)"},
    {"reset", Method(EngineReset), METH_NOARGS,
     "reset($self, /)\n--\n\nDrops the frames held and starts again empty; the settings are kept."},
    {"close", Method(EngineClose), METH_NOARGS,
     "close($self, /)\n--\n\nReleases the instance; any later call but close raises ValueError."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kEngineProperties[] = {
    {"closed", reinterpret_cast<getter>(EngineClosed), nullptr, "True once closed.", nullptr},
    {"held", reinterpret_cast<getter>(EngineHeld), nullptr,
     "Frames of the stream still held in the delay line (what drain returns): those\n"
     "processed since the start, up to latency.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kEngineSlots[] = {
    {Py_tp_doc, const_cast<char*>("One limiter instance of the C interface, started from "
                                  "creation to close.")},
    {Py_tp_new, reinterpret_cast<void*>(EngineNew)},
    {Py_tp_dealloc, reinterpret_cast<void*>(EngineDealloc)},
    {Py_tp_methods, kEngineMethods},
    {Py_tp_getset, kEngineProperties},
    {0, nullptr},
};

PyType_Spec kEngineSpec = {"harrowgleam._core.Engine", sizeof(TEngine), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, kEngineSlots};

// ---- TruePeakEngine: the true-peak mode, on the engine linked in ----

bool StartPeak(TPeakEngine* self) {
  if (!self->limiter->OnStart(self->rate, self->channels)) {
    PyErr_SetString(PyExc_MemoryError, "no memory for the limiter's delay lines");
    return false;
  }
  return true;
}

// _process(block, out) -> out, or None (nothing done) when either does not fit; out may
// be None for a new array. The Python layer's process raises the explaining exception.
PyObject* PeakProcess(TPeakEngine* self, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2) {
    PyErr_SetString(PyExc_TypeError, "_process(block, out)");
    return nullptr;
  }
  if (!CheckOpen(self)) {
    return nullptr;
  }
  PyObject* const block = args[0];
  PyObject* const out = args[1];
  TRows in;
  TRows rows;
  if (!TakeRows(block, self->channels, false, in)) {
    Py_RETURN_NONE;
  }
  PyObject* result;
  if (out == Py_None) {
    auto* array = reinterpret_cast<PyArrayObject*>(block);
    result = PyArray_EMPTY(PyArray_NDIM(array), PyArray_DIMS(array), NPY_FLOAT32, 0);
    if (result == nullptr) {
      return nullptr;
    }
    TakeRows(result, self->channels, true, rows);
  } else {
    if (!TakeRows(out, self->channels, true, rows) || rows.frames != in.frames) {
      Py_RETURN_NONE;
    }
    Py_INCREF(out);
    result = out;
  }
  Run(self, in, rows, kMaxCall);
  return result;
}

// _drain(dest) -> int: as Engine's.
PyObject* PeakDrain(TPeakEngine* self, PyObject* dest) {
  if (!CheckOpen(self)) {
    return nullptr;
  }
  TRows out;
  const int32_t held = self->limiter->GetNumSamplesInDelayLine();
  if (!TakeRows(dest, self->channels, true, out) || out.frames < held) {
    Py_RETURN_FALSE;
  }
  for (int32_t c = 0; c < self->channels; ++c) {
    self->outputs[c] = out.Row(c);
  }
  int32_t count = 0;
  self->busy = 1;
  PyThreadState* const saved = PyEval_SaveThread();
  self->limiter->OnStop(true, self->outputs, 0, &count);
  PyEval_RestoreThread(saved);
  self->busy = 0;
  const bool restarted = StartPeak(self);
  if (count != held) {
    PyErr_SetString(PyExc_MemoryError, "no memory to drain the limiter's delay lines");
    return nullptr;
  }
  return restarted ? PyLong_FromLong(count) : nullptr;
}

PyObject* PeakReset(TPeakEngine* self, PyObject*) {
  if (!CheckOpen(self)) {
    return nullptr;
  }
  self->limiter->OnStop(false, nullptr, 0, nullptr);
  if (!StartPeak(self)) {
    return nullptr;
  }
  Py_RETURN_NONE;
}

// _set(input_gain, out_ceiling, softness_step): stored as HG_SetParameters stores them.
PyObject* PeakSet(TPeakEngine* self, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 3) {
    PyErr_SetString(PyExc_TypeError, "_set(input_gain, out_ceiling, softness_step)");
    return nullptr;
  }
  const double gain = PyFloat_AsDouble(args[0]);
  const double ceiling = PyFloat_AsDouble(args[1]);
  const long step = PyLong_AsLong(args[2]);
  if (PyErr_Occurred() || !CheckOpen(self)) {
    return nullptr;
  }
  TLimiter& engine = *self->limiter;
  StoreSetting(engine.inputGain, static_cast<float>(gain));
  StoreSetting(engine.outCeiling, static_cast<float>(ceiling));
  StoreSetting(engine.softness, SoftnessTable[(step < -5 ? -5 : step > 5 ? 5 : step) + 5]);
  Py_RETURN_NONE;
}

PyObject* PeakHeld(TPeakEngine* self, void*) {
  if (!CheckOpen(self)) {
    return nullptr;
  }
  return PyLong_FromLong(self->limiter->GetNumSamplesInDelayLine());
}

PyObject* PeakClosed(TPeakEngine* self, void*) {
  return PyBool_FromLong(self->limiter == nullptr ? 1 : 0);
}

void PeakFree(TPeakEngine* self) {
  if (self->limiter != nullptr) {
    self->limiter->OnStop(false, nullptr, 0, nullptr);
    delete self->limiter;
    self->limiter = nullptr;
  }
  delete[] self->inputs;
  delete[] self->outputs;
  self->inputs = nullptr;
  self->outputs = nullptr;
}

PyObject* PeakClose(TPeakEngine* self, PyObject*) {
  if (self->limiter != nullptr && self->busy) {
    PyErr_SetString(PyExc_RuntimeError,
                    "the limiter cannot be closed while it processes a block on another thread");
    return nullptr;
  }
  PeakFree(self);
  Py_RETURN_NONE;
}

// TruePeakEngine(sample_rate, channels): created and started in the true-peak mode; the
// Python layer has checked the arguments (the mode needs 1024 Hz or more).
PyObject* PeakNew(PyTypeObject* type, PyObject* args, PyObject*) {
  int rate = 0;
  int channels = 0;
  if (!PyArg_ParseTuple(args, "ii", &rate, &channels)) {
    return nullptr;
  }
  if (TLimiter::GetSizeDelayLine(rate) < TTruePeakChannel::kMinRing || channels < 1) {
    PyErr_SetString(PyExc_ValueError,
                    "the true-peak mode needs a rate of at least 1024 and at least 1 channel");
    return nullptr;
  }
  auto* self = reinterpret_cast<TPeakEngine*>(type->tp_alloc(type, 0));
  if (self == nullptr) {
    return nullptr;
  }
  self->rate = rate;
  self->channels = channels;
  self->inputs = new (std::nothrow) const float*[static_cast<size_t>(channels)];
  self->outputs = new (std::nothrow) float*[static_cast<size_t>(channels)];
  self->limiter = new (std::nothrow) TLimiter();
  if (self->limiter != nullptr) {
    self->limiter->truePeak = true;
  }
  if (self->inputs == nullptr || self->outputs == nullptr || self->limiter == nullptr ||
      !self->limiter->OnStart(rate, channels)) {
    PeakFree(self);
    Py_DECREF(self);
    PyErr_Format(PyExc_MemoryError, "no memory for a limiter of %d channels at %d Hz", channels,
                 rate);
    return nullptr;
  }
  return reinterpret_cast<PyObject*>(self);
}

void PeakDealloc(TPeakEngine* self) {
  PyTypeObject* type = Py_TYPE(self);
  PeakFree(self);
  type->tp_free(reinterpret_cast<PyObject*>(self));
  Py_DECREF(type);
}

PyMethodDef kPeakMethods[] = {
    {"_process", Method(PeakProcess), METH_FASTCALL, "_process(block, out) -> out or None"},
    {"_run", Method(EngineRun<TPeakEngine>), METH_FASTCALL,
     "_run(block, out, block_frames) -> bool"},
    {"_drain", Method(PeakDrain), METH_O, "_drain(dest) -> int or False"},
    {"_set", Method(PeakSet), METH_FASTCALL, "_set(input_gain, out_ceiling, softness_step)"},
    {"reset", Method(PeakReset), METH_NOARGS, "reset(): as Engine.reset"},
    {"close", Method(PeakClose), METH_NOARGS, "close(): as Engine.close"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kPeakProperties[] = {
    {"closed", reinterpret_cast<getter>(PeakClosed), nullptr, "True once closed.", nullptr},
    {"held", reinterpret_cast<getter>(PeakHeld), nullptr, "Frames still held.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kPeakSlots[] = {
    {Py_tp_doc, const_cast<char*>("One engine instance in the true-peak mode, started from "
                                  "creation to close.")},
    {Py_tp_new, reinterpret_cast<void*>(PeakNew)},
    {Py_tp_dealloc, reinterpret_cast<void*>(PeakDealloc)},
    {Py_tp_methods, kPeakMethods},
    {Py_tp_getset, kPeakProperties},
    {0, nullptr},
};

PyType_Spec kPeakSpec = {"harrowgleam._core.TruePeakEngine", sizeof(TPeakEngine), 0,
                         Py_TPFLAGS_DEFAULT, kPeakSlots};

// db_to_gain(db) -> float: the float nearest to 10^(db / 20), as every front end converts.
PyObject* DbToGainPy(PyObject*, PyObject* arg) {
  const double db = PyFloat_AsDouble(arg);
  if (db == -1.0 && PyErr_Occurred()) {
    return nullptr;
  }
  return PyFloat_FromDouble(static_cast<double>(DbToGain(db)));
}

// size_delay_line(rate) -> int: the delay line's length N; the latency is N - 1.
PyObject* SizeDelayLine(PyObject*, PyObject* arg) {
  const long rate = PyLong_AsLong(arg);
  if (rate == -1 && PyErr_Occurred()) {
    return nullptr;
  }
  if (rate < INT32_MIN || rate > INT32_MAX) {
    PyErr_SetString(PyExc_OverflowError, "the rate does not fit in 32 bits");
    return nullptr;
  }
  return PyLong_FromLong(HG_GetSizeDelayLine(nullptr, static_cast<int32_t>(rate)));
}

PyMethodDef kModuleMethods[] = {
    {"db_to_gain", DbToGainPy, METH_O, "db_to_gain(db) -> float"},
    {"size_delay_line", SizeDelayLine, METH_O, "size_delay_line(rate) -> int"},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT,
    "harrowgleam._core",
    "The C interface of the Harrowgleam library, for the harrowgleam package.",
    -1,
    kModuleMethods,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// numpy's import_array() returns from the function it is used in; kept apart.
int ImportNumpy() {
  import_array1(-1);
  return 0;
}

}  // namespace

// The name Python looks for in harrowgleam/_core*.so.
PyMODINIT_FUNC PyInit__core(void) {  // NOLINT(bugprone-reserved-identifier)
  if (ImportNumpy() < 0) {
    return nullptr;
  }
  PyObject* module = PyModule_Create(&kModule);
  if (module == nullptr) {
    return nullptr;
  }
  PyObject* type = PyType_FromSpec(&kEngineSpec);
  if (type == nullptr || PyModule_AddObject(module, "Engine", type) < 0) {
    Py_XDECREF(type);
    Py_DECREF(module);
    return nullptr;
  }
  PyObject* peakType = PyType_FromSpec(&kPeakSpec);
  if (peakType == nullptr || PyModule_AddObject(module, "TruePeakEngine", peakType) < 0) {
    Py_XDECREF(peakType);
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
