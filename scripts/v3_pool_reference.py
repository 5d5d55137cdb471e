"""A v3 pool's price, tick and liquidity under mints, burns and swaps, in exact integer
arithmetic with the pool contract's own rounding and tick walk, so that a history made
with it replays call for call on the native pool. Positions have no owners and no fees: a
replayed call from an account without a wallet moves ticks and liquidity only.
Failures raise PoolRevert with the contract's short reason ("LS", "SPL", "AS")."""
import bisect
import pathlib
import sys

# The formulas are the differential tests' own reference: one transcription serves both.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "cpp" / "uniswap_v3"))
from gen import (MAX_SQRT_RATIO, MIN_SQRT_RATIO, amount0_delta, amount1_delta,  # noqa: E402,F401
                 sqrt_ratio_at_tick, swap_step, tick_at_sqrt_ratio)

MIN_TICK, MAX_TICK = -887272, 887272


class PoolRevert(Exception):
    pass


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
