# SPDX-License-Identifier: MIT
"""The true-peak mode (true_peak=True): limit() against the command-line tool's
--true-peak output files, streaming against one whole call, and its refusals."""
import subprocess

import numpy as np
import pytest

import harrowgleam
from conftest import bits, music, process_as, read_float_wav, write_float_wav

# rate, channels, seconds, gain dB, ceiling dBTP, softness
TOOL_CASES = [
    (44100, 1, 2.0, 0.0, -1.0, 0),
    (48000, 2, 2.0, 0.0, -1.0, 0),
    (48000, 2, 0.05, 0.0, -1.0, 0),    # shorter than the latency
    (96000, 2, 1.0, 3.7, -2.5, -5),
    (22050, 3, 1.5, -6.0, -9.0, 5),
]


@pytest.mark.parametrize("rate,channels,seconds,gain,ceiling,softness", TOOL_CASES)
def test_limit_equals_the_tool(tmp_path, tool, rate, channels, seconds, gain, ceiling, softness):
    x = music(rate, seconds, channels, seed=rate + channels)
    write_float_wav(tmp_path / "in.wav", x, rate)
    subprocess.run([tool, "limit", str(tmp_path / "in.wav"), str(tmp_path / "out.wav"), "--quiet",
                    "--true-peak", "--gain", repr(gain), "--ceiling", repr(ceiling),
                    "--softness", str(softness)], check=True)
    written, written_rate = read_float_wav(tmp_path / "out.wav")
    assert written_rate == rate
    settings = dict(gain_db=gain, ceiling_db=ceiling, softness=softness)
    result = harrowgleam.limit(x if channels > 1 else x[0], rate, true_peak=True, **settings)
    np.testing.assert_array_equal(bits(result.reshape(channels, -1)), bits(written))
    # The mode is really on: the sample-peak mode gives other samples for these signals.
    plain = harrowgleam.limit(x, rate, **settings)
    assert not np.array_equal(bits(plain), bits(written))


BLOCKS = [1, 4096, 0, 7, 333, 4095, 10007, 1, 0, 2048, 6001, 5, 4097, 3000]


@pytest.mark.parametrize("channels,way", [(1, "flat mono"), (2, "new array"), (2, "in place"),
                                          (2, "out given"), (3, "frames-first")])
def test_streaming_in_blocks_equals_one_call(channels, way):
    rate = 48000
    settings = dict(gain_db=6.0, ceiling_db=-1.0, softness=-2, true_peak=True)
    x = music(rate, sum(BLOCKS) / rate, channels, seed=channels)
    layout = "frames-first" if way == "frames-first" else "channels-first"
    with harrowgleam.Limiter(rate, channels, layout=layout, **settings) as limiter:
        got, pos = [], 0
        for n in BLOCKS:
            block = x[:, pos:pos + n]
            got.append(process_as(limiter, block, way))
            pos += n
            assert limiter.held == min(pos, limiter.latency)
        tail = limiter.drain()
        got.append(tail if layout == "channels-first" else tail.T)
        assert limiter.held == 0
    with harrowgleam.Limiter(rate, channels, **settings) as whole:
        expected = np.concatenate([whole.process(x), whole.drain()], axis=1)
    np.testing.assert_array_equal(bits(np.concatenate(got, axis=1)), bits(expected))
    aligned = harrowgleam.limit(x, rate, **{k: v for k, v in settings.items()})
    np.testing.assert_array_equal(bits(aligned), bits(expected[:, limiter.latency:]))


def test_reset_and_drain_start_a_fresh_stream_in_the_mode():
    x = music(44100, 1.0, 2, seed=4)
    with harrowgleam.Limiter(44100, 2, ceiling_db=-1.0, true_peak=True) as fresh:
        first = fresh.process(x)
    with harrowgleam.Limiter(44100, 2, ceiling_db=-1.0, true_peak=True) as limiter:
        limiter.process(x[:, ::-1].copy())
        limiter.reset()
        assert limiter.held == 0
        np.testing.assert_array_equal(bits(limiter.process(x)), bits(first))
        limiter.drain()
        np.testing.assert_array_equal(bits(limiter.process(x)), bits(first))
        limiter.ceiling_db = -3.0  # a setting reaches the mode's engine
        changed = limiter.process(x)
    assert not np.array_equal(bits(changed), bits(first))


def test_the_mode_is_a_limiter_of_the_callers_class():
    class Mine(harrowgleam.Limiter):
        __slots__ = ()

    plain = harrowgleam.Limiter(48000, 2)
    peak = harrowgleam.Limiter(48000, 2, ceiling_db=-1.0, true_peak=True)
    mine = Mine(48000, 2, true_peak=True)
    assert type(plain) is harrowgleam.Limiter and not plain.true_peak
    assert isinstance(peak, harrowgleam.Limiter) and peak.true_peak and "true_peak=True" in repr(peak)
    assert isinstance(mine, Mine) and mine.true_peak and type(mine) is type(Mine(48000, 2, true_peak=True))
    assert peak.latency == plain.latency == 5999
    for limiter in (plain, peak, mine):
        limiter.close()
        assert limiter.closed


def _peak(**kw):
    return harrowgleam.Limiter(48000, 2, true_peak=True, **kw)


def _closed_peak(**kw):
    limiter = _peak(**kw)
    limiter.close()
    return limiter


stereo = np.zeros((2, 64), np.float32)
# (what is called, the exception, words its message holds)
BAD_INPUTS = [
    (lambda: harrowgleam.Limiter(1000, 2, true_peak=True), ValueError, "at least 1024"),
    (lambda: harrowgleam.limit(np.zeros(64, np.float32), 8, true_peak=True), ValueError, "at least 1024"),
    (lambda: harrowgleam.Limiter(48000, 2, true_peak="yes"), TypeError, "True or False"),
    (lambda: _peak().process(stereo.astype(np.float64)), TypeError, "float32"),
    (lambda: _peak().process(np.zeros((3, 64), np.float32)), ValueError, "3 channels"),
    (lambda: _peak().process(stereo[:, ::2]), ValueError, "not contiguous"),
    (lambda: _peak().process(stereo, np.zeros((2, 63), np.float32)), ValueError, "must match"),
    (lambda: _peak(layout="frames-first").process(stereo), ValueError, "channels"),
    (lambda: _closed_peak().process(stereo), ValueError, "closed"),
    (lambda: _closed_peak(layout="frames-first").process(stereo.T), ValueError, "closed"),
    (lambda: _closed_peak().drain(), ValueError, "closed"),
    (lambda: _closed_peak().reset(), ValueError, "closed"),
    (lambda: _closed_peak().held, ValueError, "closed"),
    (lambda: setattr(_closed_peak(), "ceiling_db", -1.0), ValueError, "closed"),
    (lambda: harrowgleam.limit(stereo[:, ::3], 44100, true_peak=True), ValueError, "not contiguous"),
]


@pytest.mark.parametrize("call,error,words", BAD_INPUTS)
def test_bad_input_raises(call, error, words):
    with pytest.raises(error) as raised:
        call()
    assert words in str(raised.value)
