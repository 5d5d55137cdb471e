"""Independent reference vectors for the serialisation suite.

Writes, one per line:
  F <double bits hex> <plain> <debug> <json>   float texts from Python's shortest repr
  M <json text> <msgpack hex>                  MessagePack bytes from the msgpack package
"""
import json
import random
import struct
import sys
from decimal import Decimal

import msgpack


def digits_and_point(x):
    t = Decimal(repr(abs(x))).normalize().as_tuple()
    digits = "".join(map(str, t.digits)).rstrip("0") or "0"
    point = len(t.digits) + t.exponent
    return digits, point


def fixed(digits, point, decimal):
    if point <= 0:
        return "0." + "0" * (-point) + digits
    if point >= len(digits):
        return digits + "0" * (point - len(digits)) + (".0" if decimal else "")
    return digits[:point] + "." + digits[point:]


def exponent(digits, point):
    mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
    return f"{mantissa}e{point - 1}"


def texts(x):
    if x != x:
        return "NaN", "NaN", "null"
    if x in (float("inf"), float("-inf")):
        s = "inf" if x > 0 else "-inf"
        return s, s, "null"
    sign = "-" if struct.pack(">d", x)[0] & 0x80 else ""
    if x == 0:
        return sign + "0", sign + "0.0", sign + "0.0"
    d, p = digits_and_point(x)
    a = abs(x)
    plain = sign + fixed(d, p, False)
    debug = sign + (exponent(d, p) if a >= 1e16 or a < 1e-4 else fixed(d, p, True))
    js = sign + (fixed(d, p, True) if -5 < p <= 16 else exponent(d, p))
    return plain, debug, js


def floats(rng):
    specials = [0.0, -0.0, 1.0, -1.0, 0.1, 1.5, 1e15, 1e16, 9999999999999998.0, 1e-4, 1e-5, 1e-6, 1.5e-7,
                0.001234, 123456.789, 5e-324, 1.7976931348623157e308, 2.2250738585072014e-308,
                float("nan"), float("inf"), float("-inf"), 100.0, 1e21, 1e22, 12345678901234567890.0]
    out = list(specials)
    for _ in range(2000):
        out.append(struct.unpack(">d", rng.getrandbits(64).to_bytes(8, "big"))[0])
    for _ in range(2000):
        out.append(rng.uniform(-1, 1) * 10 ** rng.randint(-12, 20))
    return out


INT_EDGES = [0, 1, 127, 128, 255, 256, 65535, 65536, 2**32 - 1, 2**32, 2**64 - 1, -1, -32, -33, -128, -129,
             -32768, -32769, -2**31, -2**31 - 1, -2**63]


def value(rng, depth):
    r = rng.random()
    if depth > 2 or r < 0.45:
        kind = rng.randrange(6)
        if kind == 0:
            return rng.choice(INT_EDGES)
        if kind == 1:
            return rng.randint(-2**63, 2**64 - 1)
        if kind == 2:
            x = rng.uniform(-1e6, 1e6)
            return x
        if kind == 3:
            n = rng.choice([0, 1, 5, 31, 32])
            return "".join(rng.choice("ab€é\"\\\n") for _ in range(n))
        if kind == 4:
            return rng.choice([True, False, None])
        return rng.choice(INT_EDGES)
    if r < 0.7:
        return [value(rng, depth + 1) for _ in range(rng.choice([0, 1, 3, 15, 16]))]
    return {f"k{i}": value(rng, depth + 1) for i in range(rng.choice([0, 1, 3, 15, 16]))}


def main():
    rng = random.Random(20261213)
    with open(sys.argv[1], "w", encoding="utf-8") as out:
        for x in floats(rng):
            bits = struct.pack(">d", x).hex()
            out.write("F %s %s %s %s\n" % ((bits,) + texts(x)))
        # Each header width of text, array and map once, then random documents.
        edges = ["x" * n for n in (31, 32, 255, 256, 65535, 65536)]
        edges += [list(range(n)) for n in (15, 16, 65535, 65536)]
        edges += [{f"{i:05}": i for i in range(n)} for n in (15, 16, 65535, 65536)]
        for v in edges + [value(rng, 0) for _ in range(300)]:
            text = json.dumps(v, ensure_ascii=False, separators=(",", ":"))
            out.write("M %s %s\n" % (text.replace("\n", "\\n") if False else text,
                                      msgpack.packb(v, use_bin_type=True).hex()))


if __name__ == "__main__":
    main()
