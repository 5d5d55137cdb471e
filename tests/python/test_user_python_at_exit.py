"""User Python code that the package runs, on a daemon thread, when the interpreter ends:
a simulation iterated step by step with a Python generator, a factory or a generator
the package frees whose `__del__` lets the interpreter lock go, a generator whose open
file is flushed as the package frees it, and conversions that call the user's `__str__`,
`__index__` or `__float__`, each letting the lock go. The interpreter ends such a thread
where it next takes the lock, by unwinding its stack through the package's frames,
wherever in that code it is; each round must end as the same script ends without the
package: status 0 when the main thread returns, killed by SIGINT at an uncaught Ctrl-C,
the status a SIGTERM handler's `sys.exit` gives. Before, a frame that did not let the
unwind pass aborted the process ("terminate called without an active exception").

Each round is a fresh interpreter, its main thread ending at another moment of the
daemon thread's work."""
import os
import subprocess
import sys

import pytest

from example_simulator import ROOT
from test_daemon_thread_at_exit import ENDINGS as DAEMON_ENDINGS
from test_daemon_thread_at_exit import HUNG, script

ROUNDS = range(4)

TESTS = os.path.dirname(os.path.abspath(__file__))

SIMULATION = f"""
sys.path.insert(0, {TESTS!r})
from py_objects_sim import Book, Factory, Noise, build
"""

# Lets the interpreter lock go, as a file's flush or any blocking call does.
SLOW = "time.sleep(0.001)"

WORK = {
    "iterated run": SIMULATION + f"""
class Generator(Noise):
    def next(self, clock, state, metrics):
        {SLOW}
        return super().next(clock, state, metrics)
def work():
    while True:
        for step in build(Factory([Book()], [Generator([("x", 1.0)])])):
            pass
""",
    "factory freed": SIMULATION + f"""
class Factory(Factory):
    def __del__(self):
        {SLOW}
def work():
    while True:
        kvq_sdk.ProtocolFactoryAdapter(Factory())
""",
    "generator freed": SIMULATION + f"""
class Generator(Noise):
    def __del__(self):
        {SLOW}
def work():
    while True:
        build(Factory([Book()], [Generator([("x", 1.0)])])).run()
""",
    "open file freed": SIMULATION + """
class Generator(Noise):
    def __init__(self, requests):
        super().__init__(requests)
        self.steps = open(FOLDER / "steps.csv", "a")
    def next(self, clock, state, metrics):
        self.steps.write("step\\n")
        return super().next(clock, state, metrics)
def work():
    while True:
        build(Factory([Book()], [Generator([("x", 1.0)])])).run()
""",
    "Wallet(...) with __str__": f"""
class Amount:
    def __str__(self):
        {SLOW}
        return "1.5"
METADATA = {{"USDC": kvq_sdk.TokenMetadata("USD Coin", "USDC", 6)}}
def work():
    while True:
        kvq_sdk.Wallet({{"USDC": Amount()}}, METADATA, (), "alice")
""",
    "holdings[k] = v with __str__": f"""
class Amount:
    def __str__(self):
        {SLOW}
        return "1.5"
def work():
    holdings = kvq_sdk.Wallet({{"USDC": 1}}, {{"USDC": kvq_sdk.TokenMetadata("USD Coin", "USDC", 6)}}, (),
                              "alice").holdings
    while True:
        try:
            holdings["USDC"] = Amount()
        except AttributeError:
            pass
""",
    "__index__ and __float__": f"""
class Number:
    def __index__(self):
        {SLOW}
        return 6
    def __float__(self):
        {SLOW}
        return 0.5
def work():
    while True:
        kvq_sdk.TokenMetadata("USD Coin", "USDC", Number())
        kvq_sdk.LPTokenUniv3("7", -60, 120, 1000, "pool", Number(), 0.25, 3, 4)
""",
}

ENDINGS = dict(DAEMON_ENDINGS, **{
    "SIGTERM handler's sys.exit": (
        "signal.signal(signal.SIGTERM, lambda *_: sys.exit(3))\nos.kill(os.getpid(), signal.SIGTERM)\ntime.sleep(30)\n",
        3),
})


def environment():
    return dict({k: v for k, v in os.environ.items() if k not in ("KVQ_LOG", "NO_COLOR")}, KVQ_LOG="error",
                NO_COLOR="1", TESSARUL_CACHE_DIR=str(ROOT / "examples" / "backtest_cache"))


@pytest.mark.parametrize("round", ROUNDS)
@pytest.mark.parametrize("ending", ENDINGS)
@pytest.mark.parametrize("work", WORK)
def test_the_process_ends_as_it_does_without_the_package(work, ending, round, tmp_path):
    body, status = ENDINGS[ending]
    code = script(WORK[work], body, delay=0.05 + 0.1 * round, folder=tmp_path)
    done = subprocess.run([sys.executable, "-c", code], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, env=environment(), timeout=HUNG, cwd=ROOT)
    # An uncaught Ctrl-C's traceback is the script's own; nothing else may be said.
    lines = done.stderr.splitlines()
    said = lines if ending == "returns" else [line for line in lines if "Fatal" in line or "terminate" in line]
    assert (done.returncode, said) == (status, []), done.stderr
