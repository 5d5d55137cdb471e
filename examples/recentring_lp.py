"""A liquidity provider written in Python, back-tested on the recorded history of
examples/backtest.yaml (the USDC/WETH 0.05 % pool over blocks 17,000,000 to 17,002,999),
offline from examples/backtest_cache/.

The provider, rita, mints a narrow range around the pool's price. Whenever the price
leaves her range she re-centres: she takes the position out (burn, collect), swaps the
wallet back to even value in both tokens, and mints a new range around the price. It
prints her profit and loss, her fees, her impermanent loss and how often she re-centred.

    python3 examples/recentring_lp.py
"""
import decimal
import os
import pathlib

import kvq_sdk

EXAMPLES = pathlib.Path(__file__).resolve().parent
REPO = EXAMPLES.parent

AGENT = "rita"
POOL = "usdc_weth"  # token0 USDC, token1 WETH: its prices are WETH per USDC
DECIMALS = {"USDC": 6, "WETH": 18}
HALF_WIDTH = 0.001  # the range spans the price ± 0.1 %


def use_recorded_history():
    """Every market-data call is answered from the back-test's recorded cache; the service
    in the connection file is one where nothing listens, so nothing goes out. A process
    reads these variables once, when its first simulator needs market data."""
    os.environ.update(TESSARUL_CONFIG=str(REPO / "tests/fixtures/python/offline_market_data.toml"),
                      TESSARUL_CACHE_DIR=str(EXAMPLES / "backtest_cache"), TESSARUL_CACHE_ACTION="Read")


def document():
    """examples/backtest.yaml with its agent replaced by rita, who has a wallet and no
    strategy of her own (the Python strategy acts for her), and with the entry that asks
    the "recentring_lp" factory below for its strategy. The recorded cache answers only
    the calls this period and pool make: the period, the pool and the spot section stay."""
    text = (EXAMPLES / "backtest.yaml").read_text()
    agents, spot = text.index("\nagents:"), text.index("\nspot:")
    text = text[:agents] + f"\nagents:\n  - name: {AGENT}\n    wallet: {{WETH: 50, USDC: 100000}}\n" + text[spot:]
    return text.replace("protocols_to_replay:\n", "protocols_to_replay:\n    recentring_lp: {}\n", 1)


class RecentringLP:
    """The strategy: a transaction generator. Each block the engine first calls
    `consume` (which metrics to observe), then `next` with those metrics' values at the
    end of the previous block, and executes the requests `next` returns.

    One step a block, each from what the previous block left: "mint" opens a range
    around the price with everything the wallet holds; "hold" watches the price and,
    once it has left the range, burns and collects it all; "rebalance" swaps half the
    surplus token into the other; then "mint" again."""

    def __init__(self):
        self.step = "mint"
        self.positions = 0  # ranges minted; the current one is labelled f"range_{self.positions}"
        self.recentrings = 0
        # The block `next` last answered, and the three attributes above as they were
        # before that answer: asked again for that block, `next` starts from them.
        self.answered, self.before = None, None

    def id(self):
        return "recentring_lp"

    def initialize(self, parameters):
        # Called once, when the simulator is built: turn metric names into MetricName
        # objects, which `consume` returns and `metrics.get` takes.
        self.price = parameters.str_to_metric(f"{POOL}.dex_spot")  # WETH per USDC

    def consume(self, parameters, clock):
        # Called every block before `next`: the metrics `next` will read, and the next
        # block this strategy wants (None: no wish; the back-test observes every block
        # anyway). A position is named by the label its mint gave it (`token_id`).
        wanted = [self.price]
        if self.positions:
            label = f'{{position="range_{self.positions}"}}'
            self.lower = parameters.str_to_metric(f"{AGENT}.{POOL}.lower_bound_price:{label}")
            self.upper = parameters.str_to_metric(f"{AGENT}.{POOL}.upper_bound_price:{label}")
            wanted += [self.lower, self.upper]
        return wanted, None

    def next(self, clock, state, metrics):
        # The engine asks every generator again for a block when anything stops the
        # block's requests being gathered (a Ctrl-C, an error, in this strategy or in
        # another generator asked after it): the same block then gets the same answer,
        # from the state this strategy had before it first answered that block.
        block = clock.current_block()
        if block == self.answered:
            self.step, self.positions, self.recentrings = self.before
        else:
            self.answered, self.before = block, (self.step, self.positions, self.recentrings)
        # `metrics.get` gives a decimal.Decimal, or None for a value not observed.
        price = float(metrics.get(self.price))
        sender = state.agent_name_to_addr(AGENT)  # act with rita's wallet
        # The wallet as it is now, exactly: balances in the tokens' smallest units,
        # written out as whole tokens (a float could round a balance up by a few units).
        holdings = state.get_wallet(sender).holdings
        usdc, weth = (decimal.Decimal(holdings[token]).scaleb(-DECIMALS[token]) for token in ("USDC", "WETH"))

        def request(name, **args):
            # Order -1: before the block's replayed calls (order 0), so the request
            # meets the price `next` just read.
            return kvq_sdk.TxRequest.new_with_order(POOL, f"{AGENT}.{name}", sender, -1.0,
                                                    {"name": name, "args": args})

        if self.step == "mint":
            # Prices are one whole token0 (USDC) in token1 (WETH); amounts in whole
            # tokens. With both amounts desired and no minimum, the mint takes as much
            # liquidity as the scarcer token allows and leaves the rest in the wallet.
            mint = request("mint", price_lower=price * (1 - HALF_WIDTH), price_upper=price * (1 + HALF_WIDTH),
                           amount0_desired=str(usdc), amount1_desired=str(weth), amount0_min=0, amount1_min=0,
                           token_id=f"range_{self.positions + 1}")
            self.positions += 1
            self.step = "hold"
            return [mint], None
        if self.step == "rebalance":
            surplus = float(usdc) * price - float(weth)  # in WETH: positive when USDC is worth more
            args = {"amount0_in": surplus / 2 / price} if surplus > 0 else {"amount1_in": -surplus / 2}
            swap = request("swap", **args)
            self.step = "mint"
            return [swap], None
        # Holding: the range as the pool holds it (its ticks' prices). A failed
        # transaction is rolled back and only logged, so a position that is not there
        # means the mint failed; kvq_sdk.activate_log() shows why.
        lower, upper = metrics.get(self.lower), metrics.get(self.upper)
        if lower is None:
            raise RuntimeError(f"range_{self.positions} was not minted")
        lower, upper = float(lower), float(upper)
        if lower <= price <= upper:
            return [], None
        # The price has left the range: burn all of it and collect everything it is
        # owed, principal and fees.
        held = {"price_lower": lower, "price_upper": upper}
        requests = [request("burn", amount_ratio=1, **held),
                    request("collect", amount_ratio_0=1, amount_ratio_1=1, **held)]
        self.recentrings += 1
        self.step = "rebalance"
        return requests, None


class RecentringLPFactory:
    """The protocol factory "recentring_lp": builds no protocol and one strategy from
    its entry in the document's `protocols_to_replay` (an empty one)."""

    def __init__(self):
        self.strategy = None

    def id(self):
        return "recentring_lp"

    def simulation_schema(self):
        return "{}"

    def backtest_schema(self):
        return '{"type": "object", "additionalProperties": false}'

    def common_schema(self):
        return "{}"

    def build(self, time, state, common_config, is_backtest, environment_config):
        self.strategy = RecentringLP()
        return [], [self.strategy]


def build():
    """The back-test's simulator, not run yet, and the factory that made its strategy."""
    builder = kvq_sdk.SimulatorBuilder.from_yaml(document())
    builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())  # the pool
    factory = RecentringLPFactory()
    builder.add_factory(kvq_sdk.ProtocolFactoryAdapter(factory))
    return builder.build(), factory


def run():
    """Runs the back-test: the series as run_to_dict gives them, and the strategy."""
    simulator, factory = build()
    return simulator.run_to_dict(), factory.strategy


def main():
    use_recorded_history()
    series, strategy = run()

    def last(name):
        return series[name]["values"][-1]

    held = series[f"{AGENT}.all.total_holding"]["values"]  # wallet and positions, in USDC
    print(f"{AGENT}: a range of ±{HALF_WIDTH:.1%} re-centred when the price leaves it, "
          f"{len(held):,} blocks of examples/backtest.yaml")
    print(f"PnL {held[-1] - held[0]:+,.2f} USDC (from {held[0]:,.2f} to {held[-1]:,.2f})")
    print(f"fees earned {last(f'{AGENT}.all.total_fees'):,.2f} USDC")
    # Booked at each burn (permanent_loss), and on the range still open at the end
    # (abs_impermanent_loss, summed over positions: in USDC); negative is a loss.
    booked, open_range = last(f"{AGENT}.{POOL}.permanent_loss"), last(f"{AGENT}.{POOL}.abs_impermanent_loss")
    print(f"impermanent loss {booked + open_range:+,.2f} USDC ({booked:+,.2f} booked at the re-centrings, "
          f"{open_range:+,.2f} on the open range)")
    print(f"re-centrings {strategy.recentrings}")


if __name__ == "__main__":
    main()
