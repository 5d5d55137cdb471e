"""The example document's simulator, built offline (conftest.py points the market data at
the example's recorded cache), and the C++ golden series of its run."""
import functools
import json
import math
import pathlib

import kvq_sdk

ROOT = pathlib.Path(__file__).resolve().parents[2]


def build():
    builder = kvq_sdk.SimulatorBuilder.from_yaml((ROOT / "examples" / "simulation.yaml").read_text())
    builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
    return builder.build()


@functools.cache
def engine_simulator():
    """The engine simulator, freshly built, in its saved form (a dict)."""
    return json.loads(build().to_json())["inner"]


def saved(**changes):
    """A saved Python simulator: {"inner": the example}, with top-level members of the
    engine simulator replaced by `changes`."""
    return json.dumps({"inner": dict(engine_simulator(), **changes)})


def example():
    return kvq_sdk.Simulator.from_json(saved())


@functools.cache
def golden(name="example_series.json"):
    """A C++ run's series (tests/fixtures/engine/`name`), absent values as NaN."""
    series = json.loads((ROOT / "tests" / "fixtures" / "engine" / name).read_text())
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
