# SPDX-License-Identifier: MIT
"""Limiting many audio files on a Dask cluster, one task per file.

``limit_files(inputs, output_dir, ...)`` maps every file onto a ``dask.distributed``
client (a ``LocalCluster`` on this machine's cores when none is given). Each task runs
the command-line tool's one-file form on its file, ``harrowgleam limit IN OUT --json``,
so every file gets exactly the tool's behaviour: the same samples, its metadata kept, the
output written under a temporary name and renamed into place when complete, and the
loudness figures. The result is the list of the tool's JSON objects, one per file.

Shared storage: the inputs and ``output_dir`` must lie on a file system every worker
sees under the same paths (NFS, CephFS, a cluster file system; one machine's disk for a
local cluster). Paths are made absolute on the client before they are sent.

Outputs keep the inputs' paths relative to their common folder (a folder given is its
own), as the tool's many-file form does for a folder. A file that fails is reported in
its result and never stops the others. A rerun skips every output that exists: outputs
appear only when complete, so after a crash or a lost worker the rerun limits just what
is missing. A task on a worker that is lost is run again on another (Dask's own
rescheduling); the tool's process of the lost worker is stopped with it and leaves no
partial file.

The command: ``harrowgleam-dask --scheduler tcp://HOST:PORT IN... -o OUTDIR`` or
``python3 -m harrowgleam.batch ...`` (``--help`` for the options).
"""

from __future__ import annotations

import argparse
import hashlib
import json
import os
import shutil
import subprocess
import sys
import time
from typing import Iterable, List, Optional

__all__ = ["limit_files", "plan", "main"]

# Name endings of the sound files libsndfile reads (any case), as the tool's many-file form
# takes them in a folder; files given by name are always tried. (The tool also tries a
# file of another name that libsndfile recognises; such files are passed over here.)
AUDIO_ENDINGS = frozenset([
    "wav", "wave", "bwf", "w64", "rf64", "aif", "aiff", "aifc", "caf", "au", "snd", "flac",
    "ogg", "oga", "opus", "mp3", "mp2", "paf", "svx", "nist", "sph", "voc", "ircam", "sf",
    "mat", "pvf", "xi", "htk", "sds", "avr", "sd2", "wve", "mpc"])
# The tool's temporary files (left only where a machine went down): never inputs.
TEMPORARY_PREFIX = ".harrowgleam-"


def _is_audio(name: str) -> bool:
    dot = name.rfind(".")
    return dot > 0 and name[dot + 1:].lower() in AUDIO_ENDINGS


def _walk(folder: str, recursive: bool, skip: str, visited: set) -> List[str]:
    """The audio files under folder as paths relative to it, each folder's names sorted;
    the output folder (skip) is never entered, nor a folder met before (a link loop)."""
    found = []
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return found
    for name in names:
        path = os.path.join(folder, name)
        try:
            info = os.stat(path)
        except OSError:
            continue
        if os.path.isdir(path):
            if recursive and os.path.realpath(path) != skip and \
                    (info.st_dev, info.st_ino) not in visited:
                visited.add((info.st_dev, info.st_ino))
                found += [os.path.join(name, rel) for rel in _walk(path, recursive, skip, visited)]
        elif os.path.isfile(path) and _is_audio(name) and not name.startswith(TEMPORARY_PREFIX):
            found.append(name)
    return found


def plan(inputs: Iterable[str], output_dir: str, recursive: bool = False) -> List[dict]:
    """The jobs for inputs (files and folders): one dict per file with its absolute
    ``input_file`` and ``output_file``, and ``refusal`` when it cannot be limited
    (a folder without audio files, two inputs mapped to one output, an output that is its
    input). Folders' files come sorted, in the order the inputs are given."""
    output_dir = os.path.abspath(output_dir)
    skip = os.path.realpath(output_dir)
    entries = []  # (root the relative path is taken from, absolute file or None, refusal)
    for given in inputs:
        path = os.path.abspath(given)
        if os.path.isdir(path):
            info = os.stat(path)
            files = _walk(path, recursive, skip, {(info.st_dev, info.st_ino)})
            if not files:
                hint = "" if recursive else " (recursive=True / -r searches its subfolders)"
                entries.append((path, None, f"no audio files in folder '{given}'{hint}"))
            entries += [(path, os.path.join(path, rel), None) for rel in files]
        else:
            entries.append((os.path.dirname(path), path, None))
    roots = [root for root, _, _ in entries]
    common = os.path.commonpath(roots) if roots else "/"
    jobs, outputs = [], {}
    for root, path, refusal in entries:
        if path is None:
            jobs.append({"input_file": root, "output_file": None, "refusal": refusal})
            continue
        output = os.path.join(output_dir, os.path.relpath(path, common))
        job = {"input_file": path, "output_file": output, "refusal": refusal}
        if os.path.realpath(output) == os.path.realpath(path):
            job["refusal"] = f"'{path}' would be replaced by its own output"
        elif output in outputs:
            job["refusal"] = (f"'{path}' and '{outputs[output]}' would both be written to "
                              f"'{output}'")
        else:
            outputs[output] = path
        jobs.append(job)
    return jobs


def _tool_options(target_lufs, gain_db, ceiling_db, softness, loudness) -> List[str]:
    options = ["--ceiling", repr(float(ceiling_db)), "--softness", str(int(softness))]
    if target_lufs is not None:
        options += ["--target-lufs", repr(float(target_lufs))]
    elif gain_db is not None:
        options += ["--gain", repr(float(gain_db))]
    if not loudness:
        options.append("--no-loudness")
    return options


def _limit_one(input_file: str, output_file: str, options: List[str], overwrite: bool,
               tool: Optional[str]) -> dict:
    """One task, run on a worker: the tool's one-file form on one file. Never raises."""
    result = {"input_file": input_file, "output_file": output_file}
    try:
        if not overwrite and os.path.exists(output_file):
            # Done by an earlier attempt of this task (its worker was lost after it finished).
            return dict(result, ok=True, status="skipped", reason="the output exists")
        tool = tool or os.environ.get("HARROWGLEAM_TOOL") or shutil.which("harrowgleam")
        if not tool:
            return dict(result, ok=False, status="failed",
                        error="the command-line tool harrowgleam is not found on this worker "
                              "(install it or set HARROWGLEAM_TOOL)")
        os.makedirs(os.path.dirname(output_file), exist_ok=True)
        command = [tool, "limit", input_file, output_file, "--json", "--quiet"] + options
        # The tool stops (SIGTERM: it removes its temporary file) if this worker dies.
        setpriv = shutil.which("setpriv")
        if setpriv:
            command = [setpriv, "--pdeathsig", "TERM", "--"] + command
        run = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             errors="replace")
        report = None
        for line in run.stdout.splitlines():
            if line.startswith("{"):
                report = json.loads(line)
        if report is not None:
            result.update(report)
            result["input_file"], result["output_file"] = input_file, output_file
        ok = run.returncode == 0 and bool(result.get("ok"))
        result["ok"] = ok
        result["status"] = "limited" if ok else "failed"
        result["exit_status"] = run.returncode
        if not ok and "error" not in result:
            lines = [line for line in run.stderr.splitlines() if line.strip()]
            result["error"] = lines[-1] if lines else f"the tool exited with status {run.returncode}"
        return result
    except Exception as error:  # a result, never a lost task
        return dict(result, ok=False, status="failed", error=f"{type(error).__name__}: {error}")


class _Progress:
    """One line on standard error: files done of all, failures, files per second. Redrawn
    in place on a terminal, else printed every few seconds and at the end."""

    def __init__(self, total: int, stream=None):
        self.total, self.done, self.failed = total, 0, 0
        self.stream = stream or sys.stderr
        self.start = self.last = time.monotonic()
        self.tty = self.stream.isatty()

    def step(self, result: dict) -> None:
        self.done += 1
        if not result.get("ok"):
            self.failed += 1
            self._write(f"failed: {result.get('input_file')}: {result.get('error')}", True)
        now = time.monotonic()
        if self.tty or now - self.last >= 5.0 or self.done == self.total:
            self.last = now
            rate = self.done / max(now - self.start, 1e-9)
            self._write(f"{self.done}/{self.total} files, {self.failed} failed, "
                        f"{rate:.1f} files/s", False)

    def _write(self, text: str, whole_line: bool) -> None:
        if self.tty:
            self.stream.write("\r\x1b[K" + text + ("\n" if whole_line or self.done == self.total else ""))
        else:
            self.stream.write(text + "\n")
        self.stream.flush()


def limit_files(inputs: Iterable[str], output_dir: str, *, client=None,
                target_lufs: Optional[float] = None, gain_db: Optional[float] = None,
                ceiling_db: float = 0.0, softness: int = 0, overwrite: bool = False,
                recursive: bool = False, loudness: bool = True, tool: Optional[str] = None,
                progress: bool = True, report: Optional[str] = None) -> List[dict]:
    """Limits every audio file of ``inputs`` (files, and folders' audio files) into
    ``output_dir`` on a Dask cluster, one task per file, each running the command-line
    tool's one-file form with ``--json``.

    ``client``: a ``dask.distributed.Client``; None starts a ``LocalCluster`` on this
    machine for the run. ``target_lufs`` (integrated loudness in LUFS) or ``gain_db``
    (input gain in dB, default 0), ``ceiling_db`` (dBFS) and ``softness`` (-5..+5) are the
    tool's ``--target-lufs``, ``--gain``, ``--ceiling`` and ``--softness``;
    ``loudness=False`` is ``--no-loudness`` (faster, no loudness figures). ``recursive``
    takes the folders' subfolders too. An existing output is skipped (a rerun resumes)
    unless ``overwrite``. ``tool``: the tool's path on the workers (default: the workers'
    ``HARROWGLEAM_TOOL``, else ``harrowgleam`` on their PATH). ``progress``: a progress
    line on standard error. ``report``: a file each result is appended to as one line of
    JSON as soon as it is known, so that a long run leaves its record even when it is
    interrupted.

    Returns one dict per file, in the order of the inputs: the tool's JSON object
    (``ok``, ``frames``, ``after`` with the loudness figures, ...) with ``input_file``,
    ``output_file`` and ``status``: "limited", "skipped" (the output existed) or "failed"
    (with ``error``), as the tool's many-file form reports them. Inputs and ``output_dir``
    must be on storage every worker sees.
    """
    if target_lufs is not None and gain_db is not None:
        raise ValueError("give target_lufs or gain_db, not both")
    for name, value in (("target_lufs", target_lufs), ("gain_db", gain_db),
                        ("ceiling_db", ceiling_db)):
        if value is not None and value != value:
            raise ValueError(f"{name} must be a number, got NaN")
    options = _tool_options(target_lufs, gain_db, ceiling_db, softness, loudness)
    if tool and os.sep in tool:
        tool = os.path.abspath(tool)
    jobs = plan(inputs, output_dir, recursive)
    results: List[Optional[dict]] = [None] * len(jobs)
    record = open(report, "a", encoding="utf-8") if report else None
    try:
        _plan_and_run(jobs, results, record, options, overwrite, tool, client, progress)
    finally:
        if record:
            record.close()
    return results


def _record(record, result: dict) -> None:
    if record:
        record.write(json.dumps(result) + "\n")
        record.flush()


def _plan_and_run(jobs, results, record, options, overwrite, tool, client, progress) -> None:
    todo = []
    for k, job in enumerate(jobs):
        base = {"input_file": job["input_file"], "output_file": job["output_file"]}
        if job["refusal"]:
            results[k] = dict(base, ok=False, status="failed", error=job["refusal"])
        elif not overwrite and os.path.exists(job["output_file"]):
            results[k] = dict(base, ok=True, status="skipped", reason="the output exists")
        else:
            todo.append(k)
        if results[k] is not None:
            _record(record, results[k])
    if todo:
        _run_tasks(jobs, todo, results, record, options, overwrite, tool, client, progress)


def _run_tasks(jobs, todo, results, record, options, overwrite, tool, client, progress) -> None:
    from distributed import Client, LocalCluster, as_completed

    own = None
    if client is None:
        own = Client(LocalCluster(threads_per_worker=1, processes=True, dashboard_address=":0"))
        client = own
    try:
        meter = _Progress(len(todo)) if progress else None
        futures = {}
        for k in todo:
            job = jobs[k]
            digest = hashlib.sha1(json.dumps([job["input_file"], job["output_file"], options,
                                              overwrite, tool]).encode()).hexdigest()[:16]
            future = client.submit(_limit_one, job["input_file"], job["output_file"], options,
                                   overwrite, tool, key=f"harrowgleam-limit-{digest}", pure=False)
            futures[future] = k
        for future in as_completed(list(futures)):
            k = futures[future]
            try:
                result = future.result()
            except Exception as error:  # e.g. KilledWorker: the task's workers kept dying
                result = {"input_file": jobs[k]["input_file"], "output_file": jobs[k]["output_file"],
                          "ok": False, "status": "failed",
                          "error": f"the task was lost: {type(error).__name__}: {error}"}
            results[k] = result
            _record(record, result)
            if meter:
                meter.step(result)
            future.release()
    finally:
        if own is not None:
            cluster = own.cluster
            own.close()
            cluster.close()


def _parse(argv):
    parser = argparse.ArgumentParser(
        prog="harrowgleam-dask",
        description="Limit audio files on a Dask cluster: one task per file, each running "
                    "'harrowgleam limit IN OUT --json' on a worker. Inputs and OUTDIR must be "
                    "on storage every worker sees under the same paths.",
        epilog="Outputs keep the inputs' paths relative to their common folder. A rerun skips "
               "the outputs that exist. Exit status: 0 when no file failed, 1 otherwise, 2 for "
               "a bad command line, 130 when interrupted.")
    parser.add_argument("inputs", nargs="+", metavar="IN", help="audio files and folders")
    parser.add_argument("-o", "--output-dir", required=True, metavar="OUTDIR")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="the scheduler, e.g. tcp://10.0.0.5:8786 (default: a local "
                            "cluster on this machine)")
    where.add_argument("--workers", type=int, metavar="N",
                       help="worker processes of the local cluster (default: one per core)")
    level = parser.add_mutually_exclusive_group()
    level.add_argument("--gain", type=float, metavar="DB", help="input gain in dB (default 0)")
    level.add_argument("--target-lufs", type=float, metavar="L",
                       help="choose each file's gain for an integrated loudness of L LUFS")
    parser.add_argument("--ceiling", type=float, default=0.0, metavar="DB",
                        help="output ceiling for sample peaks in dBFS (default 0)")
    parser.add_argument("--softness", type=int, default=0, metavar="STEP",
                        help="release, -5 (fastest) to +5 (slowest) (default 0)")
    parser.add_argument("-r", "--recursive", action="store_true",
                        help="take the folders' subfolders too")
    parser.add_argument("--overwrite", action="store_true", help="limit again outputs that exist")
    parser.add_argument("--no-loudness", action="store_true",
                        help="no loudness figures (faster)")
    parser.add_argument("--tool", metavar="PATH",
                        help="the tool's path on the workers (default: their HARROWGLEAM_TOOL, "
                             "else harrowgleam on their PATH)")
    parser.add_argument("--report", metavar="FILE",
                        help="append each file's result to FILE as one line of JSON as it "
                             "finishes")
    parser.add_argument("--json", action="store_true",
                        help="print each file's result as one JSON object per line")
    parser.add_argument("-q", "--quiet", action="store_true", help="no progress line")
    return parser.parse_args(argv)


def main(argv: Optional[List[str]] = None) -> int:
    """The command harrowgleam-dask; returns its exit status."""
    args = _parse(argv)
    client = None
    try:
        if args.scheduler or args.workers:
            from distributed import Client, LocalCluster
            client = Client(args.scheduler, timeout="30s") if args.scheduler else Client(
                LocalCluster(n_workers=args.workers, threads_per_worker=1,
                             dashboard_address=":0"))
        results = limit_files(args.inputs, args.output_dir, client=client,
                              target_lufs=args.target_lufs, gain_db=args.gain,
                              ceiling_db=args.ceiling, softness=args.softness,
                              overwrite=args.overwrite, recursive=args.recursive,
                              loudness=not args.no_loudness, tool=args.tool,
                              progress=not args.quiet, report=args.report)
    except (OSError, ValueError) as error:
        print(f"harrowgleam-dask: {error}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        # Outputs appear only when complete; a rerun limits what is missing.
        print("\nharrowgleam-dask: interrupted; run it again to limit the files not done yet",
              file=sys.stderr)
        return 130
    finally:
        if client is not None:
            cluster = client.cluster if not args.scheduler else None
            client.close()
            if cluster is not None:
                cluster.close()
    counts = {status: sum(r["status"] == status for r in results)
              for status in ("limited", "skipped", "failed")}
    if args.json:
        for result in results:
            print(json.dumps(result))
    print(f"{len(results)} files: {counts['limited']} limited, {counts['skipped']} skipped "
          f"(output exists), {counts['failed']} failed", file=sys.stderr if args.json else sys.stdout)
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
