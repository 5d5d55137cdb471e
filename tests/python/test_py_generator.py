"""Python transaction generators inside the example simulation: which optional views
they get, how `next` and `consume` results are read, handles that die with their call,
and trace output that keeps the market-data client's secrets."""
import os
import subprocess
import sys

import pytest

import kvq_sdk
from py_objects_sim import Book, Factory, Noise, build, class_name, request


class Recorder(Noise):
    """A generator that records which of its methods the engine calls."""

    def __init__(self, requests=(), **methods):
        super().__init__(list(requests))
        self.called = []
        for name, result in methods.items():
            setattr(self, name, self.recording(name, result))

    def recording(self, name, result):
        if not callable(result):
            return result  # a non-callable attribute

        def method(*args):
            self.called.append((name, args))
            return result(*args)

        return method

    def names(self):
        return {name for name, _ in self.called}


def describe(parameters):
    return kvq_sdk.ObservableDescription([], [], [])


OPTIONAL_VIEWS = [
    ({"register": lambda p: None, "describe": describe, "observe": lambda *a: {}}, {"register", "describe", "observe"}),
    ({"register": lambda p: None, "describe": describe}, set()),
    ({"register": lambda p: None, "describe": describe, "observe": 5}, set()),
    ({"initialize": lambda p: None, "consume": lambda p, c: ([], None)}, {"initialize", "consume"}),
    ({"initialize": lambda p: None}, set()),
]


@pytest.mark.parametrize("methods,expected", OPTIONAL_VIEWS)
def test_observable_and_consumer_views_need_every_method_of_their_group(methods, expected):
    generator = Recorder(**methods)
    build(Factory([Book()], [generator])).run()
    assert generator.names() == expected


def test_next_gets_a_clock_its_state_and_the_metrics_and_a_kept_state_is_poisoned():
    seen = []

    class Keeper(Noise):
        def next(self, clock, state, metrics):
            seen.append((type(clock).__name__, type(state).__name__, type(metrics).__name__))
            if len(seen) == 1:
                self.kept = state
                state.agent_name_to_addr("bob")
            else:
                try:
                    self.kept.agent_name_to_addr("bob")
                except BaseException as error:
                    seen.append((class_name(error), str(error)))
            return ([], None)

    build(Factory([Book()], [Keeper([])])).run()
    assert seen[0] == ("SimulationClock", "MutSharedState", "Metrics")
    assert ("kvq_sdk.PanicException",
            "Poisonable pointer is poisoned, reference has been accessed after lifetime end") in seen


NEXT_FAILURES = [
    ([[], None], "Error binding: TypeError: next(): expected a tuple (requests, next_block): 'list' object cannot "
                 "be converted to 'PyTuple'"),
    (([], None, 1), "Error binding: ValueError: next(): expected a tuple (requests, next_block): expected tuple of "
                    "length 2, but got tuple of length 3"),
    (("ab", None), "Error binding: TypeError: Can't extract `str` to `Vec`"),
    (([], -1), "Error binding: OverflowError: "),
    (([], 2**64), "Error binding: OverflowError: "),
    (([object()], None), "Error binding: AttributeError: 'object' object has no attribute 'protocol'"),
]


@pytest.mark.parametrize("result,message", NEXT_FAILURES)
def test_a_next_result_of_the_wrong_shape_fails_the_run_with_the_conversion_error(result, message):
    generator = Noise([])
    generator.next = lambda *args: result
    simulator = build(Factory([Book()], [generator]))
    with pytest.raises(BaseException) as raised:
        simulator.run()
    assert class_name(raised.value) == "kvq_sdk.SimulatorError"
    assert message in str(raised.value)


def test_a_block_wish_is_passed_on():
    # Asking for the last block only still lets every generator see the first.
    book = Book()

    class Sleeper(Noise):
        def next(self, clock, state, metrics):
            return ([request("once")], clock.simulation_time().stop_block())

    build(Factory([book], [Sleeper([])])).run()
    assert [payload for _, payload in book.executed].count("once") >= 1


class Consumer(Noise):
    def __init__(self, consumed):
        super().__init__([])
        self.consumed = consumed
        self.calls = []

    def initialize(self, parameters):
        self.calls.append(("initialize", type(parameters).__name__))

    def consume(self, parameters, clock):
        self.calls.append(("consume", type(parameters).__name__, type(clock).__name__))
        return self.consumed(parameters)


def test_consume_names_the_metrics_the_generator_needs():
    def liquidity_twice(parameters):
        name = kvq_sdk.MetricName(parameters, "weth_usdc.liquidity")
        return ([name, name], None)

    consumer = Consumer(liquidity_twice)
    build(Factory([Book()], [consumer])).run()
    assert consumer.calls[0] == ("initialize", "SealedParameters")
    assert ("consume", "SealedParameters", "SimulationClock") in consumer.calls


@pytest.mark.parametrize("consumed,message", [
    (lambda p: (["weth_usdc.liquidity"], None), "cannot be converted to 'MetricName'"),
    (lambda p: ([], None, None), "consume(): expected a tuple ([MetricName, …], next_block): expected tuple of "
                                 "length 2, but got tuple of length 3"),
])
def test_a_consume_result_of_the_wrong_shape_fails_the_run(consumed, message):
    simulator = build(Factory([Book()], [Consumer(consumed)]))
    with pytest.raises(BaseException) as raised:
        simulator.run()
    assert message in str(raised.value)


SECRET_RUN = """
import kvq_sdk
from py_objects_sim import Book, Factory, Noise, build
kvq_sdk.activate_log()

class Observed(Noise):
    def register(self, parameters):
        pass

    def describe(self, parameters):
        return kvq_sdk.ObservableDescription([], [], [])

    def observe(self, metric_names, clock, state):
        return {}

build(Factory([Book()], [Observed([])])).run()
"""


def test_trace_events_of_the_bindings_mask_the_market_data_secrets(tmp_path):
    config = tmp_path / "secret.toml"
    config.write_text('[proxy]\nurl = "https://someone:pw-secret@127.0.0.1:1/graphql"\napi-key = "key-secret"\n')
    environment = dict(os.environ, TESSARUL_CONFIG=str(config), NO_COLOR="1",
                       KVQ_LOG="kvq_sdk::object_binding=trace",
                       PYTHONPATH=os.pathsep.join([os.path.dirname(__file__)] + sys.path))
    result = subprocess.run([sys.executable, "-c", SECRET_RUN], capture_output=True, text=True, env=environment,
                            check=True)
    assert "BuilderSharedState {" in result.stdout and "SharedStateRef {" in result.stdout
    assert "api_key: Some(***)" in result.stdout
    for secret in ("pw-secret", "key-secret", "someone"):
        assert secret not in result.stdout
