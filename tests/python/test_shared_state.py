"""Shared-state handles lent for one call (through the test hooks) and their methods."""
import pickle

import pytest

POISONED = "Poisonable pointer is poisoned, reference has been accessed after lifetime end"
KINDS = ("ref", "revertible", "mut")
CLASS_OF = {"ref": "RefSharedState", "revertible": "RevertibleSharedState", "mut": "MutSharedState",
            "builder": "MutBuilderSharedState"}


def lend(hooks, kind, probe, **options):
    return hooks.lend_shared_state(kind, probe, **options)


def kept(hooks, kind):
    """A handle and clock kept past the call that lent them."""
    return lend(hooks, kind, lambda clock, state: (clock, state))[0]


@pytest.fixture(scope="module")
def addresses(hooks):
    return lend(hooks, "ref", lambda clock, state: (state.agent_name_to_addr("alice"),
                                                      state.agent_name_to_addr("bob")))[0]


@pytest.mark.parametrize("kind", sorted(CLASS_OF))
def test_class_objects(hooks, kind):
    _, state = kept(hooks, kind)
    cls = type(state)
    assert (cls.__name__, cls.__module__) == (CLASS_OF[kind], "kvq_sdk")
    assert cls.__doc__ == ("mirror of [`simulator::SharedState`]" if kind == "builder" else None)
    with pytest.raises(TypeError, match=f"^No constructor defined for {CLASS_OF[kind]}$"):
        cls()
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    assert repr(state).startswith(f"<kvq_sdk.{CLASS_OF[kind]} object at ")


def test_methods_per_class(hooks):
    methods = {kind: {name for name in dir(type(kept(hooks, kind)[1])) if not name.startswith("_")}
               for kind in CLASS_OF}
    queries = {"get_parameters", "get_wallet", "list_wallets", "agent_name_to_addr", "py_wrapper_spot_oracle"}
    assert methods == {"ref": queries, "revertible": queries | {"insert_wallet"},
                       "mut": queries | {"insert_wallet", "ensure_loaded_for_block"},
                       "builder": {"builder_spot_oracle"}}
    ref = type(kept(hooks, "ref")[1])
    assert ref.get_wallet.__text_signature__ == "($self, addr)"
    assert type(kept(hooks, "mut")[1]).insert_wallet.__text_signature__ == "($self, addr, py_wallet)"


@pytest.mark.parametrize("kind", KINDS)
def test_kept_handle_is_poisoned(hooks, kind, addresses):
    clock, state = kept(hooks, kind)
    calls = [lambda: state.get_wallet(addresses[0]), state.list_wallets, lambda: state.agent_name_to_addr("alice"),
             lambda: state.get_parameters().all_agents(),
             lambda: state.py_wrapper_spot_oracle(clock).numeraire]
    for call in calls:
        with pytest.raises(BaseException, match=f"^{POISONED}$") as raised:
            call()
        assert not isinstance(raised.value, Exception)
    # The views are still handed out; only their use fails.
    assert type(state.get_parameters()).__name__ == "SealedParameters"
    assert type(state.py_wrapper_spot_oracle(clock)).__name__ == "MockSpotOracle"
    repr(state)


def test_handle_works_in_a_later_call_while_an_earlier_one_is_poisoned(hooks):
    _, old = kept(hooks, "revertible")

    def probe(clock, state):
        with pytest.raises(BaseException, match=POISONED):
            old.list_wallets()
        return len(state.list_wallets())

    assert lend(hooks, "revertible", probe)[0] == 2


def test_a_raising_call_still_withdraws_its_loan(hooks):
    held = []

    def probe(clock, state):
        held.append(state)
        raise ValueError("inside")

    with pytest.raises(ValueError, match="inside"):
        lend(hooks, "mut", probe)
    with pytest.raises(BaseException, match=POISONED):
        held[0].list_wallets()


@pytest.mark.parametrize("kind", KINDS)
def test_address_book_queries(hooks, kind, addresses):
    alice, bob = addresses

    def probe(clock, state):
        return (state.list_wallets(), [state.agent_name_to_addr(name) for name in ("carol", "1alice", "", "Alice")],
                state.get_parameters().all_agents())

    listed, missing, agents = lend(hooks, kind, probe)[0]
    assert sorted(listed) == sorted([alice, bob])
    assert alice.startswith("0x") and len(alice) == 42 and alice != "0x" + alice[2:].lower()
    assert missing == [None, None, None, None]
    assert agents == []


@pytest.fixture(scope="module")
def stored(hooks):
    class Stored(hooks.TokenMetadata):
        """Per-protocol state kept in a wallet: it travels as its own dumps() and comes back through pickle.loads."""

        dumped = None

        def dumps(self):
            return self.dumped if self.dumped is not None else pickle.dumps(("stored", 1))

    def make(dumped=None, cls=Stored, fields=("state", "P", 0)):
        made = cls(*fields)
        made.dumped = dumped
        return made

    make.cls = Stored
    return make


def new_wallet(hooks, stored, amount=3, metadata=None):
    usdc = stored(fields=("USD Coin", "USDC", 6))
    return hooks.Wallet({"USDC": amount}, {"USDC": usdc, **(metadata or {})}, [], "carol")


@pytest.mark.parametrize("kind", KINDS)
def test_get_wallet(hooks, kind, addresses):
    alice, bob = addresses

    def probe(clock, state):
        forms = [state.get_wallet(text) for text in (alice, alice.lower(), alice[2:], "0x" + "12" * 20)]
        first, second = state.get_wallet(alice), state.get_wallet(addr=alice)
        return forms, first is not second, first.agent_name, state.get_wallet(bob).is_empty()

    forms, distinct, name, bob_empty = lend(hooks, kind, probe)[0]
    assert [w.get_balance_of("USDC") if w else None for w in forms] == [5, 5, 5, None]
    assert (distinct, name, bob_empty) == (True, "alice", True)


ADDRESS_ERRORS = [
    # (call, class, message)
    (lambda state, wallet: state.get_wallet("0x123"), "PyWalletError", "wallet: EthAddr conversion error: 0x123"),
    (lambda state, wallet: state.get_wallet("0X" + "12" * 20), "PyWalletError",
     "wallet: EthAddr conversion error: 0X" + "12" * 20),
    (lambda state, wallet: state.insert_wallet("0x123", wallet), "ParseAddrError",
     "Parsing error: field `0` parse failed."),
    (lambda state, wallet: state.get_wallet(12), "TypeError", "argument 'addr': "),
    (lambda state, wallet: state.insert_wallet("0x" + "12" * 20, {}), "TypeError", "argument 'py_wallet': "),
    (lambda state, wallet: state.get_wallet(), "TypeError", ".get_wallet() missing 1 required positional argument"),
    (lambda state, wallet: state.agent_name_to_addr(None), "TypeError", "argument 'agent_name': "),
    (lambda state, wallet: state.py_wrapper_spot_oracle(None), "TypeError", "argument 'py_clock': "),
]


@pytest.mark.parametrize("kind", ["revertible", "mut"])
@pytest.mark.parametrize("call, cls, message", ADDRESS_ERRORS)
def test_argument_and_address_errors(hooks, kind, call, cls, message, stored):
    def probe(clock, state):
        with pytest.raises(Exception) as raised:
            call(state, new_wallet(hooks, stored))
        return type(raised.value).__name__, str(raised.value), len(state.list_wallets())

    name, text, count = lend(hooks, kind, probe)[0]
    assert (name, count) == (cls, 2)
    assert message in text if cls == "TypeError" else text == message


@pytest.mark.parametrize("kind", ["revertible", "mut"])
def test_insert_wallet_replaces_and_returns_the_old_one(hooks, kind, addresses, stored):
    alice, _ = addresses
    fresh = "0x" + "ab" * 20

    def probe(clock, state):
        before = state.get_wallet(alice)
        replaced = state.insert_wallet(alice.lower(), new_wallet(hooks, stored, 9, {"proto": stored()}))
        added = state.insert_wallet(fresh[2:], new_wallet(hooks, stored, 1))
        back = state.get_wallet(alice)
        return (replaced.get_balance_of("USDC"), replaced.agent_name, before.get_balance_of("WETH"), added,
                back.get_balance_of("USDC"), back.get_py_metadata("proto"), sorted(state.list_wallets()))

    (old_usdc, old_name, old_weth, added, new_usdc, stored, listed), after = lend(hooks, kind, probe)
    assert (old_usdc, old_name, old_weth, added, new_usdc, stored) == (5, "alice", 7, None, 9_000_000, ("stored", 1))
    assert fresh.lower() in [address.lower() for address in listed] and fresh not in listed  # checksum case
    assert after[alice] == {"USDC": "9000000"}


def test_insert_wallet_is_rolled_back_with_a_failed_request(hooks, addresses, stored):
    alice, bob = addresses
    fresh = "0x" + "cd" * 20

    def probe(clock, state):
        state.insert_wallet(alice, new_wallet(hooks, stored, 9))
        state.insert_wallet(fresh, new_wallet(hooks, stored, 1))

    kept_changes = lend(hooks, "revertible", probe)[1]
    rolled_back = lend(hooks, "revertible", probe, revert=True)[1]
    assert len(kept_changes) == 3 and kept_changes[alice] == {"USDC": "9000000"}
    assert rolled_back == {alice: {"USDC": "5", "WETH": "7"}, bob: {}}


@pytest.mark.parametrize("kind", ["revertible", "mut"])
def test_wallets_that_cannot_travel_are_reported_and_change_nothing(hooks, kind, addresses, stored):
    alice, _ = addresses

    def probe(clock, state):
        outcomes = []
        for wallet in (new_wallet(hooks, stored, 9, {"proto": stored("text")}), hooks.Wallet()):
            with pytest.raises(BaseException) as raised:
                state.insert_wallet(alice, wallet)
            outcomes.append((type(raised.value).__name__, str(raised.value)))
        # An object whose bytes pickle cannot read back: stored, then reported when read.
        state.insert_wallet(alice, new_wallet(hooks, stored, 9, {"proto": stored(b"not a pickle")}))
        with pytest.raises(Exception) as raised:
            state.get_wallet(alice)
        outcomes.append((type(raised.value).__name__, str(raised.value)))
        return outcomes

    (dump, stateless, unpickle), after = lend(hooks, kind, probe)
    assert dump[0] == "PyWalletError" and "the object under `proto` cannot be stored" in dump[1]
    assert stateless == ("PanicException", "Wallet is None only for deserialization")
    assert unpickle[0] == "PyWalletError" and "the object under `proto` does not unpickle" in unpickle[1]
    assert after[alice] == {"USDC": "9000000"}


def test_ensure_loaded_for_block(hooks):
    def probe(clock, state):
        state.ensure_loaded_for_block(clock)
        return state.py_wrapper_spot_oracle(clock).get_token_numeraire_spot(["WETH"], 1438269973)

    assert lend(hooks, "mut", probe, processes=[("WETH/USDC", 2000.0)])[0] == {("WETH", "USDC"): 2000.0}
    clock, state = kept(hooks, "mut")
    with pytest.raises(BaseException, match=f"^{POISONED}$"):
        state.ensure_loaded_for_block(clock)

    def with_old_clock(clock, state):
        with pytest.raises(BaseException, match=f"^{POISONED}$"):
            state.ensure_loaded_for_block(kept_clock)
        return True

    kept_clock = clock
    assert lend(hooks, "mut", with_old_clock)[0]


@pytest.mark.parametrize("kind", ["revertible", "mut"])
def test_reentrant_use_of_a_handle_is_refused(hooks, kind, addresses, stored):
    """A handle used again from a wallet object's dumps() while insert_wallet runs: refused, never waiting."""
    alice, _ = addresses

    class Reentrant(stored.cls):
        def dumps(self):
            held[0].list_wallets()

    held = []

    def probe(clock, state):
        held.append(state)
        with pytest.raises(Exception) as raised:
            state.insert_wallet(alice, new_wallet(hooks, stored, 9, {"proto": stored(cls=Reentrant)}))
        return str(raised.value)

    assert lend(hooks, kind, probe)[0].endswith("cannot be stored: RuntimeError: Already mutably borrowed")


def test_ensure_loaded_for_block_on_a_historical_series(hooks):
    """The historical WETH/USDC source of the example's recorded rates: its second window
    is loaded when the clock reaches it, and a window nobody recorded fails the call."""
    def probe(clock, state):
        state.ensure_loaded_for_block(clock)
        # Priced at the clock's own block: a clock of the chain's blocks, dated 12 s apart from genesis.
        return state.py_wrapper_spot_oracle(clock).get_token_numeraire_spot(
            ["WETH"], 1438269973 + 12 * clock.current_block())

    # Within the first window: the last swap at or before the block.
    assert lend(hooks, "mut", probe, historical=[17_000_000, 17_000_005])[0] == {
        ("WETH", "USDC"): 1 / 0.0005580393833948509}
    # The second window's first block: it is fetched then, its price in force read.
    assert lend(hooks, "mut", probe, historical=[17_000_000, 17_099_999])[0] == {("WETH", "USDC"): 1e12}

    def beyond(clock, state):
        with pytest.raises(Exception) as raised:
            state.ensure_loaded_for_block(clock)
        return type(raised.value).__name__, str(raised.value)

    name, message = lend(hooks, "mut", beyond, historical=[17_000_000, 17_199_999])[0]
    assert name == "SimulatorError" and "uniswap_v3_pool_exchange_rate" in message, message
