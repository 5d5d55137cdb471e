"""Reference ticks for prices: an independent transcription of the price-to-tick rule
with Python floats. Usage: gen_price_ticks.py OUTPUT
Each line: price-text decimals0 decimals1 spacing tick."""
import math
import random
import sys
from decimal import Decimal

LN_TICK_BASE = 9.999500033329732e-05
MIN_TICK, MAX_TICK = -887272, 887272
I32_MIN, I32_MAX = -(2**31), 2**31 - 1


def power_of_ten(exponent):
    # Repeated squaring, a negative exponent dividing 1 by the positive power.
    n, base, result = abs(exponent), 10.0, 1.0
    while True:
        if n & 1:
            result *= base
        n >>= 1
        if n == 0:
            break
        base *= base
    return 1.0 / result if exponent < 0 else result


def tick_at_price(price, d0, d1, spacing):
    raw = price / power_of_ten(d0 - d1)
    if raw == 0:
        t = I32_MIN
    else:
        x = math.floor(math.log(raw) / LN_TICK_BASE) if math.isfinite(raw) else I32_MAX
        t = max(I32_MIN, min(I32_MAX, x))
    t = max(MIN_TICK, min(MAX_TICK, t))
    magnitude = abs(t) // spacing * spacing
    return -magnitude if t < 0 else magnitude


def price_text(rng):
    mantissa = rng.choice([rng.randrange(1, 10**6), rng.randrange(1, 2**64), rng.randrange(0, 2**96)])
    scale = rng.randrange(0, 29)
    digits = str(mantissa).rjust(scale + 1, "0")
    return digits if scale == 0 else digits[:-scale] + "." + digits[-scale:]


def main():
    rng = random.Random(20261213)
    spacings = [1, 10, 60, 200]
    with open(sys.argv[1], "w") as out:
        for i in range(100_000):
            text = price_text(rng)
            if i % 10 == 0:
                d0, d1 = rng.randrange(0, 256), rng.randrange(0, 256)
            else:
                d0, d1 = rng.randrange(0, 25), rng.randrange(0, 25)
            spacing = rng.choice(spacings) if i % 7 else rng.randrange(1, 2**23)
            tick = tick_at_price(float(Decimal(text)), d0, d1, spacing)
            out.write(f"{text} {d0} {d1} {spacing} {tick}\n")


if __name__ == "__main__":
    main()
