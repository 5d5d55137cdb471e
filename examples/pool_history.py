"""The back-test example's pool history read as columns through
kvq_sdk.tessarul.TessarulDataProvider, offline from the back-test's recorded cache: the
calls made to the pool over the back-test's blocks and the pool's liquidity positions at
the block before its start, each moved into a dict of columns (and into a pandas
DataFrame where pandas is installed). Prints the column names and row counts.

    python3 examples/pool_history.py
"""
import collections
import datetime
import tempfile

from kvq_sdk import tessarul

import demo  # the offline setup and the back-test's cache

POOL = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"
FIRST_BLOCK, LAST_BLOCK = 17_000_000, 17_002_999
# The block before the start (16,999,999) was mined at this instant.
BEFORE_START = datetime.datetime(2023, 4, 7, 23, 57, 59, tzinfo=datetime.timezone.utc)


def read_history():
    """{"calls": columns, "positions": columns}, each a dict of equal-length lists."""
    provider = tessarul.TessarulDataProvider()
    block = tessarul.BlockNumberOrTimestamp.block_number
    calls = provider.uniswap_v3_pool_calls(POOL, block(FIRST_BLOCK), block(LAST_BLOCK))
    positions = provider.uniswap_v3_pool_liquidity_positions(POOL, BEFORE_START)
    return {"calls": calls.move_as_dict(), "positions": positions.move_as_dict()}


def describe(name, columns):
    rows = len(next(iter(columns.values()), []))
    lines = [f"{name}: {rows:,} rows", "  columns: " + ", ".join(columns)]
    try:
        import pandas
    except ImportError:
        return lines
    frame = pandas.DataFrame(columns)
    return lines + [f"  as a DataFrame: {frame.shape[0]:,} x {frame.shape[1]}"]


def main():
    with tempfile.TemporaryDirectory() as folder:
        demo.use_recorded_market_data(folder, demo.BACKTEST_CACHE)
        history = read_history()
    print(f"pool {POOL}, offline from {demo.BACKTEST_CACHE.relative_to(demo.EXAMPLES.parent)}/")
    for name, columns in history.items():
        print("\n".join(describe(name, columns)))
    names = collections.Counter(history["calls"]["call_name"])
    print("calls by name: " + ", ".join(f"{name} {count}" for name, count in sorted(names.items())))


if __name__ == "__main__":
    main()
