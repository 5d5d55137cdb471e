"""A simulator is held for its whole run: Python code that the run calls may use other
simulators, but using the running one fails with the borrow error, and the run goes on."""
import copy

import pytest

import kvq_sdk
from py_objects_sim import Factory, build


class Reentrant:
    """A generator that, before each block, tries each call on the simulator it is given."""

    def __init__(self, calls):
        self.calls = calls
        self.simulator = None
        self.outcomes = []

    def id(self):
        return "reentrant"

    def next(self, clock, state, metrics):
        for call in self.calls:
            try:
                call(self.simulator)
                self.outcomes.append("ok")
            except RuntimeError as error:
                self.outcomes.append(str(error))
        return ([], None)


def running(calls):
    generator = Reentrant(calls)
    simulator = build(Factory(generators=[generator]))
    generator.simulator = simulator
    return simulator, generator


SHARED = [kvq_sdk.Simulator.list_protocols, kvq_sdk.Simulator.to_json, copy.deepcopy, iter,
          lambda s: s.get_py_protocol("weth_usdc"), lambda s: kvq_sdk.test_common.assert_protocol_native(s, {})]
EXCLUSIVE = [kvq_sdk.Simulator.run, kvq_sdk.Simulator.run_with_gil, kvq_sdk.Simulator.run_to_dict, next]


@pytest.mark.parametrize("start", [kvq_sdk.Simulator.run, kvq_sdk.Simulator.run_to_dict, next])
def test_the_running_simulator_refuses_every_call(start):
    simulator, generator = running(SHARED + EXCLUSIVE)
    start(simulator)
    expected = ["Already mutably borrowed"] * len(SHARED) + ["Already borrowed"] * len(EXCLUSIVE)
    assert generator.outcomes and generator.outcomes == expected * (len(generator.outcomes) // len(expected))
    assert "weth_usdc" in simulator.list_protocols()  # released once the call returned


def test_other_simulators_may_be_used_during_a_run():
    other = build(Factory())
    simulator, generator = running([lambda s: other.list_protocols(), lambda s: next(other)])
    simulator.run()
    assert set(generator.outcomes) == {"ok"}
