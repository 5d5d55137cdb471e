"""A block whose mem-pool fill fails is processed again as if the first attempt had not
happened. A Python generator raises once (an error, or KeyboardInterrupt) at a block where
a replayed mint and an agent's mint fall due in the back-test, or where agents act on a
market price that follows a geometric Brownian motion in the simulation; the run goes on
after the error (directly, saved and restored, or deep-copied) and observes every block
exactly as a run without the error does. The back-test runs in a process of its own, since
a process reads its market-data settings once and this one's point at the simulation
example's cache."""
import copy
import functools
import json
import subprocess
import sys

import pytest

import kvq_sdk
from example_simulator import ROOT

sys.path.insert(0, str(ROOT / "examples"))
import demo  # noqa: E402

# Five minutes in: alice's reduce_position and bob's sell_high fall due together.
SIMULATION_BLOCK = 20_220_185
# A block with a replayed mint, where lena's open_position is moved to.
BACKTEST_BLOCK = 17_000_148
BACKTEST_BLOCK_TIME = 1680913703
ERRORS = {"error": lambda: ValueError("fails once"), "interrupt": lambda: KeyboardInterrupt("fails once")}


class FailsOnce:
    """A generator that wants `block` and raises `error` the first time it is asked for it."""

    def __init__(self, block, error):
        self.block, self.error = block, error

    def id(self):
        return "fails_once"

    def next(self, clock, state, metrics):
        block = clock.current_block()
        if block == self.block and self.error is not None:
            error, self.error = self.error, None
            raise error
        return [], self.block if block < self.block else None


class FailsOnceFactory:
    """The protocol factory "fails_once": no protocols, one FailsOnce."""

    def __init__(self, block, error):
        self.block, self.error = block, error

    def id(self):
        return "fails_once"

    def simulation_schema(self):
        return "{}"

    def backtest_schema(self):
        return "{}"

    def common_schema(self):
        return "{}"

    def build(self, time, state, common_config, is_backtest, environment_config):
        return [], [FailsOnce(self.block, self.error)]


def documents():
    simulation = demo.example_document(noise_trader=False).replace(
        "protocols_to_simulate:\n", "protocols_to_simulate:\n    fails_once: {}\n", 1)
    backtest = demo.BACKTEST.read_text().replace("timestamp: 1680911891", f"timestamp: {BACKTEST_BLOCK_TIME}", 1)
    backtest = backtest.replace("protocols_to_replay:\n", "protocols_to_replay:\n    fails_once: {}\n", 1)
    return {"simulation": (simulation, SIMULATION_BLOCK), "backtest": (backtest, BACKTEST_BLOCK)}


# How the run goes on after the error: with the simulator as the error left it, or with
# that simulator saved and restored, or copied.
RESUMES = {"continued": lambda simulator: simulator,
           "saved_and_restored": lambda simulator: kvq_sdk.Simulator.from_json(simulator.to_json()),
           "deep_copied": copy.deepcopy}


def observed_steps(environment, error=None, resume="continued"):
    """Every step of a run, as [block, {field: value text}]: with `error`, FailsOnce raises
    one of ERRORS once, and the run goes on as `resume` says."""
    document, block = documents()[environment]
    raised = ERRORS[error]() if error else None
    simulator = demo.build_simulator(document, FailsOnceFactory(block, raised))
    steps, failures = [], 0
    while True:
        try:
            for step in simulator:
                steps.append([step.block, {name: str(value) for name, value in step.observables.items()}])
            break
        except (Exception, KeyboardInterrupt) as failure:
            failures += 1
            assert failure is raised or "fails once" in str(failure), failure
            simulator = RESUMES[resume](simulator)
    assert failures == (1 if error else 0)
    return steps


BACKTEST_RUN = f"""
import json, sys, tempfile
sys.path[:0] = [{str(ROOT / "tests" / "python")!r}, {str(ROOT / "examples")!r}]
import demo
with tempfile.TemporaryDirectory() as folder:
    demo.use_recorded_market_data(folder, demo.BACKTEST_CACHE)
    import test_retried_block
    print(json.dumps(test_retried_block.observed_steps("backtest", *sys.argv[1:])))
"""


def steps_of(environment, *case):
    """observed_steps(environment, *case), the back-test's in a process of its own."""
    if environment == "simulation":
        return observed_steps(environment, *case)
    done = subprocess.run([sys.executable, "-c", BACKTEST_RUN, *case], capture_output=True, text=True, cwd=ROOT)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


@functools.cache
def undisturbed(environment):
    return steps_of(environment)


@pytest.mark.parametrize("environment", ["backtest", "simulation"])
@pytest.mark.parametrize("error", list(ERRORS))
@pytest.mark.parametrize("resume", list(RESUMES))
def test_a_block_processed_again_ends_as_an_undisturbed_one(environment, error, resume):
    expected = undisturbed(environment)
    assert documents()[environment][1] in [block for block, _ in expected]
    assert steps_of(environment, error, resume) == expected
