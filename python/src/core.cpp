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
// mode); the Python layer's true-peak Limiter calls it. Both types are one template over
// their back end (TEngineObject), so they share the checks, the busy flag, the GIL
// release, drain, reset, settings and close; the sample-peak path still calls the C
// interface alone.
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

// The two engines' back ends, each owning one limiter from creation to close; zero bytes
// (as tp_alloc leaves them) are a back end that owns none.
//   TInterfaceBackend : the C interface's instance, the sample-peak mode (Engine)
//   TTruePeakBackend  : the engine's own TLimiter, started in the true-peak mode, which
//                       the C interface does not reach (TruePeakEngine)
// Create makes the limiter; Start and Stop begin and end a cycle (Drain ends it writing
// the samples held into outputs); Release frees it.
struct TInterfaceBackend {
  HG_Instance* instance;

  bool Open() const { return instance != nullptr; }
  bool Create() {
    instance = HG_Create();
    return instance != nullptr;
  }
  bool Start(int32_t rate, int32_t channels) { return HG_OnStart(instance, rate, channels) != 0; }
  void Process(const float** inputs, float** outputs, int32_t frames) {
    HG_Process(instance, inputs, outputs, frames);
  }
  int32_t Held() const { return HG_GetNumSamplesInDelayLine(instance); }
  void Drain(float** outputs, int32_t* count) { HG_OnStop(instance, 1, outputs, 0, count); }
  void Stop() { HG_OnStop(instance, 0, nullptr, 0, nullptr); }
  void Set(float gain, float ceiling, int32_t step) {
    HG_SetParameters(instance, gain, ceiling, step);
  }
  void Release() {
    HG_Release(instance);
    instance = nullptr;
  }
};

struct TTruePeakBackend {
  TLimiter* limiter;

  bool Open() const { return limiter != nullptr; }
  bool Create() {
    limiter = new (std::nothrow) TLimiter();
    if (limiter != nullptr) {
      limiter->truePeak = true;
    }
    return limiter != nullptr;
  }
  bool Start(int32_t rate, int32_t channels) { return limiter->OnStart(rate, channels); }
  void Process(const float** inputs, float** outputs, int32_t frames) {
    limiter->Process(inputs, outputs, frames);
  }
  int32_t Held() const { return limiter->GetNumSamplesInDelayLine(); }
  void Drain(float** outputs, int32_t* count) { limiter->OnStop(true, outputs, 0, count); }
  void Stop() { limiter->OnStop(false, nullptr, 0, nullptr); }
  // As HG_SetParameters stores them.
  void Set(float gain, float ceiling, int32_t step) {
    StoreSetting(limiter->inputGain, gain);
    StoreSetting(limiter->outCeiling, ceiling);
    StoreSetting(limiter->softness, SoftnessTable[step + 5]);
  }
  void Release() {
    delete limiter;
    limiter = nullptr;
  }
};

// The state of one Engine or TruePeakEngine object.
//   backend     : the limiter, none once closed
//   rate        : samples per second given at creation
//   channels    : channel count given at creation (at least 1)
//   framesFirst : blocks are (frames, channels); served by the Python layer (Engine only)
//   busy        : 1 while a call runs without the GIL; only touched with the GIL held
//   inputs, outputs : per-channel pointer arrays handed to the limiter, channels long
template <typename TBackend>
struct TEngineObject {
  PyObject base;  // what PyObject_HEAD declares
  TBackend backend;
  int32_t rate;
  int32_t channels;
  int framesFirst;
  int busy;
  const float** inputs;
  float** outputs;
};

using TEngine = TEngineObject<TInterfaceBackend>;
using TPeakEngine = TEngineObject<TTruePeakBackend>;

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

template <typename T>
bool CheckOpen(T* self) {
  if (!self->backend.Open()) {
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

// Runs frames frames through the limiter in calls of at most blockFrames frames, with the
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
    self->backend.Process(self->inputs, self->outputs, static_cast<int32_t>(n));
  }
  PyEval_RestoreThread(saved);
  self->busy = 0;
}

// What Limit made of a block and its output.
enum class TLimited { kDone, kNoFit, kError };

// Limits block into out (a new array shaped as the block when out is None, returned in
// result with a new reference); kNoFit, with nothing done, when either does not fit;
// kError with an exception set.
template <typename T>
TLimited Limit(T* self, PyObject* block, PyObject* out, PyObject*& result) {
  TRows in;
  TRows rows;
  if (!TakeRows(block, self->channels, false, in)) {
    return TLimited::kNoFit;
  }
  if (out == Py_None) {
    auto* array = reinterpret_cast<PyArrayObject*>(block);
    result = PyArray_EMPTY(PyArray_NDIM(array), PyArray_DIMS(array), NPY_FLOAT32, 0);
    if (result == nullptr) {
      return TLimited::kError;
    }
    TakeRows(result, self->channels, true, rows);
  } else {
    if (!TakeRows(out, self->channels, true, rows) || rows.frames != in.frames) {
      return TLimited::kNoFit;
    }
    Py_INCREF(out);
    result = out;
  }
  Run(self, in, rows, kMaxCall);
  return TLimited::kDone;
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
  PyObject* result = nullptr;
  switch (Limit(self, block, out, result)) {
    case TLimited::kDone:
      return result;
    case TLimited::kNoFit:
      return Refuse(self, block, out);
    case TLimited::kError:
      break;
  }
  return nullptr;
}

// TruePeakEngine's _process(block, out) -> out, or None (nothing done) when either does
// not fit; out may be None for a new array. The Python layer's process raises the
// explaining exception.
PyObject* PeakProcess(TPeakEngine* self, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2) {
    PyErr_SetString(PyExc_TypeError, "_process(block, out)");
    return nullptr;
  }
  if (!CheckOpen(self)) {
    return nullptr;
  }
  PyObject* result = nullptr;
  switch (Limit(self, args[0], args[1], result)) {
    case TLimited::kDone:
      return result;
    case TLimited::kNoFit:
      Py_RETURN_NONE;
    case TLimited::kError:
      break;
  }
  return nullptr;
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

template <typename T>
bool Restart(T* self) {
  if (!self->backend.Start(self->rate, self->channels)) {
    PyErr_SetString(PyExc_MemoryError, "no memory for the limiter's delay lines");
    return false;
  }
  return true;
}

// _drain(dest) -> int: writes the samples still held into dest[:, :held], then starts
// again empty. False (nothing done) when dest does not fit or is shorter than held.
template <typename T>
PyObject* EngineDrain(T* self, PyObject* dest) {
  if (!CheckOpen(self)) {
    return nullptr;
  }
  TRows out;
  const int32_t held = self->backend.Held();
  if (!TakeRows(dest, self->channels, true, out) || out.frames < held) {
    Py_RETURN_FALSE;
  }
  for (int32_t c = 0; c < self->channels; ++c) {
    self->outputs[c] = out.Row(c);
  }
  int32_t count = 0;
  self->busy = 1;
  PyThreadState* const saved = PyEval_SaveThread();
  self->backend.Drain(self->outputs, &count);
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
template <typename T>
PyObject* EngineReset(T* self, PyObject*) {
  if (!CheckOpen(self)) {
    return nullptr;
  }
  self->backend.Stop();
  if (!Restart(self)) {
    return nullptr;
  }
  Py_RETURN_NONE;
}

// _set(input_gain, out_ceiling, softness_step): linear factors and a step (clamped to
// -5..+5), as given.
template <typename T>
PyObject* EngineSet(T* self, PyObject* const* args, Py_ssize_t nargs) {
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
  self->backend.Set(static_cast<float>(gain), static_cast<float>(ceiling),
                    static_cast<int32_t>(step < -5  ? -5
                                         : step > 5 ? 5
                                                    : step));
  Py_RETURN_NONE;
}

template <typename T>
PyObject* EngineHeld(T* self, void*) {
  if (!CheckOpen(self)) {
    return nullptr;
  }
  return PyLong_FromLong(self->backend.Held());
}

template <typename T>
PyObject* EngineClosed(T* self, void*) {
  return PyBool_FromLong(self->backend.Open() ? 0 : 1);
}

template <typename T>
void Free(T* self) {
  if (self->backend.Open()) {
    self->backend.Stop();
    self->backend.Release();
  }
  delete[] self->inputs;
  delete[] self->outputs;
  self->inputs = nullptr;
  self->outputs = nullptr;
}

// close(): releases the instance; later calls raise ValueError. Closing twice is allowed.
template <typename T>
PyObject* EngineClose(T* self, PyObject*) {
  if (self->backend.Open() && self->busy) {
    PyErr_SetString(PyExc_RuntimeError,
                    "the limiter cannot be closed while it processes a block on another thread");
    return nullptr;
  }
  Free(self);
  Py_RETURN_NONE;
}

// A new object of type with its limiter created and started; the caller has checked the
// arguments.
template <typename T>
PyObject* NewEngine(PyTypeObject* type, int rate, int channels, int framesFirst) {
  auto* self = reinterpret_cast<T*>(type->tp_alloc(type, 0));
  if (self == nullptr) {
    return nullptr;
  }
  self->rate = rate;
  self->channels = channels;
  self->framesFirst = framesFirst;
  self->inputs = new (std::nothrow) const float*[static_cast<size_t>(channels)];
  self->outputs = new (std::nothrow) float*[static_cast<size_t>(channels)];
  if (self->inputs == nullptr || self->outputs == nullptr || !self->backend.Create() ||
      !self->backend.Start(rate, channels)) {
    Free(self);
    Py_DECREF(self);
    PyErr_Format(PyExc_MemoryError, "no memory for a limiter of %d channels at %d Hz", channels,
                 rate);
    return nullptr;
  }
  return reinterpret_cast<PyObject*>(self);
}

// Engine(sample_rate, channels, frames_first=False): created and started; the Python
// layer has checked the arguments.
PyObject* PlainNew(PyTypeObject* type, PyObject* args, PyObject*) {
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
  return NewEngine<TEngine>(type, rate, channels, framesFirst);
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
  return NewEngine<TPeakEngine>(type, rate, channels, 0);
}

template <typename T>
void EngineDealloc(T* self) {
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
    {"_drain", Method(EngineDrain<TEngine>), METH_O, "_drain(dest) -> int or False"},
    {"_set", Method(EngineSet<TEngine>), METH_FASTCALL,
     "_set(input_gain, out_ceiling, softness_step)"},
    {"reset", Method(EngineReset<TEngine>), METH_NOARGS,
     "reset($self, /)\n--\n\nDrops the frames held and starts again empty; the settings are kept."},
    {"close", Method(EngineClose<TEngine>), METH_NOARGS,
     "close($self, /)\n--\n\nReleases the instance; any later call but close raises ValueError."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kEngineProperties[] = {
    {"closed", reinterpret_cast<getter>(EngineClosed<TEngine>), nullptr, "True once closed.",
     nullptr},
    {"held", reinterpret_cast<getter>(EngineHeld<TEngine>), nullptr,
     "Frames of the stream still held in the delay line (what drain returns): those\n"
     "processed since the start, up to latency.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kEngineSlots[] = {
    {Py_tp_doc, const_cast<char*>("One limiter instance of the C interface, started from "
                                  "creation to close.")},
    {Py_tp_new, reinterpret_cast<void*>(PlainNew)},
    {Py_tp_dealloc, reinterpret_cast<void*>(EngineDealloc<TEngine>)},
    {Py_tp_methods, kEngineMethods},
    {Py_tp_getset, kEngineProperties},
    {0, nullptr},
};

PyType_Spec kEngineType = {"harrowgleam._core.Engine", sizeof(TEngine), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, kEngineSlots};

PyMethodDef kPeakMethods[] = {
    {"_process", Method(PeakProcess), METH_FASTCALL, "_process(block, out) -> out or None"},
    {"_run", Method(EngineRun<TPeakEngine>), METH_FASTCALL,
     "_run(block, out, block_frames) -> bool"},
    {"_drain", Method(EngineDrain<TPeakEngine>), METH_O, "_drain(dest) -> int or False"},
    {"_set", Method(EngineSet<TPeakEngine>), METH_FASTCALL,
     "_set(input_gain, out_ceiling, softness_step)"},
    {"reset", Method(EngineReset<TPeakEngine>), METH_NOARGS, "reset(): as Engine.reset"},
    {"close", Method(EngineClose<TPeakEngine>), METH_NOARGS, "close(): as Engine.close"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef kPeakProperties[] = {
    {"closed", reinterpret_cast<getter>(EngineClosed<TPeakEngine>), nullptr, "True once closed.",
     nullptr},
    {"held", reinterpret_cast<getter>(EngineHeld<TPeakEngine>), nullptr, "Frames still held.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot kPeakSlots[] = {
    {Py_tp_doc, const_cast<char*>("One engine instance in the true-peak mode, started from "
                                  "creation to close.")},
    {Py_tp_new, reinterpret_cast<void*>(PeakNew)},
    {Py_tp_dealloc, reinterpret_cast<void*>(EngineDealloc<TPeakEngine>)},
    {Py_tp_methods, kPeakMethods},
    {Py_tp_getset, kPeakProperties},
    {0, nullptr},
};

PyType_Spec kPeakType = {"harrowgleam._core.TruePeakEngine", sizeof(TPeakEngine), 0,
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
  PyObject* type = PyType_FromSpec(&kEngineType);
  if (type == nullptr || PyModule_AddObject(module, "Engine", type) < 0) {
    Py_XDECREF(type);
    Py_DECREF(module);
    return nullptr;
  }
  PyObject* peakType = PyType_FromSpec(&kPeakType);
  if (peakType == nullptr || PyModule_AddObject(module, "TruePeakEngine", peakType) < 0) {
    Py_XDECREF(peakType);
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
