"""HoldingsMap: a live, read-only view of a wallet's holdings."""
import threading

import pytest

from kvq_sdk import TokenMetadata, Wallet


def wallet(**holdings):
    metadata = {symbol: TokenMetadata(symbol, symbol, 0) for symbol in ("USDC", "WETH", "DAI")}
    return Wallet(holdings, metadata, [], "alice")


def raises(call):
    """The class name and text of what `call` raises."""
    with pytest.raises(BaseException) as raised:
        call()
    return type(raised.value).__name__, str(raised.value)


def test_class_object():
    holdings = wallet().holdings
    cls = type(holdings)
    assert (cls.__name__, cls.__module__, cls.__text_signature__) == ("HoldingsMap", "builtins", "(wallet)")
    assert cls.__doc__ == "Readonly struct reprensenting the Hashmap of the holding of the wallet"
    assert cls.get.__text_signature__ == "($self, key, default=None)"
    assert type(iter(holdings)).__name__ == "HoldingsMapIterator"
    assert raises(lambda: type(iter(holdings))()) == ("TypeError", "No constructor defined for HoldingsMapIterator")
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    assert raises(lambda: cls(5)) == ("TypeError", "argument 'wallet': 'int' object cannot be converted to 'Wallet'")


def test_mapping_reads():
    w = wallet(USDC=5, WETH=2**64)
    holdings = type(w.holdings)(wallet=w)
    assert (holdings.keys(), holdings.values()) == (["USDC", "WETH"], [5, 2**64])
    assert holdings.items() == [("USDC", 5), ("WETH", 2**64)]
    assert (holdings["USDC"], len(holdings), list(holdings), bool(holdings)) == (5, 2, ["USDC", "WETH"], True)
    assert repr(holdings) == str(holdings) == 'HoldingsMap(Ok([("USDC", 5), ("WETH", 18446744073709551616)]))'
    assert ("USDC" in holdings, "DAI" in holdings) == (True, False)
    assert (holdings.get("USDC", 9), holdings.get("DAI"), holdings.get("DAI", 9),
            holdings.get(key="DAI", default=2**127)) == (5, None, 9, 2**127)


def test_empty_holdings():
    holdings = wallet().holdings
    assert (len(holdings), holdings.keys(), holdings.values(), holdings.items(), list(holdings), bool(holdings)) == (
        0, [], [], [], [], False)
    assert repr(holdings) == "HoldingsMap(Ok([]))"
    assert holdings.get("USDC") is None


@pytest.mark.parametrize("call, expected", [
    (lambda h: h["DAI"], ("PyWalletError", "wallet: Key not found map: `DAI`")),
    (lambda h: h["A/B"], ("PyWalletError", "wallet: TokenSymbol conversion error: A/B")),
    (lambda h: h.get("A/B"), ("PyWalletError", "wallet: TokenSymbol conversion error: A/B")),
    (lambda h: h[1], ("TypeError", "argument 'key': 'int' object cannot be converted to 'PyString'")),
    (lambda h: h.get("USDC", -1), ("OverflowError", "can't convert negative int to unsigned")),
    (lambda h: h.get("USDC", 2**128), ("OverflowError", "int too big to convert")),
    (lambda h: h.get("USDC", "5"), ("TypeError", "argument 'default': 'str' object cannot be converted to 'PyInt'")),
    (lambda h: h.__setitem__("USDC", 1), ("AttributeError", "Holdings map is read-only")),
    (lambda h: h.__delitem__("USDC"), ("NotImplementedError", "can't delete item")),
])
def test_refusals(call, expected):
    w = wallet(USDC=5)
    assert raises(lambda: call(w.holdings)) == expected
    assert w.holdings.items() == [("USDC", 5)]


def test_assigning_a_non_number_fails_on_the_value_first():
    assert raises(lambda: wallet().holdings.__setitem__("USDC", "lots"))[0] == "ValueError"


def test_an_amount_that_is_no_u128():
    w = wallet(USDC=1)
    w.transfer_to("USDC", "0.5")
    holdings = w.holdings
    assert (holdings.keys(), len(holdings)) == (["USDC"], 1)
    for call in (lambda: holdings["USDC"], holdings.values, holdings.items, lambda: holdings.get("USDC")):
        assert raises(call) == ("DecimalConversionError", "conversion error: Cannot convert non-integer value to u128")
    assert repr(holdings) == "HoldingsMap(Err(ConversionU128 { error: NonInteger }))"


def test_view_is_live_and_iterators_keep_their_keys():
    w = wallet(USDC=5, WETH=7)
    holdings = w.holdings
    keys = iter(holdings)
    assert next(keys) == "USDC"
    w.transfer_to("DAI", 3)
    w.drop_token("WETH")
    w.transfer_from("USDC", 5)
    assert holdings.items() == [("USDC", 0), ("DAI", 3)]
    assert list(keys) == ["WETH"]  # dropped since, still yielded; DAI came after the snapshot
    assert next(keys, "exhausted") == "exhausted"
    snapshot = w.get_state()
    w.transfer_to("WETH", 1)
    w.restore_from_state(snapshot)
    assert holdings.keys() == ["USDC", "DAI"]


def test_largest_decimal_comes_back_exact():
    w = wallet()
    w.transfer_to("USDC", 2**96 - 1)
    assert w.holdings["USDC"] == 2**96 - 1


def test_unrestored_wallet_and_other_threads_stop():
    assert raises(lambda: len(Wallet().holdings)) == ("PanicException", "Wallet is None only for deserialization")
    holdings = wallet(USDC=1).holdings
    outcome = []
    thread = threading.Thread(target=lambda: outcome.append(raises(lambda: holdings["USDC"])))
    thread.start()
    thread.join()
    assert outcome == [("PanicException",
                        "kvq_sdk::wallet::holdings_map::HoldingsMap is unsendable, but sent to another thread")]


def test_map_keeps_its_wallet_alive():
    holdings = wallet(USDC=4).holdings
    assert holdings["USDC"] == 4


def test_reading_while_the_wallet_changes_is_refused():
    w = wallet(USDC=1)

    class ReadsHoldings:
        def __str__(self):
            return str(len(w.holdings))

    assert raises(lambda: w.transfer_to("USDC", ReadsHoldings())) == ("RuntimeError", "Already mutably borrowed")
    assert w.holdings["USDC"] == 1


def test_map_dropped_on_another_thread_is_reported_and_keeps_its_wallet():
    import sys
    w = wallet(USDC=1)
    before = sys.getrefcount(w)
    box = [w.holdings]
    reported = []
    previous, sys.unraisablehook = sys.unraisablehook, reported.append
    try:
        thread = threading.Thread(target=box.clear)
        thread.start()
        thread.join()
    finally:
        sys.unraisablehook = previous
    dropped = "kvq_sdk::wallet::holdings_map::HoldingsMap is unsendable, but is being dropped on another thread"
    assert [(type(r.exc_value).__name__, str(r.exc_value)) for r in reported] == [("RuntimeError", dropped)]
    assert sys.getrefcount(w) == before + 1  # the map's reference is kept, never released on the wrong thread
