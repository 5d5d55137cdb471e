"""examples/demo.py (`make demo`): its step-by-step collection gives run_to_dict's series,
its Python noise trader trades the native pool, and its summary and progress."""
import datetime
import itertools
import math
import sys
import types

import pytest

import kvq_sdk
from example_simulator import ROOT, golden, same_series, tail

sys.path.insert(0, str(ROOT / "examples"))
import demo  # noqa: E402


def test_stepping_collects_what_run_to_dict_returns():
    document = demo.example_document(noise_trader=False)
    assert demo.observed_blocks(document) == 52
    stepped = demo.run_with_progress(demo.build_simulator(document), 52)
    assert same_series(stepped, golden())
    assert same_series(demo.build_simulator(document).run_to_dict(), stepped)


@pytest.mark.parametrize("step", [1, 10, 52])
def test_the_noise_trader_asks_for_its_blocks_whatever_the_observation_step(step):
    document = demo.example_document().replace("block_step_metrics: 1 ", f"block_step_metrics: {step} ", 1)
    assert f"block_step_metrics: {step} " in document
    factory = demo.NoiseTraderFactory()
    demo.build_simulator(document, factory).run()
    (trader,) = factory.traders
    assert trader.swaps == 18  # every third of the 52 blocks, observed or not


def test_the_noise_trader_trades_the_pool_beside_the_agents():
    factory = demo.NoiseTraderFactory()
    simulator = demo.build_simulator(demo.example_document(), factory)
    series = simulator.run_to_dict()
    (trader,) = factory.traders
    assert trader.swaps == 18  # every third of the 52 blocks
    volume = 'weth_usdc.total_volume:{token="WETH"}'
    assert series[volume]["values"][-1] > golden()[volume]["values"][-1]
    # The agents' own metrics are all there; the trader is no agent.
    assert {name.split(".")[0] for name in series} == {"alice", "bob", "carol", "common", "weth_usdc"}


def test_a_run_with_the_noise_trader_saved_midway_goes_on_unchanged():
    whole = demo.build_simulator(demo.example_document(), demo.NoiseTraderFactory()).run_to_dict()
    first_half = demo.build_simulator(demo.example_document(), demo.NoiseTraderFactory())
    last = [step.time for step in itertools.islice(first_half, 20)][-1]
    restored = kvq_sdk.Simulator.from_json(first_half.to_json())  # the trader and its random state inside
    assert same_series(restored.run_to_dict(), tail(whole, int(last.timestamp())))


def test_the_noise_trader_entry_is_checked_by_its_schema():
    document = demo.example_document().replace("every: 3", "every: 0")
    with pytest.raises(Exception, match="invalid config for noise_trader") as raised:
        demo.build_simulator(document, demo.NoiseTraderFactory())
    assert type(raised.value).__name__ == "SimulatorBuildError"


def test_stretching_the_period():
    document = demo.example_document(blocks=1000, noise_trader=False)
    assert "timestamp_end: 1680923891" in document
    assert demo.observed_blocks(document) == 1001


# Returns +1 %, -1/101, +1 %: mean 0.0033663, sample deviation 0.0114898, and
# 2,628,000 blocks a year.
@pytest.mark.parametrize("values, expected", [
    ([100.0, 101.0, 100.0, 101.0], 474.95905),
    ([100.0, math.nan, 100.0, 101.0, 100.0, 101.0], 474.95905),  # no return across a gap
    ([100.0, 100.0, 100.0], math.nan),  # returns that never vary
    ([100.0, 101.0], math.nan),  # a single return
])
def test_sharpe_ratio(values, expected):
    got = demo.sharpe_ratio(values)
    assert (math.isnan(got) and math.isnan(expected)) or got == pytest.approx(expected, rel=1e-6)


def test_summary_lines():
    text = demo.summary(golden(), None)
    lines = text.splitlines()
    assert lines[0] == "52 blocks from 2023-04-07 23:58:01 to 2023-04-08 00:08:13 UTC, values in USDC"
    assert [line.split()[0] for line in lines[3:6]] == ["alice", "bob", "carol"]
    assert lines[3].split()[-1] == "13.95"  # alice's fees, collected or not
    assert "1,849.37 USDC per WETH at the end (market 1,847.53)" in text
    # The demo's own figure, which says how it is computed: not the language's daily sharpe_ratio.
    assert lines[-1] == ("alice, the liquidity provider: Sharpe ratio -166.64 "
                         "(from per-block returns, annualised at 12 s a block, risk-free rate 0)")
    assert "noise trader" not in text
    assert demo.summary(golden(), 7).endswith("noise trader (Python): 7 swaps sent")


def test_progress_shows_on_stderr_only_past_a_second(monkeypatch, capsys):
    document = demo.example_document(noise_trader=False)
    demo.run_with_progress(demo.build_simulator(document), 52)
    assert capsys.readouterr().err == ""

    clock = itertools.count(0, 0.125)  # each block an eighth of a second
    monkeypatch.setattr(demo.time, "monotonic", lambda: next(clock))
    demo.run_with_progress(demo.build_simulator(document), 52)
    assert capsys.readouterr().err == "".join(f"\r{n} of 52 blocks" for n in range(8, 52, 8)) + "\r52 blocks in 6.6 s\n"


def terminal_lines(text):
    """What a terminal shows for `text`: each line as its carriage returns leave it,
    without the blanks at its end."""
    lines = []
    for line in text.split("\n"):
        shown = ""
        for part in line.split("\r"):
            shown = part + shown[len(part):]
        lines.append(shown.rstrip(" "))
    return lines


def steps(count, then=None):
    """`count` stand-in steps with no observables, then `then` raised if given."""
    at = datetime.datetime(2023, 4, 8, tzinfo=datetime.timezone.utc)
    yield from itertools.repeat(types.SimpleNamespace(time=at, observables={}), count)
    if then is not None:
        raise then


@pytest.mark.parametrize("error, shown", [
    # "12,000 blocks in 6.0 s" is shorter than the progress lines before it.
    (None, ["12,000 blocks in 6.0 s", ""]),
    # Whatever reports the error starts on a line of its own.
    (KeyboardInterrupt(), ["4,001 of 12,000 blocks", ""]),
])
def test_the_progress_line_is_overwritten_whole_and_ended(monkeypatch, capsys, error, shown):
    clock = itertools.count(0, 0.0005)  # each block half a millisecond
    monkeypatch.setattr(demo.time, "monotonic", lambda: next(clock))
    count = 5_000 if error else 12_000
    try:
        demo.run_with_progress(steps(count, error), 12_000)
    except KeyboardInterrupt:
        pass
    assert terminal_lines(capsys.readouterr().err) == shown
