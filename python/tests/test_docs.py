# SPDX-License-Identifier: MIT
"""The Python examples of README.md and docs/python.md run as written, and print what their
comments say. The batch example runs against a real scheduler and worker on 127.0.0.1, its
address put in place of the one written."""
import os
import re
import subprocess
import sys

import pytest

from conftest import music, write_float_wav

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


def examples(name):
    with open(os.path.join(ROOT, name)) as f:
        return re.findall(r"```python\n(.*?)```", f.read(), re.S)


def expected_prints(code):
    """The comment after each print(...) line: what it prints."""
    return [line.split("#", 1)[1].strip() for line in code.splitlines()
            if line.lstrip().startswith("print(") and "#" in line]


def run(code, cwd):
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=cwd)
    assert result.returncode == 0, result.stderr
    return result.stdout.splitlines()


ARRAY_EXAMPLES = [(name, k) for name in ("README.md", "docs/python.md")
                  for k, code in enumerate(examples(name)) if "limit_files" not in code]


@pytest.mark.parametrize("name,index", ARRAY_EXAMPLES)
def test_array_examples_print_what_they_say(tmp_path, name, index):
    code = examples(name)[index]
    assert run(code, tmp_path)[:len(expected_prints(code))] == expected_prints(code)


def test_batch_example_runs_on_a_cluster(tmp_path, tool, monkeypatch):
    from test_batch_cluster import Cluster
    code = next(code for code in examples("docs/python.md") if "limit_files" in code)
    (tmp_path / "masters" / "album").mkdir(parents=True)
    for k in range(3):
        write_float_wav(tmp_path / "masters" / "album" / f"{k}.wav", music(44100, 2.0, 2, seed=k), 44100)
    cluster = Cluster(str(tmp_path))
    try:
        cluster.start_all(1)
        monkeypatch.setenv("HARROWGLEAM_TOOL", tool)
        lines = run(code.replace("tcp://127.0.0.1:8786", cluster.address), tmp_path)
    finally:
        cluster.stop()
    assert len(lines) == 3 and all(line.split()[0] == "limited" for line in lines), lines
    assert all(abs(float(line.split()[2]) + 14.0) <= 0.1 for line in lines), lines  # the target
    assert sorted(os.listdir(tmp_path / "delivery" / "album")) == ["0.wav", "1.wav", "2.wav"]
