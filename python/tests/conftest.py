# SPDX-License-Identifier: MIT
"""Shared pieces of the package's tests: the C interface driven directly through ctypes
(the reference the package must equal), the command-line tool, float WAV files and test
signals. The build tree is named by the environment (scripts/ci/35-python.sh sets it):
  PYTHONPATH        the staged package, <build>/python
  HG_LIBRARY        the C library, <build>/module/harrowgleam.so
  HARROWGLEAM_TOOL  the command-line tool, <build>/cli/harrowgleam
Without them the installed library and tool are used."""
import ctypes
import os
import shutil
import struct

import numpy as np
import pytest


def _library_path():
    path = os.environ.get("HG_LIBRARY")
    if path:
        return path
    import harrowgleam._core as core  # the library the extension was linked with
    with open(f"/proc/{os.getpid()}/maps") as maps:
        for line in maps:
            if line.rstrip().endswith("harrowgleam.so.1"):
                return line.split()[-1]
    raise RuntimeError(f"no harrowgleam.so.1 loaded by {core.__file__}")


class CReference:
    """One instance of the C interface, driven call by call as a C host would."""

    def __init__(self, rate, channels):
        lib = ctypes.CDLL(_library_path())
        lib.HG_Create.restype = ctypes.c_void_p
        lib.HG_Release.argtypes = [ctypes.c_void_p]
        lib.HG_OnStart.argtypes = [ctypes.c_void_p, ctypes.c_int32, ctypes.c_int32]
        lib.HG_OnStart.restype = ctypes.c_uint8
        lib.HG_Process.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32]
        lib.HG_Process.restype = ctypes.c_int32
        lib.HG_OnStop.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_void_p, ctypes.c_int32,
                                  ctypes.POINTER(ctypes.c_int32)]
        lib.HG_GetSizeDelayLine.argtypes = [ctypes.c_void_p, ctypes.c_int32]
        lib.HG_GetSizeDelayLine.restype = ctypes.c_int32
        lib.HG_SetParameters.argtypes = [ctypes.c_void_p, ctypes.c_float, ctypes.c_float, ctypes.c_int32]
        self.lib, self.rate, self.channels = lib, rate, channels
        self.instance = lib.HG_Create()
        assert lib.HG_OnStart(self.instance, rate, channels) == 1

    def _pointers(self, rows):
        return (ctypes.c_void_p * self.channels)(*[row.ctypes.data for row in rows])

    def set(self, gain, ceiling, step):
        self.lib.HG_SetParameters(self.instance, gain, ceiling, step)

    def process(self, block):
        block = np.array(block, np.float32, copy=True)  # (channels, frames), rows of their own
        out = np.full_like(block, np.nan)
        n = block.shape[1]
        assert self.lib.HG_Process(self.instance, self._pointers(block), self._pointers(out), n) == (n if n else 0)
        return out

    def drain(self):
        size = self.lib.HG_GetSizeDelayLine(None, self.rate)
        tail = np.full((self.channels, size), np.nan, np.float32)
        count = ctypes.c_int32(-1)
        self.lib.HG_OnStop(self.instance, 1, self._pointers(tail), 0, ctypes.byref(count))
        return tail[:, :count.value]

    def close(self):
        self.lib.HG_Release(self.instance)


@pytest.fixture
def c_reference():
    made = []

    def make(rate, channels):
        made.append(CReference(rate, channels))
        return made[-1]
    yield make
    for reference in made:
        reference.close()


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("HARROWGLEAM_TOOL") or shutil.which("harrowgleam")
    if not path:
        pytest.fail("the command-line tool is not found: set HARROWGLEAM_TOOL")
    return os.path.abspath(path)


def music(rate, seconds, channels, seed=1, peak=4.0):
    """Tones, a bass and noise bursts, peaking at `peak` (+12 dBFS by default): loud
    enough that most half-waves are limited, with quiet stretches where the release shows."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(rate * seconds)) / rate
    rows = []
    for c in range(channels):
        tone = (np.sin(2 * np.pi * (55 + 10 * c) * t) + 0.5 * np.sin(2 * np.pi * 440 * t + c)
                + 0.3 * np.sin(2 * np.pi * 1234.5 * t))
        bursts = np.exp(-((t * 3 + 0.2 * c) % 1) * 10) * rng.standard_normal(t.size)
        swell = 0.2 + 0.8 * (0.5 + 0.5 * np.sin(2 * np.pi * 0.7 * t))
        rows.append((tone + 2 * bursts) * swell)
    x = np.array(rows)
    return (x * (peak / np.abs(x).max())).astype(np.float32)


def write_float_wav(path, samples, rate):
    """samples: float32 (channels, frames). A WAVE_FORMAT_IEEE_FLOAT file."""
    channels, frames = samples.shape
    data = np.ascontiguousarray(samples.T).astype("<f4").tobytes()
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * channels * 4, channels * 4, 32)
    fact = struct.pack("<I", frames)
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"fact" + struct.pack("<I", 4)
            + fact + b"data" + struct.pack("<I", len(data)) + data)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def read_float_wav(path):
    """The samples of a float WAV file as float32 (channels, frames), and its rate."""
    with open(path, "rb") as f:
        blob = f.read()
    assert blob[:4] == b"RIFF" and blob[8:12] == b"WAVE", path
    pos, fmt, data = 12, None, None
    while pos + 8 <= len(blob):
        tag, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", blob[pos + 8:pos + 24])
        elif tag == b"data":
            data = blob[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = fmt
    assert bits == 32 and tag in (3, 0xFFFE), fmt
    samples = np.frombuffer(data, "<f4").astype(np.float32).reshape(-1, channels).T
    return np.ascontiguousarray(samples), rate


def bits(x):
    """The samples' bit patterns, so that NaNs and signed zeros compare exactly."""
    return np.ascontiguousarray(x, dtype=np.float32).view(np.uint32)


def process_as(limiter, block, way):
    """Limits one block (channels, n) through limiter.process the way a caller may hand
    it over, and returns the output as (channels, n): "new array", "in place", "out given"
    (an out whose rows lie apart), "flat mono" (a 1-D block) or "frames-first" (the block
    transposed, for a frames-first limiter)."""
    n = block.shape[1]
    if way == "new array":
        return limiter.process(block)
    if way == "in place":
        own = block.copy()
        assert limiter.process(own, own) is own
        return own
    if way == "out given":
        out = np.full((block.shape[0], n + 3), np.nan, np.float32)[:, 1:n + 1]  # rows apart
        assert limiter.process(block, out=out) is out
        return out
    if way == "flat mono":
        result = limiter.process(block[0].copy())
        assert result.shape == (n,)
        return result[np.newaxis]
    if way == "frames-first":
        return limiter.process(np.ascontiguousarray(block.T)).T
    raise ValueError(f"unknown way {way!r}")
