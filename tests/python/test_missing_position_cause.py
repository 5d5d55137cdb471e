"""A run that ends because a condition reads a labelled position that does not exist
says first which request was to open it and why that failed, where one did: a mint the
wallet cannot pay is rolled back whole at its block, and the error at the later
condition keeps the reading's own text whole after the cause."""
import pytest

from test_document_warnings import SIMULATION, build

MINT = "args: {price_lower: 1700, price_upper: 2000, amount0: 50, token_id: alice_range}"
MISSING = 'Metric name alice.weth_usdc.liquidity:{position="alice_range"} does not exist in simulation'
ALICE = "0x1b1B569BC799682257848A97973a27aB021a4CA1"
FAILED_MINT = (f'alice.open_position.provide_liquidity, a mint of position "alice_range" on weth_usdc at block '
               f"20220159, failed (Transaction from {ALICE} @ weth_usdc could not be executed. Reverting to the "
               f"previous block.: Wallet {ALICE} (WETH) is depleted, needed 399999999999999999273 more !), so ")


@pytest.mark.parametrize("mint, cause", [
    ("args: {price_lower: 1700, price_upper: 2000, amount0: 500, token_id: alice_range}", FAILED_MINT),
    # Another label's mint, failed or not, is not the cause.
    ("args: {price_lower: 1700, price_upper: 2000, amount0: 500, token_id: other_range}", ""),
    ("args: {price_lower: 1700, price_upper: 2000, amount0: 50, token_id: other_range}", ""),
])
def test_a_missing_labelled_position_names_the_failed_mint_before_the_text(mint, cause):
    result, _ = build(SIMULATION, (MINT, mint), run=True)
    assert result["outcome"] == ["SimulatorError", f"Error running simulator: Generic error: Generic errors: [{cause}"
                                                   f"{MISSING}]"]
