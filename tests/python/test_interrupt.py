"""Ctrl-C during a run: a signal stops run(), run_to_dict() and run_with_gil() at a
block boundary with KeyboardInterrupt, the simulator stays usable and saveable, and it
goes on exactly as an uninterrupted run; a KeyboardInterrupt or SystemExit raised by a
Python generator reaches the caller unwrapped; an interrupted market-data call is
cancelled, its connection closed and its worker free for the next call."""
import itertools
import signal
import subprocess
import sys

import pytest

import kvq_sdk
from example_simulator import ROOT

sys.path.insert(0, str(ROOT / "examples"))
import demo  # noqa: E402
import py_objects_sim  # noqa: E402

# Far more blocks than a run gets through before the timer fires.
LONG_RUN = 5_000_000


def long_simulator():
    return demo.build_simulator(demo.example_document(blocks=LONG_RUN, noise_trader=False))


def steps(simulator, count):
    return [(step.block, step.observables) for step in itertools.islice(simulator, count)]


@pytest.fixture
def alarm():
    """Sends SIGALRM (its handler raising KeyboardInterrupt, as Ctrl-C's does) after
    `seconds`, from the kernel's timer: the run holds the interpreter lock, so no Python
    thread could send it."""
    def handler(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, handler)
    yield lambda seconds: signal.setitimer(signal.ITIMER_REAL, seconds)
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


@pytest.mark.parametrize("method", ["run", "run_to_dict", "run_with_gil"])
def test_a_signal_stops_the_run_at_a_block_boundary(alarm, method):
    simulator = long_simulator()
    alarm(0.3)
    with pytest.raises(KeyboardInterrupt):
        getattr(simulator, method)()
    saved = simulator.to_json()
    after = steps(simulator, 3)
    # The saved simulator and an uninterrupted one go on the same way.
    assert steps(kvq_sdk.Simulator.from_json(saved), 3) == after
    uninterrupted = long_simulator()
    first_block = after[0][0]
    same_blocks = itertools.dropwhile(lambda step: step.block < first_block, uninterrupted)
    assert [(step.block, step.observables) for step in itertools.islice(same_blocks, 3)] == after


class Raising:
    """A generator that raises `error` on its second call."""

    def __init__(self, error):
        self.error, self.calls = error, 0

    def id(self):
        return "raising"

    def next(self, clock, state, metrics):
        self.calls += 1
        if self.calls == 2:
            raise self.error
        return [], clock.current_block() + 1


class RaisingFactory(demo.NoiseTraderFactory):
    def __init__(self, error):
        super().__init__()
        self.error = error

    def build(self, time, state, common_config, is_backtest, environment_config):
        return [], [Raising(self.error)]


@pytest.mark.parametrize("error", [KeyboardInterrupt("stop"), SystemExit(3)])
def test_an_interrupt_raised_by_a_generator_reaches_the_caller_unwrapped(error):
    simulator = demo.build_simulator(demo.example_document(), RaisingFactory(error))
    with pytest.raises(type(error)) as raised:
        simulator.run()
    assert raised.value is error
    # The step ended as an error does: the simulator runs on.
    assert simulator.run_to_dict()


def test_other_exceptions_of_a_generator_keep_their_wrapping():
    simulator = demo.build_simulator(demo.example_document(), RaisingFactory(ValueError("no")))
    with pytest.raises(Exception) as raised:
        simulator.run()
    assert not isinstance(raised.value, ValueError)
    assert "ValueError: no" in str(raised.value)


BUILD_WAITING_ON_MARKET_DATA = r'''
import os, pathlib, signal, socket, sys, tempfile
# A service that takes connections and never answers: the build's market-data call waits.
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
# Removed when this interpreter ends.
scratch = tempfile.TemporaryDirectory()
folder = pathlib.Path(scratch.name)
(folder / "service.toml").write_text(f'[proxy]\nurl = "https://127.0.0.1:{listener.getsockname()[1]}/graphql"\n')
os.environ.update(TESSARUL_CONFIG=str(folder / "service.toml"), TESSARUL_CACHE_DIR=str(folder),
                  TESSARUL_CACHE_ACTION="Write")
import kvq_sdk

def interrupt(signum, frame):
    raise KeyboardInterrupt

builder = kvq_sdk.SimulatorBuilder.from_yaml(pathlib.Path(sys.argv[1]).read_text())
builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
signal.signal(signal.SIGALRM, interrupt)
signal.setitimer(signal.ITIMER_REAL, 0.5)
try:
    builder.build()
except KeyboardInterrupt:
    print("interrupted")
'''


def test_a_signal_stops_a_build_waiting_on_market_data():
    # A fresh interpreter: the process reads its market-data settings once.
    done = subprocess.run([sys.executable, "-c", BUILD_WAITING_ON_MARKET_DATA, str(demo.DOCUMENT)],
                          capture_output=True, text=True, timeout=60)
    assert done.stdout.strip() == "interrupted", done.stderr


NINE_INTERRUPTED_CALLS = r'''
import json, os, pathlib, signal, socket, sys
# A service that takes connections and never answers, every time-out an hour long.
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(16)
listener.setblocking(False)
folder = pathlib.Path(sys.argv[1])
(folder / "service.toml").write_text(f'[proxy]\nurl = "http://127.0.0.1:{listener.getsockname()[1]}/graphql"\n'
                                     'connect-timeout = 3600\nstall-timeout = 3600\ncall-timeout = 3600\n')
# The cache answers one call.
payload = json.dumps({"address": "0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2", "name": "Wrapped Ether",
                      "symbol": "WETH", "decimals": 18, "verified": True})
(folder / "token_info-31BF97ED37F189F2").write_text(
    f"token_info(blockchain = Ethereum, descriptor = WETH)\ncount=0, size={len(payload)}\n__DATA(JSON)__\n{payload}")
os.environ.update(TESSARUL_CONFIG=str(folder / "service.toml"), TESSARUL_CACHE_DIR=str(folder),
                  TESSARUL_CACHE_ACTION="Cache")
from kvq_sdk import tessarul

provider = tessarul.TessarulDataProvider()
taken = []

def interrupt_once_connected(signum, frame):
    # The call waits on its connection once the service has taken it.
    try:
        taken.append(listener.accept()[0])
    except BlockingIOError:
        signal.setitimer(signal.ITIMER_REAL, 0.05)
        return
    raise KeyboardInterrupt

signal.signal(signal.SIGALRM, interrupt_once_connected)
for i in range(9):
    signal.setitimer(signal.ITIMER_REAL, 0.05)
    try:
        provider.token_info("Ethereum", f"TOKEN{i}")
    except KeyboardInterrupt:
        pass
# Each interrupted call closed its connection: the service reads to its end.
for connection in taken:
    connection.setblocking(True)
    while connection.recv(65536):
        pass
print(len(taken), provider.token_info("Ethereum", "WETH").symbol)
'''


def test_interrupted_calls_free_their_workers_and_close_their_connections(tmp_path):
    # A fresh interpreter: the process reads its market-data settings once.
    done = subprocess.run([sys.executable, "-c", NINE_INTERRUPTED_CALLS, str(tmp_path)], capture_output=True, text=True,
                          timeout=120)
    assert done.stdout.strip() == "9 WETH", done.stderr


class RaisingBuildFactory(demo.NoiseTraderFactory):
    def __init__(self, error):
        super().__init__()
        self.error = error

    def build(self, time, state, common_config, is_backtest, environment_config):
        raise self.error


@pytest.mark.parametrize("error", [KeyboardInterrupt("stop"), SystemExit(3)])
def test_an_interrupt_raised_by_a_factory_reaches_the_caller_unwrapped(error):
    with pytest.raises(type(error)) as raised:
        demo.build_simulator(demo.example_document(), RaisingBuildFactory(error))
    assert raised.value is error


class Interrupting(py_objects_sim.Book):
    """A protocol whose execute_tx raises KeyboardInterrupt for the payload "stop"."""

    def execute_tx(self, clock, state, tx_request):
        super().execute_tx(clock, state, tx_request)
        if tx_request.payload == "stop":
            raise KeyboardInterrupt("stop")


def test_an_interrupt_raised_by_a_protocol_stops_the_run_after_its_block():
    book = Interrupting()
    simulator = py_objects_sim.build(py_objects_sim.Factory([book], [py_objects_sim.Noise([("stop", 1.0)])]))
    with pytest.raises(KeyboardInterrupt, match="stop"):
        simulator.run()
    # The run stopped at the request that raised: it ran once and is owed, not retried yet.
    assert [block for block, _ in book.executed] == [book.executed[0][0]]
    assert simulator.to_json()
