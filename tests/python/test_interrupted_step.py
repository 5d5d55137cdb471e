"""A KeyboardInterrupt raised by Python code during a step, before or after the block's
requests ran, loses nothing: carried on, or saved and restored first, the run yields
every step of the undisturbed run with the same values."""
import pytest

import kvq_sdk
from py_objects_sim import Book, Factory, Noise, document

# The example with every output holding only what is required, so a consumer is asked
# again after each block's requests ran.
REQUIRED_ONLY = "  collect_all_observables: false\n"


class Tripwire:
    """Raises KeyboardInterrupt at its `nth` call at block `at`, once."""

    def __init__(self, at, nth):
        self.at, self.left = at, nth

    def __call__(self, clock):
        if self.at is not None and clock.current_block() == self.at:
            self.left -= 1
            if self.left == 0:
                raise KeyboardInterrupt


class ObservedBook(Book):
    """A protocol whose observation (after a block's requests ran) can be interrupted."""

    def __init__(self, trip):
        super().__init__()
        self.trip = trip

    def register(self, parameters):
        pass

    def describe(self, parameters):
        return kvq_sdk.ObservableDescription([], [], [])

    def observe(self, metric_names, clock, state):
        self.trip(clock)
        return {}


class Consumer(Noise):
    """A generator that needs the pool's price before and after each block."""

    def __init__(self, trip):
        super().__init__([("tick", 1.0)])
        self.trip = trip

    def initialize(self, parameters):
        pass

    def consume(self, parameters, clock):
        self.trip(clock)
        return ([kvq_sdk.MetricName(parameters, "weth_usdc.dex_spot")], None)


class Trader(Noise):
    """A generator asked for its requests before each block, after the agents."""

    def __init__(self, trip):
        super().__init__([("tick", 1.0)])
        self.trip = trip

    def next(self, clock, state, metrics):
        self.trip(clock)
        return super().next(clock, state, metrics)


# Where the interrupt is raised: which call, and its number among the calls at its block.
SITES = {
    "protocol observe": ("observe", 1),
    "consumer before the requests": ("consume", 1),
    "consumer after the requests": ("consume", 2),
    "generator": ("next", 1),
}


def simulator(site, at):
    method, nth = SITES[site]
    trip = Tripwire(at, nth)
    protocol = ObservedBook(trip) if method == "observe" else Book()
    generator = {"observe": Noise([("tick", 1.0)]), "consume": Consumer(trip), "next": Trader(trip)}[method]
    builder = kvq_sdk.SimulatorBuilder.from_yaml(
        document().replace("common:\n", "common:\n" + REQUIRED_ONLY, 1) if method == "consume" else document())
    builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
    builder.add_factory(kvq_sdk.ProtocolFactoryAdapter(Factory([protocol], [generator])))
    return builder.build()


def steps(simulator):
    return [(step.block, step.observables) for step in simulator]


def interrupted_run(site, at, save):
    simulator_ = simulator(site, at)
    before = []
    with pytest.raises(KeyboardInterrupt):
        for step in simulator_:
            before.append((step.block, step.observables))
    if save:
        simulator_ = kvq_sdk.Simulator.from_json(simulator_.to_json())
    return before + steps(simulator_)


@pytest.fixture(scope="module")
def undisturbed():
    return {site: steps(simulator(site, None)) for site in SITES}


@pytest.mark.parametrize("save", [False, True], ids=["carried-on", "saved-and-restored"])
@pytest.mark.parametrize("site", SITES)
@pytest.mark.parametrize("which", ["first", "burn", "last"])
def test_an_interrupted_step_is_yielded_and_no_block_runs_twice(undisturbed, site, which, save):
    expected = undisturbed[site]
    blocks = [block for block, _ in expected]
    # The first block mints alice's position, block 26 burns half of it.
    at = {"first": blocks[0], "burn": blocks[0] + 26, "last": blocks[-1]}[which]
    assert at in blocks
    assert interrupted_run(site, at, save) == expected
