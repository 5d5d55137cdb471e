"""test_common.assert_protocol_native: the native pool's price, tick and liquidity compared
as texts; every failed check stops with the panic exception."""
import json

import pytest

import kvq_sdk
from example_simulator import example, saved
from kvq_sdk import Simulator

assert_protocol_native = kvq_sdk.test_common.assert_protocol_native

MISSING = "called `Option::unwrap()` on a `None` value"


def pool_texts(simulator):
    """The pool's values as its saved state holds them (hexadecimal), in decimal."""
    state = json.loads(simulator.to_json())["inner"]["shared_state"]["protocol_states"]["weth_usdc"]["UniswapV3State"]
    return {"sqrt_price_x96": str(int(state["slot0"]["sqrt_price_x96"], 16)), "tick": state["slot0"]["tick"],
            "liquidity": str(int(state["liquidity"], 16))}


def panic_text(simulator, value):
    with pytest.raises(BaseException) as raised:
        assert_protocol_native(simulator, value)
    assert type(raised.value).__name__ == "PanicException" and not isinstance(raised.value, Exception)
    return str(raised.value)


def mismatch(label, actual, expected):
    return f'assertion `left == right` failed: {label}\n  left: "{actual}"\n right: "{expected}"'


def test_function_object():
    assert (assert_protocol_native.__module__, assert_protocol_native.__text_signature__) == ("test_common",
                                                                                              "(simulator, value)")
    assert assert_protocol_native.__doc__ is None


def test_matching_values_pass_before_and_after_a_run():
    simulator = example()
    texts = pool_texts(simulator)
    assert texts["tick"].startswith("-")  # a negative tick is matched with its sign
    before = simulator.to_json()
    assert assert_protocol_native(simulator, dict(texts, other="ignored")) is None
    assert simulator.to_json() == before  # the check changes nothing
    simulator.run()
    moved = pool_texts(simulator)
    assert moved != texts
    assert assert_protocol_native(simulator, moved) is None


@pytest.mark.parametrize(
    "changes,label,key",
    [
        ({"sqrt_price_x96": "1", "liquidity": "2"}, "bad sqrt_price_x96", "sqrt_price_x96"),  # the price is compared first
        ({"tick": "7"}, "bad tick", "tick"),
        ({"liquidity": "0"}, "bad liquidity", "liquidity"),
        ({"liquidity": "+{liquidity}"}, "bad liquidity", "liquidity"),
        ({"sqrt_price_x96": "0{sqrt_price_x96}"}, "bad sqrt_price_x96", "sqrt_price_x96"),
    ],
)
def test_a_differing_value_names_itself(changes, label, key):
    simulator = example()
    texts = pool_texts(simulator)
    expected = dict(texts, **{k: v.format(**texts) for k, v in changes.items()})
    assert panic_text(simulator, expected) == mismatch(label, texts[key], expected[key])


def with_state(**state_changes):
    shared_state = json.loads(saved())["inner"]["shared_state"]
    shared_state.update({name: change(shared_state[name]) for name, change in state_changes.items()})
    return Simulator.from_json(saved(shared_state=shared_state))


def test_the_pool_must_be_found_once_with_its_state():
    texts = pool_texts(example())
    two_pools = with_state(protocols=lambda p: dict(p, second=p["weth_usdc"]),
                           protocol_states=lambda s: dict(s, second=s["weth_usdc"]))
    assert "Too many elements are matching the query" in panic_text(two_pools, texts)
    assert panic_text(with_state(protocols=lambda p: {}), texts) == MISSING
    assert panic_text(with_state(protocol_states=lambda s: {}), texts) == (
        "protocols should always exist in shared state if they exist in the simulator")
    # keys are read before the pool is looked for
    assert panic_text(two_pools, {"sqrt_price_x96": "1", "liquidity": "2"}) == MISSING


@pytest.mark.parametrize(
    "simulator,value,message",
    [
        (1, {}, "argument 'simulator': 'int' object cannot be converted to 'Simulator'"),
        (None, [], "argument 'value': 'list' object cannot be converted to 'PyDict'"),
        (None, {"tick": 1}, "argument 'value': 'int' object cannot be converted to 'PyString'"),
        (None, {1: "1"}, "argument 'value': 'int' object cannot be converted to 'PyString'"),
    ],
)
def test_argument_errors(simulator, value, message):
    with pytest.raises(TypeError) as raised:
        assert_protocol_native(simulator if simulator is not None else example(), value)
    assert str(raised.value) == message
