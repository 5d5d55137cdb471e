"""Pieces of the Python source that the log's and the threads' tests run in fresh
interpreters: the example back-test, two busy Python threads beside a body, and
descriptor 1 pointed at a pipe that a thread of the child reads."""
import textwrap

from example_simulator import ROOT

# backtest(): the example back-test from its document, as a user runs it.
BACKTEST = f"""
import pathlib
import kvq_sdk
DOCUMENT = (pathlib.Path({str(ROOT)!r}) / "examples" / "backtest.yaml").read_text()

def backtest():
    builder = kvq_sdk.SimulatorBuilder.from_yaml(DOCUMENT)
    builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
    return builder.build().run_to_dict()
"""


def beside_busy_threads(prelude, body):
    """Runs `prelude`, then `body` while two threads run Python, switching the interpreter
    lock often; `stop` (an Event) ends them, as the end of the body does."""
    return f"""{prelude}
import sys, threading
sys.setswitchinterval(1e-5)
stop = threading.Event()
def busy():
    while not stop.is_set():
        sum(range(100))
busy_threads = [threading.Thread(target=busy) for _ in range(2)]
for thread in busy_threads:
    thread.start()
try:
{textwrap.indent(body.strip(), "    ")}
finally:
    stop.set()
    for thread in busy_threads:
        thread.join()
"""


def stdout_into_a_pipe(delay=0, page=65536, pause=0, filled=False):
    """Points descriptor 1 at a pipe that a thread of the child reads, from `delay` seconds
    on, `page` bytes at a time, `pause` seconds apart; `filled`: the pipe is filled with
    "filler" lines first, so the first line logged waits. `read_all()` then ends the pipe
    and returns what was read."""
    fill = """
os.set_blocking(1, False)
try:
    while True:
        os.write(1, b"filler\\n" * 512)  # at most PIPE_BUF: written whole or not at all
except BlockingIOError:
    pass
os.set_blocking(1, True)
""" if filled else ""
    return f"""
import os, threading, time
read_end, write_end = os.pipe()
os.dup2(write_end, 1)
os.close(write_end)
{fill}
received = []
def capture():
    time.sleep({delay})
    while chunk := os.read(read_end, {page}):
        received.append(chunk)
        time.sleep({pause})
reader = threading.Thread(target=capture)
reader.start()

def read_all():
    os.dup2(os.open(os.devnull, os.O_WRONLY), 1)  # the pipe's last writer: the reader ends
    reader.join()
    return b"".join(received)
"""
