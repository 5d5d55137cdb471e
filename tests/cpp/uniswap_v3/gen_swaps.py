"""Reference results for whole swaps: the pool's swap loop (bitmap search within one
word, tick crossing, fees, protocol fee) transcribed with Python's unbounded integers
over the step math of gen.py, on random pools built from a few positions.
Usage: gen_swaps.py OUTPUT [--cases N] [--explain FUNCTION BLOCK]; see ../wideint/case_stream.py."""
import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "wideint"))
from case_stream import main  # noqa: E402

_spec = importlib.util.spec_from_file_location("v3_math", os.path.join(HERE, "gen.py"))
v3 = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(v3)
MAX_SQRT_RATIO, MIN_SQRT_RATIO, U256, Failure = v3.MAX_SQRT_RATIO, v3.MIN_SQRT_RATIO, v3.U256, v3.Failure
h, line, mul_div, swap_step = v3.h, v3.line, v3.mul_div, v3.swap_step
sqrt_ratio_at_tick, tick_at_sqrt_ratio = v3.sqrt_ratio_at_tick, v3.tick_at_sqrt_ratio

MIN_TICK, MAX_TICK = -887272, 887272
I256_LIMIT = 1 << 255
SPACINGS = (1, 10, 60, 200)
FEES = (100, 500, 3000, 10000)
FEE_PROTOCOLS = (0, 0, 0x44, 0x54)


def signed256(v):
    if not -I256_LIMIT <= v < I256_LIMIT:
        raise Failure("ovewrflow")
    return v


def to_signed(v):
    """An unsigned step amount taken as signed 256-bit."""
    if v >= I256_LIMIT:
        raise Failure("The swap amount %d is too large for the pool" % v)
    return v


def next_initialized(ticks, tick, spacing, lte):
    """The next initialised tick within one bitmap word, as (tick, initialised)."""
    c = tick // spacing  # floor division, as the compressed tick rounds down
    compressed = sorted(t // spacing for t in ticks)
    if lte:
        low = c >> 8 << 8
        found = [x for x in compressed if low <= x <= c]
        return (found[-1] * spacing, True) if found else (low * spacing, False)
    start = c + 1
    high = (start >> 8 << 8) + 255
    found = [x for x in compressed if start <= x <= high]
    return (found[0] * spacing, True) if found else (high * spacing, False)


def swap(pool, zero_for_one, amount_specified, limit):
    spacing, fee, fee_protocol, price, tick, liquidity, nets = pool
    if amount_specified == 0:
        raise Failure("AS")
    if zero_for_one:
        ok = limit < price and limit > MIN_SQRT_RATIO
    else:
        ok = limit > price and limit < MAX_SQRT_RATIO
    if not ok:
        raise Failure("SPL")
    protocol_share = fee_protocol % 16 if zero_for_one else fee_protocol >> 4
    exact_in = amount_specified > 0
    remaining, calculated = amount_specified, 0
    fee_growth, protocol_fee = 0, 0
    while remaining != 0 and price != limit:
        start = price
        nxt, initialized = next_initialized(nets, tick, spacing, zero_for_one)
        nxt = max(MIN_TICK, min(MAX_TICK, nxt))
        next_price = sqrt_ratio_at_tick(nxt)
        if zero_for_one:
            target = limit if next_price < limit else next_price
        else:
            target = limit if next_price > limit else next_price
        price, amount_in, amount_out, fee_amount = swap_step(price, target, liquidity, remaining, fee)
        if exact_in:
            remaining -= to_signed(amount_in + fee_amount)
            calculated = signed256(calculated - to_signed(amount_out))
        else:
            remaining += to_signed(amount_out)
            calculated = signed256(calculated + to_signed(amount_in + fee_amount))
        if protocol_share > 0:
            delta = fee_amount // protocol_share
            fee_amount -= delta
            if delta >= 1 << 128:
                raise Failure("The protocol fee %d is too large for the pool" % delta)
            protocol_fee = (protocol_fee + delta) % (1 << 128)
        if liquidity > 0:
            fee_growth = (fee_growth + mul_div(fee_amount, 1 << 128, liquidity)) % U256
        if price == next_price:
            if initialized:
                net = nets[nxt]
                if zero_for_one:
                    net = -net
                liquidity += net
                if liquidity < 0:
                    raise Failure("LS")
                if liquidity >= 1 << 128:
                    raise Failure("LA")
            tick = nxt - 1 if zero_for_one else nxt
        elif price != start:
            tick = tick_at_sqrt_ratio(price)
    if zero_for_one == exact_in:
        amount0, amount1 = amount_specified - remaining, calculated
    else:
        amount0, amount1 = calculated, amount_specified - remaining
    return "%s %s %s %d %s %s %s" % (sgn(amount0), sgn(amount1), h(price), tick, h(liquidity), h(fee_growth),
                                     h(protocol_fee))


def sgn(v):
    return "-" + h(-v) if v < 0 else h(v)


# --- case shape (mirrored in swap_differential_test.cpp) -------------------------------

def pool_case(s):
    """A pool of one to six positions around a random centre, and its current price."""
    spacing = SPACINGS[s.below(4)]
    fee = FEES[s.below(4)]
    fee_protocol = FEE_PROTOCOLS[s.below(4)]
    centre = s.below(2 * 800_000) - 800_000
    spread = (1, 4, 40, 400)[s.below(4)]
    nets = {}
    positions = []
    for _ in range(1 + s.below(6)):
        lower = (centre // spacing - s.below(spread) - 1) * spacing
        upper = (centre // spacing + s.below(spread) + 1) * spacing
        bound = MAX_TICK // spacing * spacing
        lower, upper = max(lower, -bound), min(upper, bound)
        amount = 1 + s.bits(1 + s.below(100))
        positions.append((lower, upper, amount))
        nets[lower] = nets.get(lower, 0) + amount
        nets[upper] = nets.get(upper, 0) - amount
    offset = s.below(2 * spread * spacing + 1) - spread * spacing
    tick = max(MIN_TICK, min(MAX_TICK - 1, centre + offset))
    low, high = sqrt_ratio_at_tick(tick), sqrt_ratio_at_tick(tick + 1)
    price = low + s.bits(160) % (high - low)
    tick = tick_at_sqrt_ratio(price)
    liquidity = sum(a for lo, up, a in positions if lo <= tick < up)
    return (spacing, fee, fee_protocol, price, tick, liquidity, nets), positions


def swap_case(s):
    pool, positions = pool_case(s)
    zero_for_one = s.below(2) == 1
    w = s.word()
    magnitude = 1 + s.bits(1 + (w >> 2) % 140)
    amount = -magnitude if w & 1 else magnitude
    if w & 2:
        amount = 0 if (w >> 12) % 64 == 0 else amount
    mode = s.below(4)
    price = pool[3]
    if mode == 0:
        limit = MIN_SQRT_RATIO + 1 if zero_for_one else MAX_SQRT_RATIO - 1
    elif mode == 1:
        limit = price - 1 - s.bits(1 + s.below(150)) % price if zero_for_one else price + 1 + s.bits(1 + s.below(150))
        limit = max(min(limit, MAX_SQRT_RATIO), MIN_SQRT_RATIO)
    else:
        step = (-1 if zero_for_one else 1) * s.below(3000)
        limit = sqrt_ratio_at_tick(max(MIN_TICK, min(MAX_TICK, pool[4] + step)))
    inputs = "%d %d %d %s %d | %s | %d %s %s" % (
        pool[0], pool[1], pool[2], h(price), pool[4],
        " ".join("%d:%d:%s" % (lo, up, h(a)) for lo, up, a in positions),
        zero_for_one, sgn(amount), h(limit))
    return line(inputs, lambda: swap(pool, zero_for_one, amount, limit))


if __name__ == "__main__":
    main({"swap": swap_case})
