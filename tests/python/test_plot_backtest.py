"""examples/plot_backtest.py: it writes its picture, and every line it draws is the
back-test's series as its panel shows it (the pool's prices turned into USDC per WETH),
over the blocks the run stepped through. Each run is a process of its own, since a
process reads its market-data settings once and this one's point at the simulation
example's cache; matplotlib keeps its configuration and caches in the test's folder."""
import json
import os
import subprocess
import sys

import pytest

from example_simulator import ROOT

EXAMPLES = ROOT / "examples"
LOWER_BOUND = 'lena.usdc_weth.lower_bound_price:{position="lena_range"}'
UPPER_BOUND = 'lena.usdc_weth.upper_bound_price:{position="lena_range"}'
POSITION, HELD = "lena.usdc_weth.net_position", "lena.usdc_weth.static_ptf_value"

# The figure's lines, and each one's series as its panel draws them, from the figure's
# axes, in its order: the price panel, the value panel, the fees panel, then the value
# panel's right-hand axis. The pool quotes WETH per USDC, so its lowest price is the
# range's top in USDC per WETH.
DRAWN = f"""
import json, sys, tempfile
import numpy
sys.path.insert(0, {str(EXAMPLES)!r})
import demo, plot_backtest
series = plot_backtest.backtest_series()
figure = plot_backtest.draw(series)
with tempfile.TemporaryDirectory() as folder:
    demo.use_recorded_market_data(folder, demo.BACKTEST_CACHE)
    blocks = [[int(step.time.timestamp()), step.block] for step in demo.build_simulator(demo.BACKTEST.read_text())]
panels = [{{"ylabel": axes.get_ylabel(),
            "lines": {{line.get_label(): [numpy.asarray(line.get_xdata(), float).tolist(),
                                         numpy.asarray(line.get_ydata(), float).tolist()]
                       for line in axes.get_lines()}}}}
          for axes in figure.axes]
print(json.dumps({{"series": series, "blocks": blocks, "panels": panels}}))
"""


def python(arguments, folder):
    environment = dict(os.environ, MPLCONFIGDIR=str(folder / "matplotlib"))
    done = subprocess.run([sys.executable, *arguments], capture_output=True, text=True, cwd=folder, env=environment)
    assert done.returncode == 0, done.stderr
    return done.stdout


@pytest.fixture(scope="module")
def drawn(tmp_path_factory):
    return json.loads(python(["-c", DRAWN], tmp_path_factory.mktemp("drawn")))


def test_the_script_writes_its_picture_where_it_says(tmp_path):
    assert python([str(EXAMPLES / "plot_backtest.py")], tmp_path) == "wrote backtest.png\n"
    picture = (tmp_path / "backtest.png").read_bytes()
    assert picture[:8] == b"\x89PNG\r\n\x1a\n" and picture[12:16] == b"IHDR"
    width, height = int.from_bytes(picture[16:20], "big"), int.from_bytes(picture[20:24], "big")
    assert width >= 800 and height >= 800, (width, height)
    assert 20_000 < len(picture) < 2_000_000  # three panels of drawn lines, not an empty canvas
    assert python([str(EXAMPLES / "plot_backtest.py"), "elsewhere.png"], tmp_path) == "wrote elsewhere.png\n"
    assert (tmp_path / "elsewhere.png").stat().st_size > 20_000


def test_each_line_is_its_series_as_drawn_over_the_blocks_run(drawn):
    series, panels = drawn["series"], drawn["panels"]
    block = dict(drawn["blocks"])

    def usdc_per_weth(name):
        return [1 / v for v in series[name]["values"]]

    expected = [
        {"lena's range, top": usdc_per_weth(LOWER_BOUND), "lena's range, bottom": usdc_per_weth(UPPER_BOUND),
         "pool price": usdc_per_weth("usdc_weth.dex_spot")},
        {"her position, with the fees owed": series[POSITION]["values"],
         "the tokens she put in, held": series[HELD]["values"]},
        {"her fees, collected or not": series["lena.usdc_weth.total_fees"]["values"]},
        {"her position less the tokens held (right)":
            [p - h for p, h in zip(series[POSITION]["values"], series[HELD]["values"], strict=True)]},
    ]
    assert [{label: y for label, (x, y) in panel["lines"].items()} for panel in panels] == expected
    assert [panel["ylabel"] for panel in panels] == ["USDC per WETH", "value (USDC)", "fees (USDC)",
                                                     "position less held (USDC)"]
    # Every line runs over the blocks the run stepped through, each value at its own block.
    stamps = series["usdc_weth.dex_spot"]["block_timestamps"]
    assert len(stamps) == 3000
    for panel in panels:
        for label, (x, y) in panel["lines"].items():
            assert x == [block[t] for t in stamps], label
    assert all(series[name]["block_timestamps"] == stamps for name in (LOWER_BOUND, UPPER_BOUND, POSITION, HELD,
                                                                  "lena.usdc_weth.total_fees"))


def test_the_range_is_drawn_the_right_way_up_around_the_pool_price(drawn):
    lines = drawn["panels"][0]["lines"]
    top, bottom, price = (lines[label][1] for label in ("lena's range, top", "lena's range, bottom", "pool price"))
    # She mints around the price (about 1,780 to 1,950 USDC per WETH, the price 1,860)
    # and the price stays in her range.
    assert 1_940 < top[0] < 1_960 and 1_770 < bottom[0] < 1_790
    assert all(b < p < t for b, p, t in zip(bottom, price, top, strict=True))
