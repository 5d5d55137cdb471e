"""A large answer's memory goes back to the system once Python drops it: repeated
200,000-row pool-call answers, read from a cache entry written here, leave the process
at most 100 MiB above where it started, whether their columns were moved into lists or
dropped unread; so do 500,000-row answers read whole and then refused, and calls
interrupted while their answer was being read."""
import os
import pathlib
import subprocess
import sys
import textwrap

import msgpack
import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "cpp" / "market_data"))
from make_cache_names import siphash13  # noqa: E402  (the cache's file naming)

POOL = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"
FIRST_BLOCK = 17_000_000
ROWS = 200_000
REFUSED_ROWS = 500_000  # a refused answer holds less than a read one: more rows to show it
CALLS = 8  # the provider's workers take turns: enough calls to reach most of them
HELD_LIMIT_MIB = 100


def write_pool_calls_entry(folder, rows, bad_last_sender):
    """The cache entry of `rows` swaps on POOL; with `bad_last_sender` the last row's
    sender is 19 bytes long, so the whole answer is read and then refused."""
    arguments = (f"contract = Asset {{ address: {POOL} }}, begin = BlockNumber({FIRST_BLOCK}), "
                 f"end = Some(BlockNumber({FIRST_BLOCK + rows})), limit = None, offset = None")
    sender = bytes.fromhex("e592427a0aece92de3edee1f18e0157c05861564")
    packer = msgpack.Packer()
    payload = b"".join([packer.pack_array_header(rows)] + [
        packer.pack(["2023-04-10T00:00:00Z", FIRST_BLOCK + i, 0, "swap",
                     sender[1:] if bad_last_sender and i == rows - 1 else sender,
                     {"amountSpecified": str(10**18 + i), "recipient": "0x" + sender.hex(),
                      "sqrtPriceLimitX96": "4295128740", "zeroForOne": i % 2 == 0}])
        for i in range(rows)])
    name = f"uniswap_v3_pool_calls-{siphash13(arguments.encode() + bytes([0xFF])):016X}"
    header = f"uniswap_v3_pool_calls({arguments})\ncount=0, size={len(payload)}\n__DATA(MessagePack)__\n"
    (folder / name).write_bytes(header.encode() + payload)
    return folder


@pytest.fixture(scope="module")
def cache_dir(tmp_path_factory):
    return write_pool_calls_entry(tmp_path_factory.mktemp("large_answer"), ROWS, bad_last_sender=False)


@pytest.fixture(scope="module")
def refused_cache_dir(tmp_path_factory):
    return write_pool_calls_entry(tmp_path_factory.mktemp("refused_answer"), REFUSED_ROWS, bad_last_sender=True)


def run_child(cache_dir, rows, calls):
    """Runs `calls` (Python source that makes calls with `call()` for the `rows` in
    `cache_dir` and prints what it found) in a fresh interpreter after a first call that
    starts the provider's runtime; prints the MiB held above the start first. Returns
    the held MiB and the rest of what was printed."""
    code = textwrap.dedent("""
        import gc
        import os
        from kvq_sdk import tessarul

        def resident_mib():
            with open("/proc/self/statm") as statm:
                return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20

        bound = tessarul.BlockNumberOrTimestamp.block_number
        provider = tessarul.TessarulDataProvider()
        try:  # starts the provider's runtime: a call the cache does not hold fails at once
            provider.uniswap_v3_pool_calls({pool!r}, bound(0), bound(1))
        except Exception:
            pass
        start = resident_mib()

        def call():
            return provider.uniswap_v3_pool_calls({pool!r}, bound({first}), bound({last}))

        """).format(pool=POOL, first=FIRST_BLOCK, last=FIRST_BLOCK + rows) + textwrap.dedent(calls) + \
        "print(resident_mib() - start)\n"
    environment = dict(os.environ, TESSARUL_CACHE_DIR=str(cache_dir), TESSARUL_CACHE_ACTION="Read")
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=environment, check=False)
    assert child.returncode == 0, child.stderr
    *found, held = child.stdout.strip().split("\n")
    return float(held), "\n".join(found)


def held_after_calls(cache_dir, rows, use):
    """MiB held above the start after CALLS calls for the `rows` in `cache_dir`, each
    result used by `use` and dropped, and the last call's outcome: "answer" or its
    error text."""
    return run_child(cache_dir, rows, f"""
        for _ in range({CALLS}):
            outcome = "answer"
            try:
                result = call()
                lists = {use}
                del result, lists
            except Exception as error:
                outcome = str(error)
            gc.collect()
        print(outcome)
        """)


@pytest.mark.parametrize("use", ["result.move_as_dict()", "None"], ids=["moved", "dropped unread"])
def test_repeated_large_answers_give_their_memory_back(cache_dir, use):
    held, outcome = held_after_calls(cache_dir, ROWS, use)
    assert outcome == "answer"
    assert held <= HELD_LIMIT_MIB, f"{held:.0f} MiB held after {CALLS} answers of {ROWS:,} rows were dropped"


def test_an_answer_refused_after_reading_gives_its_memory_back(refused_cache_dir):
    held, outcome = held_after_calls(refused_cache_dir, REFUSED_ROWS, "None")
    assert "Error in uniswap_v3_pool_calls: Generic error: could not convert slice to array" in outcome, outcome
    assert held <= HELD_LIMIT_MIB, f"{held:.0f} MiB held after {CALLS} refused answers of {REFUSED_ROWS:,} rows"


def test_calls_interrupted_while_reading_their_answer_give_its_memory_back(refused_cache_dir):
    # Each call is interrupted later into reading the answer than the one before, as
    # Ctrl-C would at random moments: its task stops and drops what it had read, after
    # its caller was released. The moment is told by the memory read so far, a share of
    # what a whole answer takes, however fast this machine reads; the calls' waits run
    # the watch every 10 ms.
    held, outcomes = run_child(refused_cache_dir, REFUSED_ROWS, """
        import signal

        watching = False
        read_most = 0
        interrupt_at = None  # MiB read so far; None: the call is only watched

        def watch(signum, frame):
            global read_most
            if not watching:
                return
            read = resident_mib() - start
            read_most = max(read_most, read)
            if interrupt_at is not None and read >= interrupt_at:
                raise KeyboardInterrupt
            signal.setitimer(signal.ITIMER_REAL, 0.01)

        def watched_call():
            global watching
            watching = True
            signal.setitimer(signal.ITIMER_REAL, 0.01)
            try:
                call()
            finally:
                watching = False
                signal.setitimer(signal.ITIMER_REAL, 0)

        signal.signal(signal.SIGALRM, watch)
        try:  # a whole answer, read and then refused
            watched_call()
        except Exception:
            pass
        whole = read_most
        outcomes = []
        for share in (0.3, 0.4, 0.5, 0.6, 0.7, 0.8):
            interrupt_at = whole * share
            try:
                watched_call()
                outcomes.append("answer")
            except KeyboardInterrupt:
                outcomes.append("interrupted")
            except Exception:
                outcomes.append("refused")
            gc.collect()
        print(" ".join(outcomes), round(whole))
        """)
    assert outcomes.rsplit(" ", 1)[0] == " ".join(["interrupted"] * 6), outcomes
    assert held <= HELD_LIMIT_MIB, f"{held:.0f} MiB held after 6 calls for {REFUSED_ROWS:,} rows were interrupted"
