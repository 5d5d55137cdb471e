"""Wallets copied into an engine wallet and back, as the shared-state handles copy them
(through the test hooks, whose Wallet and TokenMetadata classes are their own)."""
import pickle

import pytest


@pytest.fixture
def classes(hooks):
    class Stored(hooks.TokenMetadata):
        """Per-protocol state that travels through the engine as its own dumps()."""

        dumped = None

        def dumps(self):
            return self.dumped if self.dumped is not None else pickle.dumps(("stored", self.name))

    return hooks.Wallet, hooks.TokenMetadata, Stored


def raises(call):
    with pytest.raises(BaseException) as raised:
        call()
    return type(raised.value).__name__, str(raised.value)


def test_round_trip_copies_the_wallet_and_unpickles_its_objects(hooks, classes):
    Wallet, TokenMetadata, Stored = classes
    wallet = Wallet({"USDC": 2}, {"USDC": Stored("USD Coin", "USDC", 6)}, [], "alice")
    back = hooks.wallet_engine_round_trip(wallet)
    assert back is not wallet and back.get_balance_of("USDC") == 2_000_000
    assert back.get_py_metadata("USDC") == ("stored", "USD Coin")  # what pickle.loads made of dumps()
    back.transfer_to("USDC", 1)
    assert wallet.get_balance_of("USDC") == 2_000_000
    list_dumped = Stored("n", "DAI", 0)
    list_dumped.dumped = list(pickle.dumps(7))
    assert hooks.wallet_engine_round_trip(Wallet({}, {"DAI": list_dumped}, [], "a")).get_py_metadata("DAI") == 7


def test_plain_token_metadata_has_no_state_to_store(hooks, classes):
    """Objects without a dumps() of their own, such as plain TokenMetadata, stay in the engine's metadata only."""
    Wallet, TokenMetadata, Stored = classes
    wallet = Wallet({"USDC": 2, "WETH": 1}, {"USDC": TokenMetadata("USD Coin", "USDC", 6),
                                            "WETH": Stored("Wrapped Ether", "WETH", 18)}, [], "alice")
    back = hooks.wallet_engine_round_trip(wallet)
    assert (back.get_balance_of("USDC"), back.get_balance_of("WETH")) == (2_000_000, 10**18)
    assert back.get_py_metadata("USDC") is None and back.get_py_metadata("WETH") == ("stored", "Wrapped Ether")
    assert back.tokens_metadata["USDC"].decimals == 6


@pytest.mark.parametrize("dumped, expected", [
    # dumps() gives no bytes: reported, not left out.
    ("text", "wallet: Serialization error: the object under `USDC` cannot be stored: dumps() returned no bytes "
             "(TypeError: Can't extract `str` to `Vec`)"),
    ([256], "wallet: Serialization error: the object under `USDC` cannot be stored: dumps() returned no bytes "
            "(OverflowError: out of range integral type conversion attempted)"),
    # bytes that pickle.loads refuses on the way back.
    (b"not a pickle", "wallet: Serialization error: the object under `USDC` does not unpickle: "
                      "UnpicklingError: invalid load key, 'n'."),
])
def test_objects_that_do_not_make_the_trip_are_reported(hooks, classes, dumped, expected):
    Wallet, _, Stored = classes
    stored = Stored("USD Coin", "USDC", 6)
    stored.dumped = dumped
    assert raises(lambda: hooks.wallet_engine_round_trip(Wallet({}, {"USDC": stored}, [], "alice"))) == (
        "PyWalletError", expected)


def test_dumps_that_raises_is_reported(hooks, classes):
    Wallet, _, Stored = classes

    class Broken(Stored):
        def dumps(self):
            raise RuntimeError("no state")

    assert raises(lambda: hooks.wallet_engine_round_trip(Wallet({}, {"USDC": Broken("n", "USDC", 6)}, [], "a"))) == (
        "PyWalletError",
        "wallet: Serialization error: the object under `USDC` cannot be stored: RuntimeError: no state")


def test_only_initialised_wallets_enter_the_engine(hooks, classes):
    Wallet, TokenMetadata, _ = classes
    assert raises(lambda: hooks.wallet_engine_round_trip(Wallet())) == (
        "PanicException", "Wallet is None only for deserialization")
    assert raises(lambda: hooks.wallet_engine_round_trip(TokenMetadata("n", "USDC", 6))) == (
        "TypeError", "'TokenMetadata' object cannot be converted to 'Wallet'")


class _InterruptedOnLoad:
    """Unpickles by raising what Ctrl-C or sys.exit() raise in the object's own code."""

    def __init__(self, raised):
        self.raised = raised

    def __setstate__(self, state):
        raise state["raised"]("while loading")


@pytest.mark.parametrize("raised", [KeyboardInterrupt, SystemExit])
def test_an_interrupt_in_the_objects_own_code_goes_on_as_itself(hooks, classes, raised):
    """Ctrl-C while an object is stored or loaded is not a failure to store it."""
    Wallet, _, Stored = classes

    class Interrupted(Stored):
        def dumps(self):
            raise raised("while storing")

    with pytest.raises(raised, match="while storing"):
        hooks.wallet_engine_round_trip(Wallet({}, {"USDC": Interrupted("n", "USDC", 6)}, [], "a"))
    loading = Stored("n", "USDC", 6)
    loading.dumped = pickle.dumps(_InterruptedOnLoad(raised))
    with pytest.raises(raised, match="while loading"):
        hooks.wallet_engine_round_trip(Wallet({}, {"USDC": loading}, [], "a"))
