"""Simulator: running to the end or step by step, the metric series, JSON save and restore,
deep copies, protocol ids, and the class and text of each failure."""
import copy
import datetime as dt
import json
import os
import subprocess
import sys

import pytest

import kvq_sdk
import py_objects_sim
from example_simulator import example, golden, same_series, saved, tail
from kvq_sdk import Simulator

RUN_DOC = "Will run all events of the simulation"


def class_name(error):
    return f"{type(error).__module__}.{type(error).__name__}"


def test_class_object():
    assert (Simulator.__module__, Simulator.__doc__, Simulator.__text_signature__) == ("kvq_sdk", None, None)
    with pytest.raises(TypeError, match="^No constructor defined for Simulator$"):
        Simulator()
    with pytest.raises(TypeError):
        type("Derived", (Simulator,), {})
    signatures = {"run": "($self)", "run_with_gil": "($self)", "run_to_dict": "($self)", "get_py_protocol": "($self, id)",
                  "list_protocols": "($self)", "to_json": "($self)", "from_json": "(json)",
                  "__deepcopy__": "($self, _memo)", "collect_observables": "($self, _metrics, _block)"}
    for name, signature in signatures.items():
        assert getattr(Simulator, name).__text_signature__ == signature, name
    assert Simulator.run.__doc__ == Simulator.run_with_gil.__doc__ == RUN_DOC
    assert Simulator.to_json.__doc__ is None
    # restoring a saved simulator unpickles the Python objects inside it
    assert "only documents that come from a trusted source" in Simulator.from_json.__doc__


def test_run_to_dict_gives_the_golden_series():
    simulator = example()
    assert same_series(simulator.run_to_dict(), golden())
    # finished: nothing more to collect, run and iteration end at once
    assert simulator.run_to_dict() == {}
    assert simulator.run() is None
    assert list(simulator) == []


@pytest.mark.parametrize("run", [Simulator.run, Simulator.run_with_gil])
def test_run_goes_to_the_end_and_keeps_nothing(run):
    simulator = example()
    assert run(simulator) is None
    assert list(simulator) == []
    assert simulator.run_to_dict() == {}


def test_iteration_yields_each_observation_step_once():
    simulator = example()
    steps = list(simulator)
    timestamps = golden()["weth_usdc.dex_spot"]["block_timestamps"]
    assert [int(step.time.timestamp()) for step in steps] == timestamps
    assert [step.block for step in steps] == list(range(steps[0].block, steps[0].block + len(steps)))
    first = steps[0]
    assert type(first).__name__ == "SingleStepObservables" and type(steps[-1]) is type(first)
    assert first.time == dt.datetime(2023, 4, 7, 23, 58, 1, tzinfo=dt.timezone.utc)
    items = ", ".join(f"'{name}': {'None' if value is None else format(value, 'f')}"
                      for name, value in first.observables.items())
    assert repr(first) == str(first) == f"SingleStepObservables(block=20220159, time=2023-04-07T23:58:01Z, observables={{{items}}})"
    assert float(first.observables["weth_usdc.dex_spot"]) == golden()["weth_usdc.dex_spot"]["values"][0]
    # iter() returns the simulator itself; a second loop continues where the first ended
    assert iter(simulator) is simulator
    assert list(simulator) == []


def test_after_two_steps_the_series_start_at_the_third():
    simulator = example()
    next(simulator)
    second = next(simulator)
    assert same_series(simulator.run_to_dict(), tail(golden(), int(second.time.timestamp())))


def test_saved_midway_restores_and_runs_on_as_if_never_stopped():
    simulator = example()
    for _ in range(20):
        last = next(simulator)
    text = simulator.to_json()
    assert text.startswith('{"inner":{') and " " not in text[:200]
    restored = Simulator.from_json(text)
    assert restored.to_json() == text
    expected = tail(golden(), int(last.time.timestamp()))
    assert same_series(restored.run_to_dict(), expected)
    assert same_series(simulator.run_to_dict(), expected)


def test_deep_copy_runs_independently():
    source = example()
    for _ in range(5):
        fifth = next(source)
    copied = copy.deepcopy(source)
    assert copied is not source and type(copied) is Simulator
    expected = tail(golden(), int(fifth.time.timestamp()))
    assert same_series(copied.run_to_dict(), expected)
    assert next(source).block == fifth.block + 1  # the source stayed where it was
    assert same_series(source.__deepcopy__({}).run_to_dict(), tail(expected, int(fifth.time.timestamp()) + 12))
    with pytest.raises(TypeError, match="^argument '_memo': 'int' object cannot be converted to 'PyDict'$"):
        source.__deepcopy__(1)


def test_protocol_ids():
    simulator = example()
    assert simulator.list_protocols() == ["weth_usdc"]
    assert simulator.get_py_protocol("not_a_protocol") is None
    with pytest.raises(Exception) as raised:
        simulator.get_py_protocol("weth_usdc")
    assert class_name(raised.value) == "kvq_sdk.DownCastProtocolError"
    assert str(raised.value) == "Can't downcast protocol: protocol is not a python protocol ?"
    with pytest.raises(Exception) as raised:
        simulator.get_py_protocol("has space")
    assert class_name(raised.value) == "kvq_sdk.ParseError" and str(raised.value).startswith("Parsing error: ")
    with pytest.raises(TypeError, match="^argument 'id': "):
        simulator.get_py_protocol(1)


def test_from_json_reads_the_wrapper_leniently():
    inner = json.loads(saved())["inner"]
    expected = Simulator.from_json(saved()).to_json()
    for text in (json.dumps({"inner": inner, "extra": [1, 2]}), json.dumps([inner]), saved() + " \n"):
        assert Simulator.from_json(text).to_json() == expected


@pytest.mark.parametrize(
    "text,message",
    [
        ("{}", "missing field `inner`"),
        ('{"inner": 1} 2', None),
        ("{", None),
        ("[]", None),
        ('{"inner": {"current_block": 1}}', None),
    ],
)
def test_from_json_failures_are_json_errors(text, message):
    with pytest.raises(Exception) as raised:
        Simulator.from_json(text)
    assert class_name(raised.value) == "kvq_sdk.JsonError"
    assert str(raised.value).startswith("Error json: ")
    if message:
        assert message in str(raised.value)


def test_from_json_refuses_a_repeated_inner():
    inner = json.dumps(json.loads(saved())["inner"])
    with pytest.raises(Exception) as raised:
        Simulator.from_json('{"inner": %s, "inner": %s}' % (inner, inner))
    assert class_name(raised.value) == "kvq_sdk.JsonError"
    with pytest.raises(TypeError, match="^argument 'json': "):
        Simulator.from_json(b"{}")


def test_a_save_whose_current_block_lies_outside_its_period_is_refused_naming_it():
    time = json.loads(saved())["inner"]["time"]
    start, stop = time["start_block"], time["stop_block"]
    for block, message in [
        (start - 1, f"`current_block` names block {start - 1}, before the period's start block {start}"),
        (stop + 2, f"`current_block` names block {stop + 2}, after block {stop + 1} where the period's run ends "
                   f"(stop block {stop})"),
    ]:
        with pytest.raises(Exception) as raised:
            Simulator.from_json(saved(current_block=block))
        assert class_name(raised.value) == "kvq_sdk.JsonError"
        assert message in str(raised.value)
    # The block after the stop block is where a finished run rests.
    assert Simulator.from_json(saved(current_block=stop + 1)).run_to_dict() == {}


# A simulator whose pool is gone while the agents still read its metrics: every step fails.
def failing():
    shared_state = json.loads(saved())["inner"]["shared_state"]
    return Simulator.from_json(saved(shared_state=dict(shared_state, protocols={})))


@pytest.mark.parametrize(
    "call,cls,prefix",
    [
        (Simulator.run, "kvq_sdk.SimulatorError", "Error running simulator: Generic error: "),
        (Simulator.run_with_gil, "kvq_sdk.SimulatorError", "Error running simulator: Generic error: "),
        (next, "kvq_sdk.SimulatorError", "Error running simulator: Generic error: "),
        (Simulator.run_to_dict, "kvq_sdk.SimulatorRunError", "Error when running simulator: "),
    ],
)
def test_step_errors(call, cls, prefix):
    simulator = failing()
    with pytest.raises(Exception) as raised:
        call(simulator)
    assert class_name(raised.value) == cls
    assert str(raised.value) == prefix + "expected metric alice.weth_usdc.total_fees which does not exist"
    assert simulator.list_protocols() == []  # still usable


def test_a_point_the_clock_cannot_date_fails_the_series_instead_of_vanishing():
    # Without agents the steps themselves succeed; their blocks lie past the last
    # instant the clock can hold.
    inner = json.loads(saved())["inner"]
    far = dict(inner["time"], start_block=10**10, stop_block=10**10 + 3)
    text = saved(time=far, current_block=10**10, generators=[], observable_mapping={}, aggregations=[])
    with pytest.raises(Exception) as raised:
        Simulator.from_json(text).run_to_dict()
    assert class_name(raised.value) == "kvq_sdk.SimulatorRunError"
    assert str(raised.value) == ("Error when running simulator: Generic error: Cannot date block 10000000000: "
                                 "it would fall after 2262-04-11T23:47:16.854775807Z")
    # Iteration and run() report the same block instead of showing it at a stand-in time.
    for call in (next, Simulator.run):
        with pytest.raises(Exception) as raised:
            call(Simulator.from_json(text))
        assert class_name(raised.value) == "kvq_sdk.SimulatorError"
        assert "Cannot date block 10000000000: it would fall after 2262-04-11T23:47:16.854775807Z" in str(raised.value)


def test_collect_observables_is_not_available():
    simulator = example()
    with pytest.raises(BaseException) as raised:
        simulator.collect_observables([], 0)
    assert class_name(raised.value) == "kvq_sdk.PanicException" and str(raised.value) == "not implemented"
    assert not isinstance(raised.value, Exception)
    for arguments, name in [(("abc", 0), "_metrics"), (([1], 0), "_metrics"), (([], "0"), "_block")]:
        with pytest.raises(TypeError, match=f"^argument '{name}': "):
            simulator.collect_observables(*arguments)


def test_methods_record_their_outcome_in_trace_spans():
    code = ("import kvq_sdk, sys; kvq_sdk.activate_log(); s = kvq_sdk.Simulator.from_json(sys.stdin.read()); "
            "s.list_protocols(); s.get_py_protocol('none'); s.run_with_gil()")
    environment = dict(os.environ, KVQ_LOG="kvq_sdk::simulator=trace", NO_COLOR="1")
    result = subprocess.run([sys.executable, "-c", code], input=saved(), capture_output=True, text=True,
                            env=environment, check=True)
    lines = [line for line in result.stdout.splitlines() if "kvq_sdk::simulator" in line]
    assert any(line.endswith('list_protocols: kvq_sdk::simulator: return=Ok(["weth_usdc"])') for line in lines), lines
    assert any(line.endswith("get_py_protocol: kvq_sdk::simulator: return=Ok(None)") for line in lines), lines
    assert any(line.endswith("run_with_gil:run: kvq_sdk::simulator: return=Ok(())") for line in lines), lines
    assert any("from_json: kvq_sdk::simulator: return=Ok(Simulator { inner: Simulator {" in line for line in lines)


def test_an_address_id_is_found_whatever_the_case_of_its_digits():
    address = "0x" + "ab" * 20
    book = py_objects_sim.Book(address)
    simulator = py_objects_sim.build(py_objects_sim.Factory(protocols=[book]))
    assert sorted(simulator.list_protocols()) == [address, "weth_usdc"]
    assert simulator.get_py_protocol("0x" + "AB" * 20) is book
    assert simulator.get_py_protocol("0x" + "cd" * 20) is None
    with pytest.raises(Exception) as raised:
        simulator.get_py_protocol("0x12")
    assert class_name(raised.value) == "kvq_sdk.ParseError"
