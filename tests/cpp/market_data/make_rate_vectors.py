"""Reference values for the exchange-rate series, written before the suite runs.

Rates: the square-root price read as a Python int, float(int) (the correctly rounded
double), then ((v / 2**96) * (v / 2**96)) * F with F = 10**(d0 - d1) by repeated
squaring (1.0 / r for a negative exponent). One line per case: digits, d0, d1 and the
rate's bits in hexadecimal; the worked examples first, then 100,000 random prices below
2**160 with d0 and d1 in 0..255.

SQL: the exchange-rate template rendered by Python's jinja2 for each kind of bound and
paging, as JSON lines {"name", "context", "expected"}.

Usage: make_rate_vectors.py OUTPUT TEMPLATE
"""
import json
import os
import random
import struct
import sys

import jinja2

TWO_POW_96 = float(2**96)


def power(base, exponent):
    r, b, bits = 1.0, base, abs(exponent)
    while bits:
        if bits & 1:
            r *= b
        bits >>= 1
        if bits:
            b *= b
    return 1.0 / r if exponent < 0 else r


def rate(sqrt_price, d0, d1):
    v = float(sqrt_price)
    return ((v / TWO_POW_96) * (v / TWO_POW_96)) * power(10.0, d0 - d1)


def bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


WORKED = [(2**96, 18, 6), (2**96, 6, 18), (2**95, 8, 8), (1771595571142957166518320255467520, 6, 18), (0, 18, 6)]


def rate_lines():
    rng = random.Random(2024)
    cases = list(WORKED)
    for _ in range(100_000):
        width = rng.randrange(1, 161)
        cases.append((rng.getrandbits(width), rng.randrange(256), rng.randrange(256)))
    return ["%d %d %d %016x" % (p, d0, d1, bits(rate(p, d0, d1))) for p, d0, d1 in cases]


POOL = "88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"
BOUNDS = {
    "block": ({"begin_block_number": 17000000}, {"end_block_number": 17000999}),
    "time": ({"begin_timestamp": "2024-01-01 00:00:00 UTC"}, {"end_timestamp": "2024-01-31 12:00:00.500 UTC"}),
}
PAGING = {
    "none": {},
    "limit": {"limit": 5},
    "offset": {"limit": 4294967295, "offset": 100},
    "both": {"limit": 0, "offset": 7},
}


def sql_lines(template_path):
    template = open(template_path, encoding="utf-8").read()
    env = jinja2.Environment(undefined=jinja2.StrictUndefined, keep_trailing_newline=True)
    compiled = env.from_string(template)
    lines = []
    for kind, (begin, end) in BOUNDS.items():
        for with_end in (False, True):
            for paging, values in PAGING.items():
                context = {"contract_address": POOL, **begin, **(end if with_end else {}), **values}
                name = "%s %s %s" % (kind, "with end" if with_end else "open", paging)
                expected = compiled.render(database="eth", db_version={"provider": "", "id": ""}, **context)
                lines.append(json.dumps({"name": name, "context": context, "expected": expected}))
    return lines


def main():
    out, template = sys.argv[1], sys.argv[2]
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(rate_lines()) + "\n")
    with open(out + ".sql.jsonl", "w", encoding="utf-8") as f:
        f.write("\n".join(sql_lines(template)) + "\n")


if __name__ == "__main__":
    main()
