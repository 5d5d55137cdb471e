"""docs/metrics.md against the runs of both examples: every metric a run returns has a
row for its field and scope, and the units the table states hold for figures worked out
here from other series of the same run. The back-test runs in a process of its own,
since a process reads its market-data settings once and this one's point at the
simulation example's cache."""
import functools
import json
import math
import re
import subprocess
import sys

import pytest

from example_simulator import ROOT, build

BACKTEST = f"""
import json, os, kvq_sdk
os.environ.update(TESSARUL_CONFIG={str(ROOT / "tests/fixtures/python/offline_market_data.toml")!r},
                  TESSARUL_CACHE_DIR={str(ROOT / "examples/backtest_cache")!r}, TESSARUL_CACHE_ACTION="Read")
with open({str(ROOT / "examples/backtest.yaml")!r}) as document:
    builder = kvq_sdk.SimulatorBuilder.from_yaml(document.read())
builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
print(json.dumps(builder.build().run_to_dict()))
"""

ROW = re.compile(r"^\| `(\w+)` \| ([^|]+) \| ([^|]+) \| ([^|]+) \| ([^|]+) \|$", re.MULTILINE)
WETH, USDC = 18, 6  # the example simulation's token0 and token1 decimals
ALICE = '{position="alice_range"}'
BURN = 1680912203  # alice's burn and collect


@functools.cache
def simulation():
    return build().run_to_dict()


@functools.cache
def backtest():
    done = subprocess.run([sys.executable, "-c", BACKTEST], capture_output=True, text=True, cwd=ROOT)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def rows():
    """(field, scopes, unit) of each row of the table."""
    text = (ROOT / "docs" / "metrics.md").read_text()
    return [(name, scopes, unit.strip()) for name, scopes, _, _, unit in ROW.findall(text)]


def field_and_scope(name):
    """The field a run's metric name holds and the scope the table names it under."""
    path, _, options = name.partition(":")
    parts = path.split(".")
    if parts[0] == "common":
        return parts[1], "market"
    if len(parts) == 2:
        return parts[1], "pool"
    if parts[1] == "all":
        return parts[2], "agent across protocols"
    return parts[2], "labelled position" if "position=" in options else "agent on a pool"


@pytest.mark.parametrize("run", [simulation, backtest], ids=["simulation", "backtest"])
def test_every_metric_of_the_examples_has_a_row(run):
    table = rows()
    missing = sorted({field_and_scope(name) for name in run()} -
                     {(field, scope) for field, scopes, _ in table for scope in
                      ("pool", "market", "agent across protocols", "labelled position", "agent on a pool")
                      if scope in scopes})
    assert not missing, missing
    assert all(unit for _, _, unit in table)


def values(name):
    return simulation()[name]["values"]


def timestamps(name):
    return simulation()[name]["block_timestamps"]


def at_blocks(name, reference):
    """The values of `name` at the blocks of `reference`'s series."""
    by_time = dict(zip(timestamps(name), values(name)))
    return [by_time[t] for t in timestamps(reference)]


def test_a_positions_liquidity_is_the_raw_liquidity_over_ten_to_the_mean_decimals():
    # Worked out from alice's mint of 50 WETH, at the pool's price then (no swap
    # before the first observation), with the range as the pool holds it.
    price = values("weth_usdc.dex_spot")[0] * 10 ** (USDC - WETH)  # raw: smallest units
    lower = values(f"alice.weth_usdc.lower_bound_price:{ALICE}")[0] * 10 ** (USDC - WETH)
    upper = values(f"alice.weth_usdc.upper_bound_price:{ALICE}")[0] * 10 ** (USDC - WETH)
    assert lower < price < upper
    raw = 50 * 10**WETH * math.sqrt(price) * math.sqrt(upper) / (math.sqrt(upper) - math.sqrt(price))
    liquidity = values(f"alice.weth_usdc.liquidity:{ALICE}")[0]
    assert liquidity * 10 ** ((WETH + USDC) / 2) == pytest.approx(raw, rel=1e-6)


def test_the_pools_price_is_token1_per_token0_at_its_tick():
    for price, tick in zip(values("weth_usdc.dex_spot"), at_blocks("weth_usdc.current_tick", "weth_usdc.dex_spot")):
        assert tick == int(tick)
        assert 1.0001**tick * 10 ** (WETH - USDC) <= price * (1 + 1e-9)
        assert price < 1.0001 ** (tick + 1) * 10 ** (WETH - USDC)


def test_fees_not_collected_are_whole_tokens_valued_in_the_numeraire_without_a_token():
    name = "alice.weth_usdc.fees_not_collected"
    weth = at_blocks(f'{name}:{{token="WETH"}}', name)
    usdc = at_blocks(f'{name}:{{token="USDC"}}', name)
    spot = at_blocks('common.market_spot:{pair="WETH/USDC"}', name)
    assert max(values(name)) > 1  # USDC, not smallest units
    for total, w, u, s in zip(values(name), weth, usdc, spot):
        assert total == pytest.approx(w * s + u, rel=1e-12, abs=1e-12)


def test_the_impermanent_loss_in_percent_is_the_absolute_loss_over_the_held_value():
    # One mint, so until the burn the held tokens' value is the static portfolio's.
    perc = f"alice.weth_usdc.perc_impermanent_loss:{ALICE}"
    absolute = at_blocks(f"alice.weth_usdc.abs_impermanent_loss:{ALICE}", perc)
    held = at_blocks(f"alice.weth_usdc.static_ptf_value:{ALICE}", perc)
    checked = 0
    for stamp, p, a, h in zip(timestamps(perc), values(perc), absolute, held):
        if stamp < BURN:
            assert p == pytest.approx(a / h * 100, rel=1e-9, abs=1e-12)
            checked += 1
    assert checked > 20 and any(p != 0 for p in values(perc))


def test_the_total_holding_is_the_wallet_and_the_position_in_the_numeraire():
    # token1 is USDC, the numeraire: the position's value in token1 adds as it is.
    name = "alice.all.total_holding"
    weth = at_blocks('alice.all.wallet_holdings:{token="WETH"}', name)
    usdc = at_blocks('alice.all.wallet_holdings:{token="USDC"}', name)
    spot = at_blocks('common.market_spot:{pair="WETH/USDC"}', name)
    position = at_blocks(f"alice.weth_usdc.net_position:{ALICE}", name)
    for total, w, u, s, held in zip(values(name), weth, usdc, spot, position):
        assert total == pytest.approx(w * s + u + held, rel=1e-12)
