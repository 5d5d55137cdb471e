"""Every strategy of examples/ and of the guide (docs/strategies.md's, and the saver of
the page on saving) follows docs/strategies.md's "Python code that runs again": a Ctrl-C
at any point of its own code where Python looks for one, at a block where it acts, and
the run carried on, finishes as the undisturbed run, with the same steps and the same
figures of its own (re-centrings, swaps sent, requests executed, deposits, purchases).
So does a run beside a second generator, asked after the strategy, that a Ctrl-C stops
once at every block: the engine then asks every generator of the block again, the
strategy included, for a block it has answered.

Python looks for a signal as a function of the strategy starts and right after each call
the strategy makes returns. The test hooks mark the signal at the n-th such point at the
chosen block (n = 1, 2, … until a run meets no point n), so it is raised there, as a
Ctrl-C arriving during that call is. Each environment runs in a process of its own,
since a process reads its market-data settings once and the back-test's differ from the
simulation's, and each page's samples define their names in a __main__ of their own;
the runs take Python's own SIGINT handler, which a background job lacks."""
import functools
import importlib
import json
import os
import signal
import subprocess
import sys
from unittest import mock

import pytest

from example_simulator import ROOT


class Interrupter:
    """A profile function that marks the signal at the armed point: as a function of code
    compiled from `filename` starts, or as a call made from such code returns. The block
    is read from the clock of the innermost such frame that has one."""

    def __init__(self, hooks, filename):
        self.filename = filename
        self.mark = hooks.signal_after(lambda clock: None, "point", 0)

    def ours(self, frame):
        return frame is not None and frame.f_code.co_filename == self.filename

    def clock(self, frame):
        while frame is not None:
            if self.ours(frame) and "clock" in frame.f_locals:
                return frame.f_locals["clock"]
            frame = frame.f_back
        return None

    def profile(self, frame, event, arg):
        # The return of the method the engine called is no such point: only native code
        # follows it, which finds the signal later.
        point = {"call": self.ours(frame), "c_return": self.ours(frame), "return": self.ours(frame.f_back)}
        if point.get(event):
            clock = self.clock(frame)
            if clock is not None:
                self.mark(clock)


def steps_of(simulator):
    """Every step left, as [block, {metric: value text}], and how many interrupts it took."""
    steps, interrupts = [], 0
    while True:
        try:
            for step in simulator:
                steps.append([step.block, {name: str(value) for name, value in step.observables.items()}])
            return steps, interrupts
        except KeyboardInterrupt:
            interrupts += 1


class Second:
    """A generator asked after every strategy here (generators are asked in the byte
    order of their ids) that a Ctrl-C stops once at every block it is asked for: the
    signal is marked as a call of its `next` returns, where Python raises it."""

    def __init__(self, hooks):
        self.hooks, self.mark = hooks, hooks.signal_after(lambda clock: None, "second", 0)
        self.interrupted = []  # the blocks, in the order met

    def id(self):
        return "zz_second"

    def next(self, clock, state, metrics):
        block = clock.current_block()
        if block not in self.interrupted:
            self.interrupted.append(block)
            self.hooks.arm_signal("second", 1, block)
            self.mark(clock)
        return [], None


def with_generators(factory, generators):
    """The factory, its `build` handing over `generators` after its own."""
    own_build = factory.build

    def build(*arguments):
        protocols, own = own_build(*arguments)
        return protocols, [*own, *generators]

    factory.build = build
    return factory


def run(hooks, case, point=None, block=None):
    """A run of the case: its steps, its strategy's own figures and the interrupts met;
    with `point`, the signal is marked at that point of the strategy's code at `block`."""
    simulator, figures = case["build"]([])
    interrupter = Interrupter(hooks, case["filename"])
    if point is not None:
        hooks.arm_signal("point", point, block)
    sys.setprofile(interrupter.profile)
    try:
        steps, interrupts = steps_of(simulator)
    finally:
        sys.setprofile(None)
        hooks.arm_signal("", 0, None)
    return {"steps": steps, "figures": figures(), "interrupts": interrupts}


def run_beside_second(hooks, case):
    """A run of the case beside the second generator: as `run` gives it, and the blocks
    where the second generator was interrupted."""
    second = Second(hooks)
    simulator, figures = case["build"]([second])
    try:
        steps, interrupts = steps_of(simulator)
    finally:
        hooks.arm_signal("", 0, None)
    return {"steps": steps, "figures": figures(), "interrupts": interrupts, "interrupted": second.interrupted}


# An interrupted run's steps when they are the undisturbed run's: the back-test's 3,000
# steps of 52 observables a run would otherwise go whole to the test's process, a
# gigabyte of JSON for its sweep. Steps that differ go whole, so a failure shows them.
SAME_STEPS = "the undisturbed run's"


def sweep(hooks, case):
    """The undisturbed run, the chosen blocks, and at each of them a run interrupted at
    each point in turn, keyed "<block>|<point>"."""
    undisturbed = run(hooks, case)
    blocks = case["blocks"](undisturbed)
    interrupted = {}
    for block in blocks:
        for point in range(1, 500):
            made = run(hooks, case, point, block)
            if made["interrupts"] == 0:
                break
            if made["steps"] == undisturbed["steps"]:
                made["steps"] = SAME_STEPS
            interrupted[f"{block}|{point}"] = made
    return {"undisturbed": undisturbed, "blocks": blocks, "interrupted": interrupted,
            "beside second": run_beside_second(hooks, case)}


def recentring_lp_case():
    """examples/recentring_lp.py: interrupted at its first mint, at the first burn and
    collect, and at the swap after them (the next mint runs the first one's code)."""
    import recentring_lp

    recentring_lp.use_recorded_history()
    made = {}
    own_factory = recentring_lp.RecentringLPFactory

    def build(generators):
        with mock.patch.object(recentring_lp, "RecentringLPFactory",
                               lambda: with_generators(own_factory(), generators)):
            simulator, factory = recentring_lp.build()
        made["factory"] = factory
        return simulator, lambda: {"re-centrings": made["factory"].strategy.recentrings}

    def blocks(undisturbed):
        # range_2 is observed from its mint, two blocks after the burn of range_1.
        second_mint = next(i for i, (_, observed) in enumerate(undisturbed["steps"])
                           if observed.get('rita.usdc_weth.liquidity:{position="range_2"}') not in (None, "None"))
        return [undisturbed["steps"][i][0] for i in (0, second_mint - 2, second_mint - 1)]

    return {"filename": recentring_lp.__file__, "build": build, "blocks": blocks}


def noise_trader_case():
    """examples/demo.py's noise trader: interrupted at its first block (where it puts its
    wallet in) and at its first two trades."""
    import demo

    made = {}

    def build(generators):
        made["factory"] = with_generators(demo.NoiseTraderFactory(), generators)
        simulator = demo.build_simulator(demo.example_document(), made["factory"])
        return simulator, lambda: {"swaps": sum(trader.swaps for trader in made["factory"].traders)}

    def blocks(undisturbed):
        observed = [block for block, _ in undisturbed["steps"]]
        trades = [block for block in observed if block % 3 == 0]
        return [observed[0], *trades[:2]]

    return {"filename": demo.__file__, "build": build, "blocks": blocks}


IDLE_ERIN = "  - name: erin\n    wallet: {USDC: 5000}\n"  # an agent without events, as the saving page's saver's


def page_samples(page, strategy):
    """Runs the samples of the page of the guide as a reader does (test_readme_samples
    runs them so): those of the process that defines the class `strategy`, in order, in
    this process's __main__. Gives their globals and their [where, code] pairs."""
    from test_readme_samples import processes

    found = next((process for process in processes(page) if any(f"class {strategy}:" in code for _, code in process)),
                 None)
    assert found, f"{page} defines no class {strategy}"
    namespace = sys.modules["__main__"].__dict__
    for where, code in found:
        exec(compile(code, where, "exec"), namespace)
    return namespace, found


def page_case(namespace, found, strategy, document, figures, kind, steps=(0, 1), protocols=()):
    """A strategy of a page, built with the page's own `Factory` and `built`: `steps`,
    the indexes of the chosen blocks among the run's steps; `protocols`, the classes of
    the protocols a generator needs beside it."""
    made = {}

    def build(generators):
        made["strategy"] = namespace[strategy]()
        own = {"protocols": [namespace[name]() for name in protocols], kind: [made["strategy"]]}
        factory = with_generators(namespace["Factory"](made["strategy"].id(), **own), generators)
        return namespace["built"](document, factory), lambda: repr(figures(made["strategy"]))

    where = next(where for where, code in found if f"class {strategy}:" in code)
    return {"filename": where, "build": build,
            "blocks": lambda undisturbed: [undisturbed["steps"][i][0] for i in steps]}


def strategies_cases():
    """docs/strategies.md's strategies: the watcher, the counter on dave's events, the
    lending protocol on erin's deposit and the buyer."""
    namespace, found = page_samples("docs/strategies.md", "Watcher")
    example = namespace["example"]

    def case(*arguments, **keywords):
        return page_case(namespace, found, *arguments, **keywords)

    return {"strategies watcher": case("Watcher", example, lambda watcher: watcher.seen, "generators"),
            "strategies counter": case("Counter", example.replace("agents:\n", "agents:\n" + namespace["dave"], 1),
                                       lambda counter: counter.executed, "protocols", (0, 20)),  # dave's firings
            "strategies lending": case("Lending", namespace["with_erin"], lambda lending: lending.deposits, "protocols"),
            "strategies buyer": case("Buyer", example, lambda buyer: (buyer.purchases, buyer.bought), "generators",
                                     (1, 11))}  # its buys


def saving_cases():
    """The saver of the guide's page on saving, depositing for erin through that page's
    lending protocol: its first and last deposits. Run in a process of its own, since
    its page's samples define names of their own beside docs/strategies.md's."""
    pages = sorted((ROOT / "docs").glob("*.md"))
    page = next((path for path in pages if "class Saver:" in path.read_text()), None)
    assert page, "no page of the guide defines class Saver"
    namespace, found = page_samples(page.relative_to(ROOT).as_posix(), "Saver")
    document = namespace["example"].replace("agents:\n", "agents:\n" + IDLE_ERIN, 1)
    return {"saving saver": page_case(namespace, found, "Saver", document, lambda saver: None, "generators", (0, 2),
                                      ["Lending"])}


ENVIRONMENTS = {"back-test": ["recentring_lp"],
                "simulation": ["noise trader", "strategies watcher", "strategies counter", "strategies lending",
                               "strategies buyer"],
                "saving": ["saving saver"]}


def cases_here(environment):
    """Each case of the environment, swept, in this process."""
    signal.signal(signal.SIGINT, signal.default_int_handler)
    sys.path.insert(0, os.environ["KVQ_TEST_HOOKS"])
    hooks = importlib.import_module("kvq_test_hooks")
    sys.path.pop(0)
    sys.path.insert(0, str(ROOT / "examples"))
    if environment == "back-test":
        cases = {"recentring_lp": recentring_lp_case()}
    elif environment == "saving":
        cases = saving_cases()
    else:
        import demo

        demo.use_recorded_market_data(os.environ["KVQ_MARKET_DATA_FOLDER"])
        cases = {"noise trader": noise_trader_case(), **strategies_cases()}
    return {name: sweep(hooks, case) for name, case in cases.items()}


RUNNER = f"""
import json, sys
sys.path.insert(0, {str(ROOT / "tests" / "python")!r})
import test_strategy_interrupts
print(json.dumps(test_strategy_interrupts.cases_here(sys.argv[1])))
"""


@functools.cache
def all_runs(environment, folder):
    environment_variables = dict(os.environ, KVQ_MARKET_DATA_FOLDER=folder)
    done = subprocess.run([sys.executable, "-c", RUNNER, environment], capture_output=True, text=True, cwd=folder,
                          env=environment_variables)
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout.splitlines()[-1])


@pytest.mark.parametrize("environment, case", [(environment, case) for environment, cases in ENVIRONMENTS.items()
                                               for case in cases])
def test_a_strategy_interrupted_at_any_point_finishes_as_the_undisturbed_run(tmp_path_factory, environment, case):
    runs = all_runs(environment, str(tmp_path_factory.getbasetemp()))[case]
    expected = runs["undisturbed"]
    assert expected["interrupts"] == 0
    # The strategy acts at every chosen block: each has points to interrupt.
    assert {int(where.split("|")[0]) for where in runs["interrupted"]} == set(runs["blocks"])
    for where, interrupted in runs["interrupted"].items():
        assert interrupted["interrupts"] == 1, where
        assert interrupted["figures"] == expected["figures"], where
        if interrupted["steps"] != SAME_STEPS:
            assert interrupted["steps"] == expected["steps"], where


@pytest.mark.parametrize("environment, case", [(environment, case) for environment, cases in ENVIRONMENTS.items()
                                               for case in cases])
def test_a_strategy_asked_again_for_every_block_finishes_as_the_undisturbed_run(tmp_path_factory, environment, case):
    runs = all_runs(environment, str(tmp_path_factory.getbasetemp()))[case]
    expected, beside = runs["undisturbed"], runs["beside second"]
    # Interrupted once at every block the run processed, every observed one included:
    # the blocks where the strategy acts among them.
    assert beside["interrupts"] == len(beside["interrupted"]) == len(set(beside["interrupted"]))
    assert {block for block, _ in expected["steps"]} <= set(beside["interrupted"])
    assert set(runs["blocks"]) <= set(beside["interrupted"])
    assert beside["figures"] == expected["figures"]
    assert beside["steps"] == expected["steps"]
