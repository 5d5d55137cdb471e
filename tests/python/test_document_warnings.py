"""What a document asks that the run does otherwise than written (a share clamped, an
event that never runs, an input ignored, a holding valued 0) still builds, and reaches
the user twice: as a Python warning raised at build(), so that `warnings` filters
apply to it, and as a log line at warn. Every text starts with the field's document
path. At run time, a burn or collect of a range the agent does not hold logs one
warning naming the agent and the range.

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
import json, os, sys, tempfile, warnings
sys.path.insert(0, {str(EXAMPLES)!r})
import demo
import kvq_sdk
with tempfile.TemporaryDirectory() as folder:
    demo.use_recorded_market_data(folder, demo.EXAMPLES / sys.argv[1])
    kvq_sdk.activate_log()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            simulator = demo.build_simulator(sys.stdin.read())
            if sys.argv[2] == "run":
                simulator.run()
            outcome = None
        except BaseException as error:
            outcome = [type(error).__name__, str(error)]
    print(json.dumps({{
        "outcome": outcome,
        "warnings": [str(w.message) for w in caught],
        "categories": sorted({{(w.category.__module__, w.category.__qualname__, issubclass(w.category, UserWarning),
                                os.path.basename(w.filename)) for w in caught}}),
    }}))
"""

SIMULATION = ("simulation.yaml", "market_data_cache")
BACKTEST = ("backtest.yaml", "backtest_cache")


def document(example, replacements):
    text = (EXAMPLES / example[0]).read_text()
    for old, new in replacements:
        assert old in text, old
        text = text.replace(old, new, 1)
    return text


def logged_build(example, replacements, run, log, python_options=()):
    """The example with each (old, new) replacement made, built (and run, when asked)
    in a fresh interpreter whose log is at `log`: the outcome, the Python warnings' texts
    and categories, and the log's lines, each without its time."""
    environment = dict(os.environ, KVQ_LOG=log, NO_COLOR="1")
    done = subprocess.run([sys.executable, *python_options, "-c", BUILD, example[1], "run" if run else "build"],
                          input=document(example, replacements), capture_output=True, text=True, cwd=ROOT,
                          env=environment)
    assert done.returncode == 0, done.stderr
    *lines, result = done.stdout.splitlines()
    return json.loads(result), [line.split(" ", 1)[1] for line in lines]


def build(example, *replacements, run=False, python_options=()):
    """The example built (and run) as `logged_build` does, its log showing warnings:
    the outcome, the Python warnings' texts and categories, and the log's warning lines."""
    result, lines = logged_build(example, replacements, run, "warn", python_options)
    return result, [line.split(" WARN ", 1)[1] for line in lines if " WARN " in line]


AGENT = "simulator::agent: "
FIRST_BLOCK = "- timestamp: 1680911891  # the first block"
# The simulation example's burn reads alice's position of the label her mint opens.
UNOPENED_ALICE_RANGE = ("agents[0].strategy.timed_events[1].actions[0].condition: expected a position the document "
                        "opens: no action opens a position labelled alice_range for alice on weth_usdc, so the run "
                        "fails where it reads it")
NO_POSITION_READ = (" and alice.weth_usdc.liquidity:{position=\"alice_range\"} > 0", "")
PERIOD_TEXT = ("so the event never runs; expected an instant of the period: a timestamp in whole Unix seconds{}, or a "
               "block number written as block_number")

POOL_ACTION_KEY = ("an action on a pool reads no key of that name and ignores it: expected one of `action_name`, "
                   "`protocol_id`, `condition`, `custom_variables`, `name`, `args`")
UNREAD_SETTINGS = ("the settings do not read, so the entry reads as a historical one and prices its pair from "
                   "history: ")

FIRST_BLOCK_REFUSED = ("at the period's first block, where the action is due, the run refuses it in the state the "
                       "actions before it leave: ")
FIRST_BLOCK_START = ("common.timestamp_start: expected an instant at or after the chain's first block, block 0 at "
                     "timestamp 1438269973 (2015-07-30T15:26:13Z): {} is before it, so the period is taken from block 0")

WARNINGS = [
    ("a burn share of 50 meant as 50 %", BACKTEST, [("amount_ratio: 0.5}", "amount_ratio: 50}")],
     "agents[0].strategy.timed_events[1].actions[0].args.amount_ratio: a share of the position from 0 to 1 is "
     "expected; 50 is taken as 1 and burns the whole position (0.5 burns half)"),
    ("a block number written as a timestamp", BACKTEST, [(FIRST_BLOCK, "- timestamp: 17000000")],
     "agents[0].strategy.timed_events[0].timestamp: 17000000 lies before the period's start (block 17000000, "
     "timestamp 1680911891), " + PERIOD_TEXT.format("")),
    ("a timestamp in milliseconds", BACKTEST, [(FIRST_BLOCK, "- timestamp: 1680911891000")],
     "agents[0].strategy.timed_events[0].timestamp: 1680911891000 lies after the period's end (block 17002999, "
     "timestamp 1680948887), " + PERIOD_TEXT.format(
         " (1680911891000 is in milliseconds: 1680911891 seconds lies in the period)")),
    ("a block number after the end", BACKTEST, [(FIRST_BLOCK, "- block_number: 17003000")],
     "agents[0].strategy.timed_events[0].block_number: 17003000 lies after the period's end (block 17002999, "
     "timestamp 1680948887), " + PERIOD_TEXT.format("")),
    ("a timestamp just after a simulation's end", SIMULATION, [("- timestamp: 1680912203", "- timestamp: 1680912600")],
     "agents[0].strategy.timed_events[1].timestamp: 1680912600 lies after the period's end (block 20220210, "
     "timestamp 1680912493), " + PERIOD_TEXT.format("")),
    ("both collect shares above 1", SIMULATION, [("amount_ratio_0: 1, amount_ratio_1: 1", "amount_ratio_0: 100, "
                                                                                           "amount_ratio_1: 1.5")],
     "agents[0].strategy.timed_events[1].actions[1].args.amount_ratio_0: a share of the token0 owed from 0 to 1 is "
     "expected; 100 is taken as 1 and collects all of it (0.5 collects half)",
     "agents[0].strategy.timed_events[1].actions[1].args.amount_ratio_1: a share of the token1 owed from 0 to 1 is "
     "expected; 1.5 is taken as 1 and collects all of it (0.5 collects half)"),
    ("a swap with both input amounts", SIMULATION, [("args: {amount0_in: 0.5}", "args: {amount1_in: 900, "
                                                                                 "amount0_in: 0.5}")],
     "agents[1].strategy.continuous_events[0].actions[0].args.amount1_in: a swap takes one amount, of amount0_in, "
     "amount1_in, amount0_out or amount1_out; the swap is of amount0_in and this one is ignored"),
    ("a back-test token with no address and no price", BACKTEST, [("wallet: {WETH: 50, USDC: 100000}",
                                                                   "wallet: {WETH: 50, DAI: 10, USDC: 100000}")],
     "agents[0].wallet.DAI: expected a token of the back-test, listed under backtest_environment.token_addresses or "
     "priced in USDC by spot.spot_list: DAI is neither, so the agent's holding of it is valued 0"),
    ("a burn share below 0", SIMULATION, [("amount_ratio: 0.5}", "amount_ratio: -0.5}")],
     "agents[0].strategy.timed_events[1].actions[0].args.amount_ratio: a share of the position from 0 to 1 is "
     "expected; -0.5 is taken as 0 and burns nothing (0.5 burns half)"),
    ("a collect share below 0", BACKTEST, [("amount_ratio_0: 1, amount_ratio_1: 1", "amount_ratio_0: 1, "
                                                                                   "amount_ratio_1: -1")],
     "agents[0].strategy.timed_events[1].actions[1].args.amount_ratio_1: a share of the token1 owed from 0 to 1 is "
     "expected; -1 is taken as 0 and collects none of it (0.5 collects half)"),
    # One warning on the end, not one per event that then lies outside the period.
    ("a simulation that ends before it starts", SIMULATION, [("timestamp_end: 1680912503", "timestamp_end: 1680911000")],
     "common.timestamp_end: expected an instant at or after timestamp_start 1680911891: 1680911000 is before it, so "
     "the run processes no block and gives no series ({})"),
    # A start before the first block is named at the start; a period wholly before it runs
    # on block 0 alone, and its events are not blamed for lying after that block.
    ("a period that starts before the chain's first block", SIMULATION,
     [("timestamp_start: 1680911891", "timestamp_start: 1438000000")], FIRST_BLOCK_START.format(1438000000)),
    ("a period wholly before the chain's first block", SIMULATION,
     [("timestamp_start: 1680911891", "timestamp_start: 1680911"), ("timestamp_end: 1680912503", "timestamp_end: 1680912")],
     FIRST_BLOCK_START.format(1680911) + "; timestamp_end 1680912 is before it too, so the period is block 0 alone "
     "and no event after it runs"),
    ("no observation", BACKTEST, [("block_step_metrics: 1 ", "block_step_metrics: 0 ")],
     "common.block_step_metrics: expected a number of blocks from 1 between two observations: 0 observes nothing, so "
     "the run gives no series ({})"),
    ("a fee tier written as a percentage", SIMULATION, [("fee_tier: 0.003", "fee_tier: 0.3")],
     "simulation_environment.protocols_to_simulate.uniswap_v3.initial_state.custom_state.pools[0].fee_tier: expected "
     "the fee as a fraction of the traded amount, at most 0.01 (the 1 % pool, the largest tier pools on the chain "
     "use): 0.3 is a fee of 30 % of each trade (did you mean 0.003?)"),
    ("a spot kind written wrong", BACKTEST, [("historical: {}", "historical: {}\n      Gbm: {s0: 1}")],
     "spot.spot_list[0].Gbm: expected the kind of the price source, one of `wgn`, `gbm`, `ou`, `custom`, `historical` "
     "(did you mean `gbm`?): the entry names no kind, so it reads as a historical one and prices its pair from "
     "history"),
    ("a misspelt optional argument beside a mint that reads", SIMULATION, [("token_id: alice_range", "token_idd: "
                                                                                                      "alice_range")],
     "agents[0].strategy.timed_events[0].actions[0].args.token_idd: mint takes no argument of that name and ignores "
     "it: expected one of `from`, `token_id`, `tick_lower`, `tick_upper`, `price_lower`, `price_upper`, `amount`, "
     "`amount0`, `amount1`, `amount0_desired`, `amount1_desired`, `amount0_min`, `amount1_min` (did you mean "
     "`token_id`?)", UNOPENED_ALICE_RANGE),
    # Nothing a document writes is skipped without a word.
    ("a misspelt condition beside a pool action", SIMULATION, [("condition: 'weth_usdc.dex_spot >",
                                                                "conditon: 'weth_usdc.dex_spot >")],
     "agents[1].strategy.continuous_events[0].actions[0].conditon: " + POOL_ACTION_KEY + " (did you mean "
     "`condition`?)"),
    ("an argument written beside args", SIMULATION, [("args: {amount1_in: 1000}",
                                                      "args: {amount1_in: 1000}\n              amount0_in: 3")],
     "agents[2].strategy.continuous_events[0].actions[0].amount0_in: " + POOL_ACTION_KEY + " (did you mean it under "
     "`args`, as args.amount0_in?)"),
    ("a wallet's token given twice", SIMULATION, [("wallet: {WETH: 20, USDC: 0}", "wallet: {WETH: 20, USDC: 0, WETH: "
                                                                                  "5}")],
     "agents[1].wallet.WETH: expected each key once in a map: WETH is given twice, and only the last value is kept"),
    ("a token of tokens_info given three times", SIMULATION, [("USDC: {decimals: 6}", "USDC: {decimals: 6}\n    USDC: "
                                                               "{decimals: 6}\n    USDC: {decimals: 6}")],
     "simulation_environment.tokens_info.USDC: expected each key once in a map: USDC is given 3 times, and only the "
     "last value is kept"),
    ("an argument given twice", SIMULATION, [("args: {amount0_in: 0.5}", "args: {amount0_in: 0.5, amount0_in: 0.25}")],
     "agents[1].strategy.continuous_events[0].actions[0].args.amount0_in: expected each key once in a map: amount0_in "
     "is given twice, and only the last value is kept"),
    ("ou settings under the names of another model", BACKTEST, [("historical: {}", "ou: {s0: 1850, theta: 2, sigma: "
                                                                                   "0.5}")],
     "spot.spot_list[0].ou: " + UNREAD_SETTINGS + "spot.spot_list[0].ou.theta: unknown field `theta`, expected one of "
     "`s0`, `mean`, `vol`"),
    ("gbm settings with a time step", BACKTEST, [("historical: {}", "gbm: {s0: 1850, mu: 0, vol: 0.5, dt: 1}")],
     "spot.spot_list[0].gbm: " + UNREAD_SETTINGS + "spot.spot_list[0].gbm.dt: unknown field `dt`, expected one of "
     "`s0`, `mu`, `vol`"),
    ("a gbm start that is no number", BACKTEST, [("historical: {}", "gbm: {s0: 'x y'}")],
     "spot.spot_list[0].gbm: " + UNREAD_SETTINGS + "spot.spot_list[0].gbm.s0: invalid value: string \"x y\", "
     "expected a Decimal type representing a fixed-point number"),
    ("tokens_info decimals the run does not use", SIMULATION, [("WETH: {decimals: 18}", "WETH: {decimals: 6}")],
     "simulation_environment.tokens_info.WETH.decimals: expected the decimals the run uses for WETH, 18: 6 is not "
     "used, every amount of the token is counted in 18 decimals"),
    ("a spot start written as the pool's price inverted", BACKTEST, [("historical: {}", "gbm: {s0: 0.00054, mu: 0, "
                                                                                        "vol: 0.5}")],
     "spot.spot_list[0].gbm.s0: expected a price of WETH in USDC near the pool usdc_weth's at the start, 1860: 0.00054 "
     "differs from it by more than a factor of 10 (the pool's price inverted is 0.000537634: is it written as WETH "
     "per USDC?)"),
    ("white noise that reaches 0", SIMULATION, [("gbm: {s0: 1850, mu: 0, vol: 0.6}", "wgn: {s0: 1850, mean: 1850, "
                                                                                      "vol: 0.6}")],
     "spot.spot_list[0].wgn.vol: expected a volatility below 1/3, so that the prices drawn, mean × (1 + vol × z), "
     "stay above 0 within three standard deviations: with 0.6 a price at or below 0 is drawn whenever z is below "
     "-1.67, at about 4.8 % of blocks, and holdings are valued at it",
     # The pool starts at the first price drawn, here below alice's range.
     "agents[0].strategy.timed_events[0].actions[0]: " + FIRST_BLOCK_REFUSED + "Mint by amount0 impossible: at the "
     "current price the range needs only token1 (agent alice)"),
    ("an amount below one smallest unit", SIMULATION, [("args: {amount0_in: 0.5}", "args: {amount0_in: 1e-20}")],
     "agents[1].strategy.continuous_events[0].actions[0].args.amount0_in: expected an amount of at least one smallest "
     "unit of WETH (1e-18, the token has 18 decimals): 0.00000000000000000001 is 0 such units, so the pool takes it "
     "as 0"),
    ("a mint due at the first block on the wrong side of the price", SIMULATION,
     [("args: {price_lower: 1700, price_upper: 2000, amount0: 50,", "args: {price_lower: 1000, price_upper: 1500, "
                                                                     "amount0: 50,")],
     "agents[0].strategy.timed_events[0].actions[0]: " + FIRST_BLOCK_REFUSED + "Mint by amount0 impossible: at the "
     "current price the range needs only token1 (agent alice)"),
    ("a second mint under one label at another range", SIMULATION,
     [("name: burn\n              args: {price_lower: 1700, price_upper: 2000, amount_ratio: 0.5}",
       "name: mint\n              args: {price_lower: 1800, price_upper: 2000, amount0: 1, token_id: alice_range}")],
     "agents[0].strategy.timed_events[1].actions[0].args.token_id: expected a label of one range: alice_range labels "
     "the position minted at agents[0].strategy.timed_events[0].actions[0] (tick_lower -201937, tick_upper -200312), "
     "and the pool refuses a second mint under it at another range (tick_lower -201365, tick_upper -200312) once "
     "that one has run"),
    # The clock's names read as the time in a condition: only the metric is named.
    ("a condition on a metric that never has a value", SIMULATION,
     [("condition: 'weth_usdc.liquidity > 0 and", "condition: 'alice.all.pnl > 0 and current_time > 0 and")],
     "agents[0].strategy.timed_events[1].actions[0].condition: expected metrics that have values: no run gives "
     "alice.all.pnl a value, so the run fails where it evaluates the condition (Metric name alice.all.pnl does not "
     "exist in simulation)"),
]

# A condition that can be seen at the build to read what no run has.
BOBS_CONDITION = "condition: 'weth_usdc.dex_spot > common.market_spot:{pair=\"WETH/USDC\"}'"
BOBS_PLACE = "agents[1].strategy.continuous_events[0].actions[0].condition: "
WARNINGS += [
    ("a condition on a misspelt position label", SIMULATION,
     [('liquidity:{position="alice_range"}', 'liquidity:{position="alice_rnage"}')],
     "agents[0].strategy.timed_events[1].actions[0].condition: expected a position the document opens: no action "
     "opens a position labelled alice_rnage for alice on weth_usdc (did you mean `alice_range`?), so the run fails "
     "where it reads it"),
    ("a window whose bounds are reversed", SIMULATION,
     [(BOBS_CONDITION, "condition: 'mean of weth_usdc.dex_spot between t and t=t-minutes(5) > 0'")],
     BOBS_PLACE + "expected a window that begins before it ends: between t and t=t-minutes(5) ends before it begins, "
     "so it holds no observation at any block of the period"),
    ("a window after the period", SIMULATION,
     [(BOBS_CONDITION, "condition: 'mean of weth_usdc.dex_spot between t=1 and t > 0'")],
     BOBS_PLACE + "expected a window that reaches into the period: between t=1 and t begins after the period's end "
     "(2023-04-08T00:08:13Z), so it holds no observation at any block of the period"),
    ("a window before the period", SIMULATION,
     [(BOBS_CONDITION, "condition: 'sum of weth_usdc.dex_spot between t=t-days(7) and t=t-days(1) = 0'")],
     BOBS_PLACE + "expected a window that reaches into the period: between t=t-days(7) and t=t-days(1) lies outside "
     "the period at every block, so it holds no observation"),
    ("a power past the decimal's range", SIMULATION, [(BOBS_CONDITION, "condition: '10 ** 29 > 0'")],
     BOBS_PLACE + "expected a part with a value: 10 ** 29 has none (past the decimal's range, a division by 0 or "
     "outside its function's domain), so every comparison with it is false"),
]


# Conditions that can never hold: a daily function's window shorter than the days its
# daily points take, within the window or the period (the example runs ten minutes), and
# a window that begins after the period's last block (00:08:13, ten seconds before
# timestamp_end).
MONTH = ("timestamp_end: 1680912503", "timestamp_end: 1683330000")
TWO_DAYS = ("expected a window of 2 days or more for {}, which needs 3 daily points (2 daily returns): between {} "
            "spans at most {} of the observations at any block of the period, so it never has a value")
WARNINGS += [
    ("a daily function's window under a day", SIMULATION,
     [MONTH, (BOBS_CONDITION, "condition: 'volatility of weth_usdc.dex_spot between t=t-hours(6) and t > 0.1'")],
     BOBS_PLACE + TWO_DAYS.format("volatility", "t=t-hours(6) and t", "6 hours")),
    ("a daily function's window of a day and a half", SIMULATION,
     [MONTH, (BOBS_CONDITION, "condition: 'sortino_ratio of weth_usdc.dex_spot between t=t-hours(36) and t > 1'")],
     BOBS_PLACE + TWO_DAYS.format("sortino_ratio", "t=t-hours(36) and t", "36 hours")),
    ("a daily function in a period under two days", SIMULATION,
     [(BOBS_CONDITION, "condition: 'sharpe_ratio of weth_usdc.dex_spot between t=t-days(7) and t > 1 or "
                       "calmar_ratio of weth_usdc.dex_spot between t=0 and t > 1'")],
     BOBS_PLACE + TWO_DAYS.format("sharpe_ratio", "t=t-days(7) and t", "10.2 minutes"),
     BOBS_PLACE + TWO_DAYS.format("calmar_ratio", "t=0 and t", "10.2 minutes")),
    ("a window that begins after the last block", SIMULATION,
     [(BOBS_CONDITION, "condition: 'mean of weth_usdc.dex_spot between t=0.00001943 and t > 0'")],
     BOBS_PLACE + "expected a window that reaches into the period: between t=0.00001943 and t begins after the "
     "period's end (2023-04-08T00:08:13Z), so it holds no observation at any block of the period"),
]


@pytest.mark.parametrize("condition,period", [
    ("mean of weth_usdc.dex_spot between t=t-minutes(10) and t=t-minutes(5) > 0", []),
    ("mean of weth_usdc.dex_spot between t=t-minutes(10) and t=t-minutes(10) > 0", []),
    ("min of weth_usdc.dex_spot between t=0 and t > 0", []),
    ("max of weth_usdc.dex_spot between t=t-days(7) and t > 0", []),
    ("weth_usdc.dex_spot > 2 ** 3 * 10 ** 27 / 10 ** 27", []),
    # From the last block's own instant; a daily window of two days in a month, which
    # holds three daily points at the blocks of the daily grid; one point for a fall.
    ("mean of weth_usdc.dex_spot between t=0.0000194 and t > 0", []),
    ("volatility of weth_usdc.dex_spot between t=t-days(2) and t > 0", [MONTH]),
    ("max_drawdown of weth_usdc.dex_spot between t=t-hours(6) and t < 0", []),
])
def test_a_window_that_can_hold_a_point_and_a_constant_with_a_value_get_no_word(condition, period):
    result, logged = build(SIMULATION, (BOBS_CONDITION, f"condition: '{condition}'"), *period)
    assert (result, logged) == ({"outcome": None, "warnings": [], "categories": []}, [])


def test_a_price_of_0_is_the_lowest_usable_tick():
    """A mint from price 0 holds a range from the bottom: it builds without a word and
    runs (the burn and collect of the example's own range then find nothing there). A
    swap of WETH for USDC limited at 0 in the simulated pool, of spacing 1, stops at the
    minimum ratio, which the pool's limit check refuses at every firing: refused at the
    build with the pool's text."""
    result, logged = build(SIMULATION, ("args: {price_lower: 1700, price_upper: 2000, amount0: 50,",
                                        "args: {price_lower: 0, price_upper: 2000, amount1: 50,"), run=True)
    unheld = ("{} on pool weth_usdc of the range tick_lower -201937, tick_upper -200312, where the agent holds no "
              "position (no liquidity, nothing owed)")
    # Taking nothing, each never ran: the run tells so when it ends.
    assert result == {"outcome": None, "categories": [["kvq_sdk", "RunWarning", True, "<string>"]], "warnings": [
        f"agents[0].strategy.timed_events[1].actions[{i}]: the action never ran: its one firing failed, at block "
        f"20220185: {unheld.format(operation)} (agent alice)" for i, operation in enumerate(["burn", "collect"])]}
    assert logged == ["uniswap_v3_native::protocol: agent alice: " + unheld.format(operation)
                      for operation in ["burn", "collect"]]
    result, _ = build(SIMULATION, ("args: {amount0_in: 0.5}", "args: {amount0_in: 0.5, price_limit: 0}"))
    assert result["outcome"] == [
        "SimulatorBuildError",
        "Error when building simulator: agents[1].strategy.continuous_events[0].actions[0].args.price_limit: expected a "
        "limit above the lowest price the pool takes, 4295128739 as a square-root price, since a swap of token0 for "
        "token1 lowers the price and stops above its limit: 0, which becomes tick -887272 (square-root price "
        "4295128739), is not above it: SPL"]


@pytest.mark.parametrize("example,replacements,texts", [(w[1], w[2], w[3:]) for w in WARNINGS],
                         ids=[w[0] for w in WARNINGS])
def test_each_warning_reaches_python_and_the_log_naming_its_field(example, replacements, texts):
    result, logged = build(example, *replacements)
    assert result["outcome"] is None
    assert result["warnings"] == list(texts)
    # A UserWarning of the package's own, attributed to the code that called build().
    assert result["categories"] == [["kvq_sdk", "DocumentWarning", True, "demo.py"]]
    assert logged == [AGENT + text for text in texts]


def test_warnings_come_in_document_order_and_the_examples_have_none():
    result, logged = build(BACKTEST, ("amount_ratio: 0.5}", "amount_ratio: 50}"), (FIRST_BLOCK, "- timestamp: 1"))
    fields = [text.split(":", 1)[0] for text in result["warnings"]]
    assert fields == ["agents[0].strategy.timed_events[0].timestamp",
                      "agents[0].strategy.timed_events[1].actions[0].args.amount_ratio"]
    assert logged == [AGENT + text for text in result["warnings"]]
    for example in (SIMULATION, BACKTEST):
        assert build(example) == ({"outcome": None, "warnings": [], "categories": []}, [])


# A collect's share that is no number, which the pool refuses whatever its state.
NAN_SHARE = ("amount_ratio_0: 1, amount_ratio_1: 1", "amount_ratio_0: 'NaN', amount_ratio_1: 1")
NAN_SHARE_REFUSED = "strategy.timed_events[1].actions[1].args.amount_ratio_0: expected a share from 0 to 1, a number"


def test_a_build_that_fails_still_gives_the_warnings_found_before_its_error():
    result, logged = build(BACKTEST, ("amount_ratio: 0.5}", "amount_ratio: 50}"), NAN_SHARE)
    assert result["outcome"][0] == "SimulatorBuildError"
    assert NAN_SHARE_REFUSED in result["outcome"][1]
    assert result["warnings"] == [WARNINGS[0][3]]
    assert logged == [AGENT + WARNINGS[0][3]]


@pytest.mark.parametrize("options,outcome", [
    (["-W", "error"], ["DocumentWarning", WARNINGS[0][3]]),
    (["-W", "error::UserWarning"], ["DocumentWarning", WARNINGS[0][3]]),
    (["-W", "ignore"], None),
])
def test_warning_filters_from_the_command_line_apply(options, outcome):
    """`-W error` turns the first warning into the exception build() raises; `catch_warnings`
    in the script does not change the filters it inherits."""
    script_filters = ("warnings.simplefilter(\"always\")", "pass")
    text = document(BACKTEST, [("amount_ratio: 0.5}", "amount_ratio: 50}")])
    environment = dict(os.environ, NO_COLOR="1")
    environment.pop("KVQ_LOG", None)
    done = subprocess.run([sys.executable, *options, "-c", BUILD.replace(*script_filters), BACKTEST[1], "build"],
                          input=text, capture_output=True, text=True, cwd=ROOT, env=environment)
    assert done.returncode == 0, done.stderr
    result = json.loads(done.stdout.splitlines()[-1])
    assert result["outcome"] == outcome
    assert result["warnings"] == []


FAILED_BUILD = f"""
import json, sys, tempfile
sys.path.insert(0, {str(EXAMPLES)!r})
import demo
with tempfile.TemporaryDirectory() as folder:
    demo.use_recorded_market_data(folder, demo.EXAMPLES / sys.argv[1])
    try:
        demo.build_simulator(sys.stdin.read())
    except BaseException as error:
        context = error.__context__
        print(json.dumps([type(error).__name__, str(error), type(context).__name__, str(context)]))
"""


def test_with_warnings_as_errors_a_failed_build_still_raises_its_own_error():
    """Under `-W error` a document with a warning and a fatal mistake raises the build's
    error, the warning's exception chained as its context: the mistake that stops the
    build is the one reported."""
    text = document(BACKTEST, [("amount_ratio: 0.5}", "amount_ratio: 50}"), NAN_SHARE])
    done = subprocess.run([sys.executable, "-W", "error", "-c", FAILED_BUILD, BACKTEST[1]], input=text,
                          capture_output=True, text=True, cwd=ROOT, env=dict(os.environ, NO_COLOR="1"))
    assert done.returncode == 0, done.stderr
    raised, text, context, context_text = json.loads(done.stdout.splitlines()[-1])
    assert (raised, context, context_text) == ("SimulatorBuildError", "DocumentWarning", WARNINGS[0][3])
    assert text.startswith("Error when building simulator: agents[0]." + NAN_SHARE_REFUSED), text


UNHELD = ("the range tick_lower -203189, tick_upper -200312, where the agent holds no position (no liquidity, nothing "
          "owed)")


@pytest.mark.parametrize("operation,replacement", [
    ("burn", ("price_lower: 1700, price_upper: 2000, amount_ratio: 0.5", "price_lower: 1500, price_upper: 2000, "
                                                                         "amount_ratio: 0.5")),
    ("collect", ("price_lower: 1700, price_upper: 2000, amount_ratio_0", "price_lower: 1500, price_upper: 2000, "
                                                                         "amount_ratio_0")),
])
def test_a_burn_or_collect_of_a_range_not_held_logs_one_warning(operation, replacement):
    result, logged = build(SIMULATION, replacement, run=True)
    action = ["burn", "collect"].index(operation)
    # Taking nothing, it never ran: the run tells so when it ends.
    assert result == {"outcome": None, "categories": [["kvq_sdk", "RunWarning", True, "<string>"]], "warnings": [
        f"agents[0].strategy.timed_events[1].actions[{action}]: the action never ran: its one firing failed, at block "
        f"20220185: {operation} on pool weth_usdc of {UNHELD} (agent alice)"]}
    assert logged == [f"uniswap_v3_native::protocol: agent alice: {operation} on pool weth_usdc of {UNHELD}"]


WIDE_NOISE = ("gbm: {s0: 1850, mu: 0, vol: 0.6}", "wgn: {s0: 1850, mean: 1850, vol: 0.6}")


@pytest.mark.parametrize("replacement,error", [
    # The pool's build refuses the fee tier: the actions were never held to a pool.
    (("fee_tier: 0.003", "fee_tier: 5"),
     ["SimulatorBuildError", "simulation_environment.protocols_to_simulate.uniswap_v3.initial_state.custom_state."
                             "pools[0].fee_tier: "]),
    # The document's rules refuse an event that repeats every 0 blocks, before anything is built.
    (("frequency: 5", "frequency: 0"),
     ["SimulatorBuilderError", "agents[1].strategy.continuous_events[0].frequency: frequency must be greater "
                               "than 0"]),
], ids=["a fee tier above 1", "a repeating event of frequency 0"])
def test_a_refused_document_gives_the_warnings_of_what_read_before_its_refusal(replacement, error):
    result, logged = build(SIMULATION, ("amount_ratio: 0.5}", "amount_ratio: 50}"), replacement, WIDE_NOISE)
    assert result["outcome"][0] == error[0] and error[1] in result["outcome"][1], result["outcome"]
    assert result["warnings"] == [
        "spot.spot_list[0].wgn.vol: expected a volatility below 1/3, so that the prices drawn, mean × (1 + vol × z), "
        "stay above 0 within three standard deviations: with 0.6 a price at or below 0 is drawn whenever z is below "
        "-1.67, at about 4.8 % of blocks, and holdings are valued at it",
        "agents[0].strategy.timed_events[1].actions[0].args.amount_ratio: a share of the position from 0 to 1 is "
        "expected; 50 is taken as 1 and burns the whole position (0.5 burns half)"]
    assert logged == [AGENT + text for text in result["warnings"]]


def test_a_document_that_does_not_read_gives_no_warning():
    result, logged = build(SIMULATION, ("wallet: {WETH: 20, USDC: 0}", "wallet: {WETH: 20, USDC: 0, WETH: 5}"),
                           ("frequency: 5", "frequency: five"))
    assert result["outcome"][0] == "YamlError"
    assert (result["warnings"], logged) == ([], [])


def test_a_price_not_above_0_drawn_at_run_is_logged_once_at_its_first_block():
    # Alice's mint misses at the first block's drawn price, so her burn's condition is
    # left to the pool's liquidity.
    unconditional_burn = (" and alice.weth_usdc.liquidity:{position=\"alice_range\"} > 0", "")
    result, logged = build(SIMULATION, WIDE_NOISE, unconditional_burn, run=True)
    assert result["outcome"] is None
    drawn = [line for line in logged if line.startswith("simulator::spot: ")]
    assert drawn == ["simulator::spot: spot source WETH/USDC: the price drawn at block 20220163 is -305.517339578357, "
                     "not above 0, and holdings are valued at it (later such blocks are not logged)"]


def built_warnings(factories, agents=""):
    """The warnings of the example beside a "py_book" entry, built in this process
    with the native pool's factory and `factories`."""
    import warnings

    import kvq_sdk
    from py_objects_sim import document

    builder = kvq_sdk.SimulatorBuilder.from_yaml(document(agents=agents))
    builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
    for factory in factories:
        builder.add_factory(kvq_sdk.ProtocolFactoryAdapter(factory))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        builder.build()
    return [str(w.message) for w in caught]


ENTRIES = "simulation_environment.protocols_to_simulate"


def test_a_factory_id_added_twice_and_a_factory_no_entry_names_are_warned_of():
    from py_objects_sim import Factory

    class Unnamed(Factory):
        def id(self):
            return "py_bok"

    assert built_warnings([Factory(), Factory(), Unnamed()]) == [
        f"{ENTRIES}.py_book: expected one factory of each id: 2 factories added have the id py_book, and only the one "
        "added last builds its entries",
        f"{ENTRIES}: no entry names the factory py_bok added to the builder, so it builds nothing: expected an entry "
        "under its id (did you mean `py_book`?)"]
    assert built_warnings([Factory()]) == []


def test_on_a_python_protocol_every_key_beside_name_and_args_is_warned_of_as_dropped():
    """A Python protocol's build_tx_payload is given only the action's name and args:
    `conditon` and `Custom_variables`, the action's fields written wrong, and `depth`,
    meant for the protocol beside `args`, never reach it, and each is warned of (in the
    payload's order of keys, byte by byte)."""
    from py_objects_sim import Book, Factory

    class Recording(Book):
        def __init__(self):
            super().__init__()
            self.given = []

        def build_tx_payload(self, source, sender, args):
            self.given.append(args)
            return super().build_tx_payload(source, sender, args)

    agent = """  - name: dave
    strategy:
      timed_events:
        - timestamp: 1680911891
          name: start
          actions:
            - action_name: poke
              protocol_id: py_book
              conditon: 'weth_usdc.liquidity > 0'
              Custom_variables: []
              depth: 2
              name: poke
              args: {size: 2}
"""
    book = Recording()
    place = "agents[0].strategy.timed_events[0].actions[0]"
    assert built_warnings([Factory([book])], agents=agent) == [
        f"{place}.Custom_variables: Custom_variables is not the action's field `custom_variables`: the protocol is "
        "given only the action's name and args, so it is dropped, and the action runs as if no custom_variables were "
        "written (did you mean `custom_variables`?)",
        f"{place}.conditon: conditon is not the action's field `condition`: the protocol is given only the action's "
        "name and args, so it is dropped, and the action runs as if no condition were written (did you mean "
        "`condition`?)",
        f"{place}.depth: the protocol is given only the action's name and args, so depth is dropped: expected one of "
        "`action_name`, `protocol_id`, `condition`, `custom_variables`, `name`, `args` (a key the protocol is to read "
        "goes under `args`)"]
    assert book.given == [{"name": "poke", "args": {"size": 2}}]


MINT_LINES = ("            - action_name: provide_liquidity\n              protocol_id: weth_usdc\n              name: mint\n"
              "              args: {price_lower: 1700, price_upper: 2000, amount0: 50, token_id: alice_range}\n")


def first_block_actions(*actions):
    """alice's first event with `actions` (YAML list items) in place of her mint (her
    burn then reads no position of hers: NO_POSITION_READ)."""
    return (MINT_LINES, "".join(actions))


def action(kind, args):
    return (f"            - action_name: {kind}_now\n              protocol_id: weth_usdc\n              name: {kind}\n"
            f"              args: {args}\n")


ALICE_FIRST = "agents[0].strategy.timed_events[0].actions[{}]: " + FIRST_BLOCK_REFUSED


@pytest.mark.parametrize("actions,expected", [
    # The range lies below the starting price of 1850, so a mint of it by WETH is refused
    # there; alice's sale of 90 WETH first takes the price below it, and the mint runs.
    ([action("mint", "{price_lower: 1600, price_upper: 1800, amount0: 5}")],
     [ALICE_FIRST.format(0) + "Mint by amount0 impossible: at the current price the range needs only token1 (agent "
      "alice)"]),
    ([action("swap", "{amount0_in: 90}"), action("mint", "{price_lower: 1600, price_upper: 1800, amount0: 5}")], []),
    # What the wallet cannot pay, and a limit on the wrong side of the starting price.
    ([action("mint", "{price_lower: 1700, price_upper: 2000, amount0: 500}")],
     [ALICE_FIRST.format(0) + "Wallet 0x1b1B569BC799682257848A97973a27aB021a4CA1 (WETH) is depleted, needed "
      "399999999999999999273 more ! (the wallet of agent alice, 400 WETH short)"]),
    ([action("swap", "{amount1_in: 5, price_limit: 1000}")],
     [ALICE_FIRST.format(0) + "expected a price limit on the side the swap moves the price to, below the pool's price "
      "for a swap of token0 for token1 and above it for one of token1 for token0, within the prices the pool takes: "
      "SPL (agent alice)"]),
    # Each action against the state the ones before it leave: the second sale finds the
    # wallet spent.
    ([action("swap", "{amount0_in: 60}"), action("swap", "{amount0_in: 60}")],
     [ALICE_FIRST.format(1) + "Wallet 0x1b1B569BC799682257848A97973a27aB021a4CA1 (WETH) is depleted, needed "
      "20000000000000000000 more ! (the wallet of agent alice, 20 WETH short)"]),
    # After an action with a condition the build cannot judge, nothing more is judged.
    ([action("swap", "{amount0_in: 1}").replace("name: swap\n", "condition: 'weth_usdc.liquidity > 0'\n"
                                                                  "              name: swap\n"),
      action("mint", "{price_lower: 1600, price_upper: 1800, amount0: 5}")], []),
], ids=["refused at the start", "runs after the swap", "more than the wallet", "limit on the wrong side",
        "the second sale", "after a condition"])
def test_the_first_block_is_judged_in_the_runs_order_on_a_copy_of_the_start(actions, expected):
    result, _ = build(SIMULATION, first_block_actions(*actions), NO_POSITION_READ)
    assert result["outcome"] is None
    assert result["warnings"] == expected


# The same first block judged on the copy, and not judged: a condition that always holds
# stops the trial before its first action, and the run stays the same.
UNJUDGED_MINT = ("name: mint\n              args: {price_lower: 1700", "condition: 'weth_usdc.liquidity >= 0'\n"
                 "              name: mint\n              args: {price_lower: 1700")


@pytest.mark.parametrize("after", ["", action("swap", "{amount0_in: 500}")],
                         ids=["a mint that runs", "then a sale the wallet cannot pay"])
def test_the_first_block_trial_writes_nothing_into_the_log(after):
    """At the most verbose level, the log of the build and the run is the log of the
    same run whose build skipped the trial, line for line, but for the build's own
    warning and its description of the simulator it returns, which shows the condition:
    none of the copy's actions is told, as run or as failed."""
    actions = (MINT_LINES, MINT_LINES + after)
    judged, judged_lines = logged_build(SIMULATION, [actions], True, "trace")
    unjudged, unjudged_lines = logged_build(SIMULATION, [actions, UNJUDGED_MINT], True, "trace")
    assert judged["outcome"] is None and unjudged["outcome"] is None

    def run_told(result):  # what the run's end tells of an action that never ran
        return [w for w in result["warnings"] if "the action never ran" in w]

    # Both runs tell alike of the sale the wallet cannot pay; only the judged build warns
    # of it besides, and its run says so.
    warned = ", as the build warned"
    assert [w.replace(warned, "") for w in run_told(judged)] == run_told(unjudged) == unjudged["warnings"]
    assert all(warned in w for w in run_told(judged))
    assert len(run_told(unjudged)) == (after != "")
    assert len(judged["warnings"]) - len(run_told(judged)) == (after != "")
    executed = [line for line in unjudged_lines if "Execute: " in line and "alice.open_position." in line]
    assert len(executed) == 1 + (after != "")  # each once, in the run

    def compared(lines, warnings):
        told = {" WARN build: " + AGENT + w for w in warnings}
        return [line for line in lines if line not in told and "return=Ok(PySimulator " not in line]

    assert compared(judged_lines, judged["warnings"]) == compared(unjudged_lines, unjudged["warnings"])


def test_a_first_block_refusal_names_the_event_the_action_is_of():
    """Two events of one name, each with an action of one name, out of time order:
    alice's mint that runs moves to the fifth block, and one the pool refuses, due at the
    first block, is the second the document lists; the refusal names that one."""
    later = ("- timestamp: 1680911891  # the start", "- timestamp: 1680911951")
    refused = ("        - timestamp: 1680912203", "        - timestamp: 1680911891\n          name: open_position\n"
               "          actions:\n" + MINT_LINES.replace("1700, price_upper: 2000, amount0: 50, token_id: alice_range",
                                                    "1600, price_upper: 1800, amount0: 5") +
               "        - timestamp: 1680912203")
    result, _ = build(SIMULATION, later, refused)
    assert result["outcome"] is None
    assert result["warnings"] == ["agents[0].strategy.timed_events[1].actions[0]: " + FIRST_BLOCK_REFUSED + "Mint by "
                                  "amount0 impossible: at the current price the range needs only token1 (agent alice)"]


def test_a_period_of_no_block_runs_no_first_block():
    result, _ = build(SIMULATION, ("timestamp_end: 1680912503", "timestamp_end: 1680911000"),
                      first_block_actions(action("mint", "{price_lower: 1600, price_upper: 1800, amount0: 5}")),
                      NO_POSITION_READ)
    assert result["outcome"] is None
    assert [w for w in result["warnings"] if FIRST_BLOCK_REFUSED in w] == []
    assert len(result["warnings"]) == 1 and result["warnings"][0].startswith("common.timestamp_end: ")


def test_the_first_block_is_not_judged_past_an_action_of_python_code():
    """The trial never runs a Python protocol's code: after dave's poke of py_book, which
    could change any wallet, his mint on the wrong side of the price is not judged."""
    from py_objects_sim import Book, Factory

    def agent(*actions):
        return """  - name: dave
    strategy:
      timed_events:
        - timestamp: 1680911891
          name: start
          actions:
""" + "".join(actions)

    poke = "            - {action_name: poke, protocol_id: py_book, name: poke, args: {size: 2}}\n"
    mint = ("            - {action_name: low, protocol_id: weth_usdc, name: mint, args: {price_lower: 1600, "
            "price_upper: 1800, amount0: 5}}\n")
    refused = ("agents[0].strategy.timed_events[0].actions[0]: " + FIRST_BLOCK_REFUSED + "Mint by amount0 impossible: "
               "at the current price the range needs only token1 (agent dave)")
    assert built_warnings([Factory([Book()])], agents=agent(mint)) == [refused]
    assert built_warnings([Factory([Book()])], agents=agent(poke, mint)) == []



class MintsForAlice:
    """A generator that mints for alice, at its first block, her range under the label
    "gen_range" (two labels on one range are one position)."""

    def __init__(self):
        self.minted = False

    def id(self):
        return "minter"

    def next(self, clock, state, metrics):
        import kvq_sdk

        if self.minted:
            return ([], None)
        self.minted = True
        mint = {"name": "mint", "args": {"price_lower": 1700, "price_upper": 2000, "amount0": 10,
                                         "token_id": "gen_range"}}
        return ([kvq_sdk.TxRequest("weth_usdc", "minter", state.agent_name_to_addr("alice"), mint)], None)


class BuildsPoolMints:
    """A protocol that builds each action aimed at it as its sender's mint on the pool,
    under the label its args name: the request the action runs is the pool's."""

    def id(self):
        return "py_book"

    def build_tx_payload(self, source, sender, args):
        import kvq_sdk

        mint = {"name": "mint", "args": {"price_lower": 1700, "price_upper": 2000, "amount0": 10,
                                         "token_id": args["args"]["label"]}}
        return kvq_sdk.TxRequest("weth_usdc", source, sender, mint)

    def execute_tx(self, clock, state, tx_request):
        raise AssertionError("no request is aimed at it")


DAVE_OPENS_GEN_RANGE = """  - name: dave
    wallet: {WETH: 100, USDC: 200000}
    strategy:
      timed_events:
        - timestamp: 1680911891
          name: start
          actions:
            - {action_name: open, protocol_id: py_book, name: open, args: {label: gen_range}}
"""
ALICE_RANGE_READ = 'alice.weth_usdc.liquidity:{position="alice_range"}'


def built_reading(read, factory, agents="", error=False):
    """The example beside `factory` and `agents`, its burn's condition reading `read`
    in place of alice's range, built in this process (every warning an error when
    `error`): the simulator and the warnings' texts."""
    import warnings

    import kvq_sdk
    from py_objects_sim import document

    builder = kvq_sdk.SimulatorBuilder.from_yaml(document(agents=agents).replace(ALICE_RANGE_READ, read, 1))
    builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
    builder.add_factory(kvq_sdk.ProtocolFactoryAdapter(factory))
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("error" if error else "always")
        simulator = builder.build()
    return simulator, [str(w.message) for w in caught]


@pytest.mark.parametrize("read,generators,protocols,agents", [
    ('alice.weth_usdc.liquidity:{position="gen_range"}', [MintsForAlice()], [], ""),
    # dave's action on a Python protocol, which builds it as dave's mint on the pool.
    ('dave.weth_usdc.liquidity:{position="gen_range"}', [], [BuildsPoolMints()], DAVE_OPENS_GEN_RANGE),
], ids=["a Python generator's mint", "a Python protocol's built request"])
def test_a_label_python_code_opens_builds_without_a_word_and_the_run_bears_it_out(read, generators, protocols,
                                                                                   agents):
    """A condition reading a label that Python code opens builds with every warning an
    error, and the run holds it: the burn it guards takes half of alice's range."""
    from py_objects_sim import Factory

    simulator, warned = built_reading(read, Factory(protocols, generators), agents, error=True)
    assert warned == []
    series = simulator.run_to_dict()
    assert read in series and series[read]["values"][0] > 0
    held = series[ALICE_RANGE_READ]["values"]
    assert held[-1] == pytest.approx(max(held) / 2)


def test_a_label_no_action_opens_still_warns_beside_a_python_protocol():
    """Without a Python generator, beside a Python protocol that no action builds a
    mint of, a label no action opens is still warned of, naming the one opened."""
    from py_objects_sim import Book, Factory

    _, warned = built_reading('alice.weth_usdc.liquidity:{position="alice_rnage"}', Factory([Book()]))
    assert warned == [UNOPENED_ALICE_RANGE.replace("labelled alice_range", "labelled alice_rnage").replace(
        "on weth_usdc,", "on weth_usdc (did you mean `alice_range`?),")]
