"""The back-test example from Python, offline from its own recorded cache: built through
uniswap_v3_native_factory() it runs to the C++ golden series, the demo's back-test part
prints the same summary every time, and examples/pool_history.py reads the pool's
history as columns. Each runs in a process of its own, since a process reads its
market-data settings once and this one's point at the simulation example's cache.

The golden series came from the engine itself, so beside it the run is held to the
history its cache was recorded from (the GraphQL answers of the back-test fixture): the
market spot is the recorded rate, and beside an idle agent the replayed pool keeps to it."""
import bisect
import collections
import functools
import json
import math
import subprocess
import sys

import yaml

from example_simulator import ROOT, golden, same_series
from recorded_market_data import backtest_answer, instant

EXAMPLES = ROOT / "examples"

RUN_TO_DICT = f"""
import json, sys, tempfile
sys.path.insert(0, {str(EXAMPLES)!r})
import demo
with tempfile.TemporaryDirectory() as folder:
    demo.use_recorded_market_data(folder, demo.BACKTEST_CACHE)
    print(json.dumps(demo.build_simulator(sys.stdin.read()).run_to_dict()))
"""


def python(*arguments, given=None):
    done = subprocess.run([sys.executable, *arguments], input=given, capture_output=True, text=True, cwd=ROOT)
    assert done.returncode == 0, done.stderr
    return done.stdout


@functools.cache
def backtest_series(idle=False):
    """The back-test's series, every 25th block observed as in the golden series; with
    `idle`, its liquidity provider has no strategy, so the pool sees its history alone."""
    document = yaml.safe_load((EXAMPLES / "backtest.yaml").read_text())
    document["common"]["block_step_metrics"] = 25
    if idle:
        del document["agents"][0]["strategy"]
    series = json.loads(python("-c", RUN_TO_DICT, given=yaml.safe_dump(document)))
    for metric in series.values():
        metric["values"] = [math.nan if v is None else v for v in metric["values"]]
    return series


def recorded_rate():
    """The pool's recorded exchange rate (WETH per USDC) at an instant: the rate after the
    last block with a swap up to that instant."""
    rates = backtest_answer("exchange_rates")
    times = [instant(t).timestamp() for t in rates["timestamp"]]
    return lambda t: rates["exchangeRate"][bisect.bisect_right(times, t) - 1]


def test_the_backtest_runs_from_python_to_the_golden_series():
    assert same_series(backtest_series(), golden("backtest_series.json"))


def test_the_market_spot_is_the_recorded_rate_at_each_observed_block():
    rate = recorded_rate()
    for pair, price in (("USDC/WETH", rate), ("WETH/USDC", lambda t: 1 / rate(t))):
        metric = backtest_series()[f'common.market_spot:{{pair="{pair}"}}']
        assert metric["values"] == [price(t) for t in metric["block_timestamps"]], pair


def test_beside_an_idle_agent_the_replayed_pool_keeps_to_the_recorded_rates():
    rate = recorded_rate()
    series = backtest_series(idle=True)
    spot, tick = series["usdc_weth.dex_spot"], series["usdc_weth.current_tick"]
    expected = [rate(t) for t in spot["block_timestamps"]]
    # The engine squares the pool's price in its own order, a few ulps from the recorded
    # rate; any one swap of the history moves the price by more than 5e-7 of itself.
    assert all(math.isclose(a, e, rel_tol=1e-15) for a, e in zip(spot["values"], expected, strict=True))
    # The tick whose price is the highest at or below the pool's (10^12 raw units a rate).
    assert tick["values"] == [math.floor(math.log(r * 10**12) / math.log(1.0001)) for r in expected]


def test_the_demo_sums_up_the_backtest_the_same_every_time():
    first = python(str(EXAMPLES / "demo.py"), "--part", "backtest")
    assert python(str(EXAMPLES / "demo.py"), "--part", "backtest") == first
    lines = first.splitlines()
    assert lines[0].endswith("examples/backtest.yaml, offline from examples/backtest_cache/")
    assert lines[1] == "3000 blocks from 2023-04-07 23:58:11 to 2023-04-08 10:14:47 UTC, values in USDC"
    assert lines[4].split()[0] == "lena"
    assert lines[6].startswith("pool usdc_weth: ") and "USDC per WETH at the end (market 1,869.07)" in lines[6]
    assert lines[7].startswith("lena, the liquidity provider: Sharpe ratio ")


def test_the_pool_history_example_reads_calls_and_positions_as_columns():
    calls = backtest_answer("pool_calls")["callName"]
    positions = backtest_answer("positions_before_start")["tokenId"]
    lines = python(str(EXAMPLES / "pool_history.py")).splitlines()
    assert lines[0] == "pool 0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640, offline from examples/backtest_cache/"
    assert lines[1] == f"calls: {len(calls):,} rows"
    assert lines[-1] == "calls by name: " + ", ".join(f"{n} {c}" for n, c in sorted(collections.Counter(calls).items()))
    assert f"positions: {len(positions)} rows" in lines
