"""Cost of TessarulDataProvider calls answered from the example's recorded cache
(offline, no service), and of turning their columns into Python lists. Reported, not
gated.

    python3 bench/python/provider_calls.py [--repeat N]
"""
import argparse
import pathlib
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "examples"))
import demo  # noqa: E402  (the example's offline setup)

POOL = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"


def per_call(label, call, repeat):
    """Wall time per call, the mean over `repeat` calls: the query runs on the provider's
    worker threads while the caller waits, so the caller's own CPU time would miss it."""
    call()  # the first call loads the configuration and starts the runtime
    started = time.perf_counter()
    for _ in range(repeat):
        call()
    seconds = (time.perf_counter() - started) / repeat
    print(f"{label:<55} {seconds * 1e6:12.1f} us/call")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeat", type=int, default=200)
    repeat = parser.parse_args().repeat
    with tempfile.TemporaryDirectory() as folder:
        demo.use_recorded_market_data(folder)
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


if __name__ == "__main__":
    main()
