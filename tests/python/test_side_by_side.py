"""scripts/side_by_side: the commands run at once, each line led by its command's name, the
failed ones named, and Ctrl-C or a stop sent to the script alone ends them all."""
import os
import signal
import subprocess
import time

import pytest

from conftest import ROOT

SCRIPT = ROOT / "scripts" / "side_by_side"

# (commands by name, exit status, what stderr names)
CASES = [
    ({"a": "echo one; echo two", "b": "echo three"}, 0, ""),
    ({"a": "echo one; exit 3", "b": "sleep 0.2; echo two"}, 1, "side_by_side: a failed"),
    ({"a": "exit 1", "b": "exit 2"}, 1, "side_by_side: a failed\nside_by_side: b failed"),
]


@pytest.mark.parametrize("commands, status, failed", CASES)
def test_every_command_runs_to_its_end_and_the_failed_ones_are_named(commands, status, failed):
    words = [word for pair in commands.items() for word in pair]
    done = subprocess.run([str(SCRIPT), *words], capture_output=True, text=True, timeout=60)
    assert done.returncode == status
    assert done.stderr.strip() == failed
    expected = {f"[{name}] {line}" for name, command in commands.items()
                for line in ("one", "two", "three") if f"echo {line}" in command}
    assert set(done.stdout.splitlines()) == expected


def test_an_odd_count_of_words_is_a_usage_error():
    done = subprocess.run([str(SCRIPT), "a"], capture_output=True, text=True, timeout=60)
    assert done.returncode == 2
    assert done.stderr.startswith("usage: scripts/side_by_side")


# (signal, sent to the script's whole process group as a terminal's Ctrl-C is, or to the
# script alone as a CI runner's cancel is)
STOPS = [(signal.SIGINT, True), (signal.SIGTERM, False), (signal.SIGINT, False)]


@pytest.mark.parametrize("stop, to_group", STOPS)
def test_a_stop_ends_every_process_of_every_command(tmp_path, stop, to_group):
    pids = tmp_path / "pids"
    # Each command waits on a process of its own, as make waits on its compilers.
    command = f"echo $$ >> {pids}; sh -c 'echo $$ >> {pids}; exec sleep 60'"
    run = subprocess.Popen([str(SCRIPT), "a", command, "b", command], stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and (not pids.exists() or len(pids.read_text().split()) < 4):
            time.sleep(0.05)
        processes = [int(pid) for pid in pids.read_text().split()]
        assert len(processes) == 4
        if to_group:
            os.killpg(run.pid, stop)
        else:
            os.kill(run.pid, stop)
        run.communicate(timeout=30)
    finally:
        if run.poll() is None:
            os.killpg(run.pid, signal.SIGKILL)
            run.communicate()
    assert run.returncode == 130
    for pid in processes:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and alive(pid):
            time.sleep(0.05)
        assert not alive(pid), "a process outlived the stop"


def alive(pid):
    # An ended process its parent has not yet collected is still listed, as a zombie.
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().split(") ")[1][0] != "Z"
    except FileNotFoundError:
        return False
