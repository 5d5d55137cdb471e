"""A test stage ends within its bound however many of its tests hang, naming each: pytest
through tests/python/hang_bound.py, ctest through scripts/bounded_ctest. Each case runs a
small suite of its own whose hangs would otherwise last 1,000 s."""
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

from conftest import ROOT

HANG = 1000

SUITE = f"""
import signal, subprocess, time

def test_first():
    pass

def test_sleeps():
    time.sleep({HANG})

def test_waits_for_a_child():
    subprocess.run(["sleep", "{HANG}"])

def test_with_its_own_alarm():
    signal.signal(signal.SIGALRM, lambda *_: None)
    signal.setitimer(signal.ITIMER_REAL, 0.01)
    time.sleep({HANG})

def test_last():
    pass
"""

# A test that no signal reaches (it blocks the timer's) is left to the grace period.
STUCK = f"""
import signal, time

def test_sleeps():
    time.sleep({HANG})

def test_stuck():
    signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGUSR2])
    time.sleep({HANG})

def test_never_reached():
    pass
"""

# A test that holds the interpreter's lock leaves no thread of Python's to send a signal:
# pytest's faulthandler ends the run.
LOCK_HELD = """
import re

def test_holds_the_lock():
    re.match(r"(a+)+$", "a" * 40 + "b")
"""


def run_pytest(tmp_path, suite, ini):
    (tmp_path / "test_suite.py").write_text(suite)
    (tmp_path / "pytest.ini").write_text("[pytest]\n" + textwrap.dedent(ini))
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "hang_bound", "-p", "no:cacheprovider",
                           "test_suite.py"], cwd=tmp_path, capture_output=True, text=True, timeout=HANG / 10,
                          env={**os.environ, "PYTHONPATH": str(ROOT / "tests" / "python")})
    return done.returncode, done.stdout + done.stderr


@pytest.mark.parametrize("suite, ini, named, absent", [
    # Each hang fails its own test; the run goes on to the last.
    (SUITE, "timeout = 1\n",
     ["FAILED test_suite.py::test_sleeps - Failed: Timeout",
      "FAILED test_suite.py::test_waits_for_a_child - Failed: Timeout",
      "FAILED test_suite.py::test_with_its_own_alarm - Failed: Timeout",
      "hang_bound: tests that hung: test_suite.py::test_sleeps, test_suite.py::test_waits_for_a_child, "
      "test_suite.py::test_with_its_own_alarm",
      "3 failed, 2 passed"],
     ["tests not run"]),
    # The run's bound cuts the second hang short and starts no test after it.
    (SUITE, "timeout = 2\nsession_timeout = 3\n",
     ["FAILED test_suite.py::test_sleeps - Failed: Timeout (>2.0s)",
      "FAILED test_suite.py::test_waits_for_a_child - Failed: Timeout (>1.0s)",
      "hang_bound: 2 of 5 tests not run (session-timeout: 3.0 sec exceeded)"],
     ["test_with_its_own_alarm"]),
    # A test no signal reaches ends the run after the grace period, every hang named.
    (STUCK, "timeout = 1\nhang_grace = 1\n",
     ["hang_bound: test_suite.py::test_stuck did not give way 1 s after its bound; the run ends here. "
      "Tests that hung: test_suite.py::test_sleeps, test_suite.py::test_stuck"],
     ["test_never_reached"]),
    (LOCK_HELD, "timeout = 1\nhang_grace = 1\nfaulthandler_timeout = 3\nfaulthandler_exit_on_timeout = true\n",
     ["Timeout (0:00:03)!", "in test_holds_the_lock"],
     ["passed"]),
], ids=["several-hangs", "run-bound", "stuck", "lock-held"])
def test_a_pytest_run_ends_within_its_bound_naming_its_hangs(tmp_path, suite, ini, named, absent):
    returncode, output = run_pytest(tmp_path, suite, ini)
    assert returncode == 1, output
    for text in named:
        assert text in output
    for text in absent:
        assert text not in output


CTEST_PROJECT = f"""
cmake_minimum_required(VERSION 3.24)
project(hangs NONE)
enable_testing()
add_test(NAME quick_1 COMMAND true)
add_test(NAME quick_2 COMMAND true)
add_test(NAME hang_a COMMAND sleep {HANG})
add_test(NAME hang_b COMMAND sleep {HANG})
add_test(NAME after_1 COMMAND true)
add_test(NAME after_2 COMMAND true)
"""


@pytest.mark.skipif(shutil.which("ctest") is None, reason="no ctest")
def test_a_ctest_run_ends_within_its_bound_naming_its_hangs_and_what_it_did_not_run(tmp_path):
    (tmp_path / "CMakeLists.txt").write_text(CTEST_PROJECT)
    subprocess.run(["cmake", "-S", str(tmp_path), "-B", str(tmp_path / "build")], check=True, capture_output=True)
    # Two at a time in the listed order: the hangs hold both slots until the bound.
    done = subprocess.run([str(ROOT / "scripts" / "bounded_ctest"), "2", "-j", "2", "--timeout", str(HANG)],
                          cwd=tmp_path / "build", capture_output=True, text=True, timeout=HANG / 10)
    assert done.returncode != 0
    assert "hang_a (Timeout)" in done.stdout and "hang_b (Timeout)" in done.stdout
    assert "bounded_ctest: the run reached its bound of 2 s; 2 tests not run: after_1, after_2" in done.stderr
