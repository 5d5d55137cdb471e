"""Shared-state handles lent for one call (through the test hooks) and their methods."""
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
