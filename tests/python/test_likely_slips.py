"""Figures a document's own numbers show are likely written otherwise than meant (a
volatility in percent, an observation interval longer than the period) and a holding
no price values: each builds and runs as written, with one DocumentWarning at its
field saying what the figures suggest; figures just inside the bounds give none."""
import math
import warnings

import kvq_sdk
import pytest

from example_simulator import ROOT

EXAMPLE = (ROOT / "examples" / "simulation.yaml").read_text()
GBM = "gbm: {s0: 1850, mu: 0, vol: 0.6}"
STEP = "block_step_metrics: 1 "

# A simulation of agents alone: no pool, so no spot entry is needed for one.
AGENTS_ONLY = """version: 1.0.0
common: {timestamp_start: 1680911891, timestamp_end: 1680912503, numeraire: USDC, block_step_metrics: 10}
simulation_environment: {}
agents:
  - name: alice
    wallet: {WETH: 2, USDC: 100}
"""


def example(old, new):
    assert old in EXAMPLE, old
    return EXAMPLE.replace(old, new, 1)


def run(text):
    """The document built with the native pool and run to its end: the Python
    warnings' texts and the series."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        builder = kvq_sdk.SimulatorBuilder.from_yaml(text)
        builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
        simulator = builder.build()
    assert all(w.category.__name__ == "DocumentWarning" for w in caught)
    return [str(w.message) for w in caught], simulator.run_to_dict()


PERIOD = "the period's 52 blocks (block 20220159 to block 20220210)"

SLIPS = [
    ("a gbm's volatility in percent", example(GBM, "gbm: {s0: 1850, mu: 0, vol: 60}"),
     ["spot.spot_list[0].gbm.vol: expected a yearly volatility of at most 5 (a yearly 500 %): 60 is a yearly 6000 % "
      "(is it written in percent? 0.6 is a yearly 60 %)"]),
    ("a gbm's yearly 500 %", example(GBM, "gbm: {s0: 1850, mu: 0, vol: 5}"), []),
    # An Ornstein-Uhlenbeck volatility is in the price's unit, judged against its start:
    # hundreds for WETH in USDC are what the documents page advises.
    ("an ou's volatility of hundreds", example(GBM, "ou: {s0: 1850, mean: 1850, vol: 600}"), []),
    ("an ou's volatility above 5 times its start", example(GBM, "ou: {s0: 1850, mean: 1850, vol: 10000}"),
     ["spot.spot_list[0].ou.vol: expected a yearly volatility of at most 5 times the starting price, 9250 USDC (a "
      "yearly 500 % of it): 10000 is a yearly 540.541 % of the starting price 1850 (is it written in percent? 100 "
      "is a yearly 5.40541 %)"]),
    ("observations every period's length", example(STEP, "block_step_metrics: 52 "),
     [f"common.block_step_metrics: expected a number of blocks between two observations within {PERIOD}: 52 "
      "observes the period's first block alone, so every series holds one point (51 or fewer observes it more than "
      "once)"]),
    ("observations at both ends", example(STEP, "block_step_metrics: 51 "), []),
    ("a simulation's wallet token no spot entry prices", AGENTS_ONLY,
     ["agents[0].wallet.WETH: expected a token priced in USDC by spot.spot_list: WETH is not, so the agent's "
      "holding of it is left out of every figure of the agent's worth and has no series"]),
]


@pytest.mark.parametrize("text,expected", [s[1:] for s in SLIPS], ids=[s[0] for s in SLIPS])
def test_a_likely_slip_warns_at_its_field_and_runs_as_written(text, expected):
    texts, series = run(text)
    assert texts == expected
    assert series


def test_an_interval_past_the_period_gives_one_point_and_one_within_it_two():
    _, one = run(example(STEP, "block_step_metrics: 52 "))
    _, two = run(example(STEP, "block_step_metrics: 51 "))
    assert {len(s["values"]) for s in one.values()} == {1}
    assert {len(s["values"]) for s in two.values()} == {2}


def test_a_simulations_unpriced_holding_is_in_no_figure():
    _, series = run(AGENTS_ONLY)
    assert 'alice.all.wallet_holdings:{token="WETH"}' not in series
    assert 'alice.all.wallet_holdings:{token="USDC"}' in series
    assert set(series["alice.all.net_position"]["values"]) == {100.0}


def test_a_volatility_in_percent_runs_as_written():
    """60 is taken as a yearly 6000 %: the price moves far more than with 0.6."""
    def spread(vol):
        _, series = run(example(GBM, f"gbm: {{s0: 1850, mu: 0, vol: {vol}}}"))
        prices = series['common.market_spot:{pair="WETH/USDC"}']["values"]
        return max(abs(math.log(p / 1850)) for p in prices)
    assert spread(60) > 50 * spread(0.6)
