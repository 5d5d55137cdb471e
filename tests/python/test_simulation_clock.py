"""SimulationClock and SimulationTime over a simulation time lent for one call (through the test hooks)."""
import datetime as dt

import pytest

import kvq_sdk

UTC = dt.timezone.utc
GENESIS = dt.datetime(2015, 7, 30, 15, 26, 13, tzinfo=UTC)
POISONED = "Poisonable pointer is poisoned, reference has been accessed after lifetime end"


def test_class_objects():
    for cls in (kvq_sdk.SimulationClock, kvq_sdk.SimulationTime):
        assert (cls.__module__, cls.__doc__, cls.__text_signature__) == (
            "kvq_sdk", "mirror of [`simulator::SimulationClock`]", None)
        with pytest.raises(TypeError, match=f"^No constructor defined for {cls.__name__}$"):
            cls()
        with pytest.raises(TypeError):
            type("Derived", (cls,), {})
    assert kvq_sdk.SimulationTime.block_at.__text_signature__ == "($self, time)"
    assert kvq_sdk.SimulationClock.elapsed_time.__text_signature__ == "($self)"
    assert kvq_sdk.SimulationClock.elapsed_time.__doc__ is None


def class_name(error):
    return f"{type(error).__module__}.{type(error).__name__}"


def lent(hooks, probe, start_block=100, stop_block=None, blocks=None):
    """Runs `probe` on a SimulationTime lent for the duration of the call."""
    return hooks.lend_simulation_time(probe, start_block, stop_block, blocks)


def test_simulated_time_answers(hooks):
    def probe(time):
        return {
            "repr": repr(time), "str": str(time), "start": time.start_block(), "stop": time.stop_block(),
            "start_time": time.start_time(), "first": (time.first_block(), time.first_time()),
            "time_at": time.time_at(10), "steps": time.timestamp_at(10) - time.timestamp_at(0),
            "round_trip": time.block_at_timestamp(time.timestamp_at(57)),
            "blocks_at": [time.block_at(GENESIS + dt.timedelta(seconds=s)) for s in (-3600, 11.999, 12)],
        }

    seen = lent(hooks, probe)
    assert seen["repr"] == seen["str"] == "SimulationTime { start_block: 100, stop_block: None }"
    assert (seen["start"], seen["stop"]) == (100, None)
    assert seen["start_time"] == GENESIS + dt.timedelta(seconds=1200)
    assert seen["first"] == (0, GENESIS) and seen["first"][1].tzinfo is UTC
    assert seen["time_at"] == dt.datetime(2015, 7, 30, 15, 28, 13, tzinfo=UTC) and seen["time_at"].tzinfo is UTC
    assert (seen["steps"], seen["round_trip"], seen["blocks_at"]) == (120, 57, [0, 0, 1])
    assert lent(hooks, repr, stop_block=200) == "SimulationTime { start_block: 100, stop_block: Some(200) }"


@pytest.mark.parametrize(
    "block,start_block,elapsed", [(10, 4, dt.timedelta(seconds=72)), (10, 12, dt.timedelta(seconds=-24))])
def test_clock_answers(hooks, block, start_block, elapsed):
    def probe(time):
        clock = time.clock_at(block)
        return (clock.current_block(), clock.previous_observable_block(), clock.current_time(),
                clock.elapsed_time(), repr(clock), str(clock), repr(clock.simulation_time()))

    assert lent(hooks, probe, start_block=start_block) == (
        block, block - 1, dt.datetime(2015, 7, 30, 15, 28, 13, tzinfo=UTC), elapsed,
        f"SimulationClock {{ current_block: {block} }}", f"SimulationClock {{ current_block: {block} }}",
        f"SimulationTime {{ start_block: {start_block}, stop_block: None }}")
    assert lent(hooks, lambda time: time.clock_at(0).previous_observable_block()) == 0
    # clocks outside start..stop are made all the same
    assert lent(hooks, lambda time: time.clock_at(5).current_block(), start_block=100, stop_block=200) == 5


@pytest.mark.parametrize(
    "call,error,text",
    [
        (lambda t: t.block_at(dt.datetime(2015, 7, 30)), TypeError,
         "argument 'time': expected a datetime with non-None tzinfo"),
        (lambda t: t.block_at(dt.datetime(2015, 7, 30, tzinfo=dt.timezone(dt.timedelta(hours=1)))), ValueError,
         "expected datetime.timezone.utc"),
        (lambda t: t.block_at(1438269973), TypeError, "argument 'time': 'int' object cannot be converted to 'PyDateTime'"),
        (lambda t: t.block_at(dt.datetime(1, 1, 1, tzinfo=UTC)), OverflowError, None),
        (lambda t: t.block_at_timestamp(2**62), Exception,
         "Error running simulator: Invalid timestamp: 4611686018427387904"),
        (lambda t: t.block_at_timestamp(2**63), OverflowError, None),
        (lambda t: t.time_at(-1), OverflowError, None),
        (lambda t: t.time_at("1"), TypeError, "argument 'block': "),
        (lambda t: t.time_at(2**63), Exception, "Error running simulator: "),
    ],
)
def test_argument_and_range_errors(hooks, call, error, text):
    def probe(time):
        with pytest.raises(error) as raised:
            call(time)
        return raised

    raised = lent(hooks, probe)
    if text is not None:
        assert str(raised.value).startswith(text)
    if text and text.startswith("Error running simulator"):
        assert class_name(raised.value) == "kvq_sdk.SimulatorError"


def test_historical_blocks(hooks):
    first = dt.datetime.fromtimestamp(1_600_000_000, UTC)

    def probe(time):
        with pytest.raises(Exception) as raised:
            time.time_at(999)
        return (str(raised.value), class_name(raised.value), time.first_block(), time.first_time(),
                time.clock_at(999).current_time(), time.time_at(1001))

    assert lent(hooks, probe, start_block=1000, blocks=[[1000, 1_600_000_000]]) == (
        "Error running simulator: Cannot retrieve block info before first known block", "kvq_sdk.SimulatorError",
        1000, first, first, first + dt.timedelta(seconds=12))
    assert lent(hooks, lambda time: (time.first_block(), time.first_time()), blocks=[]) == (None, None)


def test_objects_kept_past_their_call_are_poisoned(hooks):
    kept = lent(hooks, lambda time: (time, time.clock_at(7)))
    time, clock = kept
    # what reads only the clock's own block keeps working
    assert (clock.current_block(), clock.previous_observable_block(), repr(clock)) == (
        7, 6, "SimulationClock { current_block: 7 }")
    later = time.clock_at(3)
    assert later.current_block() == 3
    for call in (clock.current_time, clock.elapsed_time, time.start_block, time.stop_block, time.first_time,
                 lambda: repr(time), lambda: time.time_at(1), lambda: time.block_at_timestamp(2**62),
                 later.current_time, lambda: clock.simulation_time().start_block()):
        with pytest.raises(BaseException) as raised:
            call()
        assert not isinstance(raised.value, Exception)
        assert str(raised.value) == POISONED



def test_each_method_runs_in_its_own_span_and_ends_with_its_result(hook_trace):
    """With TRACE on for the clock's target, a call opens a span named after it and records its outcome."""
    events = hook_trace("""
def probe(time):
    time.clock_at(3).current_block()
    repr(time)
    try:
        time.timestamp_at(2**64 - 1)
    except Exception:
        pass
kvq_test_hooks.lend_simulation_time(probe, 0, 5, None)
""", "kvq_sdk::simulation_clock=trace")
    assert events == [
        "clock_at: kvq_sdk::simulation_clock: return=SimulationClock { current_block: 3 }",
        "current_block: kvq_sdk::simulation_clock: return=3",
        "start_block: kvq_sdk::simulation_clock: return=0",
        "stop_block: kvq_sdk::simulation_clock: return=Some(5)",
        "timestamp_at: kvq_sdk::simulation_clock: return=Err(Generic error: Cannot date block 18446744073709551615: "
        "it would fall after 2262-04-11T23:47:16.854775807Z)",
    ]
