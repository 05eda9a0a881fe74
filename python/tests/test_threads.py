# SPDX-License-Identifier: MIT
"""Limiters on several threads of one process: the GIL is released while a block is
limited, and four streams limited at once give the single-thread results."""
import threading

import numpy as np
import pytest

import harrowgleam
from conftest import bits, music

RATE = 48000


def stream(x, settings, block):
    with harrowgleam.Limiter(RATE, x.shape[0], *settings) as limiter:
        parts = [limiter.process(x[:, i:i + block]) for i in range(0, x.shape[1], block)]
        return np.concatenate(parts + [limiter.drain()], axis=1)


def test_four_threads_give_the_single_thread_results():
    jobs = [(music(RATE, 6.0, 2, seed=s), settings, block) for s, settings, block in
            [(1, (0.0, 0.0, 0), 4096), (2, (9.0, -3.0, -5), 333), (3, (4.5, -1.0, 5), 1024),
             (4, (12.0, -6.0, 2), 4097)]]
    alone = [stream(*job) for job in jobs]
    together = [None] * len(jobs)
    start = threading.Barrier(len(jobs))

    def run(k):
        start.wait()
        together[k] = stream(*jobs[k])
    threads = [threading.Thread(target=run, args=(k,)) for k in range(len(jobs))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for a, b in zip(alone, together):
        np.testing.assert_array_equal(bits(a), bits(b))


# The true-peak mode is far slower per sample: a shorter block keeps the test as long.
@pytest.mark.parametrize("true_peak,seconds", [(False, 60), (True, 3)])
def test_the_gil_is_released_and_one_limiter_refuses_a_second_thread(true_peak, seconds):
    # While one thread limits a long block, this thread runs (so the GIL is free) and finds
    # the same limiter busy: its calls are refused, never run at the same time.
    noise = (2.0 * np.random.default_rng(3).standard_normal((2, RATE * seconds))).astype(np.float32)
    limiter = harrowgleam.Limiter(RATE, 2, true_peak=true_peak)
    entered = threading.Event()
    refused = []

    def long_block():
        entered.set()
        limiter.process(noise, noise)
    worker = threading.Thread(target=long_block)
    worker.start()
    entered.wait()
    while worker.is_alive() and not refused:
        for call in (lambda: limiter.process(noise[:, :10]), limiter.close,
                     lambda: setattr(limiter, "gain_db", 3.0)):
            try:
                call()
            except RuntimeError as error:
                refused.append(str(error))
    worker.join()
    assert refused and "another thread" in refused[0]
    assert not limiter.closed and limiter.gain_db == 0.0
    limiter.close()
