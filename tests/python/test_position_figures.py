"""A liquidity provider's figures as docs/metrics.md states them, against
figures worked out here with plain arithmetic from the run's inputs (the range's
bounds, the positions' liquidity, the pool's and the market's prices): the static
portfolio value at the price of the first mint on a range, the permanent loss at the
pool's price converted with token1's market price, and the collect's move of the total
holding by the amount owed times (market price - pool price).

The pool's token1 (WETH) is not the numeraire (USDC), so every conversion shows, and
the market holds still (no volatility), so that a step's change in the total holding
is the collect's own."""
import functools
import math

import pytest

import kvq_sdk

DOCUMENT = """
version: 1.0.0
common:
  timestamp_start: 1680911891
  timestamp_end: 1680911999
  numeraire: USDC
  block_step_metrics: 1
  mandatory_tokens: [WETH, USDC]
simulation_environment:
  seed: 42
  tokens_info:
    WETH: {decimals: 18}
    USDC: {decimals: 6}
  protocols_to_simulate:
    uniswap_v3:
      initial_state:
        custom_state:
          pools:
            - pool_name: pool
              symbol_token0: USDC
              symbol_token1: WETH
              fee_tier: 0.003
              initial_balance: {amount: 1000000, unit: token0}
agents:
  - name: lp
    wallet: {WETH: 1000, USDC: 2000000}
    strategy:
      timed_events:
        - {timestamp: 1680911891, name: first, actions: [{action_name: mint, protocol_id: pool, name: mint,
            args: {price_lower: 0.0004, price_upper: 0.0007, amount0: 10000, token_id: r1}}]}
        - {timestamp: 1680911939, name: second, actions: [{action_name: mint, protocol_id: pool, name: mint,
            args: {price_lower: 0.0004, price_upper: 0.0007, amount0: 10000, token_id: r2}}]}
        - {timestamp: 1680911975, name: out, actions: [{action_name: burn, protocol_id: pool, name: burn,
            args: {price_lower: 0.0004, price_upper: 0.0007, amount_ratio: 0.5}}]}
        - {timestamp: 1680911987, name: take, actions: [{action_name: collect, protocol_id: pool, name: collect,
            args: {price_lower: 0.0004, price_upper: 0.0007, amount_ratio_0: 1, amount_ratio_1: 1}}]}
  - name: trader
    wallet: {WETH: 100, USDC: 1000000}
    strategy:
      timed_events:
        - {timestamp: 1680911915, name: sell, actions: [{action_name: sell, protocol_id: pool, name: swap,
            args: {amount0_in: 50000}}]}
        - {timestamp: 1680911951, name: sell_more, actions: [{action_name: sell_more, protocol_id: pool,
            name: swap, args: {amount0_in: 50000}}]}
spot:
  spot_list:
    - name: WETH/USDC
      gbm: {s0: 1850, mu: 0, vol: 0}
"""

# The lp's events, by their blocks (12 seconds each from the start, observed each).
FIRST_MINT, SECOND_MINT, BURN, COLLECT = 0, 4, 7, 8
BLOCK = 1


@functools.cache
def series():
    builder = kvq_sdk.SimulatorBuilder.from_yaml(DOCUMENT)
    builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
    return builder.build().run_to_dict()


def at(name, block):
    """The metric's value observed at the end of `block` (its series may start later)."""
    metric = series()[name]
    stamp = series()["pool.dex_spot"]["block_timestamps"][block]
    return dict(zip(metric["block_timestamps"], metric["values"]))[stamp]


def before(name, block):
    """Its value before `block` ran: at the end of the block before."""
    return at(name, block - BLOCK)


def pool_price_at(block):
    """The pool's price (WETH per USDC) while the block's requests run: no trade comes
    before the lp's in a block, so it is the price the block before ended with (the
    first block, which no trade moves, ends with the price it starts with)."""
    return at("pool.dex_spot", block) if block == FIRST_MINT else before("pool.dex_spot", block)


def range_roots():
    return (math.sqrt(at('lp.pool.lower_bound_price:{position="r1"}', BURN)),
            math.sqrt(at('lp.pool.upper_bound_price:{position="r1"}', BURN)))


def value_of_unit(price, root):
    """What one unit of scaled liquidity holds at square-root price `root` (within the
    range), its token0 valued at `price`, in token1."""
    a, b = range_roots()
    c = min(max(root, a), b)
    return (1 / c - 1 / b) * price + (c - a)


def liquidity(label, stamp):
    return at(f'lp.pool.liquidity:{{position="{label}"}}', stamp)


def test_the_static_value_counts_all_of_the_ranges_liquidity_at_the_first_mints_price():
    first, second = pool_price_at(FIRST_MINT), pool_price_at(SECOND_MINT)
    assert second < first * 0.95  # the trader's sale moved the price before the second mint
    checked = 0
    for block in range(SECOND_MINT, len(series()["pool.dex_spot"]["values"])):
        price = at("pool.dex_spot", block)
        whole = liquidity("r2", block)
        assert whole == liquidity("r1", block)  # one position under two labels
        expected = whole * value_of_unit(price, math.sqrt(first))
        for label in ("r1", "r2"):
            assert at(f'lp.pool.static_ptf_value:{{position="{label}"}}', block) == pytest.approx(expected, rel=1e-9)
        # Not the second mint's price for its own label.
        assert expected != pytest.approx(whole * value_of_unit(price, math.sqrt(second)), rel=1e-3)
        checked += 1
    assert checked >= 5


def test_the_permanent_loss_is_the_loss_at_the_pools_price_converted_with_token1s_market_price():
    first, second, burn_price = pool_price_at(FIRST_MINT), pool_price_at(SECOND_MINT), pool_price_at(BURN)
    first_tranche = liquidity("r1", SECOND_MINT - BLOCK)
    second_tranche = liquidity("r2", SECOND_MINT) - first_tranche
    taken = liquidity("r2", BURN - BLOCK) - liquidity("r2", BURN)
    # Newest first: the second mint's liquidity, then the first's.
    from_second = min(taken, second_tranche)
    tranches = [(from_second, second), (taken - from_second, first)]
    assert tranches[1][0] > 0  # the burn reaches into the first mint's liquidity
    weth_in_usdc = at('common.market_spot:{pair="WETH/USDC"}', BURN)

    def loss(token0_price):
        now = value_of_unit(token0_price, math.sqrt(burn_price))
        return sum(t * now - t * value_of_unit(token0_price, math.sqrt(entry)) for t, entry in tranches)

    expected = loss(burn_price) * weth_in_usdc
    assert expected < 0
    reported = at("lp.pool.permanent_loss", BURN)
    assert at('lp.pool.permanent_loss', BURN - BLOCK) == 0
    assert reported == pytest.approx(expected, rel=1e-6)
    assert at('lp.pool.permanent_loss:{position="r1"}', BURN) == reported
    # Not the loss valued at the market's price of token0 (USDC in WETH).
    assert reported != pytest.approx(loss(1 / weth_in_usdc) * weth_in_usdc, rel=1e-2)


def test_a_collect_moves_the_total_holding_by_the_amount_owed_times_market_less_pool_price():
    owed_usdc = at('lp.all.wallet_holdings:{token="USDC"}', COLLECT) - before('lp.all.wallet_holdings:{token="USDC"}', COLLECT)
    owed_weth = at('lp.all.wallet_holdings:{token="WETH"}', COLLECT) - before('lp.all.wallet_holdings:{token="WETH"}', COLLECT)
    assert owed_usdc > 1000 and owed_weth > 1
    pool_price = pool_price_at(COLLECT)  # WETH per USDC
    weth_in_usdc = at('common.market_spot:{pair="WETH/USDC"}', COLLECT)
    market_price = 1 / weth_in_usdc  # WETH per USDC
    # Owed, the USDC counted at the pool's price; in the wallet, at the market's. WETH
    # counts at its market price either way.
    expected = owed_usdc * (market_price - pool_price) * weth_in_usdc
    moved = at("lp.all.total_holding", COLLECT) - before("lp.all.total_holding", COLLECT)
    assert expected > 100
    assert moved == pytest.approx(expected, rel=1e-6)
