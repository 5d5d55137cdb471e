"""A KeyboardInterrupt or SystemExit raised in a Python generator that one thread's run
called is raised by that run, as it was raised, and by no other thread's run. Before, the
interrupt was kept for the whole process: whichever thread's run looked first raised
it (a back-test of the main thread ended with the other thread's `SystemExit: 7`), and
the run that called the generator ended with a wrapped "Error binding: SystemExit: 7".

The runs of both threads call Python generators, so each lets the other in while it runs."""
import json
import os
import subprocess
import sys

import pytest

TESTS = os.path.dirname(os.path.abspath(__file__))

HUNG = 120

CODE = f"""
import json, sys, threading
sys.path.insert(0, {TESTS!r})
sys.setswitchinterval(1e-5)
from py_objects_sim import Book, Factory, Noise, build

class Busy(Noise):
    def next(self, clock, state, metrics):
        sum(range(500))
        return super().next(clock, state, metrics)

class Raising(Noise):
    def next(self, clock, state, metrics):
        raise ERROR

other_ends = []
def other():
    for _ in range(30):
        try:
            build(Factory([Book()], [Raising([])])).run()
            other_ends.append("returned")
        except BaseException as error:
            other_ends.append("as raised" if error is ERROR else f"{{type(error).__name__}}: {{error}}")
thread = threading.Thread(target=other)
main_ends = []
thread.start()
while thread.is_alive():
    try:
        build(Factory([Book()], [Busy([("x", 1.0)])])).run()
        main_ends.append("returned")
    except BaseException as error:
        main_ends.append(f"{{type(error).__name__}}: {{error}}")
thread.join()
print(json.dumps([sorted(set(other_ends)), sorted(set(main_ends))]))
"""


@pytest.mark.parametrize("round", range(3))
@pytest.mark.parametrize("error", ["SystemExit(7)", "KeyboardInterrupt('other')"])
def test_an_interrupt_is_raised_by_the_run_of_its_thread_only(error, round):
    done = subprocess.run([sys.executable, "-c", f"ERROR = {error}\n" + CODE], capture_output=True, text=True,
                          timeout=HUNG)
    assert done.returncode == 0, done.stderr
    assert json.loads(done.stdout) == [["as raised"], ["returned"]]
