"""A run that ends (run(), run_to_dict(), the end of an iteration, or a step's error that
stops it) warns once per action of the document that failed at every one of its firings,
at its document path, with how many failed and the first failure's block and the pool's
reason, the agent and any amount in whole tokens beside it: a RunWarning of the package's
through `warnings`. An action that ran at some firings gets no word, nor does a run whose
actions all ran; a restored simulator counts from its restore, naming the agent, the
event and the action."""
import json
import os
import subprocess
import sys

import pytest

from example_simulator import ROOT
from test_document_warnings import BACKTEST, MINT_LINES, SIMULATION, action, build, document

NEVER_RAN = "the action never ran"
BOB = "0x373700370E2c3C48A736b9c68BC8B0f0988C4a0C"
CAROL = "0x9d9DC629332054b682eBdDb6Fb3d13deF0141A76"
ALICE = "0x1b1B569BC799682257848A97973a27aB021a4CA1"
CAROL_BUY = "agents[2].strategy.continuous_events[0].actions[0]: the action never ran: all 10 of its firings failed, "
BURN = "name: burn\n              args: {price_lower: 1700, price_upper: 2000"
NO_POSITION = "where the agent holds no position (no liquidity, nothing owed)"
# The pool's words before its code, at the run's end as at the build.
SPL = ("expected a price limit on the side the swap moves the price to, below the pool's price for a swap of token0 "
       "for token1 and above it for one of token1 for token0, within the prices the pool takes: SPL")

ROWS = [
    ("a swap's price limit below the pool's price", SIMULATION,
     [("args: {amount1_in: 1000}", "args: {amount1_in: 1000, price_limit: 1700}")],
     [CAROL_BUY + f"the first at block 20220162: {SPL} (agent carol)"]),
    ("a swap of more than the wallet holds", SIMULATION, [("args: {amount0_in: 0.5}", "args: {amount0_in: 500}")],
     ["agents[1].strategy.continuous_events[0].actions[0]: the action never ran: all 7 of its firings failed, the "
      f"first at block 20220165: Wallet {BOB} (WETH) is depleted, needed 480000000000000000000 more ! (the wallet of "
      "agent bob, 480 WETH short)"]),
    ("a burn of a range never minted", SIMULATION, [(BURN, BURN.replace("1700", "1600"))],
     ["agents[0].strategy.timed_events[1].actions[0]: the action never ran: its one firing failed, at block 20220185: "
      f"burn on pool weth_usdc of the range tick_lower -202543, tick_upper -200312, {NO_POSITION} (agent alice)"]),
    ("an agent without a wallet", SIMULATION,
     [("  - name: carol\n    wallet: {WETH: 0, USDC: 50000}", "  - name: carol")],
     [CAROL_BUY + f"the first at block 20220162: Wallet {CAROL} (USDC) is depleted, needed 1000000000 more ! (the "
      "wallet of agent carol, 1000 USDC short)"]),
    ("a back-test's burn of a range never minted", BACKTEST,
     [("price_lower: 0.000512821, price_upper: 0.000561798, amount_ratio: 0.5",
       "price_lower: 0.0005, price_upper: 0.000561798, amount_ratio: 0.5")],
     ["agents[0].strategy.timed_events[1].actions[0]: the action never ran: its one firing failed, at block 17001999: "
      f"burn on pool usdc_weth of the range tick_lower 200310, tick_upper 201470, {NO_POSITION} (agent lena)"]),
    # Sells of 5 WETH from 20: the first four run, the later ones fail; a strategy's life.
    ("a swap that ran at some firings", SIMULATION, [("args: {amount0_in: 0.5}", "args: {amount0_in: 5}")], []),
    ("the example simulation", SIMULATION, [], []),
    ("the example back-test", BACKTEST, [], []),
]


@pytest.mark.parametrize("example,replacements,texts", [row[1:] for row in ROWS], ids=[row[0] for row in ROWS])
def test_each_action_that_never_ran_is_warned_of_at_its_path(example, replacements, texts):
    result, _ = build(example, *replacements, run=True)
    assert result["outcome"] is None
    assert [text for text in result["warnings"] if NEVER_RAN in text] == texts
    assert [c for c in result["categories"] if c[1] == "RunWarning"] == ([["kvq_sdk", "RunWarning", True, "<string>"]]
                                                                          if texts else [])


# Each stops the run: a condition reads the position the mint that fails was to open.
STOPPED = [
    ("alice's mint of more WETH than she holds", SIMULATION, ("amount0: 50, token_id", "amount0: 500, token_id"),
     "agents[0].strategy.timed_events[0].actions[0]: the action never ran: its one firing failed, at block 20220159, "
     f"as the build warned: Wallet {ALICE} (WETH) is depleted, needed 399999999999999999273 more ! (the wallet of "
     "agent alice, 400 WETH short)"),
    # A back-test, whose agent's wallet has never held USDC: the pool's own token tells its
    # decimals.
    ("lena's mint from a wallet without USDC", BACKTEST, ("wallet: {WETH: 50, USDC: 100000}", "wallet: {WETH: 50}"),
     "agents[0].strategy.timed_events[0].actions[0]: the action never ran: its one firing failed, at block 17000000: "
     "Wallet 0x3333063Bdb65Cc3B12E392a96111cfD3Cf5116a9 (USDC) is depleted, needed 80000000000 more ! (the wallet of "
     "agent lena, 80000 USDC short)"),
]


@pytest.mark.parametrize("example,replacement,text", [row[1:] for row in STOPPED], ids=[row[0] for row in STOPPED])
def test_a_run_stopped_by_its_error_still_tells_and_keeps_its_error(example, replacement, text):
    """The mint the wallet cannot pay is told first, then the run's error."""
    result, _ = build(example, replacement, run=True)
    assert result["outcome"][0] == "SimulatorError"
    assert [text for text in result["warnings"] if NEVER_RAN in text] == [text]


def test_a_first_block_burn_of_nothing_is_told_at_the_build_as_the_run_tells_it():
    """A burn, due at the first block before alice's mint, of a range she never mints
    takes nothing: the build's trial of that block warns of it with the run's own
    reason, and the run's end says the build warned of it."""
    burn = action("burn", "{price_lower: 1600, price_upper: 1800, amount_ratio: 0.5}")
    result, _ = build(SIMULATION, (MINT_LINES, burn + MINT_LINES), run=True)
    reason = f"burn on pool weth_usdc of the range tick_lower -202543, tick_upper -201365, {NO_POSITION} (agent alice)"
    place = "agents[0].strategy.timed_events[0].actions[0]: "
    assert result["outcome"] is None
    assert result["warnings"] == [
        place + "at the period's first block, where the action is due, it takes nothing in the state the actions "
        "before it leave: " + reason,
        place + "the action never ran: its one firing failed, at block 20220159, as the build warned: " + reason]


RUNS = f"""
import json, sys, tempfile, warnings
sys.path.insert(0, {str(ROOT / "examples")!r})
import demo, kvq_sdk
text = sys.stdin.read()
told = []
with tempfile.TemporaryDirectory() as folder:
    demo.use_recorded_market_data(folder, demo.EXAMPLES / "market_data_cache")
    def caught(call):
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            call()
        return [str(w.message) for w in seen]
    simulator = demo.build_simulator(text)
    saved = simulator.to_json()
    told.append(caught(lambda: [step for step in simulator]))  # the end of an iteration
    told.append(caught(simulator.run))  # the run had ended: told once
    restored = kvq_sdk.Simulator.from_json(saved)
    told.append(caught(restored.run_to_dict))
    later = demo.build_simulator(text)
    steps = iter(later)
    for _ in range(20):
        next(steps)
    told.append(caught(kvq_sdk.Simulator.from_json(later.to_json()).run))
    try:
        demo.build_simulator(text).run_to_dict()  # under -W error
        outcome = None
    except Exception as error:
        outcome = [type(error).__name__, str(error)]
print(json.dumps({{"told": told, "outcome": outcome}}))
"""

RESTORED = "agent carol, event buy_low, action buy_weth: since the simulator was restored, the action never ran: "


def test_iteration_tells_once_a_restored_run_counts_from_its_restore_and_w_error_raises_it():
    text = document(SIMULATION, [("args: {amount1_in: 1000}", "args: {amount1_in: 1000, price_limit: 1700}")])
    done = subprocess.run([sys.executable, "-W", "error::UserWarning", "-c", RUNS], input=text, capture_output=True,
                          text=True, cwd=ROOT, env=dict(os.environ, NO_COLOR="1"))
    assert done.returncode == 0, done.stderr
    result = json.loads(done.stdout.splitlines()[-1])
    spl = f"the first at block 20220162: {SPL} (agent carol)"
    assert result["told"] == [
        [CAROL_BUY + spl], [], [RESTORED + "all 10 of its firings failed, " + spl],
        [RESTORED + f"all 6 of its firings failed, the first at block 20220182: {SPL} (agent carol)"]]
    assert result["outcome"] == ["RunWarning", CAROL_BUY + spl]
