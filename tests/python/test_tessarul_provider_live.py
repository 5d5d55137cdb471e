"""kvq_sdk.tessarul against the services that scripts/test_services starts: MariaDB with
the analytical fixture tables, the HTTPS GraphQL stand-in and PostgreSQL.

Each case runs in a fresh interpreter with its own connection file (the provider's
settings are process-wide) and an empty cache directory, so every answer comes from the
service. The child hands back plain Python values (pickled): the parent checks them."""
import datetime
import decimal
import json
import os
import pathlib
import pickle
import re
import subprocess
import sys
import textwrap

import pytest

from kvq_sdk import tessarul

ROOT = pathlib.Path(__file__).resolve().parents[2]
UTC = datetime.timezone.utc
POOL = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"
WETH = "0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2"
USDC = "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"
CETH = "0x4ddc2d193948926d02f9b1fe9e1daa0718270ed5"
API_KEY = "live-key-7f3a9c"
SERVICE_VARIABLES = ("KVQ_PG_PORT", "KVQ_MYSQL_PORT", "KVQ_GRAPHQL_PORT", "KVQ_DB_USER", "KVQ_DB_PASSWORD",
                     "KVQ_DB_NAME")

pytestmark = pytest.mark.skipif(
    any(name not in os.environ for name in SERVICE_VARIABLES),
    reason="the test services are not running: run pytest through scripts/test_services")


def database(kind):
    env = os.environ
    port = env["KVQ_PG_PORT" if kind == "postgres" else "KVQ_MYSQL_PORT"]
    # JSON strings are TOML basic strings for these texts (the password holds '@', ':', '/', '%').
    return (f"[connection.{kind}]\nhost = \"127.0.0.1\"\nport = {port}\nuser = {json.dumps(env['KVQ_DB_USER'])}\n"
            f"password = {json.dumps(env['KVQ_DB_PASSWORD'])}\ndatabase = {json.dumps(env['KVQ_DB_NAME'])}\n"
            "acquire-timeout = 10\n")


def connection_file(tmp_path, service):
    """`service` is "mysql", "postgres" or the name of the stand-in's fixture to answer with."""
    if service == "mysql":
        text = database("starrocks")
    elif service == "postgres":
        text = database("postgres")
    else:
        text = (f"[proxy]\nurl = \"https://localhost:{os.environ['KVQ_GRAPHQL_PORT']}/{service}\"\n"
                f"api-key = \"{API_KEY}\"\n")
    path = tmp_path / "connection.toml"
    path.write_text(text)
    return path


def run_live(tmp_path, service, body, **env):
    """Runs `body` in a fresh interpreter with `p`, a provider over `service`; the body sets
    `out`, which comes back unpickled. Returns (out, the child's stdout + stderr)."""
    config = connection_file(tmp_path, service)
    result_file = tmp_path / "out.pickle"
    code = ("import datetime, decimal, os, pickle\nimport kvq_sdk\nfrom kvq_sdk import tessarul\n"
            "if os.environ.get('KVQ_LOG'):\n    kvq_sdk.activate_log()\n"
            "BNT = tessarul.BlockNumberOrTimestamp\nUTC = datetime.timezone.utc\n"
            "p = tessarul.TessarulDataProvider()\n" + CHILD_HELPERS + textwrap.dedent(body) +
            f"\nwith open({str(result_file)!r}, 'wb') as f:\n    pickle.dump(out, f)\n")
    environment = {k: v for k, v in os.environ.items() if not k.startswith("TESSARUL_")}
    environment.update(TESSARUL_CONFIG=str(config), TESSARUL_CACHE_DIR=str(tmp_path / "cache"))
    environment.update(env)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=environment,
                            cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr
    with open(result_file, "rb") as f:
        return pickle.load(f), result.stdout + result.stderr


# The child's helpers: a column result as its class name, its described fields and its
# columns, moved twice; and a call's failure as its type and text.
CHILD_HELPERS = """
def columns(result):
    described = [(f.name, f.type) for f in result.describe()]
    return type(result).__name__, described, result.move_as_dict(), result.move_as_dict()

def failure(call):
    try:
        call()
    except Exception as e:
        return type(e).__name__, str(e)
    return None
"""

# describe() of every column class: (name, type) in column order.
DESCRIBED = {
    "AllTokenColumns": [("address", "Sequence[str]"), ("name", "Sequence[str]"), ("symbol", "Sequence[str]"),
                        ("decimals", "Sequence[int]"), ("verified", "Sequence[bool]")],
    "BlockInfoColumns": [("number", "Sequence[int]"), ("timestamp", "Sequence[int]")],
    "CompoundV2GlobalsRowDataColumns": [("timestamp", "Sequence[int]"), ("close_factor", "Sequence[decimal.Decimal]"),
                                        ("liquidation_incentive", "Sequence[decimal.Decimal]")],
    "CompoundV2MarketCallsRowDataColumns": [
        ("timestamp", "Sequence[int]"), ("block_number", "Sequence[int]"), ("trace_index", "Sequence[int]"),
        ("market_address", "Sequence[str]"), ("value", "Sequence[Optional[str]]"), ("call_name", "Sequence[str]"),
        ("data", "Sequence[str]")],
    "CompoundV2MarketListRowDataColumns": [("symbol", "Sequence[str]"), ("underlying_symbol", "Sequence[str]"),
                                           ("market_address", "Sequence[str]"),
                                           ("underlying_address", "Sequence[str]")],
    "UniswapV3PoolCallsRowDataColumns": [
        ("timestamp", "Sequence[int]"), ("block_number", "Sequence[int]"), ("trace_index", "Sequence[int]"),
        ("call_name", "Sequence[str]"), ("from", "Sequence[PyWallet]"), ("data", "Sequence[PyJsonMap]")],
    "UniswapV3PoolExchangeRateRowDataColumns": [("timestamp", "Sequence[int]"), ("block_number", "Sequence[int]"),
                                                ("exchange_rate", "Sequence[float]")],
    "UniswapV3PoolTokenidsRowDataColumns": [
        ("token_id", "Sequence[Optional[int]]"), ("owner", "Sequence[PyWallet]"), ("price_lower", "Sequence[float]"),
        ("price_upper", "Sequence[float]"), ("tick_lower", "Sequence[int]"), ("tick_upper", "Sequence[int]"),
        ("lp_amount", "Sequence[decimal.Decimal]"), ("initial_timestamp", "Sequence[int]"),
        ("latest_timestamp", "Sequence[int]"), ("nb_event", "Sequence[int]")],
    "UniswapV3TokenPairPoolsRowDataColumns": [
        ("pool_address", "Sequence[str]"), ("created_at", "Sequence[str]"), ("token0_address", "Sequence[str]"),
        ("token0_symbol", "Sequence[str]"), ("token0_decimals", "Sequence[int]"), ("token1_address", "Sequence[str]"),
        ("token1_symbol", "Sequence[str]"), ("token1_decimals", "Sequence[int]"),
        ("fee_tier", "Sequence[decimal.Decimal]"), ("evaluated_at", "Sequence[str]"),
        ("total_value_locked_usd", "Sequence[float]"), ("volume_usd", "Sequence[float]"),
        ("fees_usd", "Sequence[float]")],
}


def check_columns(out, name):
    """The moved columns of a `columns()` answer, after checking its class, its describe()
    texts and that the second move found it empty."""
    cls, described, moved, after = out
    assert cls == name
    assert described == DESCRIBED[name]
    assert list(moved) == [field for field, _ in described]
    assert after == {field: [] for field, _ in described}
    return moved


# --- MariaDB -----------------------------------------------------------------------------

def test_tokens_on_mariadb(tmp_path):
    out, _ = run_live(tmp_path, "mysql", """
        weth = p.token_info("Ethereum", "WETH")
        by_address = p.token_info("Ethereum", "0xA0B86991C6218B36C1D19D4A2E9EB0CE3606EB48")
        out = (weth.to_dict(), str(weth), by_address.to_dict(),
               failure(lambda: p.token_info("Ethereum", "x' OR '1'='1")),
               failure(lambda: p.token_info("Ethereum", "\\\\'")),
               columns(p.all_token_info("Ethereum")))
        """)
    weth, text, usdc, injected, backslash, listed = out
    assert weth == {"address": WETH, "name": "Wrapped Ether", "symbol": "WETH", "decimals": 18, "verified": True}
    assert text == f"TokenInfo(address='{WETH}', name='Wrapped Ether', symbol='WETH', decimals=18, verified=true)"
    assert usdc["symbol"] == "USDC" and usdc["address"] == USDC
    # Escaped, the texts are symbols that no token has.
    assert injected == backslash == ("TessarulDataProviderError", "TessarulDataProvider error: Error in token_info()")
    columns = check_columns(listed, "AllTokenColumns")
    assert WETH in columns["address"] and USDC in columns["address"]


# A provider made in the parent, which has already queried through it, queries again in
# forked children: those of a fork-start pool and one of os.fork(). Their calls went to
# the parent's query workers, which no child has, and waited for ever. Under `Write`,
# each call reaches the service.
IN_FORKED_CHILDREN = """
import multiprocessing, select, signal

def call(_=None):
    return CALL

def forked():
    read, write = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            with os.fdopen(write, "wb") as f:
                pickle.dump(call(), f)
        finally:
            os._exit(0)
    os.close(write)
    try:
        if not select.select([read], [], [], HUNG)[0]:
            os.kill(pid, signal.SIGKILL)
            return "hung"
        with os.fdopen(read, "rb") as f:
            return pickle.load(f)
    finally:
        os.waitpid(pid, 0)

parent = call()
with multiprocessing.get_context("fork").Pool(2) as pool:
    in_pool = pool.map_async(call, range(2)).get(HUNG)
out = parent, in_pool, forked()
"""


@pytest.mark.parametrize("service, call", [
    ("mysql", "p.token_info('Ethereum', 'WETH').to_dict()"),
    ("slot0", f"p.uniswap_v3_pool_slot0_data({POOL!r}, BNT.block_number(17000000)).to_dict()"),
])
def test_a_forked_child_queries_as_its_parent_did(tmp_path, service, call):
    body = IN_FORKED_CHILDREN.replace("CALL", call).replace("HUNG", "600")
    (parent, in_pool, forked), _ = run_live(tmp_path, service, body, TESSARUL_CACHE_ACTION="Write")
    assert parent and in_pool == [parent, parent] and forked == parent


def test_blocks_and_timestamps_on_mariadb(tmp_path):
    out, _ = run_live(tmp_path, "mysql", """
        start = datetime.datetime(2023, 4, 8, 0, 0, 0, tzinfo=UTC)
        out = (columns(p.blocks_from_interval("Ethereum", BNT.block_number(17000012), BNT.block_number(17000015))),
               p.get_timestamps_from_interval(start, start + datetime.timedelta(seconds=60)))
        """)
    blocks, stamps = out
    columns = check_columns(blocks, "BlockInfoColumns")
    assert columns["number"][:3] == [17000012, 17000013, 17000014]
    stamp = int(datetime.datetime(2023, 4, 8, 0, 0, 35, tzinfo=UTC).timestamp())
    assert columns["timestamp"][:3] == [stamp, stamp + 12, stamp + 36]
    assert stamps == [datetime.datetime(2023, 4, 8, 0, 0, s, tzinfo=UTC) for s in (11, 23, 35, 47)]


def test_pools_on_mariadb(tmp_path):
    out, _ = run_live(tmp_path, "mysql", f"""
        info = p.uniswap_v3_pool_info({POOL!r})
        out = (info.to_dict(), str(info),
               columns(p.uniswap_v3_token_pair_pools("WETH", "USDC")),
               columns(p.uniswap_v3_token_pair_pools("x' OR '1'='1")),
               columns(p.uniswap_v3_token_pair_pools("\\\\'", "USDC")),
               p.get_univ3_pool_info("USDC", "WETH", {USDC!r}, {WETH!r}))
        """)
    info, text, pairs, injected, backslash, engine = out
    assert info == {"token0": USDC, "token1": WETH, "token0_symbol": "USDC", "token1_symbol": "WETH",
                    "token0_decimals": 6, "token1_decimals": 18,
                    "created_at_timestamp": datetime.datetime(2021, 5, 5, 21, 42, 11, tzinfo=UTC),
                    "fee_tier": decimal.Decimal("0.05"), "tick_spacing": 10}
    assert type(info["fee_tier"]) is decimal.Decimal
    assert text.startswith(f"UniswapV3PoolInfo(token0='{USDC}', ")
    assert "created_at_timestamp=2021-05-05 21:42:11 UTC" in text
    columns = check_columns(pairs, "UniswapV3TokenPairPoolsRowDataColumns")
    assert sorted(columns["pool_address"]) == sorted([POOL, "0x8ad599c3a0ff1de082011efddc58f1908eb6e6d8",
                                                      "0x7bea39867e4169dbe237d55c8242a8f2fcdcc387"])
    assert all(type(fee) is decimal.Decimal and fee.as_tuple().exponent == -4 for fee in columns["fee_tier"])
    # Escaped, the texts are symbols of no pool: nothing beyond them is read.
    for out in (injected, backslash):
        assert all(column == [] for column in check_columns(out, "UniswapV3TokenPairPoolsRowDataColumns").values())
    assert list(engine.items()) == [("TVL", 212345678.5), ("calibration_param", "max_tvl"), ("fee_tier", 0.0005),
                                    ("pool_address", POOL), ("protocol_name", "amm_uniswap_v3"),
                                    ("spot", ["USDC", "WETH"])]


def test_exchange_rates_and_spot_values_on_mariadb(tmp_path):
    out, _ = run_live(tmp_path, "mysql", f"""
        rates = columns(p.uniswap_v3_pool_exchange_rate({POOL!r}, BNT.block_number(16999999),
                                                       BNT.block_number(17000010)))
        spot = p.get_spot_values({POOL!r}, "16999999", "17000010")
        at = p.get_spot_values_at_timestamps({POOL!r}, [datetime.datetime(2023, 4, 8, 0, 0, 0, tzinfo=UTC)])
        out = (rates, spot, at)
        """)
    rates, spot, at = out
    columns = check_columns(rates, "UniswapV3PoolExchangeRateRowDataColumns")
    assert columns["block_number"] == [16999999, 17000001, 17000010]
    assert columns["timestamp"] == [1680911879, 1680911903, 1680912011]
    # A block's rate is its last swap's (the higher event index), in USDC's and WETH's
    # smallest units scaled by their decimals.
    expected = [(price / 2**96) ** 2 * 1e-12 for price in (1771595571142957166518320255467520,
                                                             1871595571142957166518320255467520, 2**96)]
    assert columns["exchange_rate"] == pytest.approx(expected, rel=1e-12)
    assert all(type(rate) is float for rate in columns["exchange_rate"])
    times, values = spot
    assert times == [datetime.datetime.fromtimestamp(t, UTC) for t in columns["timestamp"]]
    assert values == columns["exchange_rate"]
    # At midnight the latest swap is block 17000001's.
    assert at == [columns["exchange_rate"][1]]


def test_slot0_on_mariadb(tmp_path):
    out, _ = run_live(tmp_path, "mysql", f"""
        at = BNT.timestamp(datetime.datetime(2023, 1, 1, 0, 0, 30, tzinfo=UTC))
        slot0 = p.uniswap_v3_pool_slot0_data({POOL!r}, at)
        early = p.uniswap_v3_pool_slot0_data({POOL!r}, BNT.block_number(99))
        out = (slot0.to_dict(), str(slot0) == repr(slot0), early)
        """)
    slot0, same, early = out
    # The later of two swaps in block 102, read from the log's data words.
    assert slot0 == {"timestamp": 1672531224, "block_number": 102, "tick": -7, "sqrt_price_ratio_x96": 2**160 - 1}
    assert same
    assert early is None


def test_compound_markets_on_mariadb(tmp_path):
    out, _ = run_live(tmp_path, "mysql", f"""
        snapshot = p.compound_v2_market_snapshot({CETH!r}, False, at_block=105)
        out = (columns(p.compound_v2_market_list()), snapshot.to_dict(), str(snapshot) == repr(snapshot),
               failure(lambda: p.compound_v2_market_snapshot({CETH!r}, False, at_block=1)))
        """)
    markets, snapshot, same, absent = out
    columns = check_columns(markets, "CompoundV2MarketListRowDataColumns")
    # cDAI's underlying token is not listed: its symbols are empty.
    assert columns["symbol"] == ["cUNLISTED", "cUSDC", "cWETH", ""]
    assert columns["underlying_symbol"] == ["UNLISTED", "USDC", "WETH", ""]
    assert columns["market_address"] == ["0x" + "0" * 39 + "1", "0x39aa39c021dfbae8fac545936693ac917d5e7563", CETH,
                                         "0x5d3a536e4d6dbd6114cc1ead35777bab948e3643"]
    # The later of the two events tied in block 100.
    assert (snapshot["event_block_number"], snapshot["event_index"], snapshot["cash"]) == (100, 2, decimal.Decimal(11))
    assert same
    assert absent == ("TessarulDataProviderError", "TessarulDataProvider error: Error in compound_v2_market_snapshot()")


# --- the GraphQL stand-in ------------------------------------------------------------------

GRAPHQL_CASES = {
    "pool_calls": f"out = columns(p.uniswap_v3_pool_calls({POOL!r}, BNT.block_number(12376729)))",
    "positions": f"out = columns(p.uniswap_v3_pool_liquidity_positions({POOL!r}, "
                 "datetime.datetime(2021, 5, 7, tzinfo=UTC)))",
    "cv2_globals": "out = columns(p.compound_v2_globals(begin_block=1))",
    "cv2_borrow_index": f"out = p.compound_v2_market_borrow_index({CETH!r}, 'Borrow', at_block=11955000).to_dict()",
    "cv2_borrow_index_null": f"out = p.compound_v2_market_borrow_index({CETH!r}, 'Borrow', at_block=1)",
    "cv2_market_calls": f"out = columns(p.compound_v2_market_calls([{CETH!r}], BNT.block_number(12000000)))",
    "status_503": f"out = failure(lambda: p.uniswap_v3_pool_calls({POOL!r}, BNT.block_number(1)))",
    "slot0": f"out = p.uniswap_v3_pool_slot0_data({POOL!r}, BNT.block_number(17000000)).to_dict()",
}


@pytest.fixture(scope="module")
def graphql_answers(tmp_path_factory):
    """Every GraphQL case once, with the cache log and the debug log on."""
    answers = {}
    for name, body in GRAPHQL_CASES.items():
        folder = tmp_path_factory.mktemp(name)
        answers[name] = run_live(folder, name, body, TESSARUL_LOG=str(folder / "calls.log"),
                                 TESSARUL_LOG_OPTIONS="precall", KVQ_LOG="trace", NO_COLOR="1")
        # The call log and the cache's files: all that the child wrote.
        logs = "".join(path.read_text(errors="replace") for path in folder.rglob("*")
                       if path.is_file() and path.name not in ("connection.toml", "out.pickle"))
        answers[name] = (*answers[name], logs)
    return answers


def test_pool_calls_from_graphql(graphql_answers):
    columns = check_columns(graphql_answers["pool_calls"][0], "UniswapV3PoolCallsRowDataColumns")
    assert columns["block_number"] == [12376729, 12376729, 12377000]
    assert columns["call_name"] == ["Mint", "swap", "Burn"]
    assert columns["from"][0] == "0xc36442b4a4522e871399cd717abdd847ab11fe88"
    assert columns["data"][2] == {}


def test_positions_from_graphql(graphql_answers):
    columns = check_columns(graphql_answers["positions"][0], "UniswapV3PoolTokenidsRowDataColumns")
    assert columns["token_id"] == [None, 42]
    assert columns["tick_lower"] == [-887220, -10]
    # One entry a row, from its ticks, so that DataFrame.from_dict takes the columns.
    assert columns["price_lower"] == [pytest.approx(1.0001 ** -887220), pytest.approx(1.0001 ** -10)]
    assert columns["price_upper"] == [pytest.approx(1.0001 ** 887220), pytest.approx(1.0001 ** 10)]


def test_compound_from_graphql(graphql_answers):
    globals_ = check_columns(graphql_answers["cv2_globals"][0], "CompoundV2GlobalsRowDataColumns")
    assert globals_["timestamp"] == [1588748889, 1588802400, 1609459200]
    assert [str(d) for d in globals_["liquidation_incentive"]] == ["0", "1.08", "1.080000000000000000001"]
    assert graphql_answers["cv2_borrow_index"][0] == {"timestamp": 1614556800, "block_number": 11955000,
                                                      "borrow_index": 10**18}
    assert graphql_answers["cv2_borrow_index_null"][0] is None
    calls = check_columns(graphql_answers["cv2_market_calls"][0], "CompoundV2MarketCallsRowDataColumns")
    assert calls["block_number"] == [12000000, 12000001]
    assert calls["market_address"][1] == "0x5d3a536e4d6dbd6114cc1ead35777bab948e3643"
    assert calls["value"] == [None, "1000"]
    assert calls["data"] == ['{"mintAmount":"0x3e8"}', "{}"]


def test_slot0_from_graphql(graphql_answers):
    assert graphql_answers["slot0"][0] == {"timestamp": 1704067200, "block_number": 17000000, "tick": -201234,
                                           "sqrt_price_ratio_x96": 3384356543856418352762016}


# Integers past Python's 4,300-digit limit on int-to-text conversion print all the same;
# a decimal exponent beyond what decimal.Decimal holds is the provider's error.
LONG_INDEX = ("CompoundV2MarketBorrowIndex(timestamp=1614556800, block_number=11955000, borrow_index=-" + "9" * 4301
              + ")")
LONG_PRICE = ("UniswapV3PoolSlot0Data(timestamp=1704067200, block_number=17000000, tick=887272, sqrt_price_ratio_x96=1"
              + "0" * 4300 + ")")


@pytest.mark.parametrize("service, body, expected", [
    ("cv2_borrow_index_long",
     f"r = p.compound_v2_market_borrow_index({CETH!r}, 'Borrow', at_block=1)\nout = (r.to_dict(), repr(r), str(r))",
     ({"timestamp": 1614556800, "block_number": 11955000, "borrow_index": 1 - 10**4301}, LONG_INDEX, LONG_INDEX)),
    ("slot0_long",
     f"r = p.uniswap_v3_pool_slot0_data({POOL!r}, BNT.block_number(1))\nout = (r.to_dict(), repr(r), str(r))",
     ({"timestamp": 1704067200, "block_number": 17000000, "tick": 887272, "sqrt_price_ratio_x96": 10**4300},
      LONG_PRICE, LONG_PRICE)),
    ("positions_exponent",
     "at = datetime.datetime(2021, 5, 7, tzinfo=UTC)\n"
     f"out = failure(lambda: p.uniswap_v3_pool_liquidity_positions({POOL!r}, at).move_as_dict())",
     ("TessarulDataProviderError", "TessarulDataProvider error: Error in uniswap_v3_pool_liquidity_positions: "
                                   "Generic error: Exponent overflow when parsing '1e1000000000000000000'")),
])
def test_numbers_beyond_pythons_text_limits(tmp_path, service, body, expected):
    assert run_live(tmp_path, service, body)[0] == expected


def test_the_api_key_is_in_no_log_and_no_exception(graphql_answers):
    error, text = graphql_answers["status_503"][0]
    assert error == "TessarulDataProviderError"
    assert text.startswith("TessarulDataProvider error: Error in uniswap_v3_pool_calls: Generic error: "
                           "Request failed with status: 503 Service Unavailable\n")
    for name, (out, output, logs) in graphql_answers.items():
        # Both logs were on: the check reads what they wrote.
        assert "CALL " in logs and " DEBUG " in output, name
        assert API_KEY not in output and API_KEY not in logs and API_KEY not in repr(out), name


# A service that echoes the API key back in a value the query judges: the exception and the
# call log quote it as ***, also where it stands across the 100-byte cut of a long value.
@pytest.mark.parametrize("service, quoted", [
    ("echo_live_key", '"***"'),
    ("echo_live_key_long", '"' + "1" * 95 + '***"'),
])
def test_an_echoed_api_key_shows_as_a_mask(tmp_path, service, quoted):
    log = tmp_path / "calls.log"
    out, output = run_live(tmp_path, service, "out = failure(lambda: p.compound_v2_globals(begin_block=1))",
                           TESSARUL_LOG=str(log))
    assert out == ("TessarulDataProviderError", "TessarulDataProvider error: Error in compound_v2_globals: "
                                                f"invalid decimal {quoted}")
    logged = log.read_text()
    assert f"invalid decimal {quoted}" in logged
    assert "live-" not in logged + output + repr(out)


# --- PostgreSQL ---------------------------------------------------------------------------

def test_postgres_driver_text(tmp_path):
    out, _ = run_live(tmp_path, "postgres", """
        out = failure(lambda: p.token_info("Ethereum", "WETH"))
        """)
    # The queries have no PostgreSQL form.
    assert out == ("TessarulDataProviderError", "TessarulDataProvider error: Error in token_info: Generic error: "
                                                "No matching DB driver for available SQL templates")


# --- every method answered again from its recording, with no service to reach ------------

# One configuration each: what the service answers is recorded, then read back.
RECORDED = {
    "mysql": f"""
        start = datetime.datetime(2023, 4, 8, 0, 0, 0, tzinfo=UTC)
        out = (p.token_info("Ethereum", "WETH").to_dict(), columns(p.all_token_info("Ethereum")),
               columns(p.blocks_from_interval("Ethereum", BNT.block_number(17000012), BNT.block_number(17000015))),
               p.get_timestamps_from_interval(start, start + datetime.timedelta(seconds=60)),
               p.uniswap_v3_pool_info({POOL!r}).to_dict(), columns(p.uniswap_v3_token_pair_pools("WETH", "USDC")),
               p.get_univ3_pool_info("USDC", "WETH", {USDC!r}, {WETH!r}),
               columns(p.uniswap_v3_pool_exchange_rate({POOL!r}, BNT.block_number(16999999),
                                                       BNT.block_number(17000010))),
               p.get_spot_values({POOL!r}, "16999999", "17000010"),
               p.get_spot_values_at_timestamps({POOL!r}, [start]),
               p.uniswap_v3_pool_slot0_data({POOL!r}, BNT.timestamp(start.replace(month=1, day=1, second=30)))
               .to_dict(),
               columns(p.compound_v2_market_list()),
               p.compound_v2_market_snapshot({CETH!r}, False, at_block=105).to_dict())
        """,
    **{name: GRAPHQL_CASES[name] for name in ("pool_calls", "positions", "cv2_globals", "cv2_borrow_index",
                                              "cv2_market_calls")},
}


def test_recorded_cases_cover_every_method():
    called = {name for body in RECORDED.values() for name in re.findall(r"\bp\.(\w+)\(", body)}
    methods = {name for name in vars(tessarul.TessarulDataProvider) if not name.startswith("_")}
    assert len(methods) == 18 and called == methods


@pytest.mark.parametrize("service", RECORDED)
def test_answers_read_back_from_their_recording(tmp_path, service):
    (tmp_path / "cache").mkdir()
    recorded, _ = run_live(tmp_path, service, RECORDED[service], TESSARUL_CACHE_ACTION="Write")
    # Nothing listens where the offline configuration points: every answer is the cache's.
    read, _ = run_live(tmp_path, service, RECORDED[service], TESSARUL_CACHE_ACTION="Read",
                       TESSARUL_CONFIG=str(ROOT / "tests" / "fixtures" / "python" / "offline_market_data.toml"))
    # repr keeps what == would not: a decimal's scale, an int against a float.
    assert repr(read) == repr(recorded)
    assert recorded is not None
