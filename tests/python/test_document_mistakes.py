"""A newcomer's first mistakes in the example documents, as SimulatorBuilder reports them:
each error starts with the document path of the field, says what was expected (and the
name meant, where one is near), and keeps the system's own text after it. Two more
mistakes the build accepts, as it should, are logged as warnings naming the field.
Market data that cannot be read says its own cause first, the entry's field after it;
a strategy's slips in what its methods return are named by the method.

Each build runs in a process of its own, offline from its example's recorded cache
unless the row's market data says otherwise, since a process reads its market-data
settings once."""
import json
import os
import re
import subprocess
import sys

import pytest

from example_simulator import ROOT

EXAMPLES = ROOT / "examples"

# How a row's market data fails, set up beside the recorded cache: a service that
# refuses the connection or whose host name does not exist (the cache then answers
# nothing), a recorded entry whose payload no longer matches its digest, a cache
# folder that does not exist or is relative to where nothing lies.
MARKET_DATA = """if market_data in ("refused", "unknown host"):
        url = "https://127.0.0.1:1/graphql" if market_data == "refused" else "https://kvq-no-such-host.invalid/graphql"
        pathlib.Path(os.environ["TESSARUL_CONFIG"]).write_text(f'[proxy]\\nurl = "{url}"\\n')
        os.environ["TESSARUL_CACHE_ACTION"] = "Cache"
        os.environ["TESSARUL_CACHE_DIR"] = os.path.join(folder, "empty")
    if market_data == "corrupt entry":
        copy = shutil.copytree(demo.EXAMPLES / cache, os.path.join(folder, "cache"))
        entry = next(pathlib.Path(copy).glob("uniswap_v3_token_pair_pools-*"))
        entry.write_bytes(entry.read_bytes()[:-1] + b"?")
        os.environ["TESSARUL_CACHE_DIR"] = copy
    if market_data == "missing folder":
        os.environ["TESSARUL_CACHE_DIR"] = os.path.join(folder, "none")
    if market_data == "relative folder":
        os.environ["TESSARUL_CACHE_DIR"] = cache"""

# The noise trader's slips: a list where a pair is returned, a sender written as a name.
STRATEGIES = """if strategy == "next list":
        demo.NoiseTrader.next = lambda self, clock, state, metrics: [[], None]
    if strategy == "consume list":
        demo.NoiseTrader.initialize = lambda self, parameters: None
        demo.NoiseTrader.consume = lambda self, parameters, clock: [[], None]
    if strategy == "sender name":
        demo.NoiseTrader.next = lambda self, clock, state, metrics: ([kvq_sdk.TxRequest(
            "weth_usdc", "noise_trader", "alice", {"name": "swap", "args": {"amount0_in": 1}})], None)"""

BUILD = f"""
import json, os, pathlib, shutil, sys, tempfile
sys.path.insert(0, {str(EXAMPLES)!r})
import demo
import kvq_sdk
cache, market_data, strategy = sys.argv[1:]
with tempfile.TemporaryDirectory() as folder:
    demo.use_recorded_market_data(folder, demo.EXAMPLES / cache)
    {MARKET_DATA}
    {STRATEGIES}
    kvq_sdk.activate_log()
    document = sys.stdin.read()
    try:
        if document.lstrip("\ufeff").startswith("{{"):
            kvq_sdk.SimulatorBuilder.from_json(document)  # a JSON document is read as JSON first
        simulator = demo.build_simulator(document, demo.NoiseTraderFactory() if strategy else None)
        if strategy:
            simulator.run()
        print(json.dumps(None))
    except BaseException as error:
        print(json.dumps([type(error).__name__, str(error)]))
"""

SIMULATION = ("simulation.yaml", "market_data_cache")
BACKTEST = ("backtest.yaml", "backtest_cache")


# The noise trader's entry, for the rows of its slips.
NOISE_TRADER = ("protocols_to_simulate:\n", "protocols_to_simulate:\n    noise_trader: {pool: weth_usdc, every: 3, "
                "max_weth: 0.4, max_usdc: 800, seed: 11}\n")


def failing(example, market_data="", strategy=""):
    """The example with its market data failing as MARKET_DATA says, or its noise
    trader slipping as STRATEGIES says."""
    return (*example, market_data, strategy)


def build(example, *replacements):
    """The example with each (old, new) replacement made (new None: the text cut at old;
    old None: the whole text replaced by new),
    built in a fresh interpreter whose log shows warnings: the error's class and text
    (None when it builds), and the warnings the log printed."""
    document, cache, market_data, strategy = (*example, "", "")[:4]
    text = (EXAMPLES / document).read_text()
    for old, new in replacements:
        if old is None:
            text = new
            continue
        assert old in text, old
        text = text[:text.index(old)] if new is None else text.replace(old, new, 1)
    environment = dict(os.environ, KVQ_LOG="warn", NO_COLOR="1")
    done = subprocess.run([sys.executable, "-c", BUILD, cache, market_data, strategy], input=text,
                          capture_output=True, text=True, cwd=ROOT, env=environment)
    assert done.returncode == 0, done.stderr
    *lines, outcome = done.stdout.splitlines()
    return json.loads(outcome), [line.split(" WARN ", 1)[1] for line in lines if " WARN " in line]


MINT_ARGS = "price_lower: 1700, price_upper: 2000, amount0: 50,"
MINT_PLACE = "Error when building simulator: agents[0].strategy.timed_events[0].actions[0].args"

MISTAKES = [
    # An action's arguments are judged at the build, not first met by a request that fails at run time.
    ("a misspelt argument", SIMULATION, MINT_ARGS, "price_lowr: 1700, price_upper: 2000, amount0: 50,",
     "SimulatorBuildError",
     MINT_PLACE + ".price_lowr: expected an argument of mint, one of `from`, `token_id`, `tick_lower`, `tick_upper`, "
     "`price_lower`, `price_upper`, `amount`, `amount0`, `amount1`, `amount0_desired`, `amount1_desired`, "
     "`amount0_min`, `amount1_min` (did you mean `price_lower`?)"),
    ("a negative amount", SIMULATION, MINT_ARGS, "price_lower: 1700, price_upper: 2000, amount0: -50,",
     "SimulatorBuildError", MINT_PLACE + ".amount0: expected an amount from 0 up: -50 is negative: Negative amount"),
    ("a negative price", SIMULATION, MINT_ARGS, "price_lower: -1700, price_upper: 2000, amount0: 50,",
     "SimulatorBuildError", MINT_PLACE + ".price_lower: expected a price from 0 up: -1700 is negative: Negative price"),
    ("an amount too large to read", SIMULATION, MINT_ARGS, "price_lower: 1700, price_upper: 2000, amount0: 1.0e+30,",
     "SimulatorBuildError", MINT_PLACE + ".amount0: expected an amount, a number: 1e30 is too large, beyond the "
     "decimal range of ±79228162514264337593543950335: Invalid amount"),
    ("a price too large to read", SIMULATION, MINT_ARGS, "price_lower: 1700, price_upper: 1.0e+40, amount0: 50,",
     "SimulatorBuildError", MINT_PLACE + ".price_upper: expected a price, a number: 1e40 is too large, beyond the "
     "decimal range of ±79228162514264337593543950335: Invalid price"),
    ("an amount that is no number", SIMULATION, MINT_ARGS, "price_lower: 1700, price_upper: 2000, amount0: fifty,",
     "SimulatorBuildError",
     MINT_PLACE + ".amount0: expected a number: \"fifty\" is a text; write one in digits, such as 0.5"),
    ("an amount form left incomplete", SIMULATION, MINT_ARGS,
     "price_lower: 1700, price_upper: 2000, amount0_desired: 50,",
     "SimulatorBuildError",
     MINT_PLACE + ": expected an amount to mint: `amount`; `amount0`; `amount1`; or `amount0_desired`, "
     "`amount1_desired`, `amount0_min` and `amount1_min`"),
    ("a raw action's misspelt argument", SIMULATION, "name: swap\n              args: {amount0_in: 0.5}",
     "name: raw_swap\n              args: {zero_for_one: true, amount_specifed: 5}",
     "SimulatorBuildError",
     "Error when building simulator: agents[1].strategy.continuous_events[0].actions[0].args.amount_specifed: "
     "expected an argument of raw_swap, one of `from`, `zero_for_one`, `amount_specified`, `sqrt_price_limit_x96` "
     "(did you mean `amount_specified`?)"),
    # A name is offered only where one of the run lies near: one made of the written text would name nothing.
    ("a protocol id written as a short address", SIMULATION,
     "protocol_id: weth_usdc\n              condition: 'weth_usdc.dex_spot >",
     "protocol_id: '0x1234'\n              condition: 'weth_usdc.dex_spot >",
     "YamlError",
     "Error yaml: agents[1].strategy.continuous_events[0].actions[0].protocol_id: expected the id of a protocol, a "
     "name of letters, digits and _ that does not start with a digit, or an address, 0x and 40 hexadecimal digits: "
     "data did not match any variant of untagged enum Event"),
    ("a pool name near no name of the document", SIMULATION, "pool_name: weth_usdc", "pool_name: not an address!",
     "SimulatorBuildError",
     "Error when building simulator: simulation_environment.protocols_to_simulate.uniswap_v3.initial_state."
     "custom_state.pools[0].pool_name: expected the pool's name, a name of letters, digits and _ that does not start "
     "with a digit, or an address, 0x and 40 hexadecimal digits: Protocol provided an invalid config for uniswap_v3: "
     "> error any_of AnyOf conditions are not met /initial_state/custom_state …"),
    ("the fee tier written as the on-chain fee", SIMULATION, "fee_tier: 0.003", "fee_tier: 3000",
     "SimulatorBuildError",
     "Error when building simulator: simulation_environment.protocols_to_simulate.uniswap_v3.initial_state."
     "custom_state.pools[0].fee_tier: expected the fee as a fraction of the traded amount, from 0 to below 1 "
     "(0.003 for the 0.3 % pool, whose fee on chain is 3000): 3000 is the fee on chain of the 0.3 % pool, in "
     "millionths (did you mean 0.003?)"),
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

ACTION_PLACE = "agents[1].strategy.continuous_events[0].actions[0]"
SWAP = "name: swap\n              args: {amount0_in: 0.5}"
SPOT_ENTRY = "    - name: WETH/USDC\n      gbm: {s0: 1850, mu: 0, vol: 0.6}\n"
UNTAGGED_EVENT = ": data did not match any variant of untagged enum Event"

# Where the reader's own text says what went wrong but not where, or where a form it
# fixes hides the cause: the place, the form expected and the names there are first.
MISTAKES += [
    ("a file's path where its text belongs", SIMULATION, None, "examples/simulation.yaml",
     "YamlError",
     "Error yaml: expected the document's text, not the path of its file: read the file and give its text, as "
     "SimulatorBuilder.from_yaml(pathlib.Path(path).read_text()) does: invalid type: string "
     "\"examples/simulation.yaml\", expected internally tagged enum ConfigFile at line 1 column 1"),
    ("JSON that starts with a byte-order mark", SIMULATION, None, '\ufeff{"version": "1.0.0"}',
     "JsonError",
     "Error json: expected a JSON text without a byte-order mark; this one starts with U+FEFF (the bytes EF BB BF), "
     "which JSON does not allow: expected value at line 1 column 1"),
    ("a pool's balance beyond the decimals' range", SIMULATION, "initial_balance: {amount: 1000",
     "initial_balance: {amount: 1e30",
     "SimulatorBuildError",
     "Error when building simulator: simulation_environment.protocols_to_simulate.uniswap_v3.initial_state."
     "custom_state.pools[0].initial_balance.amount: expected an amount of whole tokens, at most 3.96e+24 WETH at "
     "the starting price: Liquidity nan cannot be held in an unsigned 128-bit integer"),
    ("a spot pair given twice", SIMULATION, SPOT_ENTRY, SPOT_ENTRY + SPOT_ENTRY,
     "SimulatorBuildError",
     "Error when building simulator: spot.spot_list[1].name: expected a pair no other entry prices; WETH/USDC is "
     "the market of spot.spot_list[0], WETH/USDC (a pair and its reverse are one market): Duplicate processes: "
     "[TokenSymbolPair { base: TokenSymbol(\"WETH\"), quote: TokenSymbol(\"USDC\") }, TokenSymbolPair { base: "
     "TokenSymbol(\"USDC\"), quote: TokenSymbol(\"WETH\") }]"),
    ("a spot pair written with a dash", SIMULATION, "- name: WETH/USDC", "- name: WETH-USDC",
     "YamlError",
     "Error yaml: spot.spot_list[0].name: expected a token pair BASE/QUOTE (the price of one BASE in QUOTE), such as "
     "WETH/USDC: data did not match any variant of untagged enum Spot"),
    ("an event every 1.5 blocks", SIMULATION, "frequency: 5", "frequency: 1.5",
     "YamlError",
     "Error yaml: agents[1].strategy.continuous_events[0].frequency: expected the blocks between two runs of the "
     "event, a whole number" + UNTAGGED_EVENT),
    ("an event's key misspelt", SIMULATION, "frequency: 5", "frequncy: 5",
     "YamlError",
     "Error yaml: agents[1].strategy.continuous_events[0].frequncy: expected a key of the event, one of `name`, "
     "`frequency`, `actions` (did you mean `frequency`?)" + UNTAGGED_EVENT),
    ("a condition on a pool the simulation has none of", SIMULATION, "condition: 'weth_usdc.dex_spot >",
     "condition: 'usdc_weth.dex_spot >",
     "SimulatorBuildError",
     f"Error when building simulator: {ACTION_PLACE}.condition: expected a condition on metrics of the simulation's "
     "protocols (`weth_usdc`), its agents or common: Unknown protocol usdc_weth in 'usdc_weth.dex_spot' starting at "
     "position 0"),
    ("a position's metric asked by another parameter", SIMULATION, 'liquidity:{position="alice_range"}',
     'liquidity:{label="alice_range"}',
     "SimulatorBuildError",
     "Error when building simulator: agents[0].strategy.timed_events[1].actions[0].condition: expected a condition "
     "on metrics of the simulation's protocols (`weth_usdc`), its agents or common: Error parsing field: Missing "
     "named parameter position in 'alice.weth_usdc.liquidity:{label=\"alice_range\"}' starting at position 28: "
     "Missing named parameter position"),
    ("an action without its name", SIMULATION, SWAP, "args: {amount0_in: 0.5}",
     "SimulatorBuilderError",
     f"Error when creating builder: {ACTION_PLACE}.name: expected the action's name, a text: Generic request payload "
     "could not be parsed: missing field `name`"),
    ("an action's name that is no text", SIMULATION, SWAP, "name: 5\n              args: {amount0_in: 0.5}",
     "SimulatorBuilderError",
     f"Error when creating builder: {ACTION_PLACE}.name: expected the action's name, a text: Generic request payload "
     "could not be parsed: invalid type: integer `5`, expected a string"),
    ("an action's args that are no map", SIMULATION, SWAP, "name: swap\n              args: [0.5]",
     "SimulatorBuilderError",
     f"Error when creating builder: {ACTION_PLACE}.args: expected the action's arguments, a map: Generic request "
     "payload could not be parsed: invalid type: sequence, expected a map"),
]


MISTAKES += [
    ("a fee tier of 1.5", SIMULATION, "fee_tier: 0.003", "fee_tier: 1.5",
     "SimulatorBuildError",
     "Error when building simulator: simulation_environment.protocols_to_simulate.uniswap_v3.initial_state."
     "custom_state.pools[0].fee_tier: expected the fee as a fraction of the traded amount, from 0 to below 1 "
     "(0.003 for the 0.3 % pool, whose fee on chain is 3000): "
     "Fee 1500000 cannot be represented as a pool fee: it must stay below 1000000 (a fee tier below 1)"),
    ("a fee tier written as a percentage", SIMULATION, "fee_tier: 0.003", "fee_tier: 5",
     "SimulatorBuildError",
     "Error when building simulator: simulation_environment.protocols_to_simulate.uniswap_v3.initial_state."
     "custom_state.pools[0].fee_tier: expected the fee as a fraction of the traded amount, from 0 to below 1 "
     "(0.003 for the 0.3 % pool, whose fee on chain is 3000): "
     "Fee 5000000 cannot be represented as a pool fee: it must stay below 1000000 (a fee tier below 1)"),
    ("a numeraire no spot pair holds", SIMULATION, "numeraire: USDC ", "numeraire: USD ",
     "SimulatorBuildError",
     "Error when building simulator: common.numeraire: expected a token of the pairs of spot.spot_list, in which "
     "every price is counted: `USDC` or `WETH` (did you mean `USDC`?): Spot error: Spot Oracle pairs do not form a "
     "single acyclic graph"),
    ("a wallet token in the wrong case", BACKTEST, "wallet: {WETH: 50", "wallet: {weth: 50",
     "SimulatorBuilderError",
     "Error when creating builder: agents[0].wallet.weth: expected a token symbol that market data knows, written "
     "as it writes it; the document names `USDC` or `WETH` (did you mean `WETH`?): Unknown token symbol weth"),
    ("an action name the pool has none of", SIMULATION, "name: swap\n              args: {amount0_in",
     "name: Swap\n              args: {amount0_in",
     "SimulatorBuildError",
     "Error when building simulator: agents[1].strategy.continuous_events[0].actions[0].name: expected the name of "
     "an action of the pool, one of `mint`, `burn`, `swap`, `collect`, `raw_mint`, `raw_burn`, `raw_swap`, "
     "`raw_collect` (did you mean `swap`?)"),
    ("a factory id that is no name", BACKTEST, "    uniswap_v3:\n", "    uniswap-v3:\n",
     "YamlError",
     "Error yaml: backtest_environment.protocols_to_replay.\"uniswap-v3\": expected the id of a protocol factory, a "
     "name of letters, digits and _ that does not start with a digit (did you mean `uniswap_v3`?): [0]: does not "
     "match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n"),
    ("a protocol id that is no name", SIMULATION,
     "protocol_id: weth_usdc\n              condition: 'weth_usdc.dex_spot >",
     "protocol_id: weth-usdc\n              condition: 'weth_usdc.dex_spot >",
     "YamlError",
     "Error yaml: agents[1].strategy.continuous_events[0].actions[0].protocol_id: expected the id of a protocol, a "
     "name of letters, digits and _ that does not start with a digit, or an address, 0x and 40 hexadecimal digits "
     "(did you mean `weth_usdc`?): data did not match any variant of untagged enum Event"),
    ("a pool name that is no name", SIMULATION, "pool_name: weth_usdc", "pool_name: weth-usdc",
     "SimulatorBuildError",
     "Error when building simulator: simulation_environment.protocols_to_simulate.uniswap_v3.initial_state."
     "custom_state.pools[0].pool_name: expected the pool's name, a name of letters, digits and _ that does not start "
     "with a digit, or an address, 0x and 40 hexadecimal digits (did you mean `weth_usdc`?): Protocol provided an "
     "invalid config for uniswap_v3: > error any_of AnyOf conditions are not met /initial_state/custom_state …"),
    ("a back-test that ends before it starts", BACKTEST, "block_number_end: 17002999", "block_number_end: 16002999",
     "SimulatorBuilderError",
     "Error when creating builder: common.block_number_end: expected a block at or after block_number_start "
     "17000000: 16002999 is before it"),
    # Market data that cannot be read is not the pair's fault: its own cause comes first.
    ("a refused connection", failing(SIMULATION, "refused"), "", "",
     "SimulatorBuilderError",
     "Error when creating builder: Generic error: Failed to send request: GraphQL service https://127.0.0.1:1: "
     "could not connect: …; while reading the pools of WETH/USDC for spot.spot_list[0].name"),
    ("an unknown host", failing(SIMULATION, "unknown host"), "", "",
     "SimulatorBuilderError",
     "Error when creating builder: Generic error: Failed to send request: GraphQL service "
     "https://kvq-no-such-host.invalid:443: could not resolve the host name: …; while reading the pools of "
     "WETH/USDC for spot.spot_list[0].name"),
    ("a corrupt cache entry", failing(SIMULATION, "corrupt entry"), "", "",
     "SimulatorBuilderError",
     "Error when creating builder: Generic error: corrupt cache entry '…/uniswap_v3_token_pair_pools-"
     "FAD33137D3E49E12': its payload does not match its digest; while reading the pools of WETH/USDC for "
     "spot.spot_list[0].name"),
    ("a cache folder that does not exist", failing(SIMULATION, "missing folder"), "", "",
     "SimulatorBuilderError",
     "Error when creating builder: Generic error: the cache folder '…/none' does not exist: Error reading cache file "
     "'…/none/uniswap_v3_token_pair_pools-"
     "FAD33137D3E49E12': No such file or directory (os error 2) uniswap_v3_token_pair_pools(token0 = WETH, token1 = "
     "Some(USDC)); while reading the pools of WETH/USDC for spot.spot_list[0].name"),
    ("a relative cache folder", failing(SIMULATION, "relative folder"), "", "",
     "SimulatorBuilderError",
     "Error when creating builder: Generic error: the cache folder 'market_data_cache' does not exist in the working "
     f"folder '{ROOT}': Error reading cache file 'market_data_cache/"
     "uniswap_v3_token_pair_pools-FAD33137D3E49E12': No such file or directory (os error 2) "
     "uniswap_v3_token_pair_pools(token0 = WETH, token1 = Some(USDC)); while reading the pools of WETH/USDC for "
     "spot.spot_list[0].name"),
    # A strategy's slips in what it returns.
    ("next() returning a list", failing(SIMULATION, strategy="next list"), *NOISE_TRADER,
     "SimulatorError",
     "…Error binding: TypeError: next(): expected a tuple (requests, next_block): 'list' object cannot be converted "
     "to 'PyTuple'…"),
    ("consume() returning a list", failing(SIMULATION, strategy="consume list"), *NOISE_TRADER,
     "SimulatorError",
     "…Error binding: TypeError: consume(): expected a tuple ([MetricName, …], next_block): 'list' object cannot be "
     "converted to 'PyTuple'…"),
    ("a sender given as a name", failing(SIMULATION, strategy="sender name"), *NOISE_TRADER,
     "SimulatorError",
     "…Parsing error: TxRequest.sender: expected an address, 0x and 40 hexadecimal digits, not \"alice\" (a "
     "document's agent's address is state.agent_name_to_addr(name)): field `0` parse failed.…"),
]

# First mistakes whose text named no place or said nothing of what to write.
POOL_PLACE = "simulation_environment.protocols_to_simulate.uniswap_v3.initial_state.custom_state.pools[0]"
MISTAKES += [
    ("a version YAML reads as a number", SIMULATION, "version: 1.0.0", "version: 1.0",
     "YamlError",
     "Error yaml: version: expected the document's version, 1.0.0: invalid type: floating point `1.0`, expected "
     "variant identifier at line 6 column 10"),
    ("two agents of one name", SIMULATION, "- name: carol", "- name: alice",
     "SimulatorBuildError",
     "Error when building simulator: agents[2].name: expected a name no other agent has: alice is the name of "
     "agents[0] too: Agent already exists alice"),
    ("a chain tier's fee as the tier", SIMULATION, "fee_tier: 0.003", "fee_tier: 500",
     "SimulatorBuildError",
     f"Error when building simulator: {POOL_PLACE}.fee_tier: expected the fee as a fraction of the traded amount, "
     "from 0 to below 1 (0.003 for the 0.3 % pool, whose fee on chain is 3000): 500 is the fee on chain of the "
     "0.05 % pool, in millionths (did you mean 0.0005?)"),
]

# Texts that ended in the reader's dead end: the placed text alone says what to write,
# and a recorded cache without a back-test's pool says which pools it holds.
SWAP_ARGS = "args: {amount0_in: 0.5}"
MISTAKES += [
    ("an amount written with its token", SIMULATION, SWAP_ARGS, "args: {amount0_in: '0.5 WETH'}",
     "SimulatorBuildError",
     f"Error when building simulator: {ACTION_PLACE}.args.amount0_in: expected a number: \"0.5 WETH\" is a text; "
     "write the number alone: 0.5"),
    ("an action named as another library names it", SIMULATION, "name: swap\n              args: {amount0_in",
     "name: add_liquidity\n              args: {amount0_in",
     "SimulatorBuildError",
     f"Error when building simulator: {ACTION_PLACE}.name: expected the name of an action of the pool, one of `mint`, "
     "`burn`, `swap`, `collect`, `raw_mint`, `raw_burn`, `raw_swap`, `raw_collect`"),
    ("an amount of .nan", SIMULATION, SWAP_ARGS, "args: {amount0_in: .nan}",
     "SimulatorBuildError",
     f"Error when building simulator: {ACTION_PLACE}.args.amount0_in: expected a number: no number is written (YAML "
     "reads null, ~, .nan and .inf as none); write one in digits, such as 0.5"),
    ("an amount of .inf", SIMULATION, SWAP_ARGS, "args: {amount0_in: .inf}",
     "SimulatorBuildError",
     f"Error when building simulator: {ACTION_PLACE}.args.amount0_in: expected a number: no number is written (YAML "
     "reads null, ~, .nan and .inf as none); write one in digits, such as 0.5"),
    ("a back-test pool its cache was not recorded for", BACKTEST, "0x88e6A0c2dDD26FEEb64F039a2c41296FcB3f5640",
     "0x88e6A0c2dDD26FEEb64F039a2c41296FcB3f5641",
     "SimulatorBuildError",
     "Error when building simulator: backtest_environment.protocols_to_replay.uniswap_v3.pools[0].address: expected "
     "a pool the recorded cache holds: the cache '…/backtest_cache' has no entry for the pool "
     "0x88E6a0C2ddD26feEb64F039a2c41296FcB3F5641; it holds the pool 0x88e6A0c2dDD26FEEb64F039a2c41296FcB3f5640 "
     "(USDC/WETH, fee tier 0.05 %): Generic error: Error reading cache file '…/uniswap_v3_pool_info-"
     "8B3CD402E7A5E31E': No such file or directory (os error 2) uniswap_v3_pool_info(contract = Asset { address: "
     "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5641 })"),
]

# Untagged sections whose reader's text keeps only the place of the form that got
# furthest: what the place expected, before that text.
UNTAGGED_COMMON = ": data did not match any variant of untagged enum CommonConfig"
TIMED = "agents[0].strategy.timed_events[0]"
FIRST_EVENT = "        - timestamp: 1680911891  # the start\n"
MISTAKES += [
    ("no numeraire", SIMULATION, "  numeraire: USDC ", "  ",
     "YamlError",
     "Error yaml: common.numeraire: expected the token every value is counted in, a token symbol such as USDC"
     + UNTAGGED_COMMON),
    ("a common section that is no map", SIMULATION, "common:\n", "common: []\nold_common:\n",
     "YamlError",
     "Error yaml: common: expected the period and the settings, a map" + UNTAGGED_COMMON),
    ("a common key misspelt", SIMULATION, "block_step_metrics: 1 ", "block_step_metric: 1 ",
     "YamlError",
     "Error yaml: common.block_step_metric: expected a key of the common section, one of `timestamp_start`, "
     "`timestamp_end`, `block_number_start`, `block_number_end`, `numeraire`, `block_step_metrics`, "
     "`collect_all_observables`, `use_arbitrageur`, `arbitrage_block_frequency`, `mandatory_tokens`, `plot_output`, "
     "`save_metrics`, `gas_fee_ccy`, `gas_fee` (did you mean `block_step_metrics`?)" + UNTAGGED_COMMON),
    ("an event without its instant", SIMULATION, FIRST_EVENT + "          name", "        - name",
     "YamlError",
     f"Error yaml: {TIMED}.timestamp: expected when the event runs: `timestamp`, a timestamp in whole Unix seconds, "
     "or `block_number`, a block number" + UNTAGGED_EVENT),
    ("an event given both instants", SIMULATION, FIRST_EVENT,
     "        - timestamp: 1680911891\n          block_number: 20220159\n",
     "YamlError",
     f"Error yaml: {TIMED}.block_number: expected one of `timestamp` and `block_number`, when the event runs, not "
     "both" + UNTAGGED_EVENT),
    ("an event without its name", SIMULATION, "          name: open_position\n", "",
     "YamlError",
     f"Error yaml: {TIMED}.name: expected the event's name, a text" + UNTAGGED_EVENT),
    ("a common setting of the wrong kind", SIMULATION, "block_step_metrics: 1 ",
     "block_step_metrics: 1\n  collect_all_observables: maybe ",
     "YamlError", "Error yaml: common.collect_all_observables: expected true or false" + UNTAGGED_COMMON),
    ("an event written as a list", SIMULATION, FIRST_EVENT,
     "        - [1680911891, open_position]\n        - timestamp: 1\n",
     "YamlError",
     f"Error yaml: {TIMED}: expected an event, a map of its keys, one of `timestamp`, `block_number`, `name`, "
     "`actions`" + UNTAGGED_EVENT),
    ("an action without its protocol_id", SIMULATION, "              protocol_id: weth_usdc\n              name: mint",
     "              name: mint",
     "YamlError",
     f"Error yaml: {TIMED}.actions[0].protocol_id: expected the id of a protocol, a name of letters, digits and _ "
     "that does not start with a digit, or an address, 0x and 40 hexadecimal digits" + UNTAGGED_EVENT),
    ("a spot entry that is no map", SIMULATION, SPOT_ENTRY, "    - [WETH/USDC, gbm]\n",
     "YamlError",
     "Error yaml: spot.spot_list[0]: expected an entry, a map of `name` and the key of its kind, one of `wgn`, "
     "`gbm`, `ou`, `custom`, `historical`: data did not match any variant of untagged enum Spot"),
    ("the environment's section misspelt", SIMULATION, "simulation_environment:", "simulation_enviroment:",
     "YamlError",
     "Error yaml: simulation_enviroment: expected the environment's section, `simulation_environment` or "
     "`backtest_environment` (did you mean `simulation_environment`?): no variant of enum "
     "SimulationOrBacktestEnvironment found in flattened data"),
    # A back-test's blocks are one recorded call, answered only for the bounds it was
    # recorded with: the same period by timestamps finds no entry.
    ("a back-test by timestamps its cache recorded by blocks", BACKTEST,
     "  block_number_start: 17000000\n  block_number_end: 17002999\n",
     "  timestamp_start: 1680911891\n  timestamp_end: 1680948887\n",
     "SimulatorBuilderError",
     "Error when creating builder: Cannot read the blocks of the simulation period: expected a period the recorded "
     "cache answers, asked as it was recorded: the cache '…/backtest_cache' has no entry for the blocks from "
     "2023-04-07T23:58:11Z (timestamp 1680911891) to 2023-04-08T10:14:47Z (timestamp 1680948887); its entries hold "
     "block 16999999 (2023-04-07T23:57:59Z) and blocks 16999999 to 17002999 (2023-04-07T23:57:59Z to "
     "2023-04-08T10:14:47Z), each answering only the bounds it was recorded with: Generic error: Error reading "
     "cache file '…/blocks_from_interval-87ECD3161E03ADC5': No such file or directory (os error 2) "
     "blocks_from_interval(…)"),
]

# A value the reader refuses is named by its document path, where it is read: an untagged
# section by the place of its closest form, then its fixed text.
COMMON_MISMATCH = "data did not match any variant of untagged enum CommonConfig"
NOT_A_DECIMAL = "expected a Decimal type representing a fixed-point number"
MISTAKES += [
    ("an ISO date for the start", SIMULATION, "timestamp_start: 1680911891", "timestamp_start: 2023-04-07T23:58:11Z",
     "YamlError",
     "Error yaml: common.timestamp_start: expected the period's start, a timestamp in whole Unix seconds (1680911891 "
     "for 2023-04-07T23:58:11Z): " + COMMON_MISMATCH),
    ("observations every 2.5 blocks", SIMULATION, "block_step_metrics: 1 ", "block_step_metrics: 2.5 ",
     "YamlError",
     "Error yaml: common.block_step_metrics: expected the blocks between two observations, a whole number: "
     + COMMON_MISMATCH),
    ("no end block", BACKTEST, "  block_number_end: 17002999\n", "",
     "YamlError",
     "Error yaml: common.block_number_end: expected the period's last block, a whole number: " + COMMON_MISMATCH),
    ("a fee tier written as a percentage text", SIMULATION, "fee_tier: 0.003", "fee_tier: '0.3%'",
     "SimulatorBuildError",
     "Error when building simulator: simulation_environment.protocols_to_simulate.uniswap_v3.initial_state."
     "custom_state.pools[0].fee_tier: expected the fee as a fraction of the traded amount, from 0 to below 1 "
     "(0.003 for the 0.3 % pool, whose fee on chain is 3000): Invalid JSON after validation: invalid value: "
     "string \"0.3%\", " + NOT_A_DECIMAL),
    ("a wallet amount with its token", SIMULATION, "wallet: {WETH: 20, USDC: 0}", "wallet: {WETH: '20 WETH', USDC: 0}",
     "YamlError",
     "Error yaml: agents[1].wallet.WETH: expected an amount of the token, a number such as 20 or 0.5: invalid value: "
     "string \"20 WETH\", " + NOT_A_DECIMAL),
    ("a pool's balance with its token", SIMULATION, "initial_balance: {amount: 1000",
     "initial_balance: {amount: '1000 WETH'",
     "SimulatorBuildError",
     "Error when building simulator: simulation_environment.protocols_to_simulate.uniswap_v3.initial_state."
     "custom_state.pools[0].initial_balance.amount: expected an amount of whole tokens, a number such as 20 or 0.5: "
     "Invalid JSON after validation: invalid value: string \"1000 WETH\", " + NOT_A_DECIMAL),
    ("a start block given as a timestamp", BACKTEST, "block_number_start: 17000000", "block_number_start: 1680911891",
     "SimulatorBuilderError",
     "Error when creating builder: common.block_number_start: expected a block at or before block_number_end "
     "17002999, not a timestamp: 1680911891 is after it"),
    ("a geometric Brownian motion without its start", SIMULATION, "gbm: {s0: 1850, mu: 0", "gbm: {mu: 0",
     "SimulatorBuilderError",
     "Error when creating builder: spot.spot_list[0].gbm.s0: expected the starting price, above 0 (a geometric "
     "Brownian motion that starts at 0 stays at 0)\n"),
    ("a geometric Brownian motion's start too small to keep", SIMULATION, "gbm: {s0: 1850,", "gbm: {s0: 1.0e-30,",
     "SimulatorBuilderError",
     "Error when creating builder: spot.spot_list[0].gbm.s0: expected the starting price, above 0: 1e-30 is below "
     "the smallest price the engine keeps, 1e-28, and reads as 0 (a geometric Brownian motion that starts at 0 "
     "stays at 0)\n"),
]


# A condition's first mistakes say what to write before the language's own text.
BOBS_CONDITION = "condition: 'weth_usdc.dex_spot > common.market_spot:{pair=\"WETH/USDC\"}'"
CONDITION_SYNTAX = f"Error when creating builder: {ACTION_PLACE}.condition: "
WINDOW_FUNCTIONS = (f"Error when building simulator: {ACTION_PLACE}.condition: expected a window's function, one of "
                    "`last_value`, `min`, `max`, `sum`, `mean`, `return`, `abs_return`, `sharpe_ratio`, "
                    "`sortino_ratio`, `calmar_ratio`, `max_drawdown`, `volatility`, `ewma`")
NO_OF = 'expected one of "(", "*", "**", "+", "-", "/", "<", "<=", "=", ">", ">=", "^", "of"\n'
MISTAKES += [
    ("Python's True for true", SIMULATION, BOBS_CONDITION, "condition: 'weth_usdc.dex_spot > 0 and True'",
     "SimulatorBuilderError", CONDITION_SYNTAX + "expected `true` for `True`: error at 1:32: " + NO_OF),
    ("Python's False for false", SIMULATION, BOBS_CONDITION, "condition: 'False or weth_usdc.dex_spot > 0'",
     "SimulatorBuilderError", CONDITION_SYNTAX + "expected `false` for `False`: error at 1:7: " + NO_OF),
    ("a window function's name cut short", SIMULATION, BOBS_CONDITION,
     "condition: 'sharpe of weth_usdc.dex_spot between t=t-days(3) and t > 0'",
     "SimulatorBuildError", WINDOW_FUNCTIONS + " (did you mean `sharpe_ratio`?): Undefined metric function 'sharpe'"),
    ("a window function's name misspelt", SIMULATION, BOBS_CONDITION,
     "condition: 'volatilty of weth_usdc.dex_spot between t=t-days(3) and t > 0'",
     "SimulatorBuildError",
     WINDOW_FUNCTIONS + " (did you mean `volatility`?): Undefined metric function 'volatilty'"),
    ("a delay bound without its t=", SIMULATION, BOBS_CONDITION,
     "condition: 'mean of weth_usdc.dex_spot between t-minutes(5) and t > 0'",
     "SimulatorBuilderError",
     CONDITION_SYNTAX + "expected a delay written `t=t-minutes(5)`: error at 1:37: expected \"and\"\n"),
    ("a delay of a fraction of hours", SIMULATION, BOBS_CONDITION,
     "condition: 'mean of weth_usdc.dex_spot between t=t-hours(1.5) and t > 0'",
     "SimulatorBuilderError", CONDITION_SYNTAX + "expected a whole number of hours: error at 1:47: expected \")\"\n"),
]

# The numbers a quant writes: a whole number YAML reads as a float where an argument
# holds more than 64 bits, a limit of .inf, .nan or null, and Python's own texts of
# small and large numbers in a condition.
SWAP_LIMIT = f"Error when building simulator: {ACTION_PLACE}.args.sqrt_price_limit_x96: expected a whole number from 0: "
READ_AS_FLOAT = (" was read as a floating-point number (YAML reads a number written with a point or an exponent, or a "
                 "whole number above 18446744073709551615, as one); write it in quotes: ")
NO_LIMIT = "no number is written (YAML reads null, ~, .nan and .inf as none); write one in digits, such as "
TOO_LARGE = "expected a number up to 9223372036854775807 in whole digits, or one with an exponent: "
MISTAKES += [
    ("a square-root limit of 2^96 unquoted", SIMULATION, SWAP_ARGS,
     "args: {amount0_in: 0.5, sqrt_price_limit_x96: 79228162514264337593543950336}",
     "SimulatorBuildError",
     SWAP_LIMIT + "79228162514264337593543950336" + READ_AS_FLOAT + "'79228162514264337593543950336'"),
    ("a square-root limit with an exponent", SIMULATION, SWAP_ARGS, "args: {amount0_in: 0.5, sqrt_price_limit_x96: 4.5e9}",
     "SimulatorBuildError", SWAP_LIMIT + "4500000000.0" + READ_AS_FLOAT + "'4500000000'"),
    ("a raw swap's limit of 2^96 unquoted", SIMULATION, SWAP,
     "name: raw_swap\n              args: {zero_for_one: true, amount_specified: 1000, "
     "sqrt_price_limit_x96: 79228162514264337593543950336}",
     "SimulatorBuildError",
     SWAP_LIMIT + "79228162514264337593543950336" + READ_AS_FLOAT + "'79228162514264337593543950336'"),
    ("a square-root limit of .inf", SIMULATION, SWAP_ARGS, "args: {amount0_in: 0.5, sqrt_price_limit_x96: .inf}",
     "SimulatorBuildError", SWAP_LIMIT + NO_LIMIT + "'79228162514264337593543950336'"),
    ("a price limit of .nan", SIMULATION, SWAP_ARGS, "args: {amount0_in: 0.5, price_limit: .nan}",
     "SimulatorBuildError",
     f"Error when building simulator: {ACTION_PLACE}.args.price_limit: expected a price, a number: " + NO_LIMIT + "0.5"),
    ("a price limit of null", SIMULATION, SWAP_ARGS, "args: {amount0_in: 0.5, price_limit: null}",
     "SimulatorBuildError",
     f"Error when building simulator: {ACTION_PLACE}.args.price_limit: expected a price, a number: " + NO_LIMIT + "0.5"),
    ("a condition's number as Python writes 0.00001", SIMULATION, BOBS_CONDITION,
     "condition: 'weth_usdc.dex_spot > 1e-05'",
     "SimulatorBuilderError",
     CONDITION_SYNTAX + "expected an exponent without a leading 0: `1e-5` for `1e-05`: error at 1:26: expected one of "
     '"*", "**", "+", "-", "/", "AND", "OR", "^", "and", "or", EOF\n'),
    ("a condition's whole number of 2^63", SIMULATION, BOBS_CONDITION,
     "condition: 'weth_usdc.dex_spot < 9223372036854775808'",
     "SimulatorBuilderError",
     CONDITION_SYNTAX + TOO_LARGE + "`9.223372036854775808e18` for `9223372036854775808`: while parsing integer number "
     "'9223372036854775808'\n"),
]

@pytest.mark.parametrize("example,old,new,class_name,message", [m[1:] for m in MISTAKES],
                         ids=[m[0] for m in MISTAKES])
def test_each_mistake_names_its_field_and_the_expected_form(example, old, new, class_name, message):
    (raised, text), _ = build(example, *([(old, new)] if old != "" else []))
    assert raised == class_name
    # "…" stands for what varies from run to run (a temporary path, the resolver's text).
    pattern = ".*".join(re.escape(part) for part in message.split("…"))
    assert re.fullmatch(pattern, text, re.DOTALL), text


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


NOISE_UNREAD = ("simulator::agent: spot.spot_list[0].wgn: the settings do not read, so the entry reads as a historical "
                "one and prices its pair from history: spot.spot_list[0].wgn")
UNTAGGED_NOISE = ": data did not match any variant of untagged enum WhiteGaussianNoise"


@pytest.mark.parametrize("settings,warning", [
    ("5", ": expected the noise's settings, a map: `calibrate: true`, or `s0`, `mean`, `vol`"),
    ("{calibrate: maybe}", ".calibrate: expected whether the noise takes the fixed calibration, true or false"),
    ("{s0: 1850, mean: 1850, vol: high}", ".vol: expected a number"),
    ("{s0: 1850, mean: 1850, sigma: 0.1}",
     ".sigma: expected a key of the noise's settings, one of `calibrate`, `s0`, `mean`, `vol`"),
])
def test_white_noise_settings_that_do_not_read_say_what_was_expected(settings, warning):
    """Either form of the noise's settings is tried, and the reader's text keeps only the
    place of the one that got furthest: the warning says what that place expected."""
    _, warnings = build(SIMULATION, (SPOT_ENTRY, SPOT_ENTRY.replace("gbm: {s0: 1850, mu: 0, vol: 0.6}",
                                                                    f"wgn: {settings}")))
    assert warnings[0] == NOISE_UNREAD + warning + UNTAGGED_NOISE
