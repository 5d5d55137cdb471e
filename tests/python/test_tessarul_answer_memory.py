"""A large answer's memory goes back to the system once Python drops it: repeated
200,000-row pool-call answers, read from a cache entry written here, leave the process
at most 100 MiB above where it started, whether their columns were moved into lists or
dropped unread; so do 500,000-row answers read whole and then refused."""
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


def held_after_calls(cache_dir, rows, use):
    """MiB held above the start after CALLS calls for the `rows` in `cache_dir`, each
    result used by `use` and dropped, and the last call's outcome: "answer" or its
    error text."""
    code = textwrap.dedent(f"""
        import gc
        import os
        from kvq_sdk import tessarul

        def resident_mib():
            with open("/proc/self/statm") as statm:
                return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20

        bound = tessarul.BlockNumberOrTimestamp.block_number
        provider = tessarul.TessarulDataProvider()
        try:  # starts the provider's runtime: a call the cache does not hold fails at once
            provider.uniswap_v3_pool_calls({POOL!r}, bound(0), bound(1))
        except Exception:
            pass
        start = resident_mib()
        for _ in range({CALLS}):
            outcome = "answer"
            try:
                result = provider.uniswap_v3_pool_calls({POOL!r}, bound({FIRST_BLOCK}), bound({FIRST_BLOCK + rows}))
                lists = {use}
                del result, lists
            except Exception as error:
                outcome = str(error)
            gc.collect()
        print(resident_mib() - start)
        print(outcome)
        """)
    environment = dict(os.environ, TESSARUL_CACHE_DIR=str(cache_dir), TESSARUL_CACHE_ACTION="Read")
    child = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=environment, check=False)
    assert child.returncode == 0, child.stderr
    held, outcome = child.stdout.split("\n", 1)
    return float(held), outcome.strip()


@pytest.mark.parametrize("use", ["result.move_as_dict()", "None"], ids=["moved", "dropped unread"])
def test_repeated_large_answers_give_their_memory_back(cache_dir, use):
    held, outcome = held_after_calls(cache_dir, ROWS, use)
    assert outcome == "answer"
    assert held <= HELD_LIMIT_MIB, f"{held:.0f} MiB held after {CALLS} answers of {ROWS:,} rows were dropped"


def test_an_answer_refused_after_reading_gives_its_memory_back(refused_cache_dir):
    held, outcome = held_after_calls(refused_cache_dir, REFUSED_ROWS, "None")
    assert "Error in uniswap_v3_pool_calls: Generic error: could not convert slice to array" in outcome, outcome
    assert held <= HELD_LIMIT_MIB, f"{held:.0f} MiB held after {CALLS} refused answers of {REFUSED_ROWS:,} rows"
