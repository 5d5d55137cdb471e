"""A daemon thread inside the package when the interpreter ends: the main thread returns,
or takes an uncaught Ctrl-C, while the daemon thread builds and runs a back-test, runs a
simulation whose Python generator does Python work, asks the market data (from the
cache, or of a server that takes the connection and never answers) or waits in a log
line for room in a pipe nobody reads. The interpreter ends such a thread where it next
asks for the interpreter lock, by unwinding its stack through the package's frames;
each round must end as the same script ends without the package: status 0, or killed by
SIGINT; an exit handler of the main thread that runs a back-test beside such a thread
runs it whole. Before, the process aborted ("terminate called without an active
exception", "Fatal Python error: PyGILState_Release") or crashed in most rounds.

Each round is a fresh interpreter, its main thread ending at another moment of the
daemon thread's work."""
import os
import signal
import subprocess
import sys

import pytest

from child_scripts import BACKTEST
from example_simulator import ROOT

# Far beyond what a round takes: reached only by a process that hangs.
HUNG = 120

ROUNDS = range(6)

TESTS = os.path.dirname(os.path.abspath(__file__))

SILENT_SERVER = """
import socket
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(4)
(FOLDER / "service.toml").write_text(
    f'[proxy]\\nurl = "http://127.0.0.1:{listener.getsockname()[1]}/graphql"\\nstall-timeout = 600\\n')
os.environ["TESSARUL_CONFIG"] = str(FOLDER / "service.toml")
del os.environ["TESSARUL_CACHE_DIR"]
from kvq_sdk import tessarul
def work():
    tessarul.TessarulDataProvider().token_info("Ethereum", "WETH")
"""

# Descriptor 1 a pipe that nobody reads, filled: the first line logged waits for room.
FULL_PIPE = """
read_end, write_end = os.pipe()
os.dup2(write_end, 1)
os.close(write_end)
os.set_blocking(1, False)
try:
    while True:
        os.write(1, b"filler\\n" * 512)
except BlockingIOError:
    pass
os.set_blocking(1, True)
kvq_sdk.activate_log()
"""

WORK = {
    "back-test": BACKTEST + """
def work():
    while True:
        backtest()
""",
    "generator": f"""
sys.path.insert(0, {TESTS!r})
from py_objects_sim import Book, Factory, Noise, build
class Busy(Noise):
    def next(self, clock, state, metrics):
        sum(range(2000))
        return super().next(clock, state, metrics)
def work():
    while True:
        build(Factory([Book()], [Busy([("x", 1.0)])])).run()
""",
    "cached query": """
from kvq_sdk import tessarul
def work():
    provider = tessarul.TessarulDataProvider()
    while True:
        provider.token_info("Ethereum", "WETH")
""",
    "silent server": SILENT_SERVER,
    "full pipe": BACKTEST + FULL_PIPE + """
def work():
    while True:
        backtest()
""",
}

ENDINGS = {
    "returns": ("", 0),
    "ctrl-c": ("os.kill(os.getpid(), signal.SIGINT)\ntime.sleep(30)\n", -signal.SIGINT),
}


def script(work, ending, delay, folder):
    return f"""import os, pathlib, signal, sys, threading, time
import kvq_sdk
FOLDER = pathlib.Path({str(folder)!r})
{work}
started = threading.Event()
def inside():
    started.set()
    work()
threading.Thread(target=inside, daemon=True).start()
started.wait()
time.sleep({delay})
{ending}"""


def environment(work):
    settings = dict({k: v for k, v in os.environ.items() if k not in ("KVQ_LOG", "NO_COLOR")},
                    KVQ_LOG="debug" if work == "full pipe" else "error", NO_COLOR="1")
    if work in ("back-test", "full pipe"):
        settings["TESSARUL_CACHE_DIR"] = str(ROOT / "examples" / "backtest_cache")
    return settings


def run(work, ending, round, folder):
    code = script(WORK[work], ending, delay=0.05 + 0.15 * round, folder=folder)
    return subprocess.run([sys.executable, "-c", code], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, env=environment(work), timeout=HUNG, cwd=ROOT)


@pytest.mark.parametrize("round", ROUNDS)
@pytest.mark.parametrize("ending", ENDINGS)
@pytest.mark.parametrize("work", WORK)
def test_the_process_ends_as_it_does_without_the_package(work, ending, round, tmp_path):
    body, status = ENDINGS[ending]
    done = run(work, body, round, tmp_path)
    # An uncaught Ctrl-C's traceback is the script's own; nothing else may be said.
    lines = done.stderr.splitlines()
    said = lines if ending == "returns" else [line for line in lines if "Fatal" in line or "terminate" in line]
    assert (done.returncode, said) == (status, []), done.stderr


# The main thread's exit handler runs a back-test of its own before the interpreter ends
# the daemon thread inside its back-test.
@pytest.mark.parametrize("round", ROUNDS)
def test_an_exit_handler_runs_beside_the_thread_inside_the_package(round, tmp_path):
    done = run("back-test", "import atexit\natexit.register(backtest)\n", round, tmp_path)
    assert (done.returncode, done.stderr) == (0, "")
