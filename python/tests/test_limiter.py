# SPDX-License-Identifier: MIT
"""harrowgleam.Limiter and harrowgleam.limit against the C interface driven directly, and
limit() against the command-line tool's output files."""
import subprocess

import numpy as np
import pytest

import harrowgleam
from conftest import bits, music, process_as, read_float_wav, write_float_wav

# Block lengths of a stream, odd ones and empty ones among them, and the settings changed
# before some blocks: (block index, gain dB, ceiling dB, softness).
BLOCKS = [1, 4096, 0, 7, 333, 4095, 10007, 1, 0, 2048, 6001, 5, 4097, 12345, 64, 3000]
SETTINGS = [(0, 3.0, -1.0, 0), (3, 9.5, -6.0, -5), (6, -4.0, 0.0, 5), (9, 12.0, -0.5, 2),
            (13, 0.0, -18.0, -1)]


def c_settings(gain_db, ceiling_db, softness):
    return harrowgleam.db_to_gain(gain_db), harrowgleam.db_to_gain(ceiling_db), softness


@pytest.mark.parametrize("channels,way", [(c, w) for c in (1, 2) for w in ("new array", "in place", "out given")]
                         + [(1, "flat mono")])
def test_streaming_equals_c_interface(c_reference, channels, way):
    rate = 44100
    x = music(rate, sum(BLOCKS) / rate + 0.01, channels)
    reference = c_reference(rate, channels)
    limiter = harrowgleam.Limiter(rate, channels)
    changes = dict((index, rest) for index, *rest in [(s[0], s[1:]) for s in SETTINGS])
    got, expected, pos = [], [], 0
    for index, n in enumerate(BLOCKS):
        if index in changes:
            gain, ceiling, softness = changes[index][0]
            limiter.gain_db, limiter.ceiling_db, limiter.softness = gain, ceiling, softness
            reference.set(*c_settings(gain, ceiling, softness))
        block = x[:, pos:pos + n]
        expected.append(reference.process(block))
        got.append(process_as(limiter, block, way))
        pos += n
    assert limiter.held == min(pos, limiter.latency)
    got.append(limiter.drain())
    expected.append(reference.drain())
    np.testing.assert_array_equal(bits(np.concatenate(got, axis=1)),
                                  bits(np.concatenate(expected, axis=1)))
    assert limiter.held == 0
    limiter.close()


@pytest.mark.parametrize("frames", [0, 1, 5998, 5999, 6000, 48000 * 3 + 17])
def test_limit_is_the_stream_aligned(frames):
    x = music(48000, frames / 48000, 2, seed=frames) if frames else np.zeros((2, 0), np.float32)
    with harrowgleam.Limiter(48000, 2, gain_db=4.0, ceiling_db=-2.0, softness=-3) as limiter:
        stream = np.concatenate([limiter.process(x), limiter.drain()], axis=1)
    aligned = stream[:, min(limiter.latency, frames):]
    result = harrowgleam.limit(x, 48000, gain_db=4.0, ceiling_db=-2.0, softness=-3)
    assert result.shape == x.shape and result.dtype == np.float32
    np.testing.assert_array_equal(bits(result), bits(aligned))


def test_frames_first_layout_gives_the_same_samples():
    x = music(32000, 1.3, 3, seed=5)
    expected = harrowgleam.limit(x, 32000, gain_db=6.0)
    interleaved = np.ascontiguousarray(x.T)
    np.testing.assert_array_equal(
        bits(harrowgleam.limit(interleaved, 32000, gain_db=6.0, layout="frames-first")), bits(expected.T))
    with harrowgleam.Limiter(32000, 3, gain_db=6.0, layout="frames-first") as limiter:
        parts = [limiter.process(interleaved[:1000]), limiter.process(interleaved[1000:1000]),
                 limiter.process(interleaved[1000:])]
        stream = np.concatenate(parts + [limiter.drain()], axis=0)
    np.testing.assert_array_equal(bits(stream[limiter.latency:]), bits(expected.T))


def test_reset_and_drain_start_a_fresh_stream():
    x = music(16000, 2.0, 2, seed=9)
    with harrowgleam.Limiter(16000, 2, gain_db=10.0) as fresh:
        first = fresh.process(x)
    with harrowgleam.Limiter(16000, 2, gain_db=10.0) as limiter:
        limiter.process(x[:, ::-1].copy())
        limiter.reset()
        assert limiter.held == 0
        np.testing.assert_array_equal(bits(limiter.process(x)), bits(first))
        limiter.drain()
        np.testing.assert_array_equal(bits(limiter.process(x)), bits(first))


# Settings and signals for limit() against the command-line tool: the tool reads the
# float WAV file, limits it and writes a float WAV file, which must hold the same bits.
TOOL_CASES = [
    # rate, channels, seconds, gain dB, ceiling dB, softness
    (44100, 2, 3.0, 0.0, 0.0, 0),
    (48000, 1, 2.5, 6.5, -1.3, 3),
    (96000, 2, 1.0, 3.7, -0.1, -5),
    (22050, 3, 2.0, -7.25, -12.0, 5),
    (44100, 2, 0.02, 12.0, -3.0, 1),   # shorter than the latency
    (8, 1, 50.0, 2.0, -6.0, 0),        # latency 0
]


@pytest.mark.parametrize("rate,channels,seconds,gain,ceiling,softness", TOOL_CASES)
def test_limit_equals_the_tool(tmp_path, tool, rate, channels, seconds, gain, ceiling, softness):
    x = music(rate, seconds, channels, seed=rate + channels)
    write_float_wav(tmp_path / "in.wav", x, rate)
    subprocess.run([tool, "limit", str(tmp_path / "in.wav"), str(tmp_path / "out.wav"), "--quiet",
                    "--gain", repr(gain), "--ceiling", repr(ceiling), "--softness", str(softness)],
                   check=True)
    written, written_rate = read_float_wav(tmp_path / "out.wav")
    assert written_rate == rate
    result = harrowgleam.limit(x if channels > 1 else x[0], rate, gain_db=gain, ceiling_db=ceiling,
                               softness=softness)
    np.testing.assert_array_equal(bits(result.reshape(channels, -1)), bits(written))


def _limiter():
    return harrowgleam.Limiter(48000, 2)


def _closed():
    limiter = _limiter()
    limiter.close()
    return limiter


stereo = np.zeros((2, 64), np.float32)
# (what is called, the exception, words its message holds)
BAD_INPUTS = [
    (lambda: _limiter().process(stereo.astype(np.float64)), TypeError, "astype(numpy.float32)"),
    (lambda: _limiter().process(stereo.tolist()), TypeError, "numpy float32 array"),
    (lambda: _limiter().process(np.zeros((2, 4, 4), np.float32)), ValueError, "3 dimensions"),
    (lambda: _limiter().process(np.zeros(64, np.float32)), ValueError, "one channel"),
    (lambda: _limiter().process(np.zeros((3, 64), np.float32)), ValueError, "3 channels"),
    (lambda: _limiter().process(np.zeros((64, 2), np.float32)), ValueError, "layout='frames-first'"),
    (lambda: _limiter().process(np.zeros((2, 64), np.float32)[:, ::2]), ValueError, "ascontiguousarray"),
    (lambda: _limiter().process(np.zeros((64, 2), np.float32).T), ValueError, "not contiguous"),
    (lambda: _limiter().process(np.zeros((2, 64), ">f4")), TypeError, "astype(numpy.float32)"),
    (lambda: _limiter().process(stereo, np.zeros((2, 63), np.float32)), ValueError, "must match"),
    (lambda: _limiter().process(stereo, stereo.astype(np.float64)), TypeError, "out must hold float32"),
    (lambda: _readonly_out(), ValueError, "read-only"),
    (lambda: harrowgleam.Limiter(7, 2), ValueError, "at least 8"),
    (lambda: harrowgleam.Limiter(44100.0, 2), TypeError, "integer"),
    (lambda: harrowgleam.Limiter(44100, 0), ValueError, "channels"),
    (lambda: harrowgleam.Limiter(44100, 2, gain_db=float("nan")), ValueError, "finite"),
    (lambda: harrowgleam.Limiter(44100, 2, ceiling_db=float("inf")), ValueError, "finite"),
    (lambda: harrowgleam.Limiter(44100, 2, softness=6), ValueError, "-5"),
    (lambda: harrowgleam.Limiter(44100, 2, softness=1.5), TypeError, "integer step"),
    (lambda: setattr(_limiter(), "gain_db", float("nan")), ValueError, "finite"),
    (lambda: harrowgleam.Limiter(44100, 2, layout="interleaved"), ValueError, "frames-first"),
    (lambda: _closed().process(stereo), ValueError, "closed"),
    (lambda: _closed().drain(), ValueError, "closed"),
    (lambda: setattr(_closed(), "ceiling_db", -1.0), ValueError, "closed"),
    (lambda: _closed().held, ValueError, "closed"),
    (lambda: harrowgleam.limit(stereo.astype(np.int16), 44100), TypeError, "float32"),
    (lambda: harrowgleam.limit(np.float32(1.0), 44100), TypeError, "numpy float32 array"),
    (lambda: harrowgleam.limit(np.zeros((0, 10), np.float32), 44100), ValueError, "no channels"),
    (lambda: harrowgleam.limit(stereo, 4), ValueError, "at least 8"),
    (lambda: harrowgleam.limit(stereo[:, ::3], 44100), ValueError, "not contiguous"),
]


def _readonly_out():
    out = np.zeros((2, 64), np.float32)
    out.setflags(write=False)
    _limiter().process(stereo, out)


@pytest.mark.parametrize("call,error,words", BAD_INPUTS)
def test_bad_input_raises(call, error, words):
    with pytest.raises(error) as raised:
        call()
    assert words in str(raised.value)


def test_context_manager_releases_and_closing_twice_is_allowed():
    with harrowgleam.Limiter(44100, 1) as limiter:
        assert limiter.latency == 5511 and not limiter.closed
    assert limiter.closed
    limiter.close()
