"""What docs/runs.md, docs/metrics.md and docs/saving.md say of a run's names, failures, end, threads,
protocols, pools and collects, run: the key form of a metric with options and the text
of a MetricName, a PanicException of a protocol's own code failing its request once, an
error in `observe`, the keep-first loop and the step a hand-called `next()` drops, state
restored on a repeat only from a copy, the empty result after the end, which warnings
show under which filters and log level, a run on another thread that Ctrl-C cannot stop
and that holds the interpreter lock, the protocols a simulator lists, the pools' tick
spacing, and what a collect moves."""
import decimal
import functools
import json
import math
import os
import signal
import subprocess
import sys
import threading

import pytest

import kvq_sdk
from example_simulator import ROOT, build

EXAMPLE = (ROOT / "examples" / "simulation.yaml").read_text()
WRITTEN = 'alice.weth_usdc.token_amount:{token="WETH", position="alice_range"}'
KEY = 'alice.weth_usdc.token_amount:{position="alice_range", token="WETH"}'


class Factory:
    """Hands over the protocols and generators it is given; its document entry is `<id>: {}`."""

    def __init__(self, name, protocols=(), generators=()):
        self.name, self.protocols, self.generators = name, list(protocols), list(generators)

    def id(self):
        return self.name

    def simulation_schema(self):
        return "{}"

    def backtest_schema(self):
        return "{}"

    def common_schema(self):
        return "{}"

    def build(self, time, state, common_config, is_backtest, environment_config):
        return self.protocols, self.generators


def built(factory, document=EXAMPLE):
    document = document.replace("protocols_to_simulate:\n", f"protocols_to_simulate:\n    {factory.id()}: {{}}\n", 1)
    builder = kvq_sdk.SimulatorBuilder.from_yaml(document)
    builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
    builder.add_factory(kvq_sdk.ProtocolFactoryAdapter(factory))
    return builder.build()


class Reader:
    """Reads the WETH alice's range holds, its name written with the options the other way round."""

    def id(self):
        return "reader"

    def initialize(self, parameters):
        self.name = parameters.str_to_metric(WRITTEN)
        self.read = []

    def consume(self, parameters, clock):
        return [self.name], None

    def next(self, clock, state, metrics):
        self.read.append(metrics.get(self.name))
        return [], None


def test_the_text_of_a_metric_name_is_the_engines_description_not_the_key_of_its_series():
    texts = {}

    class Namer:
        def id(self):
            return "namer"

        def initialize(self, parameters):
            texts.update((name, str(parameters.str_to_metric(name))) for name in ("weth_usdc.dex_spot", WRITTEN))

        def consume(self, parameters, clock):
            return [], None

        def next(self, clock, state, metrics):
            return [], None

    series = built(Factory("namer", generators=[Namer()])).run_to_dict()
    assert texts == {
        "weth_usdc.dex_spot":
            'ProtocolField { field: DynField(DexSpot), protocol: Identifier(Identifier(ArcStr("weth_usdc"))) }',
        WRITTEN: 'AgentProtocolField { field: DynField(TokenAmount { token: 0, position: Some("alice_range") }), '
                 'protocol: Identifier(Identifier(ArcStr("weth_usdc"))), agent: Identifier(ArcStr("alice")) }'}
    assert "weth_usdc.dex_spot" in series and KEY in series


def test_a_name_is_written_with_its_options_in_any_order_and_returned_with_them_in_name_order():
    reader = Reader()
    series = built(Factory("reader", generators=[reader])).run_to_dict()
    assert KEY in series and WRITTEN not in series
    assert KEY in next(iter(build())).observables and WRITTEN not in next(iter(build())).observables
    assert [float(value) for value in reader.read[1:]] == series[KEY]["values"][:-1]  # read before each block


DAVE = """  - name: dave
    wallet: {WETH: 1}
    strategy:
      continuous_events:
        - timestamp: 1680911891
          name: tick
          frequency: 20
          actions:
            - {action_name: pay, protocol_id: stale, name: pay, args: {}}
"""


class Stale:
    """Pays dave 1 WETH a request, then uses the state handle of its previous request."""

    def __init__(self):
        self.calls, self.kept = 0, None

    def id(self):
        return "stale"

    def build_tx_payload(self, source, sender, args):
        return kvq_sdk.TxRequest("stale", source, sender, "pay")

    def execute_tx(self, clock, state, request):
        self.calls += 1
        wallet = state.get_wallet(request.sender)
        wallet.transfer_to("WETH", 10**18, "pay")
        state.insert_wallet(request.sender, wallet)
        if self.kept is not None:
            self.kept.agent_name_to_addr("dave")  # the poisoned-reference PanicException
        self.kept = state


def test_a_panic_of_a_protocols_own_code_fails_its_request_once_and_the_run_goes_on():
    stale = Stale()
    with_dave = EXAMPLE.replace("agents:\n", "agents:\n" + DAVE, 1)
    series = built(Factory("stale", protocols=[stale]), with_dave).run_to_dict()
    assert stale.calls == 3  # dave's three firings, none run again
    assert set(series['dave.all.wallet_holdings:{token="WETH"}']["values"][1:]) == {2}  # the later two undone


FLAKY_METRICS = """
name: Flaky
components: []
protocol_metrics: []
agent_metrics:
  - name: Net position
    doc: always 0
    symbol: net_position
"""


class Flaky:
    """A protocol whose `observe` raises at its `nth` call at `block`, once."""

    def __init__(self, block, nth):
        self.block, self.calls_left = block, nth

    def id(self):
        return "flaky"

    def register(self, parameters):
        parameters.add_yaml_protocol(FLAKY_METRICS, "flaky", [])

    def describe(self, parameters):
        return kvq_sdk.ObservableDescription(["flaky"], [], ["*.flaky.net_position -> *.all.total_holding"])

    def observe(self, metric_names, clock, state):
        if clock.current_block() == self.block:
            self.calls_left -= 1
            if self.calls_left == 0:
                raise RuntimeError("observe failed")
        parameters = state.get_parameters()
        return {kvq_sdk.MetricName(parameters, f"{agent}.flaky.net_position"): decimal.Decimal(0)
                for agent in parameters.all_agents()}

    def build_tx_payload(self, source, sender, args):
        return kvq_sdk.TxRequest("flaky", source, sender, "nothing")

    def execute_tx(self, clock, state, request):
        pass


class FlakyReader:
    """Reads the flaky protocol's metric before every block."""

    def id(self):
        return "flaky_reader"

    def initialize(self, parameters):
        self.name = parameters.str_to_metric("alice.flaky.net_position")

    def consume(self, parameters, clock):
        return [self.name], None

    def next(self, clock, state, metrics):
        return [], None


# Whether a generator reads the metric, the call of `observe` at the block that raises,
# and whether the block's step is handed out. Without a reader `observe` makes the
# block's output only; with one, its second call at a block observes for the next
# block, before that block's requests are gathered.
OBSERVE_FAILURES = {"the output of a block": (False, 1, False), "the metrics read before a block": (True, 2, True)}


@pytest.mark.parametrize("case", list(OBSERVE_FAILURES))
def test_an_error_in_observe_ends_the_step_and_carrying_on_skips_only_a_block_whose_requests_ran(case):
    reads, nth, kept = OBSERVE_FAILURES[case]
    blocks = [step.block for step in build()]
    generators = [FlakyReader()] if reads else []
    simulator = built(Factory("flaky", protocols=[Flaky(blocks[10], nth)], generators=generators))
    steps, errors = [], []
    while True:
        try:
            steps.extend(step.block for step in simulator)
            break
        except Exception as error:
            errors.append(str(error))
    assert len(errors) == 1 and "RuntimeError: observe failed" in errors[0]
    assert steps == (blocks if kept else blocks[:10] + blocks[11:])


def test_a_run_that_ended_returns_an_empty_result():
    simulator = build()
    assert simulator.run_to_dict()
    assert simulator.run_to_dict() == {}
    assert list(simulator) == []


def steps_kept(simulator, work_first, interrupted_block):
    """The blocks a loop keeps, a Ctrl-C landing in its body at `interrupted_block` on its
    first line (`work_first`: the work on the step, else the append), the loop iterated
    again after it; and how many it held when interrupted."""

    def work(step):
        if step.block == interrupted_block:
            raise KeyboardInterrupt  # where the Ctrl-C lands

    steps, held_at_interrupt = [], None
    while True:
        try:
            for step in simulator:
                if work_first:
                    work(step)
                steps.append(step.block)
                if not work_first:
                    work(step)
            return steps, held_at_interrupt
        except KeyboardInterrupt:
            held_at_interrupt = len(steps)


@pytest.mark.parametrize("work_first, lost", [(False, 0), (True, 1)])
def test_a_step_is_kept_only_when_the_loop_keeps_it_first(work_first, lost):
    blocks = [step.block for step in build()]
    kept, held_at_interrupt = steps_kept(build(), work_first, blocks[10])
    assert len(kept) == len(blocks) - lost
    assert (blocks[10] in kept) == (not lost)
    assert held_at_interrupt == 11 - lost < len(blocks)  # the sample's closing assert would fail there


def kept_by_assignment(simulator, steps):
    step = next(simulator)
    steps.append(step.block)


def kept_by_append(simulator, steps):
    steps.append(next(simulator).block)


@pytest.mark.parametrize("keep", [kept_by_assignment, kept_by_append])
def test_a_ctrl_c_as_next_returns_drops_the_step_it_handed_out(keep):
    blocks = [step.block for step in build()]
    simulator, steps, returned = build(), [], 0

    def profile(frame, event, function):
        nonlocal returned
        if event == "c_return" and function is next:
            returned += 1
            if returned == 5:
                signal.raise_signal(signal.SIGINT)  # a Ctrl-C landing as the fifth call returns

    handler = signal.signal(signal.SIGINT, signal.default_int_handler)
    sys.setprofile(profile)
    try:
        while True:
            try:
                keep(simulator, steps)
            except StopIteration:
                break
            except KeyboardInterrupt:
                pass
    finally:
        sys.setprofile(None)
        signal.signal(signal.SIGINT, handler)
    assert steps == blocks[:4] + blocks[5:]


class Keeper:
    """Lists the blocks it answered; asked again for a block, it restores the list it had
    before answering it, saved as a copy or as the list itself."""

    def __init__(self, copies):
        self.copies, self.answered, self.before, self.blocks = copies, None, None, []

    def id(self):
        return "keeper"

    def next(self, clock, state, metrics):
        block = clock.current_block()
        if block == self.answered:
            self.blocks = list(self.before) if self.copies else self.before
        else:
            self.answered, self.before = block, list(self.blocks) if self.copies else self.blocks
        self.blocks.append(block)
        return [], None


class FailsAt:
    """Asked after the keeper, fails once at `block`."""

    def __init__(self, block):
        self.block = block

    def id(self):
        return "zz_fails"

    def next(self, clock, state, metrics):
        if clock.current_block() == self.block:
            self.block = None
            raise RuntimeError("failed after the keeper answered")
        return [], None


@pytest.mark.parametrize("copies", [True, False])
def test_state_restored_on_a_repeat_restores_only_when_saved_as_a_copy(copies):
    blocks = [step.block for step in build()]
    keeper = Keeper(copies)
    simulator = built(Factory("keeper", generators=[keeper, FailsAt(blocks[3])]))
    steps = []
    while True:
        try:
            steps.extend(step.block for step in simulator)
            break
        except Exception as error:  # the failed block is processed again at the next call
            assert "failed after the keeper answered" in str(error)
    assert steps == blocks
    twice = [block for block in set(keeper.blocks) if keeper.blocks.count(block) > 1]
    assert twice == ([] if copies else [blocks[3]])


RUN_LOGGED = f"""
import sys, tempfile
sys.path.insert(0, {str(ROOT / "examples")!r})
import demo, kvq_sdk
with tempfile.TemporaryDirectory() as folder:
    demo.use_recorded_market_data(folder)
    kvq_sdk.activate_log()
    demo.build_simulator(sys.stdin.read()).run()
"""

# A burn of half of a range alice never held, written as 50 for a half: a document
# warning at build, a logged warning at run.
HALF_BURN = ("price_lower: 1700, price_upper: 2000, amount_ratio: 0.5", "price_lower: 1500, price_upper: 2000, amount_ratio: 50")
BURN_WARNING = "DocumentWarning: agents[0].strategy.timed_events[1].actions[0].args.amount_ratio:"
REFUSED_FILTER = "Invalid -W option ignored"

# Python's options, KVQ_LOG, and whether the document warning, the logged warning and
# Python's refusal of the filter show.
WARNING_DISPLAYS = {
    "activate_log() alone": ([], None, True, False, False),
    "KVQ_LOG=warn": ([], "warn", True, True, False),
    "ignore UserWarning": (["-W", "ignore::UserWarning"], None, False, False, False),
    "ignore by the text's start": (["-W", "ignore:agents[0].strategy"], None, False, False, False),
    "ignore the class by name": (["-W", "ignore::kvq_sdk.DocumentWarning"], None, True, False, True),
}


@pytest.mark.parametrize("case", list(WARNING_DISPLAYS))
def test_which_warnings_show_under_which_filters(case):
    options, level, warned, logged, refused = WARNING_DISPLAYS[case]
    environment = {name: value for name, value in os.environ.items() if name not in ("KVQ_LOG", "PYTHONWARNINGS")}
    if level is not None:
        environment["KVQ_LOG"] = level
    done = subprocess.run([sys.executable, *options, "-c", RUN_LOGGED], input=EXAMPLE.replace(*HALF_BURN),
                          capture_output=True, text=True, cwd=ROOT, env=dict(environment, NO_COLOR="1"))
    assert done.returncode == 0, done.stderr
    assert (BURN_WARNING in done.stderr, " WARN " in done.stdout, REFUSED_FILTER in done.stderr) == (warned, logged,
                                                                                                        refused)


def test_a_run_on_another_thread_is_not_interrupted(hooks):
    class Marker:
        """Marks a Ctrl-C after its `next` at the chosen block."""

        def id(self):
            return "marker"

        def _next(self, clock, state, metrics):
            return [], None

        next = hooks.signal_after(_next, "marker", 1)

    blocks = [step.block for step in build()]
    simulator = built(Factory("marker", generators=[Marker()]))
    hooks.arm_signal("marker", 1, blocks[5])
    results = []
    worker = threading.Thread(target=lambda: results.append(simulator.run_to_dict()))
    try:
        with pytest.raises(KeyboardInterrupt):  # on the main thread, while or after the run
            worker.start()
            worker.join()
            sum(range(10))
    finally:
        hooks.arm_signal("", 0, None)
        worker.join()
    assert len(results[0]["alice.all.total_holding"]["values"]) == len(blocks)  # the run went to its end


def test_a_run_on_another_thread_holds_the_interpreter_lock_to_its_end():
    simulator, results = build(), []
    worker = threading.Thread(target=lambda: results.append(simulator.run_to_dict()))
    interval = sys.getswitchinterval()
    # Threads then take turns only where one lets go of the lock: the starting thread
    # gets back from start() as soon as the run lets it.
    sys.setswitchinterval(1000)
    try:
        worker.start()
        ended_before_start_returned = bool(results)
    finally:
        sys.setswitchinterval(interval)
        worker.join()
    assert ended_before_start_returned  # the run, with no Python code of its own, never let it


def test_a_simulator_lists_every_protocol_and_gives_only_python_ones():
    flaky = Flaky(None, 0)
    simulator = built(Factory("flaky", protocols=[flaky]))
    assert sorted(simulator.list_protocols()) == ["flaky", "weth_usdc"]
    assert simulator.get_py_protocol("flaky") is flaky and simulator.get_py_protocol("no_such_protocol") is None
    with pytest.raises(Exception) as raised:
        simulator.get_py_protocol("weth_usdc")
    assert (type(raised.value).__name__, str(raised.value)) == (
        "DownCastProtocolError", "Can't downcast protocol: protocol is not a python protocol ?")


COLLECT_RUNS = f"""
import json, sys, tempfile
sys.path.insert(0, {str(ROOT / "examples")!r})
import demo, kvq_sdk
document = demo.BACKTEST.read_text()
collect = document.index("            - action_name: collect_fees")
no_collect = document[:collect] + document[document.index("\\nspot:"):]
with tempfile.TemporaryDirectory() as folder:
    demo.use_recorded_market_data(folder, demo.BACKTEST_CACHE)
    print(json.dumps([demo.build_simulator(text).run_to_dict() for text in (document, no_collect)]))
"""


@functools.cache
def backtest_runs():
    """The back-test example's series, as written and without lena's collect."""
    done = subprocess.run([sys.executable, "-c", COLLECT_RUNS], capture_output=True, text=True, cwd=ROOT)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def tick_at(price, decimals0, decimals1):
    """The tick of a price of one whole token0 in token1, not rounded: the raw price,
    in the tokens' smallest units, is 1.0001^tick."""
    return math.log(price * 10.0 ** (decimals1 - decimals0)) / math.log(1.0001)


# The run, the position's metrics, the prices its mint asked for, the pool's token0
# and token1 decimals, and the pool's tick spacing.
RANGES = {
    "a pool the document describes (fee tier 0.3 %)":
        (lambda: build().run_to_dict(), 'alice.weth_usdc.{}_bound_price:{{position="alice_range"}}', (1700, 2000),
         (18, 6), 1),
    "a pool loaded from history (0.05 %)":
        (lambda: backtest_runs()[0], 'lena.usdc_weth.{}_bound_price:{{position="lena_range"}}',
         (0.000512821, 0.000561798), (6, 18), 10)}


@pytest.mark.parametrize("case", list(RANGES))
def test_a_range_is_held_at_the_ticks_of_the_pools_spacing(case):
    run, metric, asked, decimals, spacing = RANGES[case]
    series = run()
    held = [round(tick_at(series[metric.format(bound)]["values"][-1], *decimals)) for bound in ("lower", "upper")]
    # The tick at or below each price, rounded toward zero to a multiple of the spacing.
    assert held == [int(math.floor(tick_at(price, *decimals)) / spacing) * spacing for price in asked]
    assert spacing == 10 or any(tick % 10 for tick in held)  # spacing 1 holds ticks off every wider spacing


def test_a_collect_moves_the_holding_by_token0_owed_times_the_gap_of_its_prices():
    collected, kept = backtest_runs()
    collect = collected["lena.all.total_holding"]["block_timestamps"].index(1680936611)

    def at(series, name):
        return series[name]["values"][collect]

    assert collected["lena.all.total_holding"]["block_timestamps"] == kept["lena.all.total_holding"]["block_timestamps"]
    usdc = 'lena.all.wallet_holdings:{token="USDC"}'
    usdc_owed = at(collected, usdc) - at(kept, usdc)
    assert usdc_owed > 0
    # Token0 is USDC: one USDC is 1 / market WETH per USDC in the market, the pool's
    # dex_spot WETH per USDC in the pool; token1's market price is the market's USDC per WETH.
    market, pool = at(collected, 'common.market_spot:{pair="WETH/USDC"}'), at(collected, "usdc_weth.dex_spot")
    moved = at(collected, "lena.all.total_holding") - at(kept, "lena.all.total_holding")
    assert moved == pytest.approx(usdc_owed * (1 / market - pool) * market, rel=1e-6)
    assert round(moved, 2) == -5.41
    for series, pnl in ((collected, "+509.55"), (kept, "+515.19")):
        held = series["lena.all.total_holding"]["values"]
        assert f"{held[-1] - held[0]:+.2f}" == pnl
