"""Wallet: construction, properties, snapshots and pickling."""
import copy
import pickle

import pytest

import kvq_sdk
from kvq_sdk import LPTokenUniv3, TokenMetadata, Wallet

USAGE = ("Wallet requires either 0 arguments or the following keyword arguments: holdings, tokens_metadata, "
         "erc721_tokens, and agent_name")
UNINITIALISED = "wallet: Uninitialized Wallet constructor without set_state"


def usdc():
    return TokenMetadata("USD Coin", "USDC", 6)


def position(token_id="7", pool="pool", liquidity=1000):
    return LPTokenUniv3(token_id, -60, 120, liquidity, pool, 0.5, 0.25, 3, 4)


def alice(**holdings):
    return Wallet(holdings or {"USDC": 2}, {"USDC": usdc()}, [position()], "alice")


def raises(call):
    """The class name and text of what `call` raises."""
    with pytest.raises(Exception) as raised:
        call()
    return type(raised.value).__name__, str(raised.value)


def panic_text(call):
    with pytest.raises(BaseException) as raised:
        call()
    assert type(raised.value).__name__ == "PanicException"
    assert not isinstance(raised.value, Exception)
    return str(raised.value)


def test_class_object():
    assert (Wallet.__module__, Wallet.__doc__, Wallet.__text_signature__) == ("kvq_sdk", "", "(*args, **kwargs)")
    assert kvq_sdk.WalletState.__text_signature__ is None
    with pytest.raises(TypeError, match="^No constructor defined for WalletState$"):
        kvq_sdk.WalletState()

    class Derived(Wallet):
        pass

    derived = Derived({"USDC": 1}, {"USDC": usdc()}, [], "bob")
    assert derived.get_balance_of("USDC") == 1_000_000 and isinstance(derived, Wallet)


def test_constructor_forms():
    metadata = {"USDC": usdc()}
    by_position = Wallet({"USDC": 2, "XYZ": 5}, metadata, [position()], "alice")
    by_keyword = Wallet(agent_name="alice", tokens_metadata=metadata, erc721_tokens=[position()],
                        holdings={"USDC": 2, "XYZ": 5}, ignored=1)
    for wallet in (by_position, by_keyword):
        # Whole tokens become smallest units; a token without metadata is dropped.
        assert dict(wallet.holdings.items()) == {"USDC": 2_000_000}
        assert wallet.agent_name == "alice"
        assert [t.token_id for t in wallet.get_erc721_tokens()] == ["7"]
        assert repr(wallet) == str(wallet) == "PyWallet(agent_name=alice)"
    assert Wallet({"USDC": "1.5"}, metadata, (), "a").get_balance_of("USDC") == 1_500_000
    assert Wallet({"USDC": 2e-6}, metadata, [], "a").get_balance_of("USDC") == 2  # through its text "2e-06"


@pytest.mark.parametrize("args, kwargs, error, text", [
    ((1, 2), {}, "TypeError", USAGE),
    (({}, {}, [], "a"), {"holdings": {}}, "TypeError", USAGE),
    (({}, {}, [], "a", 5), {}, "TypeError", USAGE),
    ((), {"holdings": {}, "erc721_tokens": []}, "TypeError", "Missing required argument: tokens_metadata"),
    ((), {"tokens_metadata": {}}, "TypeError", "Missing required argument: holdings"),
    ((), {"holdings": [], "tokens_metadata": {}, "erc721_tokens": [], "agent_name": "a"}, "TypeError",
     "'list' object cannot be converted to 'PyDict'"),
    (({"USDC": "lots"}, {}, [], "a"), {}, "ValueError", None),
    (({}, {"USDC": "meta"}, [], "a"), {}, "TypeError", "'str' object cannot be converted to 'TokenMetadata'"),
    (({}, {}, "tokens", "a"), {}, "TypeError", "Can't extract `str` to `Vec`"),
    (({}, {}, [1], "a"), {}, "TypeError", "'int' object cannot be converted to 'LPTokenUniv3'"),
    (({}, {}, [], 7), {}, "TypeError", None),
    (({}, {}, [], "9lives"), {}, "PyWalletError", "wallet: Identifier conversion error: 9lives"),
    (({"A/B": 1}, {}, [], "a"), {}, "PyWalletError", "wallet: TokenSymbol conversion error: A/B"),
    (({}, {"X/Y": TokenMetadata("n", "USDC", 6)}, [], "a"), {}, "PyWalletError",
     "wallet: TokenSymbol conversion error: X/Y"),
    (({}, {"USDC": TokenMetadata("n", "U/C", 6)}, [], "a"), {}, "PyWalletError",
     "wallet: TokenSymbol conversion error: U/C"),
    # 10^23 whole tokens are 10^29 smallest units: refused rather than held as an unknown balance.
    (({"USDC": 10**23}, {"USDC": TokenMetadata("n", "USDC", 6)}, [], "a"), {}, "PyWalletError",
     "wallet: failed to convert decimal value: `100000000000000000000000 to decimal` due to "
     "`USDC in smallest units exceeds the decimal range`"),
])
def test_constructor_refusals(args, kwargs, error, text):
    with pytest.raises(Exception) as raised:
        Wallet(*args, **kwargs)
    assert type(raised.value).__name__ == error
    if text is not None:
        assert str(raised.value) == text


def test_empty_wallet_is_for_unpickling_only():
    empty = Wallet()
    assert repr(empty) == "PyWallet(agent_name=)"
    assert empty.get_py_metadata("USDC") is None
    for call in (empty.get_list_tokens, empty.is_empty, lambda: empty.agent_name, lambda: empty.tokens_metadata,
                 empty.get_erc721_tokens):
        assert panic_text(call) == "Wallet is None only for deserialization"
    assert panic_text(empty.get_state) == "Uninitialized Wallet constructor without set_state"
    assert panic_text(empty.__getstate__) == "Uninitialized Wallet constructor without set_state"
    empty.restore_from_state(alice().get_state())  # does nothing
    empty.__setstate__(alice().__getstate__())
    assert empty.get_balance_of("USDC") == 2_000_000


def test_properties_are_copies_and_py_metadata_is_the_object_given():
    metadata = usdc()
    wallet = Wallet({"USDC": 0}, {"USDC": metadata}, [], "alice")
    assert wallet.get_py_metadata("USDC") is metadata
    assert wallet.get_py_metadata("DAI") is None
    copied = wallet.tokens_metadata["USDC"]
    assert copied is not metadata and repr(copied) == "TokenMetadata(name=USD Coin, symbol=USDC, decimals=6)"
    assert wallet.get_list_tokens() == ["USDC"]
    assert not wallet.is_empty()  # a zero balance counts
    wallet.drop_token("USDC")
    assert wallet.is_empty() and list(wallet.tokens_metadata) == ["USDC"]


def test_state_classes_of_py_metadata():
    from kvq_sdk.state import StateCERC20, StateScaledBalanceToken

    wallet = Wallet({}, {"cUSDC": StateCERC20("c", "cUSDC", 8), "aUSDC": StateScaledBalanceToken("a", "aUSDC", 6),
                         "USDC": usdc()}, [], "alice")
    assert wallet.get_cerc20_tokens() == ["cUSDC"]
    assert wallet.get_scaled_tokens() == ["aUSDC"]
    assert Wallet().get_cerc20_tokens() == []


def test_snapshot_restores_holdings_exactly():
    wallet = alice()
    snapshot = wallet.get_state()
    wallet.transfer_to("WETH", 5)
    wallet.transfer_from("USDC", 1)
    wallet.restore_from_state(snapshot)
    assert dict(wallet.holdings.items()) == {"USDC": 2_000_000}
    with pytest.raises(TypeError, match="^argument 'state': 'dict' object cannot be converted to 'WalletState'$"):
        wallet.restore_from_state({})


def test_snapshot_of_a_fractional_balance_fails():
    wallet = Wallet({"USDC": "0.0000015"}, {"USDC": usdc()}, [], "alice")
    assert raises(wallet.get_state) == ("DecimalConversionError",
                                        "conversion error: Cannot convert non-integer value to u128")


@pytest.mark.parametrize("clone", [
    lambda w: pickle.loads(pickle.dumps(w)),
    copy.copy,
    copy.deepcopy,
])
def test_round_trips_keep_the_engine_wallet_but_not_py_metadata(clone):
    wallet = alice()
    wallet.get_next_token_id("7", "pool")
    restored = clone(wallet)
    assert type(restored) is Wallet and restored is not wallet
    assert restored.__getstate__() == wallet.__getstate__()
    assert dict(restored.holdings.items()) == {"USDC": 2_000_000}
    assert restored.get_erc721_tokens() == wallet.get_erc721_tokens()
    assert restored.agent_name == "alice"
    assert restored.get_next_token_id("7", "pool") == "7_#2"  # the issued ids travel too
    assert restored.get_py_metadata("USDC") is None


def test_setstate_refusals_leave_the_wallet_unchanged():
    wallet = alice()
    assert raises(lambda: wallet.__setstate__("state")) == (
        "PyWalletError", "wallet: Serialization error: 'str' object cannot be converted to 'PyBytes'")
    kind, text = raises(lambda: wallet.__setstate__(b"\xc1"))
    assert kind == "PyWalletError" and text.startswith("wallet: Serialization error: ")
    assert wallet.get_balance_of("USDC") == 2_000_000
