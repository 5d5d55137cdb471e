"""What a liquidity provider holds in a pool counts until it reaches the wallet: principal
burned and fees earned stay in its net position while they are owed to the position."""
import pytest

import kvq_sdk

# At tick 0 a WETH/USDC pool prices one WETH at 10^12 USDC, exactly: with the market
# spot held there, the pool and the wallets value WETH alike.
DOCUMENT = """
version: 1.0.0
common:
  timestamp_start: 1680911891
  timestamp_end: 1680911987
  numeraire: USDC
  block_step_metrics: 1
  mandatory_tokens: [WETH, USDC]
simulation_environment:
  seed: 7
  tokens_info:
    WETH: {{decimals: 18}}
    USDC: {{decimals: 6}}
  protocols_to_simulate:
    uniswap_v3:
      initial_state:
        custom_state:
          pools:
            - pool_name: pool
              symbol_token0: WETH
              symbol_token1: USDC
              fee_tier: 0.003
              initial_balance: {{amount: 0.001, unit: token0}}
agents:
  - name: lp
    wallet: {{WETH: 0.001, USDC: 1.0e9}}
    strategy:
      timed_events:
        - timestamp: 1680911891
          name: open
          actions:
            - action_name: mint
              protocol_id: pool
              name: mint
              args: {{price_lower: 5.0e11, price_upper: 2.0e12, amount0: 0.0001, token_id: r}}
{events}
{agents}
spot:
  spot_list:
    - name: WETH/USDC
      gbm: {{s0: 1.0e12, mu: 0, vol: 0}}
"""

# The burn at the fourth block, its collect at the fifth.
BURN_THEN_COLLECT = """
        - timestamp: 1680911927
          name: out
          actions:
            - action_name: burn
              protocol_id: pool
              name: burn
              args: {price_lower: 5.0e11, price_upper: 2.0e12, amount_ratio: 0.5}
        - timestamp: 1680911939
          name: take
          actions:
            - action_name: collect
              protocol_id: pool
              name: collect
              args: {price_lower: 5.0e11, price_upper: 2.0e12, amount_ratio_0: 1, amount_ratio_1: 1}"""

# Sells WETH at the third block and buys it back at the sixth.
TRADER = """
  - name: trader
    wallet: {WETH: 0.00001, USDC: 1.0e7}
    strategy:
      timed_events:
        - timestamp: 1680911915
          name: sell
          actions:
            - {action_name: sell, protocol_id: pool, name: swap, args: {amount0_in: 0.00001}}
        - timestamp: 1680911951
          name: buy
          actions:
            - {action_name: buy, protocol_id: pool, name: swap, args: {amount1_in: 5.0e6}}"""


def run(events="", agents=""):
    builder = kvq_sdk.SimulatorBuilder.from_yaml(DOCUMENT.format(events=events, agents=agents))
    builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
    return {name: metric["values"] for name, metric in builder.build().run_to_dict().items()}


def test_a_burn_and_its_later_collect_leave_the_total_holding_unchanged():
    series = run(events=BURN_THEN_COLLECT)
    liquidity = series['lp.pool.liquidity:{position="r"}']
    usdc = series['lp.all.wallet_holdings:{token="USDC"}']
    burned = next(i for i, v in enumerate(liquidity) if v < liquidity[0])
    collected = next(i for i, v in enumerate(usdc) if v > usdc[0])
    assert burned < collected < len(usdc) - 1  # a step with the burned tokens owed, then collected
    holding = series["lp.all.total_holding"]
    assert holding == pytest.approx([holding[0]] * len(holding), rel=1e-12)


def test_a_position_never_burned_nor_collected_is_worth_its_tokens_and_its_fees():
    series = run(agents=TRADER)
    price = series["pool.dex_spot"]
    assert series['lp.pool.fees_not_collected:{token="WETH"}'][-1] > 0
    assert series['lp.pool.fees_not_collected:{token="USDC"}'][-1] > 0
    for step, p in enumerate(price):
        tokens = [series[f'lp.pool.token_amount:{{token="{t}"}}'][step] +
                  series[f'lp.pool.fees_not_collected:{{token="{t}"}}'][step] for t in ("WETH", "USDC")]
        # USDC is the numeraire: its spot is 1.
        assert series["lp.pool.net_position"][step] == pytest.approx(tokens[0] * p + tokens[1], rel=1e-12), step
