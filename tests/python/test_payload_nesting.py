"""A request payload from Python nested as deeply as the document readers take is
accepted; one level more is refused with a message, never a crash of the interpreter."""
import sys

import pytest

import kvq_sdk
from example_simulator import ROOT, example

sys.path.insert(0, str(ROOT / "examples"))
import demo  # noqa: E402


def nested(levels):
    """A swap payload of `levels` containers in all: its own, its arguments', and
    lists and dicts in turn around a number."""
    value = 1
    for level in range(levels - 2):
        value = {"x": value} if level % 2 else [value]
    return {"name": "swap", "args": {"deep": value}}


class Sending:
    def __init__(self, payload):
        self.payload = payload

    def id(self):
        return "sender"

    def next(self, clock, state, metrics):
        request = kvq_sdk.TxRequest.new_random("weth_usdc", self.id(), self.payload)
        return [request], None


class SendingFactory(demo.NoiseTraderFactory):
    def __init__(self, payload):
        super().__init__()
        self.payload = payload

    def build(self, time, state, common_config, is_backtest, environment_config):
        return [], [Sending(self.payload)]


@pytest.mark.parametrize("levels, refused", [(127, False), (128, True), (100_000, True)])
def test_payload_nesting_limit(levels, refused):
    simulator = demo.build_simulator(demo.example_document(), SendingFactory(nested(levels)))
    if not refused:
        # The swap itself fails on its odd arguments, is rolled back and logged: the run goes on.
        simulator.run()
        return
    with pytest.raises(Exception) as raised:
        simulator.run()
    assert "containers nested more than 127 levels deep" in str(raised.value)


def test_a_saved_simulator_reads_back_its_deepest_arguments():
    # An agent's request arguments sit 15 levels deep in a saved simulator; a value
    # nested there as deeply as a reader takes still reads back.
    text = example().to_json()
    deep = "[" * 126 + "1" + "]" * 126
    saved = text.replace('"args":{"amount_ratio":0.5,', f'"args":{{"amount_ratio":0.5,"deep":{deep},', 1)
    assert saved != text
    restored = kvq_sdk.Simulator.from_json(saved)
    assert restored.to_json() == saved
