# SPDX-License-Identifier: MIT
"""Harrowgleam: a look-ahead half-wave peak limiter for 32-bit float audio, in numpy.

Every run of samples between two zero crossings (a half-wave) waits complete in a delay
line of an eighth of a second and gets one gain, so its peak stays under the ceiling and
its shape is kept. Each channel is limited on its own, in exact single-precision
arithmetic: the results are the same bit for bit as those of the C library, the
command-line tool and the plug-ins for the same samples and settings.

Two ways in:

* ``limit(samples, sample_rate, ...)`` limits a whole array and returns an array of the
  same shape, aligned with the input (the latency removed, the tail drained).
* ``Limiter(sample_rate, channels, ...)`` limits a stream block by block: ``process``
  returns each block delayed by ``latency`` frames (silence while the delay line fills),
  ``drain`` returns what is still held at the end.

Samples are numpy float32 arrays shaped (channels, frames), or (frames,) for one channel;
``layout="frames-first"`` takes (frames, channels). Each channel's frames must lie
contiguously (C-ordered arrays and column slices such as ``x[:, a:b]`` qualify). Any other
dtype or shape is refused, never converted silently.

Units: sample rates in samples per second (at least 8); ``gain_db`` (input gain) and
``ceiling_db`` (output ceiling for sample peaks, dBFS) in dB; ``softness`` the release
step, -5 (fastest) to +5 (slowest), 0 the default; latencies in frames.

``true_peak=True`` (in ``Limiter`` and ``limit``) holds the ceiling, then in dBTP, between
the samples as well: the interpolated (true) peaks that meters and converters read stay
under it, as with the command-line tool's ``--true-peak``. Same latency; it needs a rate of
at least 1024 and costs far more time per sample than the sample-peak mode.

``harrowgleam.batch`` limits files on a Dask cluster through the command-line tool.
"""

from __future__ import annotations

import math
import operator
from typing import Optional

import numpy as np

from . import _core

__all__ = ["Limiter", "limit", "latency_of", "db_to_gain", "CHANNELS_FIRST", "FRAMES_FIRST"]
__version__ = "1.0.0"

CHANNELS_FIRST = "channels-first"
"""Layout of arrays shaped (channels, frames) (or (frames,) for one channel): the default."""
FRAMES_FIRST = "frames-first"
"""Layout of arrays shaped (frames, channels), as interleaved audio is read from files."""

_SOFTNESS_STEPS = range(-5, 6)
_LIMIT_CALL_FRAMES = 1 << 16  # frames per call of the C interface in limit()


def db_to_gain(db: float) -> float:
    """The linear factor of ``db`` decibels: the float32 nearest to 10^(db / 20).

    This is the conversion every Harrowgleam front end uses, so settings in dB give the
    engine the same factors here as in the command-line tool and the plug-ins.
    """
    return _core.db_to_gain(float(db))


def latency_of(sample_rate: int) -> int:
    """The limiter's latency in frames at ``sample_rate``: sample_rate // 8 - 1
    (5511 at 44100 Hz, 5999 at 48000 Hz)."""
    return _core.size_delay_line(_rate(sample_rate)) - 1


def _rate(sample_rate) -> int:
    try:
        rate = operator.index(sample_rate)
    except TypeError:
        raise TypeError(f"sample_rate must be an integer number of samples per second, "
                        f"got {sample_rate!r}") from None
    if not 8 <= rate <= 2**31 - 1:
        raise ValueError(f"sample_rate must be at least 8 samples per second (and fit in "
                         f"32 bits), got {rate}")
    return rate


def _db(name: str, value) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float, np.integer, np.floating)):
        raise TypeError(f"{name} must be a number of dB, got {value!r}")
    value = float(value)
    if not math.isfinite(value):
        raise ValueError(f"{name} must be a finite number of dB, got {value}")
    return value


def _softness(value) -> int:
    try:
        step = operator.index(value)
    except TypeError:
        raise TypeError(f"softness must be an integer step from -5 to +5, got {value!r}") from None
    if step not in _SOFTNESS_STEPS:
        raise ValueError(f"softness must be a step from -5 (fastest) to +5 (slowest), got {step}")
    return step


def _layout(layout) -> str:
    if layout not in (CHANNELS_FIRST, FRAMES_FIRST):
        raise ValueError(f"layout must be {CHANNELS_FIRST!r} (channels, frames) or "
                         f"{FRAMES_FIRST!r} (frames, channels), got {layout!r}")
    return layout


def _shape_text(layout: str) -> str:
    return "(channels, frames) or (frames,)" if layout == CHANNELS_FIRST else \
        "(frames, channels) or (frames,)"


def _check_samples(what: str, x, channels: Optional[int], layout: str, writable: bool = False):
    """Raises the exception that says why x cannot be used; returns if it can."""
    if not isinstance(x, np.ndarray):
        raise TypeError(f"{what} must be a numpy float32 array shaped {_shape_text(layout)}, "
                        f"got {type(x).__name__}; make one with numpy.asarray(x, dtype=numpy.float32)")
    if x.dtype != np.float32:
        raise TypeError(f"{what} must hold float32 samples, got {x.dtype}; convert with "
                        f"{what}.astype(numpy.float32) (the limiter works in 32-bit float and "
                        f"does not convert silently)")
    if x.ndim not in (1, 2):
        raise ValueError(f"{what} must be shaped {_shape_text(layout)}, got {x.ndim} "
                         f"dimensions {x.shape}")
    if x.ndim == 1:
        if channels not in (None, 1):
            raise ValueError(f"{what} has one channel, shaped (frames,); the limiter has "
                             f"{channels}: give an array shaped {_shape_text(layout)} with "
                             f"{channels} channels")
    else:
        axis = 0 if layout == CHANNELS_FIRST else 1
        if channels is not None and x.shape[axis] != channels:
            raise ValueError(f"{what} is shaped {x.shape}, which is {x.shape[axis]} channels "
                             f"in the {layout} layout; the limiter has {channels}"
                             + (" (for (frames, channels) arrays give layout='frames-first')"
                                if layout == CHANNELS_FIRST and x.shape[1] == channels else ""))
        if layout == CHANNELS_FIRST and x.shape[0] == 0:
            raise ValueError(f"{what} has no channels")
    if layout == CHANNELS_FIRST and x.shape[-1] > 1 and x.strides[-1] != x.itemsize:
        raise ValueError(f"{what}'s frames are not contiguous (strides {x.strides}); each "
                         f"channel's frames must follow each other in memory: copy with "
                         f"numpy.ascontiguousarray({what})"
                         + (" or, for a (frames, channels) array, give layout='frames-first'"
                            if x.ndim == 2 else ""))
    if writable and not x.flags.writeable:
        raise ValueError(f"{what} is read-only")


class Limiter(_core.Engine):
    """A limiter for one stream of ``channels`` channels at ``sample_rate`` samples per
    second, limited block by block.

    ``gain_db``: input gain in dB, applied before the limiting decision.
    ``ceiling_db``: output ceiling in dBFS; no limited half-wave's peak exceeds it.
    ``softness``: release step, -5 (fastest) to +5 (slowest), 0 the default.
    ``layout``: ``"channels-first"`` (default) for blocks shaped (channels, frames) or
    ``"frames-first"`` for (frames, channels); one channel may also be shaped (frames,).
    ``true_peak``: False (default) bounds sample peaks; True bounds the true peak, the
    ceiling then in dBTP: the output equals the command-line tool's ``--true-peak``. The
    mode needs a sample rate of at least 1024 (ValueError below) and is fixed for the
    limiter's life; blocks, shapes, latency and exceptions are as in the default mode.

    ``process(block, out=None)`` limits one block and returns as many delayed, limited
    frames, in the block's shape: the stream comes out ``latency`` frames late, silence
    while the delay line fills after creation, ``reset`` or ``drain``. ``out``, when
    given, receives them and is returned; it may be ``block`` itself (in place). Blocks
    may have any length, 0 included. The settings are properties that may change between
    blocks; a change applies from the next half-wave that ends. Use the limiter as a
    context manager, or call ``close``, to release the instance; a closed limiter raises
    ValueError.

    Exceptions: TypeError for a block that is no float32 array, ValueError for a wrong
    shape, frames that are not contiguous, a rate under 8, a closed limiter or a setting
    out of range or NaN; MemoryError when the delay lines cannot be had. One Limiter takes
    one call at a time (a second thread's call while one runs raises RuntimeError);
    different Limiters may process on different threads at once, since the GIL is
    released while a block is limited.
    """

    __slots__ = ("_rate", "_channels", "_layout", "_gain_db", "_ceiling_db", "_softness", "_peak")

    def __new__(cls, sample_rate: int, channels: int, gain_db: float = 0.0,
                ceiling_db: float = 0.0, softness: int = 0, *,
                layout: str = CHANNELS_FIRST, true_peak: bool = False) -> "Limiter":
        rate = _rate(sample_rate)
        try:
            channels = operator.index(channels)
        except TypeError:
            raise TypeError(f"channels must be an integer, got {channels!r}") from None
        if not 1 <= channels <= 2**31 - 1:
            raise ValueError(f"channels must be at least 1, got {channels}")
        layout = _layout(layout)
        gain_db = _db("gain_db", gain_db)
        ceiling_db = _db("ceiling_db", ceiling_db)
        softness = _softness(softness)
        if not isinstance(true_peak, (bool, np.bool_)):
            raise TypeError(f"true_peak must be True or False, got {true_peak!r}")
        if true_peak:
            if rate < _TRUE_PEAK_MIN_RATE:
                raise ValueError(f"true_peak needs a sample_rate of at least "
                                 f"{_TRUE_PEAK_MIN_RATE}, got {rate}")
            peak = _core.TruePeakEngine(rate, channels)
            cls = _true_peak_class(cls)
        self = super().__new__(cls, rate, channels, layout == FRAMES_FIRST)
        self._peak = None
        if true_peak:
            # The C interface's instance made by Engine is not used in this mode.
            _core.Engine.close(self)
            self._peak = peak
        self._rate, self._channels, self._layout = rate, channels, layout
        self._apply(gain_db, ceiling_db, softness)
        return self

    def __init__(self, *args, **kwargs) -> None:
        pass  # everything is done by __new__

    def _apply(self, gain_db: float, ceiling_db: float, softness: int) -> None:
        # The instance first: it refuses while another thread processes.
        self._set(_core.db_to_gain(gain_db), _core.db_to_gain(ceiling_db), softness)
        self._gain_db, self._ceiling_db, self._softness = gain_db, ceiling_db, softness

    @property
    def sample_rate(self) -> int:
        """Samples per second."""
        return self._rate

    @property
    def channels(self) -> int:
        """The number of channels."""
        return self._channels

    @property
    def layout(self) -> str:
        """``"channels-first"`` or ``"frames-first"``."""
        return self._layout

    @property
    def latency(self) -> int:
        """Frames by which the output lags the input: sample_rate // 8 - 1."""
        return _core.size_delay_line(self._rate) - 1

    @property
    def true_peak(self) -> bool:
        """True when the ceiling bounds the true peak (dBTP), False for sample peaks."""
        return self._peak is not None

    @property
    def gain_db(self) -> float:
        """Input gain in dB."""
        return self._gain_db

    @gain_db.setter
    def gain_db(self, value: float) -> None:
        self._check_open()
        self._apply(_db("gain_db", value), self._ceiling_db, self._softness)

    @property
    def ceiling_db(self) -> float:
        """Output ceiling in dBFS for sample peaks, or in dBTP with ``true_peak``."""
        return self._ceiling_db

    @ceiling_db.setter
    def ceiling_db(self, value: float) -> None:
        self._check_open()
        self._apply(self._gain_db, _db("ceiling_db", value), self._softness)

    @property
    def softness(self) -> int:
        """Release step, -5 (fastest) to +5 (slowest)."""
        return self._softness

    @softness.setter
    def softness(self, value: int) -> None:
        self._check_open()
        self._apply(self._gain_db, self._ceiling_db, _softness(value))

    def _check_open(self) -> None:
        if self.closed:
            raise ValueError("the limiter is closed")

    def _refuse(self, block, out) -> None:
        """Raises the exception that says why block (or out) cannot be processed."""
        _check_samples("block", block, self._channels, self._layout)
        if out is not None:
            _check_samples("out", out, self._channels, self._layout, writable=True)
            if out.shape != block.shape:
                raise ValueError(f"out is shaped {out.shape}, block {block.shape}: they must match")
        if not (block.flags.aligned and block.dtype.isnative):
            raise ValueError("block is not aligned in native byte order: copy with "
                             "numpy.ascontiguousarray(block, dtype=numpy.float32)")

    def _process_frames_first(self, block, out):
        self._refuse(block, out)
        rows = np.ascontiguousarray(block.reshape(len(block), self._channels).T)
        if not self._run(rows, rows, 0):
            raise AssertionError("a copied block did not fit")
        if out is None:
            out = np.empty(block.shape, np.float32)
        out[...] = rows.T.reshape(block.shape)
        return out

    def drain(self) -> np.ndarray:
        """Returns the frames still held (``held`` of them), limited like the rest of the
        stream, shaped (channels, frames) (or (frames, channels) in the frames-first
        layout; ``drain()[0]`` for a single channel's (frames,)), and leaves the limiter
        empty for a new stream with the same settings. The frames ``process`` returned
        followed by these are the whole stream, delayed by ``latency``."""
        self._check_open()
        tail = np.empty((self._channels, self.held), np.float32)
        if self._drain(tail) != tail.shape[1]:
            raise AssertionError("the drain did not give the held frames")
        return tail if self._layout == CHANNELS_FIRST else np.ascontiguousarray(tail.T)

    def __enter__(self) -> "Limiter":
        self._check_open()
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"latency {self.latency}"
        return (f"Limiter(sample_rate={self._rate}, channels={self._channels}, "
                f"gain_db={self._gain_db}, ceiling_db={self._ceiling_db}, "
                f"softness={self._softness}, layout={self._layout!r}"
                + (", true_peak=True" if self._peak is not None else "") + f") ({state})")


_TRUE_PEAK_MIN_RATE = 1024


class _TruePeak:
    """The true-peak mode's methods over a Limiter: each hands the call to the engine's
    true-peak instance in ``_peak`` (the C interface has no such mode); the sample-peak
    Limiter's process stays the C method itself."""

    __slots__ = ()

    def process(self, block, out=None):
        if self._layout == FRAMES_FIRST:
            if self._peak.closed:
                raise ValueError("the limiter is closed")
            return self._process_frames_first(block, out)
        result = self._peak._process(block, out)
        if result is None:
            self._refuse(block, out)
            raise ValueError("the block does not fit the limiter")
        return result

    process.__doc__ = _core.Engine.process.__doc__

    def _run(self, block, out, block_frames):
        return self._peak._run(block, out, block_frames)

    def _drain(self, dest):
        return self._peak._drain(dest)

    def _set(self, input_gain, out_ceiling, softness_step):
        self._peak._set(input_gain, out_ceiling, softness_step)

    def reset(self) -> None:
        self._peak.reset()

    reset.__doc__ = _core.Engine.reset.__doc__

    def close(self) -> None:
        self._peak.close()

    close.__doc__ = _core.Engine.close.__doc__

    @property
    def closed(self) -> bool:
        """True once closed."""
        return self._peak.closed

    @property
    def held(self) -> int:
        """Frames of the stream still held in the delay line (what drain returns)."""
        return self._peak.held


_TRUE_PEAK_CLASSES = {}


def _true_peak_class(cls):
    """The subclass of cls (Limiter or a user's subclass) whose instances run the
    true-peak mode; made once per class."""
    if issubclass(cls, _TruePeak):
        return cls
    made = _TRUE_PEAK_CLASSES.get(cls)
    if made is None:
        made = type(cls.__name__, (_TruePeak, cls),
                    {"__slots__": (), "__module__": cls.__module__,
                     "__qualname__": cls.__qualname__, "__doc__": cls.__doc__})
        _TRUE_PEAK_CLASSES[cls] = made
    return made


def limit(samples: np.ndarray, sample_rate: int, gain_db: float = 0.0, ceiling_db: float = 0.0,
          softness: int = 0, *, layout: str = CHANNELS_FIRST,
          true_peak: bool = False) -> np.ndarray:
    """Limits a whole signal and returns a new float32 array of the same shape, aligned
    with the input: the latency removed at the start and the tail drained at the end.

    ``samples``: float32, shaped (channels, frames) or (frames,) for one channel, or
    (frames, channels) with ``layout="frames-first"``. ``sample_rate`` in samples per
    second (at least 8); ``gain_db`` input gain in dB; ``ceiling_db`` output ceiling in
    dBFS; ``softness`` release step -5..+5. The result equals, bit for bit, what the
    command-line tool writes for the same float samples and settings
    (``harrowgleam limit in.wav out.wav --gain G --ceiling C --softness S``).
    ``true_peak=True`` holds the ceiling in dBTP (sample rates of at least 1024), equal
    to the tool's ``--true-peak`` output.
    """
    layout = _layout(layout)
    _check_samples("samples", samples, None, layout)
    rate = _rate(sample_rate)
    if samples.ndim == 1:
        rows = samples.reshape(1, -1)
    elif layout == CHANNELS_FIRST:
        rows = samples
    else:
        rows = np.ascontiguousarray(samples.T)
    channels, frames = rows.shape
    with Limiter(rate, channels, gain_db, ceiling_db, softness, true_peak=true_peak) as limiter:
        out = np.empty((channels, frames), np.float32)
        head = min(limiter.latency, frames)  # what comes out while the delay line fills
        if not (limiter._run(rows[:, :head], np.empty((channels, head), np.float32), 0)
                and limiter._run(rows[:, head:], out[:, :frames - head], _LIMIT_CALL_FRAMES)):
            limiter._refuse(rows, None)
            raise ValueError("samples are not aligned in native byte order: copy with "
                             "numpy.ascontiguousarray(samples, dtype=numpy.float32)")
        if limiter._drain(out[:, frames - head:]) != head:
            raise AssertionError("the drain did not give the held frames")
    if samples.ndim == 1:
        return out.reshape(-1)
    return out if layout == CHANNELS_FIRST else np.ascontiguousarray(out.T)
