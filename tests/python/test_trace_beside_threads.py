"""A log line changes nothing a program may do: at `kvq_sdk::shared_state::ref=trace`,
with descriptor 1 a terminal (where every line may wait, and waits with the interpreter
lock let go), a generator's `get_wallet` beside `insert_wallet` calls of a thread it
started answers every call on both threads, as at the default level. Before, each
method wrote its line while it held the state's borrow, and the other thread, let in by
the line's wait, was refused "Already mutably borrowed" (tens of thousands of times, not
one answer); a generator that returned while the other thread was inside such a call
stopped the run with `PanicException` "Guard dropped while reference was in use"."""
import json
import os
import sys

import pytest

from on_a_terminal import run_on_a_terminal

TESTS = os.path.dirname(os.path.abspath(__file__))

HUNG = 120

CODE = f"""
import json, sys, threading
sys.path.insert(0, {TESTS!r})
sys.setswitchinterval(1e-5)
import kvq_sdk
from py_objects_sim import Book, Factory, Noise, build
kvq_sdk.activate_log()

counts = {{"get": 0, "insert": 0}}
refusals = []
late = []
threads = []

class Sharing(Noise):
    def next(self, clock, state, metrics):
        address = state.list_wallets()[0]
        wallet = state.get_wallet(address)
        stop = threading.Event()
        lent = threading.Event()
        def other():
            while not stop.is_set():
                try:
                    state.insert_wallet(address, wallet)
                    counts["insert"] += 1
                except RuntimeError as error:
                    refusals.append(str(error))
                except Exception as error:
                    late.append(type(error).__name__)  # the loan has ended: the generator returned
                    return
                lent.set()
        thread = threading.Thread(target=other)
        threads.append(thread)
        thread.start()
        lent.wait()
        for _ in range(50):
            try:
                state.get_wallet(address)
                counts["get"] += 1
            except RuntimeError as error:
                refusals.append(str(error))
        stop.set()
        if JOIN:
            thread.join()
        return super().next(clock, state, metrics)

try:
    build(Factory([Book()], [Sharing([])])).run()
    ended = "returned"
except Exception as error:
    ended = f"{{type(error).__name__}}: {{error}}"
for thread in threads:
    thread.join()
print(json.dumps([ended, sorted(set(refusals)), counts["get"] == 50 * len(threads), counts["insert"] > 0]),
      file=sys.stderr)
"""


def environment(level):
    return dict({k: v for k, v in os.environ.items() if k not in ("KVQ_LOG", "NO_COLOR")},
                KVQ_LOG=f"error,kvq_sdk::shared_state::ref={level}", NO_COLOR="1")


@pytest.mark.parametrize("join", [True, False], ids=["joined", "left running"])
@pytest.mark.parametrize("level", ["trace", "error"])
def test_every_call_of_both_threads_answers(level, join):
    status, errors, _ = run_on_a_terminal([sys.executable, "-c", f"JOIN = {join}\n" + CODE], environment(level),
                                          HUNG)
    assert status == 0, errors
    assert json.loads(errors.splitlines()[-1]) == ["returned", [], True, True]
