"""Reference results for the wide-integer arithmetic, computed with Python's own
unbounded integers. See case_stream.py for the file format and the --explain option."""
from case_stream import main

M256 = (1 << 256) - 1


def signed(v):
    return v - (1 << 256) if v >> 255 else v


def h(v):
    return "%x" % v


def operand(s):
    return s.uint(256) if s.word() % 2 else s.limbs(4)


def add(s):
    a, b = operand(s), operand(s)
    return "%s %s -> %s %d" % (h(a), h(b), h((a + b) & M256), (a + b) >> 256)


def sub(s):
    a, b = operand(s), operand(s)
    return "%s %s -> %s %d" % (h(a), h(b), h((a - b) & M256), int(a < b))


def mul(s):
    a, b = operand(s), operand(s)
    return "%s %s -> %s %s" % (h(a), h(b), h(a * b & M256), h(a * b))


def divmod256(s):
    a, b = operand(s), operand(s)
    if b == 0:
        return "%s %s -> P attempt to divide by zero" % (h(a), h(b))
    return "%s %s -> %s %s" % (h(a), h(b), h(a // b), h(a % b))


def divmod512(s):
    high, low, b = operand(s), operand(s), operand(s)
    a = high << 256 | low
    if b == 0:
        return "%s %s -> P attempt to divide by zero" % (h(a), h(b))
    return "%s %s -> %s %s" % (h(a), h(b), h(a // b), h(a % b))


def divmod512_wide(s):
    a = operand(s) << 256 | operand(s)
    b = operand(s) << 256 | operand(s) if s.word() % 2 else operand(s)
    if b == 0:
        return "%s %s -> P attempt to divide by zero" % (h(a), h(b))
    return "%s %s -> %s %s" % (h(a), h(b), h(a // b), h(a % b))


def shifts(s):
    a, n = operand(s), s.below(300)
    return "%s %d -> %s %s %s" % (h(a), n, h((a << n) & M256), h(a >> n), h(signed(a) >> n))


def signed_ops(s):
    a, b = signed(operand(s)), signed(operand(s))
    order = (a > b) - (a < b)
    return "%s %s -> %d %s %s %s" % (h(a), h(b), order, h(signed((a * b) & M256)), h(signed((a - b) & M256)),
                                     h(signed(-a & M256)))


def decimal(s):
    a = operand(s)
    return "%s -> %d" % (h(a), a)


def decimal128(s):
    a = s.uint(128) if s.word() % 2 else s.limbs(2)
    return "%s -> %d" % (h(a), a)


main({"add": add, "sub": sub, "mul": mul, "divmod256": divmod256, "divmod512": divmod512,
      "divmod512_wide": divmod512_wide, "shifts": shifts,
      "signed": signed_ops, "decimal": decimal, "decimal128": decimal128})
