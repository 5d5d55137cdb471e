"""MockSpotOracle over a lent spot oracle and BuilderSpotOracle over a lent builder (through the test hooks)."""
import math

import pytest

POISONED = "Poisonable pointer is poisoned, reference has been accessed after lifetime end"
GENESIS = 1438269973  # simulated block 0; block n is 12 s later
PROCESSES = [("WETH/USDC", 2000.0), ("WBTC/WETH", 20.0), ("DAI/USDC", 0.5)]


def lent_oracle(hooks, probe, kind="ref", processes=PROCESSES):
    """probe(oracle) on the view of a handle's spot oracle, during the call."""
    return hooks.lend_shared_state(kind, lambda clock, state: probe(state.py_wrapper_spot_oracle(clock)),
                                   processes)[0]


def error_text(error):
    return f"{type(error).__name__}: {error}"


VIEWS = [
    # (how to get one in a lending call, name, doc, {method: text signature})
    (lambda clock, state: state.py_wrapper_spot_oracle(clock), "ref", "MockSpotOracle",
     "Mock SpotOracle of Python Simulator",
     {"get_token_numeraire_spot": "($self, tokens, block_timestamp)",
      "get_selected_spots": "($self, pairs, block_timestamp)"}),
    (lambda clock, state: state.builder_spot_oracle(), "builder", "BuilderSpotOracle",
     "mirror of [`simulator::BuilderSharedState`]",
     {"build": "($self, py_clock)", "mandatory_tokens": "($self)"}),
]


@pytest.mark.parametrize("make, kind, name, doc, signatures", VIEWS)
def test_class_objects(hooks, make, kind, name, doc, signatures):
    cls = type(hooks.lend_shared_state(kind, make)[0])
    assert (cls.__name__, cls.__module__, cls.__doc__) == (name, "kvq_sdk", doc)
    with pytest.raises(TypeError, match=f"^No constructor defined for {name}$"):
        cls()
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    assert {method: getattr(cls, method).__text_signature__ for method in signatures} == signatures


@pytest.mark.parametrize("kind", ["ref", "revertible", "mut"])
def test_prices_through_each_handle(hooks, kind):
    def probe(oracle):
        return (oracle.numeraire, oracle.tokens, oracle.current_timestamp,
                oracle.get_token_numeraire_spot(["WETH", "WBTC", "USDC", "WETH"], GENESIS + 120),
                oracle.get_selected_spots([("WETH", "WBTC"), ("USDC", "DAI"), ("ZZZ", "ZZZ")], 0),
                oracle.get_token_numeraire_spot([], GENESIS))

    numeraire, tokens, now, spots, selected, empty = lent_oracle(hooks, probe, kind)
    assert (numeraire, tokens, now) == ("USDC", ["DAI", "USDC", "WBTC", "WETH"], GENESIS + 120)
    assert spots == {("WETH", "USDC"): 2000.0, ("WBTC", "USDC"): 40000.0, ("USDC", "USDC"): 1.0}
    assert selected == {("WETH", "WBTC"): 1 / 20.0, ("USDC", "DAI"): 2.0, ("ZZZ", "ZZZ"): 1.0}
    assert empty == {}


def test_pair_and_its_reverse_multiply_to_one(hooks):
    spots = lent_oracle(hooks, lambda oracle: oracle.get_selected_spots([("WBTC", "DAI"), ("DAI", "WBTC")], GENESIS))
    assert math.isclose(spots[("WBTC", "DAI")] * spots[("DAI", "WBTC")], 1.0)


FAILURES = [
    # (tokens or pairs, timestamp, expected "Class: message")
    (["WETH", ""], GENESIS, "ValidationError: Validation error: "),
    (["A/B"], GENESIS, "ValidationError: Validation error: "),
    (["WETH", "XYZ"], GENESIS, "SimulatorError: Error running simulator: Spot error: No data source found for pair XYZ/USDC"),
    ([], 2**62, "SimulatorError: Error running simulator: Invalid timestamp: 4611686018427387904"),
    ([("WETH", "XYZ")], GENESIS, "SimulatorError: Error running simulator: Spot error: No data source found for pair WETH/XYZ"),
]


@pytest.mark.parametrize("request_, timestamp, expected", FAILURES)
def test_failures(hooks, request_, timestamp, expected):
    def probe(oracle):
        pairs = request_ and isinstance(request_[0], tuple)
        with pytest.raises(Exception) as raised:
            if pairs:
                oracle.get_selected_spots(request_, timestamp)
            else:
                oracle.get_token_numeraire_spot(request_, timestamp)
        return error_text(raised.value)

    assert lent_oracle(hooks, probe).startswith(expected)


def test_argument_errors(hooks):
    def probe(oracle):
        texts = []
        for call in (lambda: oracle.get_token_numeraire_spot("WETH", GENESIS),
                     lambda: oracle.get_token_numeraire_spot([1], GENESIS),
                     lambda: oracle.get_token_numeraire_spot(["WETH"], "now"),
                     lambda: oracle.get_token_numeraire_spot(["WETH"], 2**63),
                     lambda: oracle.get_selected_spots([["WETH", "USDC"]], GENESIS),
                     lambda: oracle.get_selected_spots([("WETH", "USDC", "DAI")], GENESIS)):
            with pytest.raises(Exception) as raised:
                call()
            texts.append(error_text(raised.value))
        return texts

    texts = lent_oracle(hooks, probe)
    assert [text.split(":")[0] for text in texts] == ["TypeError", "TypeError", "TypeError", "OverflowError",
                                                     "TypeError", "ValueError"]
    assert texts[0].startswith("TypeError: argument 'tokens': ")
    assert texts[4].startswith("TypeError: argument 'pairs': ")
    assert texts[5] == "ValueError: expected tuple of length 2, but got tuple of length 3"


def test_kept_view_is_poisoned(hooks):
    oracle = lent_oracle(hooks, lambda oracle: oracle)
    for use in (lambda: oracle.numeraire, lambda: oracle.tokens, lambda: oracle.current_timestamp,
                lambda: oracle.get_token_numeraire_spot(["WETH"], GENESIS)):
        with pytest.raises(BaseException, match=f"^{POISONED}$"):
            use()


def builder(hooks, probe, processes=PROCESSES, mandatory=None):
    """probe(builder oracle, clock) during a factory's build."""
    return hooks.lend_shared_state("builder", lambda clock, state: probe(state.builder_spot_oracle(), clock),
                                   processes, mandatory)[0]


def test_builder_reads_and_builds(hooks):
    def probe(view, clock):
        first, second = view.build(clock), view.build(py_clock=clock)
        return (view.numeraire, view.mandatory_tokens(), first is not second, first.numeraire, first.tokens,
                first.get_token_numeraire_spot(["WBTC"], GENESIS), first)

    numeraire, mandatory, distinct, built_numeraire, tokens, spots, built = builder(
        hooks, probe, mandatory=["WETH", "USDC", "WETH"])
    assert (numeraire, mandatory, distinct) == ("USDC", {"WETH", "USDC"}, True)
    assert (built_numeraire, tokens, spots) == ("USDC", ["DAI", "USDC", "WBTC", "WETH"], {("WBTC", "USDC"): 40000.0})
    # The built oracle is its own: its numeraire and tokens outlive the loan, its prices need the clock.
    assert (built.numeraire, built.tokens) == ("USDC", ["DAI", "USDC", "WBTC", "WETH"])
    with pytest.raises(BaseException, match=f"^{POISONED}$"):
        built.get_token_numeraire_spot(["WBTC"], GENESIS)


BUILD_FAILURES = [
    (PROCESSES, ["LINK"], "Error running simulator: Spot error: Missing mandatory token LINK"),
    ([("WETH/USDC", 1.0), ("USDC/WETH", 1.0)], [], "Error running simulator: Spot error: Duplicate processes: "),
    ([("WETH/USDC", 1.0), ("DAI/WBTC", 1.0)], [], "Error running simulator: Spot error: Spot Oracle pairs do not form a single acyclic graph"),
]


@pytest.mark.parametrize("processes, mandatory, expected", BUILD_FAILURES)
def test_builder_failures(hooks, processes, mandatory, expected):
    def probe(view, clock):
        with pytest.raises(Exception) as raised:
            view.build(clock)
        return type(raised.value).__name__, str(raised.value)

    name, text = builder(hooks, probe, processes, mandatory)
    assert name == "SimulatorError" and text.startswith(expected)


def test_builder_empty_and_numeraire_mandatory(hooks):
    result = builder(hooks, lambda view, clock: (view.mandatory_tokens(), view.build(clock).tokens), [], ["USDC"])
    assert result == ({"USDC"}, ["USDC"])
    with pytest.raises(TypeError, match="argument 'py_clock'"):
        builder(hooks, lambda view, clock: view.build(object()))


def test_kept_builder_view_is_poisoned(hooks):
    view, state = hooks.lend_shared_state("builder", lambda clock, state: (state.builder_spot_oracle(), state))[0]
    with pytest.raises(BaseException, match=f"^{POISONED}$"):
        view.numeraire
    with pytest.raises(BaseException, match=f"^{POISONED}$"):
        state.builder_spot_oracle().mandatory_tokens()


def test_trace_of_the_state_methods_and_spot_views(hook_trace):
    """With TRACE on, each method runs in a span named after it; the oracle is logged once read, then the result."""
    events = hook_trace(f"""
def probe(clock, state):
    state.agent_name_to_addr("carol")
    state.py_wrapper_spot_oracle(clock).get_token_numeraire_spot(["WETH"], {GENESIS})
kvq_test_hooks.lend_shared_state("ref", probe, [("WETH/USDC", 2000.0)])
""", "kvq_sdk::shared_state=trace,kvq_sdk::spot_oracle=trace")
    assert events == [
        "agent_name_to_addr: kvq_sdk::shared_state::ref: return=None",
        "py_wrapper_spot_oracle: kvq_sdk::shared_state::ref: return=MockSpotOracle",
        "get_token_numeraire_spot: kvq_sdk::spot_oracle: SpotOracle { numeraire: TokenSymbol(\"USDC\"), "
        "execution_mode: Simulation, tokens: [TokenSymbol(\"USDC\"), TokenSymbol(\"WETH\")], "
        "sources: [TokenSymbolPair { base: TokenSymbol(\"WETH\"), quote: TokenSymbol(\"USDC\") }] }",
        "get_token_numeraire_spot: kvq_sdk::spot_oracle: return={(\"WETH\", \"USDC\"): 2000}",
    ]
