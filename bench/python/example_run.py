"""Blocks per second of the example simulation (examples/simulation.yaml) stretched to
100,000 blocks and run through `Simulator.run()`, offline from its recorded market data,
next to the C++ engine's figure for the same document and run (bench/engine's
BM_ExampleDocumentRun, which steps the engine to the end and drops the outputs as run()
does). Target, reported and not gated: the Python layer adds at most 10 % per block.

    python3 bench/python/example_run.py --engine-bench BUILD_DIR/bench/engine/kvq_engine_bench
"""
import argparse
import json
import pathlib
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "examples"))
import demo  # noqa: E402  (the example's offline setup and document)

BLOCKS = 100_000
TARGET = 0.10


def python_blocks_per_second():
    """One run, built outside the timing: the CPU time of run() alone on the calling
    thread, the time Google Benchmark reports its rates in, so that other work on a
    shared machine weighs on neither figure."""
    with tempfile.TemporaryDirectory() as folder:
        demo.use_recorded_market_data(folder)
        simulator = demo.build_simulator(demo.example_document(BLOCKS, noise_trader=False))
        started = time.thread_time()
        simulator.run()
        return BLOCKS / (time.thread_time() - started)


def engine_blocks_per_second(engine_bench):
    """The C++ case's items (blocks) per second, from Google Benchmark's JSON report."""
    out = subprocess.run([engine_bench, "--benchmark_filter=^BM_ExampleDocumentRun", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    (case,) = json.loads(out)["benchmarks"]
    if case.get("error_occurred"):
        raise SystemExit(f"{engine_bench}: {case['error_message']}")
    return case["items_per_second"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--engine-bench", required=True, type=pathlib.Path,
                        help="the built kvq_engine_bench, whose BM_ExampleDocumentRun gives the C++ figure")
    engine_bench = parser.parse_args().engine_bench
    print(f"the example over {BLOCKS:,} blocks", flush=True)
    python = python_blocks_per_second()
    print(f"  Python, Simulator.run(): {python:>10,.0f} blocks per CPU second", flush=True)
    engine = engine_blocks_per_second(engine_bench)
    print(f"  C++ engine:              {engine:>10,.0f} blocks per CPU second")
    added = engine / python - 1  # the extra time per block, relative to the engine's
    verdict = "within" if added <= TARGET else "over"
    print(f"  Python layer adds {added:+.1%} per block ({verdict} the {TARGET:.0%} target)")


if __name__ == "__main__":
    main()
