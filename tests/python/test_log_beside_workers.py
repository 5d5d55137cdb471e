"""The example back-test at debug, whose market-data runtime's workers log each cached
call beside the run, while Python threads run Python: on a terminal, into a full pipe
that a thread of the process reads late, and in children forked beside a thread that
logs. A worker holds no interpreter lock: its line waits as it is, whichever Python
thread holds the lock (a worker once took a running thread's lock and state for its
wait, and the process crashed or hung right after a cache line).

Each case runs in a fresh interpreter (the log starts once per process) with the
back-test's recorded cache, bounded so that a hang fails it, and is repeated: the fault
struck in most rounds, not all."""
import os
import pickle
import subprocess
import sys

import pytest

from child_scripts import BACKTEST, beside_busy_threads, stdout_into_a_pipe
from example_simulator import ROOT
from on_a_terminal import run_on_a_terminal

# Far beyond what a case takes: reached only by a process that hangs.
HUNG = 300

ROUNDS = range(3)

# Back-tests in a round, each logging its cached calls from the workers.
RUNS = 3

# The back-test, two threads that run Python beside it (switching the lock often), and
# the body of the case, whose results are pickled to the file named first.
BESIDE_BUSY_THREADS = beside_busy_threads(BACKTEST + "import os, pickle, re, sys, threading, time\nresults = {}",
                                          "exec(sys.argv[2])\npickle.dump(results, open(sys.argv[1], 'wb'))")


def environment(**changes):
    environment = {k: v for k, v in os.environ.items() if k not in ("KVQ_LOG", "NO_COLOR")}
    environment.update(TESSARUL_CACHE_DIR=str(ROOT / "examples" / "backtest_cache"), NO_COLOR="1", **changes)
    return environment


def command(folder, body):
    return [sys.executable, "-c", BESIDE_BUSY_THREADS, str(folder / "results.pickle"), body]


def results(folder):
    return pickle.loads((folder / "results.pickle").read_bytes())


@pytest.fixture(scope="module")
def default_level_series(tmp_path_factory):
    """The back-test's series at the default level, which logs a line or two."""
    folder = tmp_path_factory.mktemp("default")
    subprocess.run(command(folder, "results['series'] = backtest()"), check=True, capture_output=True,
                   env=environment(), timeout=HUNG)
    series = results(folder)["series"]
    assert len(series) > 10
    return series


@pytest.mark.parametrize("round", ROUNDS)
def test_the_backtest_at_debug_on_a_terminal_ends_with_its_series(tmp_path, default_level_series, round):
    body = f"kvq_sdk.activate_log(); results['series'] = [backtest() for _ in range({RUNS})]"
    status, errors, output = run_on_a_terminal(command(tmp_path, body), environment(KVQ_LOG="debug"), HUNG)
    assert status == 0, errors
    assert results(tmp_path)["series"] == [default_level_series] * RUNS
    # The workers' lines among the run's: the cached calls they answered.
    assert b"DEBUG" in output


# Descriptor 1 is a pipe, filled before the log starts, that a thread of the process
# starts reading late and then reads slowly, a page at a time: the workers' lines wait
# for that reader, and so do the run's.
INTO_A_PIPE_READ_LATE = stdout_into_a_pipe(delay=0.5, page=4096, pause=0.0005, filled=True) + r"""
kvq_sdk.activate_log()
results["series"] = [backtest() for _ in range(RUNS)]
lines = read_all().split(b"\n")
results["lines"] = len(lines) - 1
results["whole"] = sum(1 for line in lines if re.fullmatch(rb"\d{4}-\d\d-\d\dT\S+Z +[A-Z]+ \S.*", line))
results["fillers"] = lines.count(b"filler")
"""


@pytest.mark.parametrize("round", ROUNDS)
def test_the_backtest_at_debug_into_a_pipe_read_late_ends_with_every_line_whole(tmp_path, default_level_series,
                                                                                 round):
    done = subprocess.run(command(tmp_path, INTO_A_PIPE_READ_LATE.replace("RUNS", str(RUNS))), capture_output=True, text=True,
                          env=environment(KVQ_LOG="debug"), timeout=HUNG)
    assert done.returncode == 0, done.stderr
    got = results(tmp_path)
    assert got["series"] == [default_level_series] * RUNS
    assert got["lines"] > 1000  # far more than a pipe holds
    assert got["fillers"] > 0
    assert got["whole"] + got["fillers"] == got["lines"]


# A thread runs back-tests at debug all along (it and the workers log, into a pipe filled
# first and read slowly, so that lines wait) while the main thread forks children that
# each run the back-test and say whether it gave the series the parent's first run gave.
FORKED_BESIDE_A_LOGGING_THREAD = stdout_into_a_pipe(page=4096, pause=0.0005, filled=True) + r"""
kvq_sdk.activate_log()
expected = backtest()
logging = threading.Thread(target=lambda: [backtest() for _ in range(4)])
logging.start()
statuses = []
for _ in range(3):
    time.sleep(0.2)
    child = os.fork()
    if child == 0:
        os._exit(0 if backtest() == expected else 1)
    statuses.append(os.waitpid(child, 0)[1])
logging.join()
read_all()
results["statuses"] = statuses
"""


@pytest.mark.parametrize("round", ROUNDS)
def test_children_forked_beside_a_logging_thread_run_the_backtest(tmp_path, round):
    done = subprocess.run(command(tmp_path, FORKED_BESIDE_A_LOGGING_THREAD), capture_output=True,
                          env=environment(KVQ_LOG="debug"), timeout=HUNG)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    assert results(tmp_path)["statuses"] == [0, 0, 0]
