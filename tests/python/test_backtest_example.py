"""The back-test example from Python, offline from its own recorded cache: built through
uniswap_v3_native_factory() it runs to the C++ golden series, the demo's back-test part
prints the same summary every time, and examples/pool_history.py reads the pool's
history as columns. Each runs in a process of its own, since a process reads its
market-data settings once and this one's point at the simulation example's cache."""
import collections
import json
import math
import subprocess
import sys

from example_simulator import ROOT, golden, same_series
from recorded_market_data import backtest_answer

EXAMPLES = ROOT / "examples"

RUN_TO_DICT = f"""
import json, sys, tempfile
sys.path.insert(0, {str(EXAMPLES)!r})
import demo
with tempfile.TemporaryDirectory() as folder:
    demo.use_recorded_market_data(folder, demo.BACKTEST_CACHE)
    document = demo.BACKTEST.read_text().replace("block_step_metrics: 1 ", "block_step_metrics: 25 ", 1)
    print(json.dumps(demo.build_simulator(document).run_to_dict()))
"""


def python(*arguments):
    done = subprocess.run([sys.executable, *arguments], capture_output=True, text=True, cwd=ROOT)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_the_backtest_runs_from_python_to_the_golden_series():
    series = json.loads(python("-c", RUN_TO_DICT))
    for metric in series.values():
        metric["values"] = [math.nan if v is None else v for v in metric["values"]]
    assert same_series(series, golden("backtest_series.json"))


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
