"""Python protocols inside the example simulation: requests executed in the mem-pool
order, a raising execute_tx rolled back while the run goes on, handles that die with
their call, agents' actions turned into requests, and the protocol's own metrics."""
import os
import subprocess
import sys
import traceback

import kvq_sdk
import pytest

from py_objects_sim import Book, Factory, Noise, build, class_name


def test_requests_run_in_mem_pool_order_and_a_failed_one_does_not_stop_the_run():
    book = Book()
    simulator = build(Factory([book], [Noise([("late", 2.0), ("boom", 1.0), ("early", 0.5)])]))
    simulator.run()
    blocks = sorted({block for block, _ in book.executed})
    assert len(blocks) > 1
    for block in blocks:
        assert [payload for b, payload in book.executed if b == block] == ["early", "boom", "late"]


class Spender(Book):
    """Adds USDC to bob's wallet through the revertible handle, then fails on "boom"."""

    def __init__(self):
        super().__init__()
        self.balances = []

    def execute_tx(self, clock, state, tx_request):
        address = state.agent_name_to_addr("bob")
        wallet = state.get_wallet(address)
        self.balances.append((tx_request.payload, wallet.get_balance_of("USDC")))
        if tx_request.payload == "boom":
            wallet.transfer_to("USDC", 10**9, "spend")
            state.insert_wallet(address, wallet)
            raise ValueError("boom")


def test_a_failed_execute_tx_rolls_back_the_wallet_it_replaced():
    spender = Spender()
    build(Factory([spender], [Noise([("before", 0.5), ("boom", 1.0), ("after", 2.0)])])).run()
    assert len(spender.balances) % 3 == 0 and spender.balances
    for i in range(0, len(spender.balances), 3):
        (_, before), (_, during), (_, after) = spender.balances[i:i + 3]
        assert before == during == after


RAISING_RUN = """
import kvq_sdk
from py_objects_sim import Book, Factory, Noise, build
kvq_sdk.activate_log()
build(Factory([Book()], [Noise([("boom", 1.0)])])).run()
"""


def test_the_logged_error_of_a_raising_execute_tx_carries_its_traceback():
    environment = dict(os.environ, KVQ_LOG="error", NO_COLOR="1",
                       PYTHONPATH=os.pathsep.join([os.path.dirname(__file__)] + sys.path))
    result = subprocess.run([sys.executable, "-c", RAISING_RUN], capture_output=True, text=True, env=environment,
                            check=True)
    try:
        clock = type("Clock", (), {"current_block": lambda self: 0})()
        Book().execute_tx(clock, None, type("Request", (), {"payload": "boom"})())
    except ValueError as error:
        local = traceback.format_exception(error)
    # The frame of execute_tx, as Python formats it, after the header; the caller's
    # frames differ (here the test, there the engine, which adds none).
    expected = "Error binding: ValueError: boom\nTraceback (most recent call last):\n" + local[-2] + local[-1]
    assert expected in result.stdout
    assert result.stdout.count("could not be executed") > 1


class Keeper(Book):
    """Keeps the first state handle and reads through it in later calls."""

    def __init__(self):
        super().__init__()
        self.kept = None
        self.failures = []

    def execute_tx(self, clock, state, tx_request):
        if self.kept is None:
            self.kept = state
            state.agent_name_to_addr("bob")  # usable during its own call
            return
        try:
            self.kept.agent_name_to_addr("bob")
        except BaseException as error:  # the poisoned handle stops with a BaseException
            self.failures.append((class_name(error), str(error)))


def test_a_state_handle_kept_past_its_call_is_poisoned():
    keeper = Keeper()
    build(Factory([keeper], [Noise([("a", 1.0)])])).run()
    assert keeper.failures
    assert set(keeper.failures) == {
        ("kvq_sdk.PanicException", "Poisonable pointer is poisoned, reference has been accessed after lifetime end")}


def test_a_request_of_another_protocol_fails_before_python_is_called():
    book = Book()
    # A generic payload (a dict) is not a Python-object payload.
    simulator = build(Factory([book], [Noise([({"name": "swap", "args": {}}, 1.0), ("ok", 2.0)])]))
    simulator.run()
    assert book.executed and {payload for _, payload in book.executed} == {"ok"}


def test_build_tx_payload_gets_plain_values_and_its_request_is_copied_out(hooks):
    book = Book()
    sender = "0x" + "ab" * 20
    args = '{"name": "poke", "args": {"size": 2, "big": 36893488147419103232, "ratio": 0.5, "tags": ["a", null]}}'
    protocol, source, checked, order, payload = hooks.protocol_build_payload(book, "dave.poke", sender, args)
    assert (protocol, source, order) == ("py_book", "dave.poke", 0.25)
    assert checked.lower() == sender and checked != sender  # EIP-55 checksum case
    assert payload == ("built", checked,
                       {"name": "poke", "args": {"size": 2, "big": 2**65, "ratio": 0.5, "tags": ["a", None]}})


# An agent whose first-block action is aimed at the factory's protocol.
POKING_AGENT = """  - name: dave
    wallet: {WETH: 1}
    strategy:
      timed_events:
        - timestamp: 1680911891
          name: start
          actions:
            - action_name: poke
              protocol_id: py_book
              name: poke
              args: {size: 2}
"""


def test_an_agent_action_aimed_at_a_python_protocol_is_built_by_it_and_executed():
    book = Book()
    simulator = build(Factory([book]), agents=POKING_AGENT)
    simulator.run()
    # Once, with the very object its build_tx_payload made.
    [(_, payload)] = book.executed
    assert payload[0] == "built" and payload[2] == {"name": "poke", "args": {"size": 2}}


def test_a_failing_build_tx_payload_for_an_agent_action_fails_the_build():
    book = Misbuilt(lambda sender: None)
    with pytest.raises(BaseException) as raised:
        build(Factory([book]), agents=POKING_AGENT)
    assert class_name(raised.value) == "kvq_sdk.SimulatorBuildError"
    assert "'NoneType' object has no attribute 'protocol'" in str(raised.value)


class Misbuilt(Book):
    def __init__(self, result):
        super().__init__()
        self.result = result

    def build_tx_payload(self, source, sender, args):
        return self.result(sender)


@pytest.mark.parametrize("result,message", [
    (lambda sender: None, "Error binding: AttributeError: 'NoneType' object has no attribute 'protocol'"),
    (lambda sender: kvq_sdk.TxRequest.new_with_order("bad-id", "s", sender, 0.0, 1), "Parsing error: "),
    (lambda sender: kvq_sdk.TxRequest.new_with_order("py_book", "s", "0x12", 0.0, 1), "Parsing error: "),
])
def test_a_request_that_cannot_be_read_back_fails_build_tx_payload(hooks, result, message):
    with pytest.raises(RuntimeError) as raised:
        hooks.protocol_build_payload(Misbuilt(result), "dave.poke", "0x" + "ab" * 20, "{}")
    assert str(raised.value).startswith(message)


PROTOCOL_CONSTRUCTION = [
    (type("NoExecute", (), {"id": lambda self: "p", "build_tx_payload": lambda self, *a: None}),
     "kvq_sdk.BindingError", "Error binding: AttributeError: 'NoExecute' object has no attribute 'execute_tx'"),
    (type("TextId", (Book,), {"id": "p"}), "kvq_sdk.AttrNotCallableError", "Error binding impl: id attr is not callable"),
    (type("IntId", (Book,), {"id": lambda self: 5}), "kvq_sdk.BindingError",
     "Error binding: TypeError: 'int' object cannot be converted to 'PyString'"),
    (type("ShortAddress", (Book,), {"id": lambda self: "0x12"}), "kvq_sdk.SimulatorBuildError",
     "Error when building simulator: The address 0x12 should be a valid crypto address (^0x[0-9a-fA-F]{40}$)"),
]


@pytest.mark.parametrize("cls,error,message", PROTOCOL_CONSTRUCTION)
def test_an_object_that_is_no_protocol_is_refused(hooks, cls, error, message):
    with pytest.raises(BaseException) as raised:
        hooks.protocol_build_payload(cls(), "s", "0x" + "ab" * 20, "{}")
    assert class_name(raised.value) == error
    assert str(raised.value) == message


METRICS_YAML = """
name: Book
components: []
protocol_metrics:
  - name: Depth
    doc: entries executed so far
    symbol: depth
    parameters: []
agent_metrics: []
"""


class ObservedBook(Book):
    def __init__(self):
        super().__init__()
        self.selections = []

    def register(self, parameters):
        parameters.add_yaml_protocol(METRICS_YAML, "py_book", [])

    def describe(self, parameters):
        return kvq_sdk.ObservableDescription(["py_book"], [], [])

    def observe(self, metric_names, clock, state):
        self.selections.append(metric_names)
        depth = kvq_sdk.MetricName(state.get_parameters(), "py_book.depth")
        return {depth: len(self.executed)}


def test_an_observable_protocol_reports_its_metrics_in_the_run():
    book = ObservedBook()
    series = build(Factory([book], [Noise([("a", 1.0)])])).run_to_dict()
    depth = [values for name, values in series.items() if "py_book.depth" in str(name)]
    assert depth, sorted(map(str, series))
    assert book.selections and all(s is None or isinstance(s, list) for s in book.selections)


class Reporting(ObservedBook):
    def __init__(self, value):
        super().__init__()
        self.value = value

    def observe(self, metric_names, clock, state):
        return {kvq_sdk.MetricName(state.get_parameters(), "py_book.depth"): self.value}


@pytest.mark.parametrize("value,expected", [(0.1, 0.1), (7, 7.0), (2**70, float(2**70)), ("12.5", 12.5)])
def test_observed_numbers_are_read_exactly_or_through_their_text(value, expected):
    series = build(Factory([Reporting(value)], [Noise([("a", 1.0)])])).run_to_dict()
    assert set(series["py_book.depth"]["values"]) == {expected}


@pytest.mark.parametrize("result,message", [
    ([], "Error binding: TypeError: 'list' object cannot be converted to 'PyDict'"),
    ({"py_book.depth": 1}, "Error binding: TypeError: 'str' object cannot be converted to 'MetricName'"),
    (float("nan"), "Error binding: ValueError: "),
    ("deep", "Error binding: ValueError: "),
])
def test_an_observation_that_cannot_be_read_fails_the_run(result, message):
    book = Reporting(result)
    if isinstance(result, (list, dict)):
        book.observe = lambda *args: result
    with pytest.raises(BaseException) as raised:
        build(Factory([book], [Noise([("a", 1.0)])])).run_to_dict()
    assert str(raised.value).startswith("Error when running simulator: " + message)


@pytest.mark.parametrize("description,message", [
    ({}, "Error binding: TypeError: 'dict' object cannot be converted to 'ObservableDescription'"),
    (kvq_sdk.ObservableDescription(["0x12"], [], []), "The address 0x12 should be a valid crypto address"),
    (kvq_sdk.ObservableDescription(["py_book"], ["nowhere.at.all.deep"], []),
     "nowhere.at.all.deep is not a valid aggregation field"),
])
def test_a_description_that_cannot_be_read_fails_the_build(description, message):
    book = ObservedBook()
    book.describe = lambda parameters: description
    with pytest.raises(BaseException) as raised:
        build(Factory([book], [Noise([])]))
    assert class_name(raised.value) == "kvq_sdk.SimulatorBuildError"
    assert str(raised.value).startswith("Error when building simulator: " + message)
