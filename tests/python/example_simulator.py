"""The example document's simulator, built offline by the test hooks from the recorded
market-data cache, and the C++ golden series of its run."""
import functools
import json
import math
import pathlib

import kvq_sdk

ROOT = pathlib.Path(__file__).resolve().parents[2]


@functools.cache
def engine_json(hooks):
    """The engine simulator, freshly built, in its saved form."""
    document = (ROOT / "examples" / "simulation.yaml").read_text()
    return hooks.example_simulator_json(document, str(ROOT / "examples" / "market_data_cache"))


def saved(hooks, **changes):
    """A saved Python simulator: {"inner": the example}, with top-level members of the
    engine simulator replaced by `changes`."""
    inner = json.loads(engine_json(hooks))
    inner.update(changes)
    return json.dumps({"inner": inner})


def example(hooks):
    return kvq_sdk.Simulator.from_json(saved(hooks))


@functools.cache
def golden():
    """The C++ run's series, absent values as NaN."""
    series = json.loads((ROOT / "tests" / "fixtures" / "engine" / "example_series.json").read_text())
    return {name: {"block_timestamps": metric["block_timestamps"],
                   "values": [math.nan if v is None else v for v in metric["values"]]}
            for name, metric in series.items()}


def same_series(actual, expected):
    """Equal names, timestamps and values; floats compared exactly (NaN equals NaN)."""
    assert sorted(actual) == sorted(expected)
    for name, metric in expected.items():
        assert list(actual[name]) == ["block_timestamps", "values"], name
        assert actual[name]["block_timestamps"] == metric["block_timestamps"], name
        got = actual[name]["values"]
        assert len(got) == len(metric["values"]), name
        for a, e in zip(got, metric["values"]):
            assert (math.isnan(a) and math.isnan(e)) or a == e, (name, a, e)
    return True


def tail(series, after_timestamp):
    """The series' points after a timestamp."""
    out = {}
    for name, metric in series.items():
        kept = [i for i, t in enumerate(metric["block_timestamps"]) if t > after_timestamp]
        out[name] = {"block_timestamps": [metric["block_timestamps"][i] for i in kept],
                     "values": [metric["values"][i] for i in kept]}
    return out
