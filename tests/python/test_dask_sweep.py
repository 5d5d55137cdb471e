"""The sweeps page's sweep on Dask's distributed scheduler: on a local cluster of two
worker processes, each point equals the same run in one process, and a failing point
raises the package's class with its text. The page's own Dask block, its scheduler's
address replaced by the local cluster, runs after the page's opening sample as one
script, as a user's would. Dask's folders lie in the test's own."""
import ast
import os
import re
import subprocess
import sys

import pytest

from example_simulator import ROOT
from pool_workers import EXAMPLE, simulator

pytest.importorskip("distributed")

# The longest the cluster may take to start, and the whole script before it counts as hung.
START = 120
HUNG = 600

ADDRESS = 'distributed.Client("tcp://scheduler.example:8786")'


def page_blocks():
    """The page's opening sample and its Dask block."""
    text = (ROOT / "docs" / "sweeps.md").read_text()
    blocks = re.findall(r"^```python\n(.*?)^```$", text, re.MULTILINE | re.DOTALL)
    dask = [block for block in blocks if ADDRESS in block]
    assert len(dask) == 1
    return blocks[0].replace('"path/to/kvq_sdk"', repr(str(ROOT))), dask[0]


def test_the_sweep_on_a_local_dask_cluster_equals_one_process(tmp_path):
    opening, dask = page_blocks()
    # The opening sample's own sweep is not run again: only its definitions are wanted.
    opening = opening[:opening.index('if __name__ == "__main__":')]
    local = (f"distributed.Client(distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1, "
             f"dashboard_address=None, local_directory={str(tmp_path / 'dask')!r}, death_timeout={START}), "
             f"timeout={START})")
    failing = ("\n        try:\n            client.gather(client.map(final_holding, [2100, 1500], pure=False))\n"
               "        except Exception as error:\n            print(type(error).__name__, error)\n")
    script = tmp_path / "sweep.py"
    script.write_text(opening + dask.replace(ADDRESS, local) + failing)
    environment = dict(os.environ, TMPDIR=str(tmp_path), DASK_TEMPORARY_DIRECTORY=str(tmp_path / "dask"),
                       DASK_DISTRIBUTED__COMM__TIMEOUTS__CONNECT=f"{START}s")
    done = subprocess.run([sys.executable, str(script)], capture_output=True, text=True, cwd=tmp_path,
                          env=environment, timeout=HUNG)
    assert done.returncode == 0, done.stderr
    holdings, failure = done.stdout.splitlines()[-2:]
    holdings = ast.literal_eval(holdings)
    # Each point as the same run gives in this process.
    document = EXAMPLE.read_text()
    expected = {upper: simulator(document.replace("price_upper: 2000", f"price_upper: {upper}")).run_to_dict()
                ["alice.all.total_holding"]["values"][-1] for upper in (2000, 2100, 2200, 2500)}
    assert holdings == expected
    with pytest.raises(Exception) as own:
        simulator(document.replace("price_upper: 2000", "price_upper: 1500"))
    assert failure == f"SimulatorBuildError {own.value}"
