# SPDX-License-Identifier: MIT
"""Batch throughput of harrowgleam.batch on a local Dask cluster of 1 to 4 workers (one
thread each), against the command-line tool's own many-file form with as many jobs, on the
same folder, alternately in one run. Prints files per second, the real-time factor (seconds
of audio limited per second) and the scaling from one worker.

Run: PYTHONPATH=build/plain/python python3 python/bench/batch_throughput.py --tool build/plain/cli/harrowgleam
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests"))
from conftest import music, write_float_wav  # noqa: E402

from distributed import Client, LocalCluster  # noqa: E402

from harrowgleam import batch  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--files", type=int, default=80)
    parser.add_argument("--seconds", type=float, default=10.0, help="length of each file")
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--no-loudness", action="store_true")
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    work = tempfile.mkdtemp(prefix="hg-batch-bench-")
    try:
        folder = os.path.join(work, "in")
        os.mkdir(folder)
        for k in range(args.files):
            write_float_wav(os.path.join(folder, f"f{k:04}.wav"),
                            music(48000, args.seconds, 2, seed=k, peak=2.0 + k % 5), 48000)
        audio = args.files * args.seconds
        extra = ["--no-loudness"] if args.no_loudness else []
        best = {}
        for _ in range(args.rounds):
            for workers in (1, 2, 3, 4):
                with LocalCluster(n_workers=workers, threads_per_worker=1,
                                  dashboard_address=":0") as cluster, Client(cluster) as client:
                    out = os.path.join(work, "out")
                    shutil.rmtree(out, ignore_errors=True)
                    start = time.perf_counter()
                    results = batch.limit_files([folder], out, client=client, gain_db=3.0,
                                                tool=tool, progress=False,
                                                loudness=not args.no_loudness)
                    elapsed = time.perf_counter() - start
                assert all(r["status"] == "limited" for r in results)
                key = ("dask", workers)
                best[key] = min(best.get(key, 1e9), elapsed)
                out = os.path.join(work, "out")
                shutil.rmtree(out, ignore_errors=True)
                start = time.perf_counter()
                subprocess.run([tool, "limit", folder, "-o", out, "-j", str(workers), "--quiet",
                                "--gain", "3", *extra], check=True)
                key = ("tool", workers)
                best[key] = min(best.get(key, 1e9), time.perf_counter() - start)
        print(f"{args.files} files of {args.seconds:g} s, stereo 48 kHz float, "
              f"{'without' if args.no_loudness else 'with'} the loudness figures; fastest of "
              f"{args.rounds}")
        print(f"{'run':<28} {'wall s':>7} {'files/s':>8} {'x real time':>12} {'scaling':>8}")
        for way, label in (("dask", "harrowgleam-dask, %d worker%s"), ("tool", "harrowgleam -j %d%s")):
            for workers in (1, 2, 3, 4):
                t = best[(way, workers)]
                name = label % (workers, "s" if workers > 1 and way == "dask" else "")
                print(f"{name:<28} {t:7.2f} {args.files / t:8.1f} {audio / t:12.0f} "
                      f"{best[(way, 1)] / t:8.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
