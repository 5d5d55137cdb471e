"""A condition that aggregates one field over two different windows records the field
over one of them, and its collection says so once, at error, under the collector's own
target: the build's further walks of the conditions, to judge them, log nothing, and
neither does the run."""
import pytest

from test_document_warnings import SIMULATION, logged_build

BOBS_CONDITION = "condition: 'weth_usdc.dex_spot > common.market_spot:{pair=\"WETH/USDC\"}'"
NAIVE = ("ERROR micro_language_core::simulator::visitor::collect_simulator_fields: Naive implementation of "
         "CollectSimulatorFields::into_vec may need update")


@pytest.mark.parametrize("condition,lines", [
    ("mean of weth_usdc.dex_spot between t=t-minutes(5) and t > 0 and "
     "max of weth_usdc.dex_spot between t=t-minutes(10) and t > 0", [NAIVE]),
    # One window written twice, and a field read plainly beside its window: one window each.
    ("mean of weth_usdc.dex_spot between t=t-minutes(5) and t > 0 and "
     "max of weth_usdc.dex_spot between t=t-minutes(5) and t > weth_usdc.dex_spot", []),
], ids=["two windows", "one window"])
@pytest.mark.parametrize("run", [False, True], ids=["built", "run"])
def test_two_windows_on_one_field_log_the_collectors_line_once(condition, lines, run):
    result, logged = logged_build(SIMULATION, [(BOBS_CONDITION, f"condition: '{condition}'")], run, "warn")
    assert result["outcome"] is None
    assert [line for line in logged if "CollectSimulatorFields" in line] == lines
