"""A forked child keeps the market-data settings its parent read, whatever its own
environment says: a child whose TESSARUL_* variables differ from them warns once, at
its first use of market data, through Python's `warnings` (a RuntimeWarning) and the
log, naming each variable and the folder, file or value still in use. A child whose
variables are unchanged, and a parent that never used market data before the fork,
say nothing.

Each case runs in a fresh interpreter: a process reads its market-data settings once."""
import json
import os
import subprocess
import sys

import pytest

from example_simulator import ROOT

HUNG = 600
CACHE = ROOT / "examples" / "market_data_cache"

# Runs the example simulation here (unless told not to), then sets the variables given
# on stdin and runs it twice in the one child of a fork-start pool; prints the
# RuntimeWarnings the child saw.
CHILD_AFTER_RUN = f"""
import json, multiprocessing, os, sys, warnings
import kvq_sdk

changes, run_first = json.load(sys.stdin)
kvq_sdk.activate_log()
document = open({str(ROOT / "examples" / "simulation.yaml")!r}).read()

def run(_=None):
    builder = kvq_sdk.SimulatorBuilder.from_yaml(document)
    builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
    return builder.build().run_to_dict()["alice.all.total_holding"]["values"][-1]

def twice(_):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        holdings = [run(), run()]
    return holdings, [str(w.message) for w in caught if w.category is RuntimeWarning]

if run_first:
    run()
os.environ.update(changes)
with multiprocessing.get_context("fork").Pool(1) as pool:
    print(json.dumps(pool.map_async(twice, [0]).get({HUNG})[0]))
"""


def child_after_run(tmp_path, changes, run_first=True):
    environment = dict(os.environ, TESSARUL_CACHE_DIR=str(CACHE), TESSARUL_CACHE_ACTION="Read", KVQ_LOG="warn",
                       NO_COLOR="1")
    done = subprocess.run([sys.executable, "-c", CHILD_AFTER_RUN], input=json.dumps([changes, run_first]),
                          capture_output=True, text=True, env=environment, cwd=tmp_path, timeout=HUNG)
    assert done.returncode == 0, done.stderr
    (holdings, warned) = json.loads(done.stdout.splitlines()[-1])
    assert holdings[0] == holdings[1]
    return warned, done.stdout


ADVICE = ": set the TESSARUL_* variables before the first use of market data, or start the workers with spawn"


@pytest.mark.parametrize("changes, now, in_use", [
    ({"TESSARUL_CACHE_DIR": "{new}"}, 'TESSARUL_CACHE_DIR is "{new}"', f'the cache folder "{CACHE}"'),
    ({"TESSARUL_CACHE_ACTION": "Write"}, 'TESSARUL_CACHE_ACTION is "Write"', 'the cache action "Read"'),
    ({"TESSARUL_CACHE_DIR": "{new}", "TESSARUL_CACHE_ACTION": "Write"},
     'TESSARUL_CACHE_DIR is "{new}", TESSARUL_CACHE_ACTION is "Write"',
     f'the cache folder "{CACHE}", the cache action "Read"'),
])
def test_a_forked_child_with_changed_variables_warns_once_naming_what_it_still_uses(tmp_path, changes, now, in_use):
    new = tmp_path / "new_cache"
    new.mkdir()
    changes = {name: value.format(new=new) for name, value in changes.items()}
    warned, logged = child_after_run(tmp_path, changes)
    text = (now.format(new=new) + " in this process, but it was forked from one that had already read the "
            "market-data settings, and market data here still uses " + in_use + ADVICE)
    assert warned == [text]
    # The same text in the log, once.
    assert logged.count(text) == 1, logged
    # What the warning says holds: the child read the old cache, and wrote nothing anywhere new.
    assert list(new.iterdir()) == []


@pytest.mark.parametrize("changes, run_first", [({}, True), ({"TESSARUL_CACHE_DIR": "{cache}"}, True),
                                                ({"TESSARUL_CACHE_ACTION": "TryRead"}, False)])
def test_a_forked_child_that_uses_what_its_variables_say_warns_of_nothing(tmp_path, changes, run_first):
    # Unchanged, set again to the same text, or read first in the child itself.
    changes = {name: value.format(cache=CACHE) for name, value in changes.items()}
    warned, logged = child_after_run(tmp_path, changes, run_first)
    assert warned == [] and "forked from one" not in logged
