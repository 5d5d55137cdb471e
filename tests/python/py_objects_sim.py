"""The example simulation with user Python objects beside the native pool: a factory
"py_book" whose protocols and generators the tests choose, built offline (conftest.py
points the market data at the example's recorded cache)."""
import pathlib

import kvq_sdk

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE = (ROOT / "examples" / "simulation.yaml").read_text()
SENDER = "0x" + "11" * 20


def class_name(error):
    """The qualified class of an exception (the module's classes are not module attributes)."""
    return f"{type(error).__module__}.{type(error).__name__}"


def document(entry="{depth: 3}", agents=""):
    """The example with a "py_book" entry (YAML flow text) beside the native pool, and
    `agents` (YAML list items) before the example's agents."""
    text = EXAMPLE.replace("protocols_to_simulate:\n", f"protocols_to_simulate:\n    py_book: {entry}\n", 1)
    return text.replace("agents:\n", f"agents:\n{agents}", 1)


class Factory:
    """A factory whose build returns the protocols and generators it was given, and
    keeps what build received."""

    def __init__(self, protocols=(), generators=(), schemas=None):
        self.protocols, self.generators = list(protocols), list(generators)
        self.schemas = schemas or {}
        self.calls = []

    def id(self):
        return "py_book"

    def simulation_schema(self):
        return self.schemas.get("simulation", "{}")

    def backtest_schema(self):
        return self.schemas.get("backtest", "{}")

    def common_schema(self):
        return self.schemas.get("common", "{}")

    def build(self, time, state, common_config, is_backtest, environment_config):
        self.calls.append((time, state, common_config, is_backtest, environment_config))
        return (self.protocols, self.generators)


def build(factory, entry="{depth: 3}", agents=""):
    builder = kvq_sdk.SimulatorBuilder.from_yaml(document(entry, agents))
    builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
    builder.add_factory(kvq_sdk.ProtocolFactoryAdapter(factory))
    return builder.build()


def request(payload, order=1.0, protocol="py_book"):
    return kvq_sdk.TxRequest.new_with_order(protocol, "noise", SENDER, order, payload)


class Book:
    """A protocol that records what it executes; payloads are its commands."""

    def __init__(self, name="py_book"):
        self.name = name
        self.executed = []

    def id(self):
        return self.name

    def build_tx_payload(self, source, sender, args):
        return kvq_sdk.TxRequest.new_with_order(self.name, source, sender, 0.25, ("built", sender, args))

    def execute_tx(self, clock, state, tx_request):
        self.executed.append((clock.current_block(), tx_request.payload))
        if tx_request.payload == "boom":
            raise ValueError("boom")


class Noise:
    """A generator that sends the same requests before every block."""

    def __init__(self, requests):
        self.requests = requests

    def id(self):
        return "noise"

    def next(self, clock, state, metrics):
        return ([request(payload, order) for payload, order in self.requests], None)
