"""What the README and docs/metrics.md say of a run's names, failures, end, threads and
collects, run: the key form of a metric with options, a PanicException of a protocol's
own code failing its request once, the keep-first loop, the empty result after the
end, a run on another thread that Ctrl-C cannot stop, and what a collect moves."""
import json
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


def test_a_collect_moves_the_holding_by_token0_owed_times_the_gap_of_its_prices():
    done = subprocess.run([sys.executable, "-c", COLLECT_RUNS], capture_output=True, text=True, cwd=ROOT)
    assert done.returncode == 0, done.stderr
    collected, kept = json.loads(done.stdout)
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
