"""Independent reference for the 96-bit decimal, on Python's decimal module and
plain integers. Writes tab-separated vector files that the C++ suite replays.

usage: gen_decimal.py OUT MODE SEED COUNT   (MODE: parse | arith | math)
"""
import random
import sys
from decimal import Decimal, ROUND_HALF_EVEN, ROUND_HALF_UP, localcontext
from fractions import Fraction

MAX = 2**96 - 1
MAX_SCALE = 28


def text_of(mantissa, scale, negative):
    digits = str(mantissa).rjust(scale + 1, "0")
    body = digits if scale == 0 else digits[:-scale] + "." + digits[-scale:]
    return ("-" if negative else "") + body


def fit(value, scale, negative):
    """value: exact non-negative rational; the largest scale <= min(scale, 28)
    whose half-even rounded mantissa fits 96 bits."""
    with localcontext() as ctx:
        ctx.prec = 400
        for s in range(min(scale, MAX_SCALE), -1, -1):
            q = round(value * 10**s)  # Fraction rounding is half to even
            if q <= MAX:
                return text_of(q, s, negative and q != 0)
    return "NaN"


# ---- parsing -------------------------------------------------------------

class ParseError(Exception):
    pass


def plain(text):
    if text == "":
        raise ParseError("Invalid decimal: empty")
    i, negative = 0, False
    if text[0] in "+-":
        negative, i = text[0] == "-", 1
    digits_before, digits_after, point, any_digit = "", "", False, False
    for c in text[i:]:
        if c.isdigit() and c.isascii():
            any_digit = True
            if point:
                digits_after += c
            else:
                digits_before += c
                if int(digits_before) > MAX:
                    raise ParseError("Invalid decimal: overflow from too many digits")
        elif c == ".":
            if point:
                raise ParseError("Invalid decimal: two decimal points")
            point = True
        elif c == "_":
            if not any_digit:
                raise ParseError("Invalid decimal: must start lead with a number")
        else:
            raise ParseError("Invalid decimal: unknown character")
    if not any_digit:
        raise ParseError("Invalid decimal: no digits found")
    # Keep fraction digits while the scale stays <= 28 and the mantissa fits;
    # round the rest half away from zero at the first dropped digit.
    kept = 0
    while kept < len(digits_after) and kept < MAX_SCALE and int(digits_before + digits_after[: kept + 1] or "0") <= MAX:
        kept += 1
    mantissa = int((digits_before + digits_after[:kept]) or "0")
    scale = kept
    if kept < len(digits_after):
        with localcontext() as ctx:
            ctx.prec = 200
            exact = Decimal((digits_before or "0") + "." + digits_after)
            q = exact.quantize(Decimal(1).scaleb(-scale), rounding=ROUND_HALF_UP)
            mantissa = int(q.scaleb(scale))
        if mantissa > MAX:
            if scale == 0:
                raise ParseError("Invalid decimal: overflow from mantissa after rounding")
            mantissa, scale = (mantissa + 5) // 10, scale - 1
    return mantissa, scale, negative


def parse_exponent(text):
    if text.startswith("+"):
        text = text[1:]
    if not text or not all(c in "0123456789" for c in text) or int(text) >= 2**64:
        raise ParseError("Failed to parse")
    return int(text)


def scientific(text):
    cut = min([p for p in (text.find("e"), text.find("E")) if p >= 0], default=-1)
    if cut < 0:
        raise ParseError("Failed to parse")
    mantissa, scale, negative = plain(text[:cut])
    exp_text = text[cut + 1:]
    if exp_text.startswith("-"):
        e = parse_exponent(exp_text[1:])
        if e > MAX_SCALE:
            raise ParseError(f"Scale exceeds the maximum precision allowed: {e} > 28")
        if scale + e > MAX_SCALE:
            raise ParseError(f"Scale exceeds the maximum precision allowed: {scale + e} > 28")
        return mantissa, scale + e, negative
    e = parse_exponent(exp_text)
    if e <= scale:
        return mantissa, scale - e, negative
    if e > MAX_SCALE:
        raise ParseError(f"Scale exceeds the maximum precision allowed: {e} > 28")
    value = mantissa * 10 ** (e - scale)
    if value > MAX:
        raise ParseError("Number exceeds maximum value that can be represented.")
    return value, 0, negative


def decimal_parse(text):
    try:
        return plain(text)
    except ParseError:
        return scientific(text)


def from_str(text):
    if len(text) == 3 and text.lower() == "nan":
        return "NaN"
    try:
        return text_of(*decimal_parse(text))
    except ParseError:
        pass
    try:
        return text_of(*decimal_parse(text.replace("_", "")))
    except ParseError as e:
        return "error: " + str(e)


def random_text(rng):
    parts = []
    if rng.random() < 0.3:
        parts.append(rng.choice("+-"))
    n_int = rng.choice([0, 1, 2, 5, 10, 20, 28, 29, 30])
    n_frac = rng.choice([0, 0, 1, 3, 10, 20, 27, 28, 29, 31])
    parts.append("".join(rng.choice("0123456789") for _ in range(n_int)))
    if n_frac or rng.random() < 0.3:
        parts.append("." + "".join(rng.choice("0123456789") for _ in range(n_frac)))
    text = "".join(parts)
    if rng.random() < 0.15 and text:
        pos = rng.randrange(len(text) + 1)
        text = text[:pos] + "_" + text[pos:]
    if rng.random() < 0.3:
        text += rng.choice("eE") + rng.choice(["", "-", "+"]) + str(rng.choice([0, 1, 2, 5, 27, 28, 29, 40]))
    if rng.random() < 0.05:
        text += rng.choice(["x", ".", " ", "e"])
    return text


def gen_parse(rng, count):
    for _ in range(count):
        text = random_text(rng)
        yield text, from_str(text)


# ---- arithmetic ----------------------------------------------------------

def random_decimal(rng):
    bits = rng.choice([0, 1, 10, 32, 64, 80, 96])
    mantissa = rng.getrandbits(bits) if bits else 0
    scale = rng.randint(0, MAX_SCALE)
    return mantissa, scale, rng.random() < 0.5


def value_of(d):
    m, s, neg = d
    return Fraction(-m if neg else m, 10**s)


def reference(op, a, b):
    x, y = value_of(a), value_of(b)
    if op in "+-*":
        exact = x + y if op == "+" else x - y if op == "-" else x * y
        scale = max(a[1], b[1]) if op in "+-" else a[1] + b[1]
        return fit(abs(exact), scale, exact < 0)
    if y == 0:
        return "NaN"
    q = x / y
    negative = (a[2] != b[2])
    preferred = max(0, a[1] - b[1])
    for t in range(preferred, MAX_SCALE + 1):
        scaled = abs(q) * 10**t
        if scaled.numerator // scaled.denominator > MAX:
            break
        if scaled.denominator == 1:
            return text_of(int(scaled), t, negative and scaled != 0)
    return fit(abs(q), MAX_SCALE, negative)


def gen_arith(rng, count):
    for _ in range(count):
        a, b, op = random_decimal(rng), random_decimal(rng), rng.choice("+-*/")
        yield f"{text_of(*a)}\t{op}\t{text_of(*b)}", reference(op, a, b)


# ---- series functions ----------------------------------------------------

def erf_series(x):
    # Alternating Taylor series at high precision: independent of the
    # all-positive series used by the implementation.
    total, term, n = Decimal(0), x, 0
    while True:
        contribution = term / (2 * n + 1)
        if abs(contribution) < Decimal(10) ** -90:
            break
        total += contribution
        n += 1
        term = -term * x * x / n
    pi = Decimal("3.14159265358979323846264338327950288419716939937510582097494459230781640628620899")
    return 2 / pi.sqrt() * total


def gen_math(rng, count):
    with localcontext() as ctx:
        ctx.prec = 100
        for _ in range(count):
            fn = rng.choice(["ln", "log10", "exp", "sqrt", "erf", "normal_cdf"])
            if fn in ("ln", "log10", "sqrt"):
                x = Decimal(rng.getrandbits(rng.choice([1, 20, 60, 96])) or 1).scaleb(-rng.randint(0, 28))
            elif fn == "exp":
                x = Decimal(rng.randint(-6600, 6600)).scaleb(-2) + Decimal(rng.getrandbits(40)).scaleb(-14)
            else:
                x = Decimal(rng.randint(-500, 500)).scaleb(-2) + Decimal(rng.getrandbits(30)).scaleb(-12)
            value = {
                "ln": lambda: x.ln(),
                "log10": lambda: x.log10(),
                "exp": lambda: x.exp(),
                "sqrt": lambda: x.sqrt(),
                "erf": lambda: erf_series(x),
                "normal_cdf": lambda: (1 + erf_series(x / Decimal(2).sqrt())) / 2,
            }[fn]()
            yield f"{fn}\t{x}", f"{value:.60f}"


def main():
    out, mode, seed, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    rng = random.Random(seed)
    generator = {"parse": gen_parse, "arith": gen_arith, "math": gen_math}[mode]
    with open(out, "w", encoding="utf-8") as f:
        for case, expected in generator(rng, count):
            f.write(f"{case}\t{expected}\n")


if __name__ == "__main__":
    main()
