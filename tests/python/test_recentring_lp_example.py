"""examples/recentring_lp.py, the Python liquidity provider on the back-test's recorded
history, offline. Its re-centrings are found in the run's own series, not taken from the
example's bookkeeping: a range is burned at the first block that opens with the pool's
price outside it, the next range holds the price its mint met, and the printed figures
are the series' own. Runs in processes of their own, since a process reads its
market-data settings once and this one's point at the simulation example's cache.
Every name the example takes from the system is one the README or a page of the guide
(docs/*.md) gives."""
import ast
import decimal
import functools
import json
import os
import pathlib
import re
import subprocess
import sys

from example_simulator import ROOT
from recorded_market_data import backtest_answer

EXAMPLE = ROOT / "examples" / "recentring_lp.py"
BLOCKS = 3000  # 17,000,000 to 17,002,999, every block observed

SERIES = f"""
import json, sys
sys.path.insert(0, {str(EXAMPLE.parent)!r})
import recentring_lp
recentring_lp.use_recorded_history()
print(json.dumps(recentring_lp.run()[0]))
"""


def python(*arguments):
    done = subprocess.run([sys.executable, *arguments], capture_output=True, text=True, cwd=ROOT)
    assert done.returncode == 0, done.stderr
    return done.stdout


@functools.cache
def series():
    return json.loads(python("-c", SERIES))


@functools.cache
def printed():
    return python(str(EXAMPLE))


def values(name):
    """The metric at every block, None where it was not observed yet (a position's
    metrics begin at its mint)."""
    stamps = series()["usdc_weth.dex_spot"]["block_timestamps"]
    assert len(set(stamps)) == BLOCKS
    metric = series()[name]
    observed = dict(zip(metric["block_timestamps"], metric["values"], strict=True))
    return [observed.get(stamp) for stamp in stamps]


def recorded_opening_price():
    """The pool's recorded price before the first block, WETH per USDC."""
    root = int(backtest_answer("slot0_before_start")["sqrtPriceRatioX96"]) / 2**96
    return root * root * 10**6 / 10**18


def ranges():
    """Each minted range in order: its bounds, the index of its mint block (the first
    with liquidity) and of its burn block (the first without, after the mint; None
    while it is open)."""
    found = []
    for k in range(1, 1000):
        label = f'rita.usdc_weth.%s:{{position="range_{k}"}}'
        if label % "liquidity" not in series():
            return found
        liquidity = values(label % "liquidity")
        minted = next(i for i, v in enumerate(liquidity) if v)
        burned = next((i for i in range(minted, BLOCKS) if not liquidity[i]), None)
        bounds = (values(label % "lower_bound_price")[minted], values(label % "upper_bound_price")[minted])
        found.append((bounds, minted, burned))
    raise AssertionError("ranges never end")


def test_a_range_is_burned_at_the_first_block_that_opens_outside_it_and_the_next_holds_the_price():
    # The strategy's requests run first in their block, at the price the block before
    # it closed with; the first block opens at the recorded state before the start.
    opening = [recorded_opening_price()] + values("usdc_weth.dex_spot")[:-1]
    found = ranges()
    assert len(found) >= 3
    for (lower, upper), minted, burned in found:
        assert lower <= opening[minted] <= upper
        left = next((i for i in range(minted + 1, BLOCKS) if not lower <= opening[i] <= upper), None)
        assert burned == left
    assert found[-1][2] is None  # the last range is still open at the end
    assert all(later[1] > earlier[2] for earlier, later in zip(found, found[1:]))


def test_the_printed_figures_are_the_series_own():
    held = values("rita.all.total_holding")
    figures = dict(re.findall(r"^(PnL|fees earned|re-centrings) (\S+)", printed(), re.MULTILINE))
    assert figures == {"PnL": f"{held[-1] - held[0]:+,.2f}", "fees earned": f"{values('rita.all.total_fees')[-1]:,.2f}",
                       "re-centrings": str(len(ranges()) - 1)}
    booked, open_range = values("rita.usdc_weth.permanent_loss")[-1], values("rita.usdc_weth.abs_impermanent_loss")[-1]
    assert f"impermanent loss {booked + open_range:+,.2f} USDC" in printed()


# What Python's own objects answer to, which the guide need not give.
PYTHON_NAMES = {name for kind in (str, dict, list, decimal.Decimal, pathlib.Path, os, os.environ) for name in dir(kind)}


def system_names(source):
    """The names the example uses that are neither its own nor Python's: attributes it
    reads, keywords and keys it passes, the methods its classes give the engine, and the
    fields of the metric names it writes."""
    tree = ast.parse(source)
    own = {node.name for node in tree.body if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    own |= {node.id for node in ast.walk(tree) if isinstance(node, ast.Name)}
    own |= {node.attr for node in ast.walk(tree) if isinstance(node, ast.Attribute) and isinstance(node.ctx, ast.Store)}
    used = {node.attr for node in ast.walk(tree) if isinstance(node, ast.Attribute)}
    used |= {node.arg for node in ast.walk(tree) if isinstance(node, ast.keyword) and node.arg}
    used |= {key.value for node in ast.walk(tree) if isinstance(node, ast.Dict) for key in node.keys
             if isinstance(key, ast.Constant)}
    used |= {item.name for node in tree.body if isinstance(node, ast.ClassDef) for item in node.body
             if isinstance(item, ast.FunctionDef) and not item.name.startswith("__")}
    for node in ast.walk(tree):
        if isinstance(node, ast.Constant) and isinstance(node.value, str) and re.fullmatch(r"[\w.:{}=\"]*", node.value):
            used |= set(re.findall(r"\.([a-z_]+)", node.value))
    return used - own - PYTHON_NAMES


def guide_code():
    """The code of the README and of the guide's pages: their fenced blocks and their
    inline code."""
    fence = re.compile(r"^```\w*\n(.*?)^```$", re.MULTILINE | re.DOTALL)
    quoted = []
    for page in [ROOT / "README.md", *sorted((ROOT / "docs").glob("*.md"))]:
        text = page.read_text()
        quoted += fence.findall(text) + re.findall(r"`([^`]+)`", fence.sub("", text))
    return " ".join(quoted)


def test_the_example_uses_only_names_the_guide_gives():
    quoted = guide_code()
    names = system_names(EXAMPLE.read_text())
    assert {"str_to_metric", "agent_name_to_addr", "amount0_desired", "amount1_in", "lower_bound_price", "consume"} <= names
    assert sorted(name for name in names if not re.search(rf"\b{name}\b", quoted)) == []
