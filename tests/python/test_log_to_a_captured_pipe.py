"""A debug log into a pipe that a thread of the same process empties, as a notebook
kernel captures standard output: the native code that logs holds the interpreter lock,
which that thread needs to read, so a line that waited for room in the full pipe with
the lock held would stop the process for ever (a back-test's build alone logs more than
a pipe holds). Two threads each run the example back-test over and over beside the
reader: both end, their series as at the default level, and every line arrives whole.

Each case runs in a fresh interpreter whose descriptor 1 is the pipe, bounded so that a
hang fails the case."""
import os
import pickle
import subprocess
import sys

import pytest

from child_scripts import BACKTEST, stdout_into_a_pipe
from example_simulator import ROOT

# Far beyond what a case takes: reached only by a process that hangs.
HUNG = 300

# Back-tests per thread: about 0.9 MB of debug log each, 20 MB or more in all.
RUNS = 12

# Points descriptor 1 at a pipe read by a thread of this process, runs the example
# back-test RUNS times in each of two threads, then pickles the series of every run,
# the bytes read and how many of them were lines of the log to the file named first.
IN_A_CAPTURING_PROCESS = stdout_into_a_pipe() + BACKTEST + """
import pickle, re, sys, threading
kvq_sdk.activate_log()

series = {}
def run(name):
    series[name] = [backtest() for _ in range(int(sys.argv[2]))]

runners = [threading.Thread(target=run, args=(name,)) for name in ("first", "second")]
for runner in runners:
    runner.start()
for runner in runners:
    runner.join()
log = read_all()
lines = log.split(b"\\n")
whole = sum(1 for line in lines if re.fullmatch(rb"\\d{4}-\\d\\d-\\d\\dT\\S+Z +[A-Z]+ \\S.*", line))
pickle.dump({"series": series, "bytes": len(log), "lines": len(lines) - 1, "whole": whole,
             "last": lines[-1]}, open(sys.argv[1], "wb"))
"""


def run_capturing(folder, runs, **env):
    environment = {k: v for k, v in os.environ.items() if k not in ("KVQ_LOG", "NO_COLOR")}
    environment.update(TESSARUL_CACHE_DIR=str(ROOT / "examples" / "backtest_cache"), NO_COLOR="1", **env)
    result = folder / "result.pickle"
    done = subprocess.run([sys.executable, "-c", IN_A_CAPTURING_PROCESS, str(result), str(runs)],
                          capture_output=True, text=True, env=environment, timeout=HUNG)
    assert done.returncode == 0, done.stderr
    return pickle.loads(result.read_bytes())


@pytest.fixture(scope="module")
def default_level_series(tmp_path_factory):
    """The back-test's series at the default level, which logs a line or two."""
    captured = run_capturing(tmp_path_factory.mktemp("default"), 1)
    assert captured["bytes"] < 4096
    return captured["series"]["first"][0]


@pytest.mark.parametrize("round", range(3))
def test_two_threads_logging_at_debug_into_a_captured_pipe_both_end_with_their_series(
        tmp_path, default_level_series, round):
    captured = run_capturing(tmp_path, RUNS, KVQ_LOG="debug")
    assert captured["bytes"] >= 20_000_000
    # Every line whole, none cut short or run into another.
    assert captured["last"] == b""
    assert captured["whole"] == captured["lines"]
    assert len(default_level_series) > 10
    for name in ("first", "second"):
        assert len(captured["series"][name]) == RUNS
        for series in captured["series"][name]:
            assert series == default_level_series
