"""Ctrl-C at any point of a step loses nothing. A signal is marked pending right after
a chosen call of a user's method has returned, as a signal arriving while native code
runs is: after a Python protocol's first request of a block (its next request, Python
code, then raises KeyboardInterrupt inside execute_tx), or after a protocol's
observation, the output's last user code (only native code follows, and __next__ finds
the signal). Iterated, then carried on, saved and restored, or deep-copied, the
example simulation (a geometric Brownian motion market) and the example back-test
yield every step of the undisturbed run with the same values, and the protocol
executes every request once. The back-test runs in a process of its own, since a
process reads its market-data settings once and this one's point at the simulation
example's cache. The runs take Python's own SIGINT handler for their time: where SIGINT
is ignored (a shell's background job, nohup), a signal marked pending would be dropped."""
import contextlib
import copy
import functools
import importlib
import json
import os
import signal
import subprocess
import sys

import pytest

import kvq_sdk
from example_simulator import ROOT

sys.path.insert(0, str(ROOT / "examples"))
import demo  # noqa: E402

sys.path.insert(0, os.environ.get("KVQ_TEST_HOOKS", ""))
hooks = importlib.import_module("kvq_test_hooks")
sys.path.pop(0)

SENDER = "0x" + "22" * 20
# Blocks where much happens: agents' actions fall due (and, in the back-test, a
# replayed mint) beside the protocol's requests.
BUSY_BLOCK = {"simulation": 20_220_185, "backtest": 17_000_148}
# Where the signal is marked: after which call of which method, at the chosen block.
POINTS = {"during a request": ("request", 1), "after the output": ("output", 1)}


class Counter:
    """A protocol that counts the requests it executes and observes nothing."""

    def __init__(self):
        self.count = 0

    def id(self):
        return "counter"

    def build_tx_payload(self, source, sender, args):
        return None

    def _execute(self, clock, state, tx_request):
        self.count += 1

    execute_tx = hooks.signal_after(_execute, "request", 1)

    def register(self, parameters):
        pass

    def describe(self, parameters):
        return kvq_sdk.ObservableDescription([], [], [])

    def _observe(self, metric_names, clock, state):
        return {}

    observe = hooks.signal_after(_observe, "output", 2)


class Sender:
    """A generator that sends the counter two requests before every block."""

    def id(self):
        return "sender"

    def next(self, clock, state, metrics):
        return [kvq_sdk.TxRequest.new_with_order("counter", self.id(), SENDER, order, order) for order in (0.5, 0.6)], None


class CounterFactory:
    """The protocol factory "counter": one Counter and one Sender."""

    def id(self):
        return "counter"

    def simulation_schema(self):
        return "{}"

    def backtest_schema(self):
        return "{}"

    def common_schema(self):
        return "{}"

    def build(self, time, state, common_config, is_backtest, environment_config):
        return [Counter()], [Sender()]


def document(environment):
    if environment == "simulation":
        return demo.example_document(noise_trader=False).replace(
            "protocols_to_simulate:\n", "protocols_to_simulate:\n    counter: {}\n", 1)
    return demo.BACKTEST.read_text().replace("protocols_to_replay:\n", "protocols_to_replay:\n    counter: {}\n", 1)


RESUMES = {"carried-on": lambda simulator: simulator,
           "saved-and-restored": lambda simulator: kvq_sdk.Simulator.from_json(simulator.to_json()),
           "deep-copied": copy.deepcopy}


def run(environment, point=None, block=None, resume="carried-on"):
    """Every step of a run, as [block, {field: value text}], and the requests the counter
    executed: with `point`, a signal is marked there at `block` once, and the run goes on
    as `resume` says."""
    simulator = demo.build_simulator(document(environment), CounterFactory())
    if point:
        hooks.arm_signal(*POINTS[point], block)
    steps, interrupts = [], 0
    try:
        while True:
            try:
                for step in simulator:
                    steps.append([step.block, {name: str(value) for name, value in step.observables.items()}])
                break
            except KeyboardInterrupt:
                interrupts += 1
                simulator = RESUMES[resume](simulator)
    finally:
        hooks.arm_signal("", 0, None)
    return {"steps": steps, "requests": simulator.get_py_protocol("counter").count, "interrupts": interrupts}


def cases(environment, blocks):
    """Every interrupted run of `environment`, keyed "point|which|resume", `blocks`
    being the first, busy and last blocks."""
    return {f"{point}|{which}|{resume}": run(environment, point, block, resume)
            for point in POINTS for which, block in blocks.items() for resume in RESUMES}


def chosen_blocks(environment, undisturbed_run):
    blocks = [block for block, _ in undisturbed_run["steps"]]
    assert BUSY_BLOCK[environment] in blocks
    return {"first": blocks[0], "busy": BUSY_BLOCK[environment], "last": blocks[-1]}


@contextlib.contextmanager
def python_sigint_handler():
    """Python's own SIGINT handler (raising KeyboardInterrupt) while the body runs, the
    one before put back after it."""
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        yield
    finally:
        # None: a handler Python did not install, which it cannot put back either.
        if previous is not None:
            signal.signal(signal.SIGINT, previous)


def all_runs_here(environment):
    with python_sigint_handler():
        undisturbed_run = run(environment)
        return {"undisturbed": undisturbed_run, **cases(environment, chosen_blocks(environment, undisturbed_run))}


BACKTEST_RUNS = f"""
import json, sys, tempfile
sys.path[:0] = [{str(ROOT / "tests" / "python")!r}, {str(ROOT / "examples")!r}]
import demo
with tempfile.TemporaryDirectory() as folder:
    demo.use_recorded_market_data(folder, demo.BACKTEST_CACHE)
    import test_interrupt_points
    print(json.dumps(test_interrupt_points.all_runs_here("backtest")))
"""


@functools.cache
def all_runs(environment):
    if environment == "simulation":
        return all_runs_here(environment)
    done = subprocess.run([sys.executable, "-c", BACKTEST_RUNS], capture_output=True, text=True, cwd=ROOT)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@pytest.mark.parametrize("environment", ["simulation", "backtest"])
@pytest.mark.parametrize("point", list(POINTS))
@pytest.mark.parametrize("which", ["first", "busy", "last"])
@pytest.mark.parametrize("resume", list(RESUMES))
def test_an_interrupted_run_goes_on_as_the_undisturbed_one(environment, point, which, resume):
    runs = all_runs(environment)
    expected = runs["undisturbed"]
    assert expected["requests"] == 2 * len(expected["steps"])
    interrupted = runs[f"{point}|{which}|{resume}"]
    assert interrupted["interrupts"] == 1
    assert interrupted["requests"] == expected["requests"]
    assert interrupted["steps"] == expected["steps"]
