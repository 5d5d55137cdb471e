"""The two examples built, run and read from Python, offline from their recorded market
data: the simulation (examples/simulation.yaml), with a noise trader written in Python
trading the native pool beside the document's agents, and the back-test
(examples/backtest.yaml), a pool's recorded history (synthetic, made for the real pool's
address) replayed beside a liquidity provider. Prints what a quant reads first: each
agent's profit and loss and fees, the pool's final price against the market's, and the
liquidity provider's Sharpe ratio, computed here from the per-block returns (the
language's `sharpe_ratio` resamples to days first, and has no value over ten minutes).

    python3 examples/demo.py [--blocks N] [--part both|simulation|backtest]

--blocks stretches the simulation's ten minutes to N simulated blocks (12 seconds each);
a run that takes longer than a second reports its progress on stderr. A process reads
its market-data settings once, so with both parts the back-test, which reads a cache of
its own, runs in a process of its own.
"""
import argparse
import copy
import math
import os
import pathlib
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time

import kvq_sdk

EXAMPLES = pathlib.Path(__file__).resolve().parent
DOCUMENT = EXAMPLES / "simulation.yaml"
CACHE = EXAMPLES / "market_data_cache"
BLOCK_SECONDS = 12
LP_AGENT = "alice"
BACKTEST = EXAMPLES / "backtest.yaml"
BACKTEST_CACHE = EXAMPLES / "backtest_cache"
BACKTEST_LP_AGENT = "lena"
BACKTEST_POOL = "usdc_weth"  # its token0 is USDC: it quotes WETH per USDC

# The noise trader's entry in the environment, read by NoiseTraderFactory: every
# `every` blocks it swaps a random amount, up to `max_weth` WETH or `max_usdc` USDC,
# into the pool, either way with even odds.
NOISE_TRADER = "noise_trader: {pool: weth_usdc, every: 3, max_weth: 0.4, max_usdc: 800, seed: 11}"


def use_recorded_market_data(folder, cache=CACHE):
    """Answers every market-data call from an example's recorded cache. The service
    named in the connection file is one where nothing listens, so a call the cache does
    not hold fails instead of going out. The process reads these settings once, when a
    simulator first needs market data."""
    connection = pathlib.Path(folder) / "offline_market_data.toml"
    connection.write_text('[proxy]\nurl = "https://127.0.0.1:1/graphql"\n')
    os.environ["TESSARUL_CONFIG"] = str(connection)
    os.environ["TESSARUL_CACHE_DIR"] = str(cache)
    os.environ["TESSARUL_CACHE_ACTION"] = "Read"


def example_document(blocks=None, noise_trader=True):
    """The example's YAML text; with `blocks`, its period ends that many blocks after its
    start; with `noise_trader`, the noise trader's entry stands beside the pool's."""
    text = DOCUMENT.read_text()
    if blocks is not None:
        start = int(re.search(r"timestamp_start: (\d+)", text).group(1))
        text = re.sub(r"timestamp_end: \d+", f"timestamp_end: {start + BLOCK_SECONDS * blocks}", text, count=1)
    if noise_trader:
        text = text.replace("protocols_to_simulate:\n", f"protocols_to_simulate:\n    {NOISE_TRADER}\n", 1)
    return text


class NoiseTrader:
    """A transaction generator: swaps random amounts into a pool regardless of price,
    from a wallet of its own that it puts into the simulation before its first trade."""

    def __init__(self, pool, every, max_weth, max_usdc, seed):
        self.pool, self.every = pool, every
        self.max_weth, self.max_usdc = max_weth, max_usdc
        self.random = random.Random(seed)
        self.sender = None  # the address the engine derives from the name "noise_trader"
        self.swaps = 0
        # The block `next` last answered, and the trader's random generator, sender and
        # swaps as they were before that answer: asked again for that block, it starts
        # from them.
        self.answered, self.before = None, None

    def id(self):
        return "noise_trader"

    def next(self, clock, state, metrics):
        # The engine asks every generator again for a block when anything stops the
        # block's requests being gathered (a Ctrl-C, an error, in this trader or in
        # another generator asked after it), its wallet insertion undone: the same block
        # then gets the same answer, from the state the trader had before it first
        # answered that block.
        block = clock.current_block()
        if block == self.answered:
            self.random, self.sender, self.swaps = self.before
        else:
            self.answered, self.before = block, (self.random, self.sender, self.swaps)
        if self.sender is None:
            sender = kvq_sdk.TxRequest.new_random(self.pool, self.id(), None).sender
            tokens = {"WETH": kvq_sdk.TokenMetadata("Wrapped Ether", "WETH", 18),
                      "USDC": kvq_sdk.TokenMetadata("USD Coin", "USDC", 6)}
            wallet = kvq_sdk.Wallet({"WETH": 1000, "USDC": 2_000_000}, tokens, [], self.id())  # whole tokens
            state.insert_wallet(sender, wallet)
            self.sender = sender
        # The run visits only the blocks someone asks for: asking for the next trading
        # block keeps the trader trading when observations are sparser than its trades.
        next_trade = (block // self.every + 1) * self.every
        if block % self.every:
            return [], next_trade
        draws = copy.copy(self.random)  # the generator kept in `before` stays as it was
        if draws.random() < 0.5:
            args = {"amount0_in": round(draws.uniform(0, self.max_weth), 6)}
        else:
            args = {"amount1_in": round(draws.uniform(0, self.max_usdc), 2)}
        swap = kvq_sdk.TxRequest.new_with_order(self.pool, self.id(), self.sender, draws.random(),
                                                {"name": "swap", "args": args})
        self.random = draws
        self.swaps += 1
        return [swap], next_trade


class NoiseTraderFactory:
    """The protocol factory "noise_trader": no protocols, one NoiseTrader built from its
    entry in the document, which its schema checks first."""

    def __init__(self):
        self.traders = []

    def id(self):
        return "noise_trader"

    def simulation_schema(self):
        return """{"type": "object", "required": ["pool", "every", "max_weth", "max_usdc", "seed"],
                   "properties": {"pool": {"type": "string"}, "every": {"type": "integer", "minimum": 1},
                                  "max_weth": {"type": "number", "minimum": 0},
                                  "max_usdc": {"type": "number", "minimum": 0}, "seed": {"type": "integer"}},
                   "additionalProperties": false}"""

    def backtest_schema(self):
        return "{}"

    def common_schema(self):
        return "{}"

    def build(self, time, state, common_config, is_backtest, environment_config):
        trader = NoiseTrader(**environment_config)
        self.traders.append(trader)
        return [], [trader]


def observed_blocks(document):
    """How many blocks a run of the document observes: every block of its period, both
    ends included (a period of real blocks, or of instants 12 seconds a block apart)."""
    if "block_number_start:" in document:
        start, end = (int(re.search(rf"{bound}: (\d+)", document).group(1))
                      for bound in ("block_number_start", "block_number_end"))
        return end - start + 1
    start, end = (int(re.search(rf"{bound}: (\d+)", document).group(1)) for bound in ("timestamp_start", "timestamp_end"))
    return (end - start) // BLOCK_SECONDS + 1


def build_simulator(document, noise_trader=None):
    """The simulator of a document like the example's: the native pool's factory, and
    the noise trader's when one is given."""
    builder = kvq_sdk.SimulatorBuilder.from_yaml(document)
    builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
    if noise_trader is not None:
        builder.add_factory(kvq_sdk.ProtocolFactoryAdapter(noise_trader))
    return builder.build()


def show_progress(text, width, end=""):
    """Writes `text` over the progress line on stderr, blanking what a longer text
    before it left there; returns the line's width."""
    print(f"\r{text:<{width}}", end=end, file=sys.stderr, flush=True)
    return max(width, len(text))


def run_with_progress(simulator, blocks):
    """Runs to the end, step by step, and returns the series in the form run_to_dict()
    gives: {metric: {"block_timestamps": [...], "values": [...]}}. run_to_dict() runs the
    whole simulation in one call; stepping lets a long run show how far it is."""
    series = {}
    started = time.monotonic()
    shown = started + 1.0
    width = 0  # of the progress line on stderr; 0 while none is shown
    try:
        for done, step in enumerate(simulator, 1):
            stamp = int(step.time.timestamp())
            for name, value in step.observables.items():
                metric = series.setdefault(name, {"block_timestamps": [], "values": []})
                metric["block_timestamps"].append(stamp)
                metric["values"].append(math.nan if value is None else float(value))
            if time.monotonic() >= shown:
                shown += 1.0
                width = show_progress(f"{done:,} of {blocks:,} blocks", width)
    except BaseException:
        if width:  # what reports the failure starts on a line of its own
            print(file=sys.stderr, flush=True)
        raise
    if width:
        show_progress(f"{blocks:,} blocks in {time.monotonic() - started:.1f} s", width, end="\n")
    return series


def sharpe_ratio(values):
    """Annualised Sharpe ratio of a value series sampled every block: the mean of the
    per-block simple returns over their sample deviation, times the square root of the
    12-second blocks in a 365-day year; risk-free rate 0. NaN with fewer than two returns
    or none varying."""
    returns = [b / a - 1 for a, b in zip(values, values[1:]) if a and not math.isnan(a + b)]
    if len(returns) < 2 or statistics.stdev(returns) == 0:
        return math.nan
    return statistics.mean(returns) / statistics.stdev(returns) * math.sqrt(365 * 86400 / BLOCK_SECONDS)


def summary(series, noise_swaps, pool="weth_usdc", lp_agent=LP_AGENT, inverted=False):
    """The run in a few lines; `inverted`: the pool quotes WETH per USDC, shown the other
    way round like the market."""

    def values(name):
        return series[name]["values"]

    stamps = series[f"{lp_agent}.all.total_holding"]["block_timestamps"]
    agents = sorted({name.split(".")[0] for name in series if name.endswith(".all.total_holding")})
    span = "{} to {}".format(*(time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(t)) for t in (stamps[0], stamps[-1])))
    lines = [f"{len(stamps)} blocks from {span} UTC, values in USDC", "",
             f"{'agent':<8}{'start value':>14}{'end value':>14}{'PnL':>12}{'fees earned':>13}"]
    for agent in agents:
        held = values(f"{agent}.all.total_holding")
        lines.append(f"{agent:<8}{held[0]:>14,.2f}{held[-1]:>14,.2f}{held[-1] - held[0]:>+12,.2f}"
                     f"{values(f'{agent}.all.total_fees')[-1]:>13,.2f}")
    market = values('common.market_spot:{pair="WETH/USDC"}')[-1]
    price = values(f"{pool}.dex_spot")[-1]
    lines += ["",
              f"pool {pool}: {1 / price if inverted else price:,.2f} USDC per WETH at the end "
              f"(market {market:,.2f}), fees {values(f'{pool}.total_fees')[-1]:,.2f}, "
              f"volume {values(f'{pool}.total_volume_numeraire')[-1]:,.2f}",
              f"{lp_agent}, the liquidity provider: Sharpe ratio "
              f"{sharpe_ratio(values(f'{lp_agent}.all.total_holding')):.2f} "
              f"(from per-block returns, annualised at 12 s a block, risk-free rate 0)"]
    if noise_swaps is not None:
        lines.append(f"noise trader (Python): {noise_swaps:,} swaps sent")
    return "\n".join(lines)


def heading(document, cache):
    return (f"kvq_sdk {kvq_sdk.version()}: {document.relative_to(EXAMPLES.parent)}, "
            f"offline from {cache.relative_to(EXAMPLES.parent)}/")


def run_simulation(blocks):
    with tempfile.TemporaryDirectory() as folder:
        use_recorded_market_data(folder)
        document = example_document(blocks)
        factory = NoiseTraderFactory()
        series = run_with_progress(build_simulator(document, factory), observed_blocks(document))
    print(heading(DOCUMENT, CACHE))
    print(summary(series, sum(trader.swaps for trader in factory.traders)))


def run_backtest():
    """The back-test: the pool loads its state at the block before the start and
    replays the pool's recorded calls block by block, beside the document's agent."""
    with tempfile.TemporaryDirectory() as folder:
        use_recorded_market_data(folder, BACKTEST_CACHE)
        document = BACKTEST.read_text()
        series = run_with_progress(build_simulator(document), observed_blocks(document))
    print(heading(BACKTEST, BACKTEST_CACHE))
    print(summary(series, None, BACKTEST_POOL, BACKTEST_LP_AGENT, inverted=True))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--blocks", type=int, help="simulated blocks to run (default: the document's period)")
    parser.add_argument("--part", choices=["both", "simulation", "backtest"], default="both",
                        help="which example to run (default: both)")
    arguments = parser.parse_args()
    if arguments.part != "backtest":
        run_simulation(arguments.blocks)
    if arguments.part == "backtest":
        run_backtest()
    elif arguments.part == "both":
        print(flush=True)
        return subprocess.run([sys.executable, __file__, "--part", "backtest"]).returncode
    return 0


if __name__ == "__main__":
    sys.exit(main())
