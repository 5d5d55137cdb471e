"""Draws the back-test example (examples/backtest.yaml), run offline from its recorded
cache, block by block: the pool's price with lena's range, her position's value beside
the tokens she put in, held, and the fees she earned. Needs matplotlib, which the
package does not.

    python3 examples/plot_backtest.py [PATH]   (default: backtest.png)
"""
import argparse
import itertools
import math
import re
import sys
import tempfile

import matplotlib
import matplotlib.ticker

matplotlib.use("Agg")  # draws into files, no display needed
from matplotlib import pyplot  # noqa: E402

import demo  # noqa: E402  the offline setup and the back-test's document and cache

POOL, LP = demo.BACKTEST_POOL, demo.BACKTEST_LP_AGENT
POSITION = "lena_range"  # the token_id of her mint in the document
# Her range's bounds, in the pool's prices.
LOWER_BOUND = f'{LP}.{POOL}.lower_bound_price:{{position="{POSITION}"}}'
UPPER_BOUND = f'{LP}.{POOL}.upper_bound_price:{{position="{POSITION}"}}'


def backtest_series():
    """The back-test's run_to_dict(): {metric: {"block_timestamps": [...], "values": [...]}}."""
    with tempfile.TemporaryDirectory() as folder:
        demo.use_recorded_market_data(folder, demo.BACKTEST_CACHE)
        return demo.build_simulator(demo.BACKTEST.read_text()).run_to_dict()


def block_numbers(series):
    """Each observed block's number, by its timestamp. The document observes every block
    of its period, and the pool has a price at each."""
    document = demo.BACKTEST.read_text()
    first = int(re.search(r"block_number_start: (\d+)", document).group(1))
    stamps = series[f"{POOL}.dex_spot"]["block_timestamps"]
    if len(stamps) != demo.observed_blocks(document):
        raise ValueError(f"{len(stamps)} blocks observed, not every block of the period")
    return dict(zip(stamps, itertools.count(first)))


def usdc_per_weth(price):
    """The pool's token0 is USDC: it quotes WETH per USDC."""
    return 1 / price


def draw(series):
    """The figure: three panels over the blocks."""
    block = block_numbers(series)

    def plot(axes, metric, label, convert=lambda value: value, **style):
        points = series[metric]
        x = [block[stamp] for stamp in points["block_timestamps"]]
        y = [math.nan if value is None else convert(value) for value in points["values"]]  # None: no value there
        return axes.plot(x, y, label=label, **style)[0]

    figure, (price, value, fees) = pyplot.subplots(3, 1, sharex=True, figsize=(10, 10), layout="constrained")
    figure.suptitle(f"{LP} provides liquidity on the USDC/WETH 0.05 % pool: examples/{demo.BACKTEST.name}, "
                    f"offline from its recorded cache")

    # Turned into USDC per WETH, the range's lower bound (in WETH per USDC) is its top.
    top = plot(price, LOWER_BOUND, f"{LP}'s range, top", usdc_per_weth, color="tab:green", ls="--")
    bottom = plot(price, UPPER_BOUND, f"{LP}'s range, bottom", usdc_per_weth, color="tab:green", ls=":")
    price.fill_between(top.get_xdata(), bottom.get_ydata(), top.get_ydata(), color="tab:green", alpha=0.1)
    plot(price, f"{POOL}.dex_spot", "pool price", usdc_per_weth, color="tab:blue")
    price.set_ylabel("USDC per WETH")

    position = plot(value, f"{LP}.{POOL}.net_position", "her position, with the fees owed", color="tab:blue")
    held = plot(value, f"{LP}.{POOL}.static_ptf_value", "the tokens she put in, held", color="tab:orange", ls="--")
    value.set_ylabel("value (USDC)")
    # The two differ by tens of USDC on a position of 168,000: their difference, on an
    # axis of its own, shows how she fares against holding.
    gap = value.twinx()
    difference = gap.plot(position.get_xdata(), [p - h for p, h in zip(position.get_ydata(), held.get_ydata())],
                          color="tab:gray", lw=0.8, label="her position less the tokens held (right)")[0]
    gap.set_ylabel("position less held (USDC)", color="tab:gray")

    plot(fees, f"{LP}.{POOL}.total_fees", "her fees, collected or not", color="tab:purple")
    fees.set_ylabel("fees (USDC)")
    fees.set_xlabel("block")

    thousands = matplotlib.ticker.StrMethodFormatter("{x:,.0f}")
    fees.xaxis.set_major_formatter(thousands)
    value.yaxis.set_major_formatter(thousands)
    for axes, lines in ((price, None), (value, [position, held, difference]), (fees, None)):
        axes.grid(alpha=0.3)
        axes.legend(handles=lines, loc="lower left", bbox_to_anchor=(0, 1), ncols=3, frameon=False)
    return figure


def main(arguments=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("path", nargs="?", default="backtest.png",
                        help="where to write the picture (default: %(default)s)")
    path = parser.parse_args(arguments).path
    figure = draw(backtest_series())
    figure.savefig(path, dpi=100)
    pyplot.close(figure)
    print(f"wrote {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
