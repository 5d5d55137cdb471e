"""Code that asks whether its thread holds the interpreter lock, run on a native thread
that never held it while Python threads run Python: the log's wait hook, the interrupt
check and the release of a Python object. Such a thread holds nothing, whichever thread
holds the lock: a log line it writes into a terminal or a full pipe waits with nothing
let go, an interrupt check takes the lock first, and a released object is queued for the
next holder of the lock. Answered for the running thread instead, the first took a
Python thread's lock and state from under it (a crash, or a hang), the second ran the
signal check without the lock, the third counted references without it.

The native thread is started by the test-only extension, which carries the extension's
own wait hook, interrupt check and object holder; the market-data runtime's workers,
which log beside every back-test, are in test_log_beside_workers.py. Each case runs in a
fresh interpreter (the log starts once per process), bounded so that a hang fails it,
and is repeated: the faults it finds strike in most rounds, not all."""
import os
import subprocess
import sys

import pytest

from child_scripts import beside_busy_threads, stdout_into_a_pipe
from on_a_terminal import run_on_a_terminal

# Far beyond what a case takes: reached only by a process that hangs.
HUNG = 120

ROUNDS = range(4)

LINES, LENGTH = 3000, 200


def script(hooks, body):
    """`body` beside two busy Python threads, with the test hooks imported as `hooks`."""
    prelude = f"import os, sys, threading, time\nsys.path.insert(0, {os.path.dirname(hooks.__file__)!r})\n" \
              "import kvq_test_hooks as hooks"
    return beside_busy_threads(prelude, body)


def environment():
    return dict({k: v for k, v in os.environ.items() if k not in ("KVQ_LOG", "NO_COLOR")}, KVQ_LOG="info",
                NO_COLOR="1")


def run(code):
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=environment(),
                          timeout=HUNG)
    return done.returncode, done.stderr, done.stdout


def native_lines(output):
    return [line for line in output.splitlines() if b" INFO kvq::test_hooks: native line " in line]


@pytest.mark.parametrize("round", ROUNDS)
def test_a_native_thread_logs_into_a_terminal_beside_python_threads(hooks, round):
    # A terminal never says whether a write would wait: every line goes through the hook.
    code = script(hooks, f"hooks.activate_hook_log()\nhooks.log_on_native_thread({LINES}, {LENGTH})")
    status, errors, output = run_on_a_terminal([sys.executable, "-c", code], environment(), HUNG)
    assert status == 0, errors
    lines = native_lines(output)
    assert len(lines) == LINES
    assert all(line.endswith(b" " + b"n" * LENGTH) for line in lines)


# Descriptor 1 is a pipe that a thread of the process reads only once the native thread
# has filled it: the native thread's lines wait for that reader, which needs the lock.
INTO_A_PIPE_READ_LATE = stdout_into_a_pipe(delay=0.5) + f"""
hooks.activate_hook_log()
hooks.log_on_native_thread({LINES}, {LENGTH})
lines = read_all().split(b"\\n")
print(len(lines) - 1, sum(1 for line in lines if line.endswith(b" " + b"n" * {LENGTH})), lines[-1] == b"",
      file=sys.stderr)
"""


@pytest.mark.parametrize("round", ROUNDS)
def test_a_native_thread_logs_into_a_full_pipe_that_a_python_thread_reads_late(hooks, round):
    status, errors, _ = run(script(hooks, INTO_A_PIPE_READ_LATE))
    assert status == 0, errors
    # Every line whole: the native one and the log's own first line.
    assert errors.split() == [str(LINES + 1), str(LINES), "True"]


@pytest.mark.parametrize("round", ROUNDS)
def test_the_interrupt_check_on_a_native_thread_takes_the_lock(hooks, round):
    status, errors, output = run(script(hooks, "print(hooks.check_interrupt_on_native_thread(20000))"))
    assert status == 0, errors
    assert output == "0\n"


# Python threads take and drop references to the object all along: a count changed
# without the lock loses some of their changes, or frees the object.
RELEASED = """
shared = object()
def touch():
    while not stop.is_set():
        copies = [shared] * 8
before = sys.getrefcount(shared)
extra = [threading.Thread(target=touch) for _ in range(2)]
for thread in extra:
    thread.start()
for _ in range(20):
    hooks.release_on_native_thread(shared, 20000)
stop.set()
for thread in extra:
    thread.join()
print(before, sys.getrefcount(shared))
"""


@pytest.mark.parametrize("round", ROUNDS)
def test_an_object_released_on_a_native_thread_keeps_its_count(hooks, round):
    status, errors, output = run(script(hooks, RELEASED))
    assert status == 0, errors
    before, after = output.split()
    assert after == before


# The same three, once the process holds another interpreter (its mere creation once made
# the lookup of the running thread's state answer yes everywhere).
BESIDE_ANOTHER_INTERPRETER = """
try:
    import _interpreters as interpreters
except ImportError:
    import _xxsubinterpreters as interpreters
other = interpreters.create()
""" + INTO_A_PIPE_READ_LATE + """
assert hooks.check_interrupt_on_native_thread(20000) == 0
shared = object()
before = sys.getrefcount(shared)
hooks.release_on_native_thread(shared, 20000)
assert sys.getrefcount(shared) == before
interpreters.destroy(other)
"""


@pytest.mark.parametrize("round", ROUNDS)
def test_the_native_thread_holds_nothing_beside_another_interpreter(hooks, round):
    status, errors, _ = run(script(hooks, BESIDE_ANOTHER_INTERPRETER))
    assert status == 0, errors
    assert errors.split() == [str(LINES + 1), str(LINES), "True"]


def test_a_thread_that_lets_the_lock_go_holds_nothing_until_it_takes_it_back(hooks):
    assert hooks.holds_lock_around_a_release() == [True, False, True]


@pytest.mark.skipif(sys.version_info < (3, 12), reason="3.11 keeps one current state for the process: only the "
                    "first state a thread made is known to be its own without reading another thread's state")
def test_a_thread_current_in_another_interpreter_holds_the_lock(hooks):
    assert hooks.holds_lock_in_a_new_interpreter()
