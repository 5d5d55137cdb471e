"""A v3 pool's price, tick and liquidity under mints, burns and swaps, in exact integer
arithmetic with the pool contract's own rounding, so that a history made with it
replays call for call on the native pool. Positions have no owners and no fees: a
replayed call from an account without a wallet moves ticks and liquidity only.
Failures raise PoolRevert with the contract's short reason ("LS", "SPL", "AS")."""
import bisect

MIN_TICK, MAX_TICK = -887272, 887272
MIN_SQRT_RATIO = 4295128739
MAX_SQRT_RATIO = 1461446703485210103287273052203988822378723970342
Q96 = 1 << 96
U256 = 1 << 256

# getSqrtRatioAtTick's factors for each bit of |tick| above the first.
TICK_FACTORS = [
    0xfff97272373d413259a46990580e213a, 0xfff2e50f5f656932ef12357cf3c7fdcc, 0xffe5caca7e10e4e61c3624eaa0941cd0,
    0xffcb9843d60f6159c9db58835c926644, 0xff973b41fa98c081472e6896dfb254c0, 0xff2ea16466c96a3843ec78b326b52861,
    0xfe5dee046a99a2a811c461f1969c3053, 0xfcbe86c7900a88aedcffc83b479aa3a4, 0xf987a7253ac413176f2b074cf7815e54,
    0xf3392b0822b70005940c7a398e4b70f3, 0xe7159475a2c29b7443b29c7fa6e889d9, 0xd097f3bdfd2022b8845ad8f792aa5825,
    0xa9f746462d870fdf8a65dc1f90e061e5, 0x70d869a156d2a1b890bb3df62baf32f7, 0x31be135f97d08fd981231505542fcfa6,
    0x9aa508b5b7a84e1c677de54f3e99bc9, 0x5d6af8dedb81196699c329225ee604, 0x2216e584f5fa1ea926041bedfe98,
    0x48a170391f7dc42444e8fa2,
]


class PoolRevert(Exception):
    pass


def sqrt_ratio_at_tick(tick):
    a = abs(tick)
    ratio = 0xfffcb933bd6fad37aa2d162d1a594001 if a & 1 else 1 << 128
    for bit, factor in enumerate(TICK_FACTORS, 1):
        if a & (1 << bit):
            ratio = (ratio * factor) >> 128
    if tick > 0:
        ratio = (U256 - 1) // ratio
    return (ratio >> 32) + (1 if ratio & 0xFFFFFFFF else 0)


def tick_at_sqrt_ratio(sqrt_price):
    """The greatest tick whose ratio is at or below the price."""
    low, high = MIN_TICK, MAX_TICK
    while low < high:
        middle = (low + high + 1) // 2
        if sqrt_ratio_at_tick(middle) <= sqrt_price:
            low = middle
        else:
            high = middle - 1
    return low


def div_up(a, b):
    return -(-a // b)


def mul_div_up(a, b, d):
    return div_up(a * b, d)


def amount0_delta(a, b, liquidity, round_up):
    a, b = min(a, b), max(a, b)
    numerator1, numerator2 = liquidity << 96, b - a
    if round_up:
        return div_up(mul_div_up(numerator1, numerator2, b), a)
    return numerator1 * numerator2 // b // a


def amount1_delta(a, b, liquidity, round_up):
    a, b = min(a, b), max(a, b)
    return mul_div_up(liquidity, b - a, Q96) if round_up else liquidity * (b - a) // Q96


def next_from_amount0(sqrt_price, liquidity, amount, add):
    if amount == 0:
        return sqrt_price
    numerator1 = liquidity << 96
    product = amount * sqrt_price
    if add:
        if product < U256 and numerator1 + product < U256:
            return mul_div_up(numerator1, sqrt_price, numerator1 + product)
        return div_up(numerator1, numerator1 // sqrt_price + amount)
    if product >= U256 or numerator1 <= product:
        raise PoolRevert("amount0 exceeds the reserve")
    return mul_div_up(numerator1, sqrt_price, numerator1 - product)


def next_from_amount1(sqrt_price, liquidity, amount, add):
    if add:
        return sqrt_price + (amount << 96) // liquidity
    quotient = div_up(amount << 96, liquidity)
    if sqrt_price <= quotient:
        raise PoolRevert("amount1 exceeds the reserve")
    return sqrt_price - quotient


def swap_step(current, target, liquidity, remaining, fee_pips):
    """(next sqrt price, amount in, amount out, fee)."""
    zero_for_one = current >= target
    exact_in = remaining >= 0
    if exact_in:
        less_fee = remaining * (1_000_000 - fee_pips) // 1_000_000
        amount_in = (amount0_delta(target, current, liquidity, True) if zero_for_one
                     else amount1_delta(current, target, liquidity, True))
        if less_fee >= amount_in:
            next_price = target
        elif zero_for_one:
            next_price = next_from_amount0(current, liquidity, less_fee, True)
        else:
            next_price = next_from_amount1(current, liquidity, less_fee, True)
    else:
        amount_out = (amount1_delta(target, current, liquidity, False) if zero_for_one
                      else amount0_delta(current, target, liquidity, False))
        if -remaining >= amount_out:
            next_price = target
        elif zero_for_one:
            next_price = next_from_amount1(current, liquidity, -remaining, False)
        else:
            next_price = next_from_amount0(current, liquidity, -remaining, False)
    reached = next_price == target
    if zero_for_one:
        if not (reached and exact_in):
            amount_in = amount0_delta(next_price, current, liquidity, True)
        if not (reached and not exact_in):
            amount_out = amount1_delta(next_price, current, liquidity, False)
    else:
        if not (reached and exact_in):
            amount_in = amount1_delta(current, next_price, liquidity, True)
        if not (reached and not exact_in):
            amount_out = amount0_delta(current, next_price, liquidity, False)
    if not exact_in and amount_out > -remaining:
        amount_out = -remaining
    if exact_in and next_price != target:
        fee = remaining - amount_in
    else:
        fee = mul_div_up(amount_in, fee_pips, 1_000_000 - fee_pips)
    return next_price, amount_in, amount_out, fee


class Pool:
    def __init__(self, sqrt_price, fee_pips, tick_spacing):
        self.sqrt_price = sqrt_price
        self.tick = tick_at_sqrt_ratio(sqrt_price)
        self.fee_pips, self.spacing = fee_pips, tick_spacing
        self.liquidity = 0
        self.gross, self.net = {}, {}
        self.initialized = []  # compressed ticks with liquidity, ascending

    def _update_tick(self, tick, delta, upper):
        gross = self.gross.get(tick, 0)
        after = gross + delta
        if after < 0:
            raise PoolRevert("LS")
        if (gross == 0) != (after == 0):
            compressed = tick // self.spacing
            if after:
                bisect.insort(self.initialized, compressed)
            else:
                self.initialized.remove(compressed)
        if after:
            self.gross[tick] = after
            self.net[tick] = self.net.get(tick, 0) + (-delta if upper else delta)
        else:
            self.gross.pop(tick, None)
            self.net.pop(tick, None)

    def modify(self, lower, upper, delta):
        """A mint (delta > 0) or burn (delta < 0) of liquidity over [lower, upper);
        nothing changes when it reverts."""
        if lower >= upper or lower < MIN_TICK or upper > MAX_TICK:
            raise PoolRevert("TLU")
        in_range = lower <= self.tick < upper
        if self.gross.get(lower, 0) + delta < 0 or self.gross.get(upper, 0) + delta < 0:
            raise PoolRevert("LS")
        if in_range and self.liquidity + delta < 0:
            raise PoolRevert("LS")
        self._update_tick(lower, delta, False)
        self._update_tick(upper, delta, True)
        if in_range:
            self.liquidity += delta

    def _next_tick(self, zero_for_one):
        compressed = self.tick // self.spacing
        if zero_for_one:
            word_start = (compressed >> 8) << 8
            i = bisect.bisect_right(self.initialized, compressed) - 1
            if i >= 0 and self.initialized[i] >= word_start:
                return self.initialized[i] * self.spacing, True
            return word_start * self.spacing, False
        word_end = (((compressed + 1) >> 8) << 8) + 255
        i = bisect.bisect_left(self.initialized, compressed + 1)
        if i < len(self.initialized) and self.initialized[i] <= word_end:
            return self.initialized[i] * self.spacing, True
        return word_end * self.spacing, False

    def swap(self, zero_for_one, amount_specified, limit):
        """Returns (amount0, amount1) the pool's balances change by."""
        if amount_specified == 0:
            raise PoolRevert("AS")
        if zero_for_one and not MIN_SQRT_RATIO < limit < self.sqrt_price:
            raise PoolRevert("SPL")
        if not zero_for_one and not self.sqrt_price < limit < MAX_SQRT_RATIO:
            raise PoolRevert("SPL")
        exact_in = amount_specified > 0
        remaining, calculated = amount_specified, 0
        while remaining != 0 and self.sqrt_price != limit:
            start = self.sqrt_price
            tick_next, initialized = self._next_tick(zero_for_one)
            tick_next = max(MIN_TICK, min(MAX_TICK, tick_next))
            price_next = sqrt_ratio_at_tick(tick_next)
            beyond = price_next < limit if zero_for_one else price_next > limit
            self.sqrt_price, amount_in, amount_out, fee = swap_step(
                self.sqrt_price, limit if beyond else price_next, self.liquidity, remaining, self.fee_pips)
            if exact_in:
                remaining -= amount_in + fee
                calculated -= amount_out
            else:
                remaining += amount_out
                calculated += amount_in + fee
            if self.sqrt_price == price_next:
                if initialized:
                    net = self.net[tick_next]
                    self.liquidity += -net if zero_for_one else net
                self.tick = tick_next - 1 if zero_for_one else tick_next
            elif self.sqrt_price != start:
                self.tick = tick_at_sqrt_ratio(self.sqrt_price)
        used = amount_specified - remaining
        return (used, calculated) if zero_for_one == exact_in else (calculated, used)
