"""The sweeps page's sweep that a Ctrl-C stops: its own block, after the page's opening
sample, run as a script over 20 points that each take a second, is sent SIGINT once its
first point has started, to the parent alone (as a notebook's interrupt) or to every
process of the sweep (as a terminal's Ctrl-C). It ends with KeyboardInterrupt having
started only the points its workers had taken, not the 20: leaving the pool's `with`
without cancelling them would run every one."""
import os
import re
import signal
import subprocess
import sys
import time

import pytest

from example_simulator import ROOT

POINTS = 20
# The points the two workers had taken and those queued for them (5 in the runs seen),
# and a round more should a loaded machine keep the parent a second from the signal.
AT_MOST_STARTED = 8
HUNG = 120

SLOW_POINTS = f"""
import time

_final_holding = final_holding


def final_holding(price_upper):
    (pathlib.Path(os.environ["SWEEP_STARTED"]) / str(price_upper)).touch()
    time.sleep(1)
    return _final_holding(price_upper)


uppers = list(range(2000, 2000 + {POINTS}))
"""


def page_blocks():
    """The page's opening sample, up to its own sweep, and the block that stops at a Ctrl-C."""
    text = (ROOT / "docs" / "sweeps.md").read_text()
    blocks = re.findall(r"^```python\n(.*?)^```$", text, re.MULTILINE | re.DOTALL)
    stopping = [block for block in blocks if "cancel_futures=True" in block]
    assert len(stopping) == 1
    opening = blocks[0].replace('"path/to/kvq_sdk"', repr(str(ROOT)))
    return opening[:opening.index('if __name__ == "__main__":')], stopping[0]


@pytest.mark.parametrize("to_group", [False, True], ids=["parent alone", "every process"])
def test_a_ctrl_c_stops_the_sweep_without_running_its_queued_points(tmp_path, to_group):
    opening, stopping = page_blocks()
    script = tmp_path / "sweep.py"
    script.write_text(opening + SLOW_POINTS + stopping)
    started = tmp_path / "started"
    started.mkdir()
    sweep = subprocess.Popen([sys.executable, str(script)], cwd=tmp_path, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, start_new_session=True,
                             env=dict(os.environ, SWEEP_STARTED=str(started), TMPDIR=str(tmp_path)))
    try:
        deadline = time.monotonic() + HUNG
        while not any(started.iterdir()) and sweep.poll() is None and time.monotonic() < deadline:
            time.sleep(0.05)
        assert any(started.iterdir()), "no point started"
        if to_group:
            os.killpg(sweep.pid, signal.SIGINT)
        else:
            sweep.send_signal(signal.SIGINT)
        out, err = sweep.communicate(timeout=HUNG)
    finally:
        if sweep.poll() is None:
            os.killpg(sweep.pid, signal.SIGKILL)
            sweep.communicate()
    assert sweep.returncode != 0 and "KeyboardInterrupt" in err, err
    assert out == ""
    assert len(list(started.iterdir())) <= AT_MOST_STARTED
