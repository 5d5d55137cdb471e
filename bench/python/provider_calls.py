"""Cost of TessarulDataProvider calls answered from a recorded cache (offline, no
service), and of turning their columns into Python lists. Reported, not gated.

    python3 bench/python/provider_calls.py [--repeat N] [--rows N]

First the small calls of the example's recorded cache. Then the large answers: the
benchmark records a pool-call answer and a liquidity-position answer of `--rows` rows
each (MessagePack, the cache's default format) in a temporary folder, and a fresh
interpreter per answer reads it back through the provider in Read mode (reading and
decoding the file, building the columns) and moves the columns into lists. A fresh
interpreter keeps each figure's peak memory its own. Memory is the resident set. What
the process still holds once every Python object of the answer is dropped is measured
after the first call and again after `--calls` calls in all (the provider's workers
take turns, so repeated calls show memory kept per worker); the aim, reported and not
gated, is at most 100 MiB more than before the first call.
"""
import argparse
import gc
import json
import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "examples"))
sys.path.insert(0, str(ROOT / "tests" / "cpp" / "market_data"))
import demo  # noqa: E402  (the example's offline setup)
from make_cache_names import siphash13  # noqa: E402  (the cache's file naming)

POOL = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"
ROUTER = bytes.fromhex("e592427a0aece92de3edee1f18e0157c05861564")
POSITION_MANAGER = bytes.fromhex("c36442b4a4522e871399cd717abdd847ab11fe88")
FIRST_BLOCK = 17_000_000
FIRST_SECOND = 1_681_084_800  # 2023-04-10T00:00:00Z
POSITIONS_AT = "2023-06-01T00:00:00Z"


def per_call(label, call, repeat):
    """Wall time per call, the mean over `repeat` calls: the query runs on the provider's
    worker threads while the caller waits, so the caller's own CPU time would miss it."""
    call()  # the first call loads the configuration and starts the runtime
    started = time.perf_counter()
    for _ in range(repeat):
        call()
    seconds = (time.perf_counter() - started) / repeat
    print(f"{label:<55} {seconds * 1e6:12.1f} us/call")


def small_calls(repeat):
    from kvq_sdk import tessarul
    bound = tessarul.BlockNumberOrTimestamp.block_number
    provider = tessarul.TessarulDataProvider()
    rows = len(provider.uniswap_v3_pool_exchange_rate(POOL, bound(16999999), bound(17099998)).move_as_dict()
               ["timestamp"])
    per_call("token_info (one row)", lambda: provider.token_info("Ethereum", "WETH"), repeat)
    per_call(f"uniswap_v3_pool_exchange_rate ({rows} rows), no lists",
             lambda: provider.uniswap_v3_pool_exchange_rate(POOL, bound(16999999), bound(17099998)), repeat)
    per_call(f"uniswap_v3_pool_exchange_rate ({rows} rows) + move_as_dict",
             lambda: provider.uniswap_v3_pool_exchange_rate(POOL, bound(16999999), bound(17099998))
             .move_as_dict(), repeat)


# --- large answers -------------------------------------------------------------------

def rfc3339(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


def pool_call_rows(count):
    """Rows as the cache holds them (positional, in field order): seven swaps, then a
    mint, a burn and a collect in every ten, with the pool ABI's decoded arguments."""
    recipient = "0x" + ROUTER.hex()
    for i in range(count):
        kind = i % 10
        if kind < 7:
            name, data = "swap", {"amountSpecified": str(-(10**18 + i)), "recipient": recipient,
                                  "sqrtPriceLimitX96": "4295128740", "zeroForOne": i % 2 == 0}
        elif kind == 7:
            name, data = "mint", {"amount": str(10**15 + i), "recipient": recipient,
                                  "tickLower": "-887220", "tickUpper": "887220"}
        elif kind == 8:
            name, data = "burn", {"amount": str(10**15 + i), "tickLower": "-887220", "tickUpper": "887220"}
        else:
            name, data = "collect", {"amount0Requested": "340282366920938463463374607431768211455",
                                     "amount1Requested": str(i), "recipient": recipient,
                                     "tickLower": "-887220", "tickUpper": "887220"}
        yield [rfc3339(FIRST_SECOND + 12 * (i // 4)), FIRST_BLOCK + i // 4, i % 4, name,
               POSITION_MANAGER if kind in (7, 8) else ROUTER, data]


def position_rows(count):
    """Liquidity positions: every tenth without a token id."""
    for i in range(count):
        owner = (i * 0x9E3779B97F4A7C15F39CC0605CEDC8341082276B % 2**160).to_bytes(20, "big")
        yield [None if i % 10 == 0 else 100_000 + i, owner, -887220 + 60 * (i % 1000), 887220 - 60 * (i % 700),
               str(10**17 + 7919 * i), rfc3339(FIRST_SECOND + i), rfc3339(FIRST_SECOND + 2 * i), 1 + i % 9]


LARGE = {
    "pool_calls": ("uniswap_v3_pool_calls",
                   lambda rows: f"contract = Asset {{ address: {POOL} }}, begin = BlockNumber({FIRST_BLOCK}), "
                                f"end = Some(BlockNumber({FIRST_BLOCK + rows})), limit = None, offset = None",
                   pool_call_rows),
    "positions": ("uniswap_v3_pool_liquidity_positions",
                  lambda rows: f"contract = Asset {{ address: {POOL} }}, at = Timestamp({POSITIONS_AT})",
                  position_rows),
}


def record_large_answer(folder, shape, rows):
    """Writes the cache entry of `rows` rows of `shape` as the cache's writer would, and
    returns its path. Line 2 states the size only: a digest of the whole payload in
    Python would take longer than the run it serves."""
    import msgpack
    call_name, arguments, make_rows = LARGE[shape]
    arguments = arguments(rows)
    packer = msgpack.Packer()
    payload = b"".join([packer.pack_array_header(rows), *map(packer.pack, make_rows(rows))])
    name = f"{call_name}-{siphash13(arguments.encode() + bytes([0xFF])):016X}"
    header = f"{call_name}({arguments})\ncount=0, size={len(payload)}\n__DATA(MessagePack)__\n".encode()
    path = pathlib.Path(folder) / name
    path.write_bytes(header + payload)
    return path


def peak_rss_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024  # Linux reports KiB


def current_rss_mib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def large_call(provider, shape, rows):
    from kvq_sdk import tessarul
    bound = tessarul.BlockNumberOrTimestamp
    if shape == "pool_calls":
        return provider.uniswap_v3_pool_calls(POOL, bound.block_number(FIRST_BLOCK),
                                              bound.block_number(FIRST_BLOCK + rows))
    import datetime
    at = datetime.datetime.fromisoformat(POSITIONS_AT.replace("Z", "+00:00"))
    return provider.uniswap_v3_pool_liquidity_positions(POOL, at)


def measure_large(shape, rows, calls):
    """In a fresh interpreter: one call answered from the large entry, then its lists,
    then what is held once they are dropped; the same again until `calls` calls were
    made. Prints the figures as one JSON object."""
    from kvq_sdk import tessarul
    bound = tessarul.BlockNumberOrTimestamp
    provider = tessarul.TessarulDataProvider()
    try:  # starts the provider's runtime: a call the cache does not hold fails at once
        provider.uniswap_v3_pool_calls(POOL, bound.block_number(0), bound.block_number(1))
    except Exception:  # noqa: BLE001  (any failure will do)
        pass
    figures = {"rss_start_mib": current_rss_mib()}
    started = time.perf_counter()
    result = large_call(provider, shape, rows)
    called = time.perf_counter()
    figures["peak_after_call_mib"] = peak_rss_mib()
    figures["rss_after_call_mib"] = current_rss_mib()
    columns = result.move_as_dict()
    moved = time.perf_counter()
    figures["peak_after_move_mib"] = peak_rss_mib()
    figures["rss_after_move_mib"] = current_rss_mib()
    lengths = {len(column) for column in columns.values()}
    assert lengths == {rows}, f"columns of {lengths} entries, {rows} expected"
    figures.update(call_s=called - started, move_s=moved - called, columns=len(columns))
    del result, columns
    gc.collect()
    figures["rss_after_drop_mib"] = current_rss_mib()
    for _ in range(calls - 1):
        large_call(provider, shape, rows).move_as_dict()
        gc.collect()
    figures["rss_after_calls_mib"] = current_rss_mib()
    print(json.dumps(figures))


def large_answers(rows, calls):
    with tempfile.TemporaryDirectory() as folder:
        for shape in LARGE:
            started = time.perf_counter()
            path = record_large_answer(folder, shape, rows)
            size = path.stat().st_size
            print(f"{shape}: {rows:,} rows recorded, {size / 2**20:.1f} MiB, in {time.perf_counter() - started:.1f} s")
            environment = dict(os.environ, TESSARUL_CACHE_DIR=folder)
            child = subprocess.run([sys.executable, __file__, "--measure", shape, "--rows", str(rows),
                                    "--calls", str(calls)], env=environment, capture_output=True, text=True)
            if child.returncode != 0:
                sys.exit(f"{shape}: the measuring interpreter failed\n{child.stderr}")
            f = json.loads(child.stdout.splitlines()[-1])
            cells = rows * f["columns"]
            print(f"  call answered from the cache (read, decode, columns) {f['call_s']:8.3f} s"
                  f"  {rows / f['call_s']:12,.0f} rows/s  {f['call_s'] * 1e6 / rows:6.3f} s per million")
            print(f"  move_as_dict ({f['columns']} columns)                   {f['move_s']:8.3f} s"
                  f"  {rows / f['move_s']:12,.0f} rows/s  {f['move_s'] * 1e6 / rows:6.3f} s per million"
                  f"  {f['move_s'] * 1e9 / cells:6.0f} ns/cell")
            print(f"  memory: {f['rss_start_mib']:.0f} MiB at start, peak {f['peak_after_call_mib']:.0f} MiB by the"
                  f" end of the call ({f['rss_after_call_mib']:.0f} MiB held), peak {f['peak_after_move_mib']:.0f}"
                  f" MiB by the end of move_as_dict ({f['rss_after_move_mib']:.0f} MiB held)")
            print(f"  held once the answer is dropped: {f['rss_after_drop_mib'] - f['rss_start_mib']:+.0f} MiB after"
                  f" one call, {f['rss_after_calls_mib'] - f['rss_start_mib']:+.0f} MiB after {calls} calls"
                  f" (aim: at most +100 MiB)")
            path.unlink()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=200)
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--calls", type=int, default=5)
    parser.add_argument("--measure", choices=sorted(LARGE), help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.measure:
        measure_large(options.measure, options.rows, options.calls)
        return
    with tempfile.TemporaryDirectory() as folder:
        demo.use_recorded_market_data(folder)
        small_calls(options.repeat)
        large_answers(options.rows, options.calls)


if __name__ == "__main__":
    main()
