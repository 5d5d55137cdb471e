"""Wallet balances, transfers and position tokens, in smallest units."""
import decimal

import pytest

from kvq_sdk import LPTokenUniv3, TokenMetadata, Wallet

MAX_DECIMAL = 2**96 - 1


def wallet(usdc=2, weth=0):
    metadata = {"USDC": TokenMetadata("USD Coin", "USDC", 6), "WETH": TokenMetadata("Wrapped Ether", "WETH", 18)}
    return Wallet({"USDC": usdc, "WETH": weth}, metadata, [position("7", "pool")], "alice")


def position(token_id, pool, liquidity=1000, lower=-60):
    return LPTokenUniv3(token_id, lower, 120, liquidity, pool, 0.0, 0.0, 0, 0)


def raises(call):
    """The class name and text of what `call` raises."""
    with pytest.raises(Exception) as raised:
        call()
    return type(raised.value).__name__, str(raised.value)


def test_signatures():
    assert Wallet.transfer_from.__text_signature__ == "($self, token, amount, action_name=None)"
    assert Wallet.has_enough_balance.__text_signature__ == "($self, amount, identifier, action_name=None)"
    assert Wallet.get_next_token_id.__text_signature__ == "($self, token_id, pool_name)"


@pytest.mark.parametrize("amount, balance", [
    (7, 2_000_007),
    (2**63 - 1, 2**63 - 1 + 2_000_000),        # the largest exact int
    (2**70, 2**70 + 2_000_000),                 # larger ints go through their text
    (decimal.Decimal("3"), 2_000_003),
    ("4", 2_000_004),
    (5.0, 2_000_005),
    ("6e3", 2_006_000),                          # scientific notation as fallback
])
def test_amount_arguments(amount, balance):
    w = wallet()
    w.transfer_to("USDC", amount)
    assert w.get_balance_of("USDC") == balance


def test_amount_that_is_no_number_is_a_value_error():
    w = wallet()
    for amount in ("lots", float("nan"), None):
        kind, _ = raises(lambda: w.transfer_to("USDC", amount))
        assert kind == "ValueError"
    assert w.get_balance_of("USDC") == 2_000_000


def test_balances():
    w = wallet()
    assert w.get_balance_of("DAI") == 0
    assert w.get_balance_of_float("USDC") == 2.0
    assert w.get_balance_of_float("DAI") == 0.0
    assert w.get_float_representation(10**18, "WETH") == 1e18  # decimals are not applied
    assert w.get_float_representation(5, "DAI") == 0.0
    w.transfer_to("USDC", "0.5")
    assert raises(lambda: w.get_balance_of("USDC")) == (
        "DecimalConversionError", "conversion error: Cannot convert non-integer value to u128")
    assert w.get_balance_of_float("USDC") == 2.0000005
    w.drop_token("USDC")
    assert w.get_balance_of("USDC") == 0


def test_transfers():
    w = wallet()
    w.transfer_from("DAI", 0)
    assert "DAI" not in w.get_list_tokens()
    w.transfer_to("DAI", 0)
    assert w.get_list_tokens()[-1] == "DAI"
    w.transfer_from("USDC", 2_000_000, "all of it")
    assert w.get_balance_of("USDC") == 0
    assert raises(lambda: w.transfer_from("USDC", 1_500_000, "swap")) == (
        "PyWalletError", 'wallet: Wallet error: Insufficient balance: 1.5 USDC required, 0 available for agent alice '
        'action Some("swap")')
    assert w.get_balance_of("USDC") == 0
    assert w.has_enough_balance(0, "USDC")
    assert not w.has_enough_balance(1, "USDC", "swap")


def test_an_overflowing_amount_is_an_error_not_an_unknown_balance():
    w = wallet(usdc=0)
    w.transfer_to("USDC", MAX_DECIMAL)
    assert raises(lambda: w.transfer_to("USDC", 1)) == (
        "PyWalletError", "wallet: Wallet error: Failed to convert value")
    assert raises(lambda: w.transfer_from("USDC", -1)) == (
        "PyWalletError", "wallet: Wallet error: Failed to convert value")
    assert w.get_balance_of("USDC") == MAX_DECIMAL
    assert w.has_enough_balance(MAX_DECIMAL, "USDC")  # still a known balance


def test_token_texts_are_checked_before_the_wallet():
    for call in (lambda w: w.get_balance_of("A/B"), lambda w: w.transfer_to("A/B", 1),
                 lambda w: w.has_enough_balance(1, "A/B"), lambda w: w.drop_token("A/B")):
        assert raises(lambda: call(wallet())) == ("PyWalletError", "wallet: TokenSymbol conversion error: A/B")
        assert raises(lambda: call(Wallet())) == ("PyWalletError", "wallet: TokenSymbol conversion error: A/B")


@pytest.mark.parametrize("call", [
    lambda w: w.get_balance_of("USDC"),
    lambda w: w.get_balance_of_float("USDC"),
    lambda w: w.get_float_representation(1, "USDC"),
    lambda w: w.has_enough_balance(1, "USDC"),
    lambda w: w.transfer_from("USDC", 1),
    lambda w: w.transfer_to("USDC", 1),
    lambda w: w.get_erc721_token("7"),
    lambda w: w.get_token_id_tick_range("7"),
    lambda w: w.has_enough_liquidity(position("7", "pool"), 1),
    lambda w: w.get_next_token_id("7", "pool"),
])
def test_uninitialised_wallet_is_reported(call):
    assert raises(lambda: call(Wallet())) == (
        "PyWalletError", "wallet: Uninitialized Wallet constructor without set_state")


def test_uninitialised_wallet_changes_nothing_or_stops():
    empty = Wallet()
    empty.drop_token("USDC")
    empty.mint_erc721(position("1", "pool"))
    for call, text in ((lambda: empty.get_erc721_tokens_for_pool_name("pool"),
                        "Uninitialized Wallet constructor without set_state"),
                       (lambda: empty.replace_erc721_token(position("1", "pool")),
                        "intenral wallet should always be available empty constructor is only used for setter build")):
        with pytest.raises(BaseException) as raised:
            call()
        assert (type(raised.value).__name__, str(raised.value)) == ("PanicException", text)


def test_position_tokens():
    w = wallet()
    stored = w.get_erc721_token("7")
    stored_liquidity = stored.liquidity
    assert stored == position("7", "pool")
    w.mint_erc721(position("7", "other", liquidity=5))
    w.mint_erc721(position("8", "other"))
    assert [(t.token_id, t.pool_name) for t in w.get_erc721_tokens()] == [("7", "pool"), ("7", "other"),
                                                                           ("8", "other")]
    assert [t.token_id for t in w.get_erc721_tokens_for_pool_name("other")] == ["7", "8"]
    assert w.get_erc721_tokens_for_pool_name("none") == []
    assert w.get_erc721_token("7").pool_name == "pool"  # the first of two with one id
    w.replace_erc721_token(position("7", "replaced", lower=-120))
    assert [t.pool_name for t in w.get_erc721_tokens()] == ["replaced", "other", "other"]
    assert w.get_token_id_tick_range("7") == [-120, 120]
    w.replace_erc721_token(position("99", "pool"))  # no such id: nothing changes
    assert len(w.get_erc721_tokens()) == 3
    assert stored.liquidity == stored_liquidity
    assert raises(lambda: w.get_erc721_token("99", "burn")) == (
        "PyWalletError", 'wallet: Wallet error: Missing ERC721 token 99 for agent alice action Some("burn")')
    assert raises(lambda: w.mint_erc721("7")) == (
        "TypeError", "argument 'token': 'str' object cannot be converted to 'LPTokenUniv3'")


def test_minted_token_is_a_copy():
    w = wallet()
    token = position("9", "pool", liquidity=2**200)
    w.mint_erc721(token)
    assert w.get_erc721_token("9").liquidity == 2**200


def test_liquidity_checks():
    w = wallet()
    empty = position("1", "pool", liquidity=0)
    assert w.has_enough_liquidity(empty, 0) is None
    assert w.has_enough_liquidity(empty, -(2**100)) is None
    assert w.has_enough_liquidity(position("1", "pool", liquidity=2**100), 2**100) is None
    assert raises(lambda: w.has_enough_liquidity(empty, 1, "burn")) == (
        "PyWalletError", 'wallet: Wallet error: Insufficient liquidity for token 1 owned by agent alice action '
        'Some("burn")')
    kind, text = raises(lambda: w.has_enough_liquidity(empty, 1.5))
    assert kind == "TypeError" and text.startswith("argument 'amount': ")


def test_next_token_ids():
    w = wallet()
    assert [w.get_next_token_id("7", "pool") for _ in range(2)] == ["7_#1", "7_#2"]
    assert raises(lambda: w.get_next_token_id("7", "other")) == (
        "PyWalletError", "wallet: Wallet error: Missing ERC721 token 7 for agent alice action None")
