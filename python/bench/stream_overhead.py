# SPDX-License-Identifier: MIT
"""The cost of the Python streaming path over the C interface, blocks of 4096 frames.

For each material and channel count the same signal is limited two ways, alternately, in
rounds, in this one process:
  C       one call into the extension that runs HG_Process block after block in C
          (the C interface's own cost: no Python between the blocks)
  blocks  Limiter.process(block, out) over the stream's blocks as they arrive from a source
          (the 4096-frame views made before the clock starts): the Python streaming path
  alloc   the same with the output allocated by process (out not given)
  slicing a loop that also cuts the blocks, process(x[:, i:i+4096], out[:, i:i+4096]):
          adds numpy's two slicings (about 0.2 us each) to every block
The fastest round of each counts; the table gives ns per channel-sample and each Python
path's extra cost over C in percent. Run: PYTHONPATH=build/plain/python python3 python/bench/stream_overhead.py
"""
import argparse
import time

import numpy as np

import harrowgleam
from harrowgleam import _core

RATE = 48000


def materials(seconds, rng):
    t = np.arange(int(RATE * seconds)) / RATE
    # Chords and a bass with drum-like bursts, peaking near +12 dBFS.
    music = (0.9 * np.sin(2 * np.pi * 55 * t) + 0.6 * np.sin(2 * np.pi * 220 * t)
             + 0.5 * np.sin(2 * np.pi * 277.2 * t) + 0.4 * np.sin(2 * np.pi * 329.6 * t))
    bursts = np.exp(-((t * 2) % 1) * 12) * rng.standard_normal(t.size)
    music = music + 1.5 * bursts
    music *= 4.0 / np.abs(music).max()
    noise = 2.0 * rng.standard_normal(t.size)                       # +6 dBFS white noise
    quiet = 0.1 * np.sin(2 * np.pi * 440 * t) + 0.05 * np.sin(2 * np.pi * 97 * t)
    return {"music": music, "noise": noise, "quiet": quiet}


def c_path(x, out):
    engine = _core.Engine(RATE, x.shape[0])
    start = time.perf_counter()
    engine._run(x, out, 4096)
    elapsed = time.perf_counter() - start
    engine.close()
    return elapsed


def python_path(x, out, way):
    frames = x.shape[1]
    blocks = [x[:, i:i + 4096] for i in range(0, frames, 4096)]
    outs = [out[:, i:i + 4096] for i in range(0, frames, 4096)]
    with harrowgleam.Limiter(RATE, x.shape[0]) as limiter:
        process = limiter.process
        start = time.perf_counter()
        if way == "blocks":
            for block, dest in zip(blocks, outs):
                process(block, dest)
        elif way == "alloc":
            for block in blocks:
                process(block)
        else:
            for i in range(0, frames, 4096):
                process(x[:, i:i + 4096], out[:, i:i + 4096])
        return time.perf_counter() - start


WAYS = ("blocks", "alloc", "slicing")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--rounds", type=int, default=15)
    args = parser.parse_args()
    rng = np.random.default_rng(7)
    print(f"{'material':8} {'ch':>2} {'C ns':>7}" + "".join(f" {w + ' ns':>10} {'+%':>5}" for w in WAYS))
    for name, signal in materials(args.seconds, rng).items():
        for channels in (1, 2):
            x = np.ascontiguousarray(np.stack([signal] * channels).astype(np.float32))
            if channels == 2:
                x[1] = np.roll(x[1], 1234)
            out = np.empty_like(x)
            best = dict.fromkeys(("c",) + WAYS, 1e9)
            for _ in range(args.rounds):
                best["c"] = min(best["c"], c_path(x, out))
                for way in WAYS:
                    best[way] = min(best[way], python_path(x, out, way))
            per = 1e9 / x.size
            c = best["c"] * per
            print(f"{name:8} {channels:>2} {c:7.3f}" + "".join(
                f" {best[w] * per:10.3f} {100 * (best[w] * per / c - 1):5.1f}" for w in WAYS))


if __name__ == "__main__":
    main()
