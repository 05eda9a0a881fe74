# SPDX-License-Identifier: MIT
"""harrowgleam.batch on a real Dask cluster on 127.0.0.1: a `dask scheduler` and two
`dask worker` processes of two threads each, started and stopped here. A folder of short
files is limited while one worker is killed with SIGKILL; the outputs must equal the
tool's own many-file run byte for byte, none partial, and a rerun must do no work."""
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time
import wave

import numpy as np
import pytest

from conftest import music, write_float_wav

distributed = pytest.importorskip("distributed")
from harrowgleam import batch  # noqa: E402

FILES = 200


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Cluster:
    """A scheduler and workers, each a process group of its own on 127.0.0.1."""

    def __init__(self, work):
        self.work, self.processes, self.client = work, {}, None
        self.port = free_port()
        self.address = f"tcp://127.0.0.1:{self.port}"

    def start(self, name, *arguments):
        log = open(os.path.join(self.work, f"{name}.log"), "w")
        self.processes[name] = subprocess.Popen(
            [sys.executable, "-m", "dask", *arguments], stdout=log, stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL, start_new_session=True, cwd=self.work)

    def start_all(self, workers):
        self.start("scheduler", "scheduler", "--host", "127.0.0.1", "--port", str(self.port),
                   "--no-dashboard")
        for k in range(workers):
            self.start(f"worker{k}", "worker", self.address, "--host", "127.0.0.1",
                       "--nthreads", "2", "--no-nanny", "--no-dashboard", "--name", f"worker{k}",
                       "--local-directory", os.path.join(self.work, f"worker{k}"))
        self.client = distributed.Client(self.address, timeout="60s")
        self.client.wait_for_workers(workers, timeout=120)
        return self.client

    def kill(self, name):
        # The worker process alone, as when a machine's kernel kills it: the tool it runs
        # is stopped through its parent-death signal.
        self.processes[name].send_signal(signal.SIGKILL)
        self.processes[name].wait()

    def stop(self):
        if self.client is not None:
            self.client.close()
        for process in self.processes.values():
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
        deadline = time.monotonic() + 30
        for process in self.processes.values():
            try:
                process.wait(timeout=max(deadline - time.monotonic(), 0.1))
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


def processes_naming(text):
    """PIDs of the processes whose command line holds text (this test's folder)."""
    found = []
    for pid in os.listdir("/proc"):
        if pid.isdigit() and int(pid) != os.getpid():
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if text.encode() in f.read():
                        found.append(int(pid))
            except OSError:
                pass
    return found


def write_pcm16_wav(path, samples, rate):
    with wave.open(str(path), "wb") as w:
        w.setnchannels(samples.shape[0])
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes((np.clip(samples.T, -1, 1) * 32767).astype("<i2").tobytes())


def make_folder(root):
    """FILES short files in subfolders, float and 16-bit, mono and stereo, 44.1 and 48 kHz,
    and one file that is no audio at all."""
    for k in range(FILES):
        folder = root / ("album%d" % (k % 3)) / ("disc%d" % (k % 2) if k % 3 == 2 else "")
        folder.mkdir(parents=True, exist_ok=True)
        rate = 44100 if k % 2 else 48000
        x = music(rate, 0.5 + (k % 5) * 0.1, 1 + k % 2, seed=k, peak=1.0 + k % 7)
        if k % 4 == 3:
            write_pcm16_wav(folder / f"track{k:03}.wav", x / 8, rate)
        else:
            write_float_wav(folder / f"track{k:03}.wav", x, rate)
    (root / "album0" / "broken.wav").write_bytes(b"this is no audio file")


def tree(root):
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


@pytest.fixture
def cluster(tmp_path):
    work = tmp_path / "cluster"
    work.mkdir()
    made = Cluster(str(work))
    yield made
    made.stop()
    time.sleep(0.5)
    left = processes_naming(str(tmp_path))
    assert not left, f"processes left behind: {left}"


def test_cluster_run_survives_a_killed_worker_and_resumes(tmp_path, tool, cluster):
    inputs, expected, out = tmp_path / "in", tmp_path / "expected", tmp_path / "out"
    make_folder(inputs)
    settings = ["--gain", "3.5", "--ceiling", "-1.0", "--softness", "2"]
    by_tool = subprocess.run([tool, "limit", str(inputs), "-o", str(expected), "-r", "-j", "4",
                              "--quiet", *settings])
    assert by_tool.returncode == 1  # the broken file
    reference = tree(expected)
    assert len(reference) == FILES

    client = cluster.start_all(2)
    killed = {}

    def kill_one_worker():
        # Once a quarter of the outputs exist, one worker dies with its tasks in flight.
        while sum(len(files) for _, _, files in os.walk(out)) < FILES // 4:
            time.sleep(0.005)
        killed["outputs"] = sum(len(files) for _, _, files in os.walk(out))
        cluster.kill("worker1")
    killer = threading.Thread(target=kill_one_worker, daemon=True)
    killer.start()
    results = batch.limit_files([str(inputs)], str(out), client=client, gain_db=3.5,
                                ceiling_db=-1.0, softness=2, recursive=True, tool=tool,
                                progress=False, report=str(tmp_path / "report.jsonl"))
    killer.join(timeout=60)
    assert 0 < killed["outputs"] < FILES, "the worker was not killed mid-run"

    by_name = {os.path.relpath(r["input_file"], inputs): r for r in results}
    assert len(results) == FILES + 1
    broken = by_name.pop(os.path.join("album0", "broken.wav"))
    assert broken["status"] == "failed" and "broken.wav" in broken["error"]
    assert all(r["ok"] for r in by_name.values()), [r for r in by_name.values() if not r["ok"]]
    assert all(r["after"]["sample_peak_dbfs"] <= -1.0 for r in by_name.values()
               if r["status"] == "limited")
    assert tree(out) == reference  # every output whole, no temporary file left
    with open(tmp_path / "report.jsonl") as f:
        recorded = [json.loads(line) for line in f]
    assert sorted(r["input_file"] for r in recorded) == sorted(r["input_file"] for r in results)

    # The rerun through the command: every output exists, so nothing is limited.
    stamps = {path: os.stat(os.path.join(out, path)).st_mtime_ns for path in reference}
    rerun = subprocess.run([sys.executable, "-m", "harrowgleam.batch", "--scheduler", cluster.address,
                            str(inputs), "-o", str(out), "-r", "--json", "--tool", tool,
                            "--gain", "3.5", "--ceiling", "-1", "--softness", "2"],
                           capture_output=True, text=True)
    statuses = [json.loads(line)["status"] for line in rerun.stdout.splitlines()]
    assert statuses.count("skipped") == FILES and statuses.count("failed") == 1, rerun.stderr
    assert rerun.returncode == 1
    assert {path: os.stat(os.path.join(out, path)).st_mtime_ns for path in reference} == stamps
