"""Reference results for the concentrated-liquidity math: every formula transcribed
with Python's unbounded integers, the tick factors derived from their definition.
Usage: gen.py OUTPUT GROUP [--explain FUNCTION BLOCK]; see ../wideint/case_stream.py."""
import os
import sys
from decimal import Decimal, getcontext

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wideint"))
from case_stream import main  # noqa: E402

U256 = 1 << 256
U160 = 1 << 160
Q96 = 1 << 96
PIPS = 1_000_000
MIN_SQRT_RATIO = 4295128739
MAX_SQRT_RATIO = 1461446703485210103287273052203988822378723970342
TICK_LOW_OFFSET = 3402992956809132418596140100660247210
TICK_HIGH_OFFSET = 291339464771989622907027621153398088495


class Failure(Exception):
    """An error value; its argument is the message."""


class Panic(Exception):
    """The run stops; its argument is the message."""


def condition(text):
    return Failure("failed condition: " + text)


def derived_constants():
    getcontext().prec = 100
    base = Decimal("1.0001")
    factors = [int((Decimal(2) ** 128 * base ** (Decimal(-(2 ** k)) / 2)).to_integral_value()) for k in range(20)]
    multiplier = int((Decimal(2) ** 64 / (base.ln() / 2 / Decimal(2).ln())).to_integral_value())
    return factors, multiplier


FACTORS, LOG_MULTIPLIER = derived_constants()
assert LOG_MULTIPLIER == 255738958999603826347141


def narrow160(v):
    if v >= U160:
        raise Panic("Uint conversion error: value does not fit in 160 bits")
    return v


# --- tick math ---------------------------------------------------------------------

def sqrt_ratio_at_tick(tick):
    magnitude = abs(tick)
    if magnitude > 887272:
        raise Failure("T")
    ratio = FACTORS[0] if magnitude & 1 else 1 << 128
    for k in range(1, 20):
        if magnitude >> k & 1:
            ratio = ratio * FACTORS[k] >> 128
    if tick > 0:
        ratio = (U256 - 1) // ratio
    return narrow160((ratio >> 32) + (1 if ratio & 0xFFFFFFFF else 0))


def tick_at_sqrt_ratio(price):
    if not MIN_SQRT_RATIO <= price < MAX_SQRT_RATIO:
        raise Failure("R")
    ratio = price << 32
    r, msb = ratio, 0
    for shift, threshold in ((7, 2 ** 128 - 1), (6, 2 ** 64 - 1), (5, 2 ** 32 - 1), (4, 0xFFFF), (3, 0xFF),
                             (2, 0xF), (1, 0x3), (0, 0x1)):
        f = 1 << shift if r > threshold else 0
        msb |= f
        r >>= f
    r = ratio >> (msb - 127) if msb >= 128 else ratio << (127 - msb)
    log_2 = (msb - 128) << 64
    for bit in range(63, 49, -1):
        r = r * r >> 127
        f = r >> 128
        log_2 |= f << bit
        r >>= f
    log_sqrt10001 = log_2 * LOG_MULTIPLIER
    tick_low = (log_sqrt10001 - TICK_LOW_OFFSET) >> 128
    tick_high = (log_sqrt10001 + TICK_HIGH_OFFSET) >> 128
    if tick_low == tick_high:
        return tick_low
    return tick_high if sqrt_ratio_at_tick(tick_high) <= price else tick_low


# --- full math ---------------------------------------------------------------------

def mul_div(a, b, d):
    if d == 0:
        raise Failure("division by zero")
    q = a * b // d
    if q >= U256:
        raise Failure("ovewrflow")
    return q


def mul_div_rounding_up(a, b, d):
    if d == 0:
        raise Failure("division by zero")
    q, r = divmod(a * b, d)
    q += 1 if r else 0
    if q >= U256:
        raise Failure("ovewrflow")
    return q


def div_rounding_up(x, y):
    if y == 0:
        raise Failure("division by zero")
    return x // y + (1 if x % y else 0)


# --- amounts and prices ------------------------------------------------------------

def amount0_delta(a, b, liquidity, round_up):
    if a > b:
        a, b = b, a
    numerator1, numerator2 = liquidity << 96, b - a
    if a == 0:
        raise condition("sqrt_ratio_ax96 > U160::ZERO")
    if round_up:
        return div_rounding_up(mul_div_rounding_up(numerator1, numerator2, b), a)
    return mul_div(numerator1, numerator2, b) // a


def amount1_delta(a, b, liquidity, round_up):
    if a > b:
        a, b = b, a
    return mul_div_rounding_up(liquidity, b - a, Q96) if round_up else mul_div(liquidity, b - a, Q96)


def signed256(v):
    v %= U256
    return v - U256 if v >> 255 else v


def signed_delta(unsigned, a, b, liquidity):
    if liquidity < 0:
        return signed256(-unsigned(a, b, -liquidity, False))
    return signed256(unsigned(a, b, liquidity, True))


def next_from_amount0(price, liquidity, amount, add):
    if amount == 0:
        return price
    numerator1 = liquidity << 96
    product = amount * price % U256
    if add:
        if product // amount == price:
            denominator = (numerator1 + product) % U256
            if denominator >= numerator1:
                return narrow160(mul_div_rounding_up(numerator1, price, denominator))
        t = numerator1 // price + amount
        if t >= U256:
            raise Failure("ovewrflow")
        return narrow160(div_rounding_up(numerator1, t))
    if not (product // amount == price and numerator1 > product):
        raise condition("product / amount == sqrt_px96 && numerator1 > product")
    return narrow160(mul_div_rounding_up(numerator1, price, numerator1 - product))


def next_from_amount1(price, liquidity, amount, add):
    if add:
        total = price + mul_div(amount, Q96, liquidity)
        if total >= U160:
            raise Failure("ovewrflow")
        return total
    quotient = mul_div_rounding_up(amount, Q96, liquidity)
    if not price > quotient:
        raise condition("sqrt_px96 > quotient")
    return price - quotient


def require_price_and_liquidity(price, liquidity):
    if price == 0:
        raise condition("sqrt_px96 > Uint::ZERO")
    if liquidity == 0:
        raise condition("liquidity > Uint::ZERO")


def next_from_input(price, liquidity, amount, zero_for_one):
    require_price_and_liquidity(price, liquidity)
    if zero_for_one:
        return next_from_amount0(price, liquidity, amount, True)
    return next_from_amount1(price, liquidity, amount, True)


def next_from_output(price, liquidity, amount, zero_for_one):
    require_price_and_liquidity(price, liquidity)
    if zero_for_one:
        return next_from_amount1(price, liquidity, amount, False)
    return next_from_amount0(price, liquidity, amount, False)


# --- swap step ---------------------------------------------------------------------

def swap_step(current, target, liquidity, remaining, fee):
    zero_for_one = current >= target
    exact_in = remaining >= 0
    complement = (PIPS - fee) % U256
    if exact_in:
        less_fee = mul_div(remaining, complement, PIPS)
        if not (less_fee < remaining or (fee == 0 and less_fee == remaining)):
            raise Panic("assertion failed: amount_remaining_less_fee < amount_remaining ||\n"
                        "    (fee_pips == Uint::ZERO && amount_remaining_less_fee == amount_remaining)")
        amount_in = (amount0_delta(target, current, liquidity, True) if zero_for_one
                     else amount1_delta(current, target, liquidity, True))
        nxt = target if less_fee >= amount_in else next_from_input(current, liquidity, less_fee, zero_for_one)
    else:
        magnitude = -remaining
        amount_out = (amount1_delta(target, current, liquidity, False) if zero_for_one
                      else amount0_delta(current, target, liquidity, False))
        nxt = target if magnitude >= amount_out else next_from_output(current, liquidity, magnitude, zero_for_one)
    reached = target == nxt
    if zero_for_one:
        if not (reached and exact_in):
            amount_in = amount0_delta(nxt, current, liquidity, True)
        if not (reached and not exact_in):
            amount_out = amount1_delta(nxt, current, liquidity, False)
    else:
        if not (reached and exact_in):
            amount_in = amount1_delta(current, nxt, liquidity, True)
        if not (reached and not exact_in):
            amount_out = amount0_delta(current, nxt, liquidity, False)
    if not exact_in and amount_out > magnitude:
        amount_out = magnitude
    if exact_in and nxt != target:
        fee_amount = remaining - amount_in
    else:
        fee_amount = mul_div_rounding_up(amount_in, fee, complement)
    return nxt, amount_in, amount_out, fee_amount


# --- case shapes (mirrored in differential_test.cpp) and lines --------------------------

def operand(s):
    return s.uint(256) if s.word() % 2 else s.limbs(4)


def price(s):
    """Mostly log-uniform over [2^32, 2^160); a quarter anything below 2^160."""
    w = s.word()
    if w % 4 == 0:
        return s.uint(160)
    width = 33 + (w >> 2) % 128
    return s.bits(width - 1) | 1 << (width - 1)


def tick(s):
    w = s.word()
    pattern = (w >> 3) & 0xFFFFFF
    if w % 8 == 0:
        return pattern - (1 << 24) if pattern >> 23 else pattern
    return (w >> 3) % 1774545 - 887272


def signed_liquidity(s):
    w = s.word()
    magnitude = s.uint(127)
    return -magnitude - (w >> 1 & 1) if w & 1 else magnitude


def fee(s):
    w = s.word()
    return (0, 100, 500, 3000, 10000)[w % 8] if w % 8 < 5 else (w >> 3) % PIPS


def swap_target(s, current):
    w = s.word()
    mode = w % 4
    if mode == 0:
        return price(s)
    if mode == 1:
        return current
    delta = (current >> ((w >> 2) % 64)) + 1
    return max(current - delta, 0) if w >> 8 & 1 else min(current + delta, U160 - 1)


def h(v):
    return "%x" % v


def line(inputs, compute):
    try:
        result = compute()
    except Failure as e:
        return inputs + " -> E " + e.args[0]
    except Panic as e:
        return inputs + " -> P " + e.args[0]
    outputs = result if isinstance(result, tuple) else (result,)
    return inputs + " -> " + " ".join(v if isinstance(v, str) else h(v) for v in outputs)


def tick_case(s):
    t = tick(s)
    return line(str(t), lambda: sqrt_ratio_at_tick(t))


def price_tick_case(s):
    p = price(s)
    return line(h(p), lambda: str(tick_at_sqrt_ratio(p)))


def ternary(function):
    def case(s):
        a, b, d = operand(s), operand(s), operand(s)
        return line("%s %s %s" % (h(a), h(b), h(d)), lambda: function(a, b, d))
    return case


def div_up_case(s):
    x, y = operand(s), operand(s)
    return line("%s %s" % (h(x), h(y)), lambda: div_rounding_up(x, y))


def delta_case(function):
    def case(s):
        a, b, liquidity, round_up = price(s), price(s), s.uint(128), s.below(2)
        return line("%s %s %s %d" % (h(a), h(b), h(liquidity), round_up),
                    lambda: function(a, b, liquidity, bool(round_up)))
    return case


def signed_delta_case(function):
    def case(s):
        a, b, liquidity = price(s), price(s), signed_liquidity(s)
        return line("%s %s %s" % (h(a), h(b), h(liquidity)), lambda: signed_delta(function, a, b, liquidity))
    return case


def next_amount(s, p):
    """Mostly any amount; a quarter of them make amount * price just fit below 2^256."""
    w = s.word()
    if w % 4 == 0 and p:
        return (U256 - 1 - s.uint(224)) // p
    return s.uint(256)


def next_price_case(function):
    def case(s):
        p, liquidity = price(s), s.uint(128)
        amount, flag = next_amount(s, p), s.below(2)
        return line("%s %s %s %d" % (h(p), h(liquidity), h(amount), flag),
                    lambda: function(p, liquidity, amount, bool(flag)))
    return case


def swap_case(s):
    current = price(s)
    target = swap_target(s, current)
    liquidity = s.uint(128)
    w = s.word()
    magnitude = max(s.uint(255), 1)
    remaining = -magnitude if w & 1 else magnitude
    pips = fee(s)
    return line("%s %s %s %s %d" % (h(current), h(target), h(liquidity), h(remaining), pips),
                lambda: swap_step(current, target, liquidity, remaining, pips))


GROUPS = {
    "tick": {"get_sqrt_ratio_at_tick": tick_case, "get_tick_at_sqrt_ratio": price_tick_case},
    "full": {"mul_div": ternary(mul_div), "mul_div_rounding_up": ternary(mul_div_rounding_up),
             "div_rounding_up": div_up_case},
    "amount": {"get_amount0_delta": delta_case(amount0_delta), "get_amount1_delta": delta_case(amount1_delta),
               "get_amount0_delta_signed": signed_delta_case(amount0_delta),
               "get_amount1_delta_signed": signed_delta_case(amount1_delta)},
    "price": {"get_next_sqrt_price_from_amount0_rounding_up": next_price_case(next_from_amount0),
              "get_next_sqrt_price_from_amount1_rounding_down": next_price_case(next_from_amount1),
              "get_next_sqrt_price_from_input": next_price_case(next_from_input),
              "get_next_sqrt_price_from_output": next_price_case(next_from_output)},
    "swap": {"compute_swap_step": swap_case},
}

if __name__ == "__main__":
    main(GROUPS[sys.argv.pop(2)])
