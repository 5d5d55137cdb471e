"""A newcomer's first mistakes in the example documents, as SimulatorBuilder reports them:
each error starts with the document path of the field, says what was expected (and the
name meant, where one is near), and keeps the system's own text after it. Two more
mistakes the build accepts, as it should, are logged as warnings naming the field.

Each build runs in a process of its own, offline from its example's recorded cache,
since a process reads its market-data settings once."""
import json
import os
import subprocess
import sys

import pytest

from example_simulator import ROOT

EXAMPLES = ROOT / "examples"

BUILD = f"""
import json, sys, tempfile
sys.path.insert(0, {str(EXAMPLES)!r})
import demo
import kvq_sdk
with tempfile.TemporaryDirectory() as folder:
    demo.use_recorded_market_data(folder, demo.EXAMPLES / sys.argv[1])
    kvq_sdk.activate_log()
    try:
        demo.build_simulator(sys.stdin.read())
        print(json.dumps(None))
    except BaseException as error:
        print(json.dumps([type(error).__name__, str(error)]))
"""

SIMULATION = ("simulation.yaml", "market_data_cache")
BACKTEST = ("backtest.yaml", "backtest_cache")


def build(example, *replacements):
    """The example with each (old, new) replacement made (new None: the text cut at old),
    built in a fresh interpreter whose log shows warnings: the error's class and text
    (None when it builds), and the warnings the log printed."""
    document, cache = example
    text = (EXAMPLES / document).read_text()
    for old, new in replacements:
        assert old in text, old
        text = text[:text.index(old)] if new is None else text.replace(old, new, 1)
    environment = dict(os.environ, KVQ_LOG="warn", NO_COLOR="1")
    done = subprocess.run([sys.executable, "-c", BUILD, cache], input=text, capture_output=True, text=True,
                          cwd=ROOT, env=environment)
    assert done.returncode == 0, done.stderr
    *lines, outcome = done.stdout.splitlines()
    return json.loads(outcome), [line.split(" WARN ", 1)[1] for line in lines if " WARN " in line]


MISTAKES = [
    ("the fee tier written as the on-chain fee", SIMULATION, "fee_tier: 0.003", "fee_tier: 3000",
     "SimulatorBuildError",
     "Error when building simulator: simulation_environment.protocols_to_simulate.uniswap_v3.initial_state."
     "custom_state.pools[0].fee_tier: expected the fee as a fraction of the traded amount, from 0 up to 16.777215 "
     "(0.003 for the 0.3 % pool, whose fee on chain is 3000): "
     "Fee 3000000000 cannot be held in an unsigned 24-bit integer"),
    ("a pool address one digit short", BACKTEST, "0x88e6A0c2dDD26FEEb64F039a2c41296FcB3f5640",
     "0x88e6A0c2dDD26FEEb64F039a2c41296FcB3f564",
     "SimulatorBuildError",
     "Error when building simulator: backtest_environment.protocols_to_replay.uniswap_v3.pools[0].address: "
     "expected the pool's address, 0x and 40 hexadecimal digits: Invalid JSON after validation: "
     "odd number of digits"),
    ("a token address one digit short", BACKTEST, "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48",
     "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb4",
     "YamlError",
     "Error yaml: backtest_environment.token_addresses.USDC: expected the token's address, 0x and 40 hexadecimal "
     "digits: odd number of digits"),
    ("the spot pair written the other way round", BACKTEST, "- name: WETH/USDC", "- name: USDC/WETH",
     "SimulatorBuilderError",
     "Error when creating builder: spot.spot_list[0].name: expected a token pair BASE/QUOTE (the price of one BASE "
     "in QUOTE) whose pools market data can give; those of USDC/WETH could not be read, and its reverse WETH/USDC "
     "prices the same market (a recorded cache answers only the pairs it recorded): Generic error: "
     "Error reading cache file '…"),
    ("no spot section", SIMULATION, "\nspot:\n", None,
     "SimulatorBuildError",
     "Error when building simulator: common.mandatory_tokens[0]: expected the numeraire USDC or a token priced by "
     "an entry of spot.spot_list (a pair such as WETH/USDC); the document prices no token: "
     "Spot error: Missing mandatory token WETH"),
    ("a factory that was never added", SIMULATION, "    uniswap_v3:\n", "    mine:\n",
     "SimulatorBuildError",
     "Error when building simulator: simulation_environment.protocols_to_simulate.mine: expected the id of a "
     "protocol factory added to the builder, `uniswap_v3`: Expected protocol kind mine which does not exist"),
    ("a factory's id misspelt", SIMULATION, "    uniswap_v3:\n", "    uniswap_v2:\n",
     "SimulatorBuildError",
     "Error when building simulator: simulation_environment.protocols_to_simulate.uniswap_v2: expected the id of a "
     "protocol factory added to the builder, `uniswap_v3` (did you mean `uniswap_v3`?): "
     "Expected protocol kind uniswap_v2 which does not exist"),
    ("a range with its bounds swapped", SIMULATION, "price_lower: 1700, price_upper: 2000, amount0",
     "price_lower: 2000, price_upper: 1700, amount0",
     "SimulatorBuildError",
     "Error when building simulator: agents[0].strategy.timed_events[0].actions[0].args.price_lower: expected a "
     "price below price_upper: 2000 is not below 1700, and the pool refuses such a range with \"TLU\""),
    ("an action's protocol_id that names no pool", SIMULATION,
     "protocol_id: weth_usdc\n              condition: 'weth_usdc.dex_spot >",
     "protocol_id: weth_usd\n              condition: 'weth_usdc.dex_spot >",
     "SimulatorBuildError",
     "Error when building simulator: agents[1].strategy.continuous_events[0].actions[0].protocol_id: expected the "
     "id of a protocol of the simulation, `weth_usdc` (did you mean `weth_usdc`?): "
     "no protocol weth_usd in the simulation"),
]


@pytest.mark.parametrize("example,old,new,class_name,message", [m[1:] for m in MISTAKES],
                         ids=[m[0] for m in MISTAKES])
def test_each_mistake_names_its_field_and_the_expected_form(example, old, new, class_name, message):
    (raised, text), _ = build(example, (old, new))
    assert raised == class_name
    if message.endswith("…"):
        assert text.startswith(message[:-1]), text
    else:
        assert text == message


def test_mistakes_the_build_accepts_are_logged_naming_the_field():
    """A burn share of 50 (meant as 50 %) burns the whole position, and a block number
    written as a timestamp drops its event: both build as before, with a warning."""
    outcome, warnings = build(BACKTEST, ("amount_ratio: 0.5}", "amount_ratio: 50}"),
                              ("- timestamp: 1680911891  # the first block", "- timestamp: 17000000"))
    assert outcome is None
    assert warnings == [
        "simulator::agent: agents[0].strategy.timed_events[0].timestamp: 17000000 lies before the period's start "
        "(block 17000000, timestamp 1680911891), so the event never runs; expected an instant of the period: a "
        "timestamp in whole Unix seconds, or a block number written as block_number",
        "simulator::agent: agents[0].strategy.timed_events[1].actions[0].args.amount_ratio: a share of the position "
        "from 0 to 1 is expected; 50 is taken as 1 and burns the whole position (0.5 burns half)",
    ]
