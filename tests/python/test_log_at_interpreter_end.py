"""The thread that ends the interpreter logs while the line ahead of it waits, for ever,
on a pipe nobody will read again (standard output a pipe whose reader is gone, as a
notebook kernel's is once its reader thread has been ended): a daemon thread's line holds
the log's lock, blocked in its write, and an object the interpreter frees as it ends runs
a build's steps that log. The end waits for no reader that is gone: its lines are dropped
after a short bound, one line on standard error says how many, and the process ends as
it would without the log. Before, the process hung there for ever."""
import re
import subprocess
import sys

from child_scripts import BACKTEST
from example_simulator import ROOT
from test_daemon_thread_at_exit import FULL_PIPE, environment

# Far beyond what the round takes: reached only by a process that hangs.
HUNG = 60

# The object is freed by the collection of the interpreter's end: it is in a cycle, and no
# collection runs before (the daemon thread's frames keep the module's globals alive).
SCRIPT = f"""import gc, os, threading, time
import kvq_sdk
{BACKTEST}
{FULL_PIPE}
gc.set_threshold(0)
class RunsAtTheEnd:
    def __del__(self):
        kvq_sdk.SimulatorBuilder.from_yaml(DOCUMENT).add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
started = threading.Event()
def inside():
    started.set()
    while True:
        backtest()
threading.Thread(target=inside, daemon=True).start()
started.wait()
time.sleep(0.5)
freed_at_the_end = RunsAtTheEnd()
freed_at_the_end.cycle = freed_at_the_end
del freed_at_the_end
"""


def test_the_end_drops_the_lines_it_cannot_write_and_says_how_many():
    done = subprocess.run([sys.executable, "-c", SCRIPT], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, env=environment("full pipe"), timeout=HUNG, cwd=ROOT)
    told = re.fullmatch(r"Unable to write (\d+) events to the log output at the end: its reader is gone\n", done.stderr)
    assert (done.returncode, bool(told)) == (0, True), done.stderr
    assert int(told.group(1)) > 0
