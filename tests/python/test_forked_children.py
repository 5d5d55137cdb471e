"""Runs in processes forked from one that has already run: a child of a process pool with
the fork start method runs the example simulation and the example back-test as its
parent did, although the parent's query workers did not come with the fork (a child used
to wait for them for ever); and the sweeps page's opening sample runs under fork and spawn,
its failing run reaching the parent as the package's own error.

Each case runs in a fresh interpreter with the example's recorded market data (a
process reads its market-data settings once, and this one's point at the simulation's
cache). The provider's calls in forked children are in test_tessarul_provider_live.py."""
import json
import os
import re
import subprocess
import sys

import pytest

from example_simulator import ROOT
from pool_workers import EXAMPLE, simulator

# The longest a case may take before it counts as hung: far beyond what any takes.
HUNG = 600

# Runs the document on stdin once in this process, then in the two children of a
# fork-start pool, and prints the three series.
RUN_IN_CHILDREN = f"""
import json, multiprocessing, sys
import kvq_sdk

DOCUMENT = sys.stdin.read()

def run(_=None):
    builder = kvq_sdk.SimulatorBuilder.from_yaml(DOCUMENT)
    builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
    return builder.build().run_to_dict()

parent = run()
with multiprocessing.get_context("fork").Pool(2) as pool:
    children = pool.map_async(run, range(2)).get({HUNG})
print(json.dumps([parent, *children]))
"""


@pytest.mark.parametrize("document, cache", [("simulation.yaml", "market_data_cache"),
                                             ("backtest.yaml", "backtest_cache")])
def test_a_fork_start_pool_runs_the_examples_as_the_parent_did(document, cache):
    environment = dict(os.environ, TESSARUL_CACHE_DIR=str(ROOT / "examples" / cache))
    done = subprocess.run([sys.executable, "-c", RUN_IN_CHILDREN], input=(ROOT / "examples" / document).read_text(),
                          capture_output=True, text=True, env=environment, timeout=HUNG)
    assert done.returncode == 0, done.stderr
    parent, *children = json.loads(done.stdout)
    assert len(parent) > 10 and all(metric["values"] for metric in parent.values())
    # Compared as JSON texts: every name, timestamp and value, NaN included.
    assert [json.dumps(child) for child in children] == [json.dumps(parent)] * 2


def sweep_sample():
    """The sweeps page's opening sample, as a script of its own."""
    text = (ROOT / "docs" / "sweeps.md").read_text()
    found = re.search(r"^```python\n(.*?)^```$", text, re.MULTILINE | re.DOTALL)
    assert found and "ProcessPoolExecutor" in found[1]
    return found[1].replace('"path/to/kvq_sdk"', repr(str(ROOT)))


# Runs the script named first with the start method named second, as its main module.
WITH_START_METHOD = """
import multiprocessing, runpy, sys
multiprocessing.set_start_method(sys.argv[2])
runpy.run_path(sys.argv[1], run_name="__main__")
"""


def test_the_sweeps_page_sample_gives_the_same_results_forked_and_spawned(tmp_path):
    script = tmp_path / "sweep.py"
    script.write_text(sweep_sample())
    printed = {}
    for method in ("fork", "spawn"):
        done = subprocess.run([sys.executable, "-c", WITH_START_METHOD, str(script), method], capture_output=True,
                              text=True, cwd=tmp_path, timeout=HUNG)
        assert done.returncode == 0, (method, done.stderr)
        printed[method] = done.stdout
    assert printed["fork"] == printed["spawn"]
    holdings, failure = printed["fork"].splitlines()
    # One result for each parameter, and the parameter changes the result.
    holdings = holdings.strip("{}").split(", ")
    assert len(holdings) == 4 and len({h.split(": ")[1] for h in holdings}) == 4, printed
    # The failing run's error, as the same build raises it in this process.
    with pytest.raises(Exception) as own:
        simulator(EXAMPLE.read_text().replace("price_upper: 2000", "price_upper: 1500"))
    assert failure == f"SimulatorBuildError {own.value}"
