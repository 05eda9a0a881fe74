# SPDX-License-Identifier: MIT
"""The package as `cmake --install` puts it under a prefix: imported from there alone
(no build tree on the path), limit() and harrowgleam-dask work. HG_BUILD_DIR names the
build tree to install (scripts/ci/35-python.sh sets it)."""
import os
import subprocess
import sys

import pytest

BUILD = os.environ.get("HG_BUILD_DIR")
pytestmark = pytest.mark.skipif(not BUILD, reason="HG_BUILD_DIR names no build tree to install")


def test_installed_package_and_command_work_alone(tmp_path):
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix)], check=True,
                   stdout=subprocess.DEVNULL)
    site = prefix / "lib" / "python3" / "dist-packages"
    env = {"PATH": "/usr/bin:/bin", "PYTHONPATH": str(site), "PYTHONDONTWRITEBYTECODE": "1",
           "HOME": str(tmp_path), "TMPDIR": str(tmp_path)}
    script = ("import harrowgleam, numpy as np; "
              "x = (4 * np.sin(np.arange(48000) / 7)).astype(np.float32); "
              "y = harrowgleam.limit(x, 48000, ceiling_db=-1.0); "
              "z = harrowgleam.limit(x, 48000, ceiling_db=-1.0, true_peak=True); "
              "print(harrowgleam.__file__, float(abs(y).max()) <= harrowgleam.db_to_gain(-1.0) "
              "and float(abs(z).max()) <= harrowgleam.db_to_gain(-1.0) and not np.array_equal(y, z))")
    run = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True,
                         cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    where, ok = run.stdout.split()
    assert where.startswith(str(site)) and ok == "True"

    # The command, run by its path with no PYTHONPATH: it finds the package beside it.
    from conftest import music, write_float_wav
    (tmp_path / "in").mkdir()
    write_float_wav(tmp_path / "in" / "a.wav", music(44100, 1.0, 2), 44100)
    env.pop("PYTHONPATH")
    command = subprocess.run([str(prefix / "bin" / "harrowgleam-dask"), str(tmp_path / "in"), "-o",
                              str(tmp_path / "out"), "--workers", "1", "--tool",
                              str(prefix / "bin" / "harrowgleam"), "--quiet"],
                             env=env, capture_output=True, text=True, cwd=tmp_path)
    assert command.returncode == 0, command.stderr
    assert "1 files: 1 limited" in command.stdout
    assert (tmp_path / "out" / "a.wav").stat().st_size > 0
