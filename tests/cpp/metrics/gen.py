"""Independent reference for the rolling financial metrics.

Writes random daily price series and, for a few windows, the volatility,
Sharpe, Sortino and maximum drawdown computed straightforwardly with NumPy.
Usage: gen.py OUTPUT
"""
import math
import sys

import numpy as np

YEAR_SECONDS = 31_536_000
DAY_SECONDS = 86_400


def prices(rng, n, drift, scale):
    steps = rng.normal(drift, scale, n - 1)
    return 100.0 * np.concatenate(([1.0], np.cumprod(1.0 + steps)))


def window_stats(values, days, rate):
    returns = values[1:] / values[:-1] - 1.0
    years = days * DAY_SECONDS / YEAR_SECONDS
    root = math.sqrt(years)
    vol, sharpe, sortino = [], [], []
    for i in range(len(returns) - days + 1):
        w = returns[i:i + days]
        growth = math.prod(1.0 + w)
        yearly = growth ** (1.0 / years) - 1.0
        sd = np.std(w, ddof=1) / root
        negatives = w[w < 0.0]
        downside = np.std(negatives, ddof=1) / root if len(negatives) >= 2 else math.nan
        vol.append(sd)
        sharpe.append((yearly - rate) / sd)
        sortino.append((yearly - rate) / downside)
    drawdown = []
    for i in range(len(values) - days + 1):
        w = values[i:i + days]
        peaks = np.maximum.accumulate(w)
        drawdown.append(float(np.min((w[1:] - peaks[1:]) / peaks[1:])))
    return {"volatility": vol, "sharpe": sharpe, "sortino": sortino, "max_drawdown": drawdown}


def write_block(out, name, xs):
    out.write(f"{name} {len(xs)}\n")
    for x in xs:
        out.write(repr(float(x)) + "\n")


def main():
    rng = np.random.default_rng(20261213)
    series = [
        ("calm", prices(rng, 3000, 0.0004, 0.01), [(30, 0.0), (365, 0.05), (2999, 0.0)]),
        ("wild", prices(rng, 2000, -0.0002, 0.04), [(7, 0.02), (1999, 0.0)]),
    ]
    with open(sys.argv[1], "w") as out:
        for name, values, windows in series:
            write_block(out, f"series_{name}", values)
            for days, rate in windows:
                out.write(f"window {days} {rate!r}\n")
                for metric, xs in window_stats(values, days, rate).items():
                    write_block(out, metric, xs)
        out.write("end 0\n")


if __name__ == "__main__":
    main()
