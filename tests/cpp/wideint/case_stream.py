"""Shared half of the differential vectors: the pseudo-random case stream and the file
of block digests. The C++ suites draw the same SplitMix64 words (vector_check.hpp), so
only CRC-32s of the case lines need to travel through the file.

A generator script calls `main(FUNCTIONS)`, where FUNCTIONS maps a function name to a
callable taking a CaseStream and returning the case's line ("inputs -> outputs").
Usage: gen.py OUTPUT [--cases N] [--explain FUNCTION BLOCK]
"""
import sys
import zlib

import numpy as np

GAMMA = 0x9E3779B97F4A7C15
MASK64 = (1 << 64) - 1
BLOCK = 100


class CaseStream:
    def __init__(self, seed):
        self._seed = seed
        self._drawn = 0
        self._words = []
        self._next = 0

    def _refill(self):
        count = 1 << 15
        with np.errstate(over="ignore"):
            steps = np.arange(self._drawn + 1, self._drawn + count + 1, dtype=np.uint64)
            z = np.uint64(self._seed) + steps * np.uint64(GAMMA)
            z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
            z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
            z = z ^ (z >> np.uint64(31))
        self._words = z.tolist()
        self._next = 0
        self._drawn += count

    def word(self):
        if self._next == len(self._words):
            self._refill()
        w = self._words[self._next]
        self._next += 1
        return w

    def below(self, n):
        return self.word() % n

    def bits(self, n):
        """n random bits, from ceil(n / 64) words."""
        value = 0
        for i in range((n + 63) // 64):
            value |= self.word() << (64 * i)
        return value & ((1 << n) - 1)

    def uint(self, max_bits):
        """A value below 2^max_bits of random width, often all ones, a power of two or tiny."""
        w = self.word()
        kind = w % 8
        width = (w >> 3) % (max_bits + 1)
        value = self.bits(width)
        if kind == 0:
            return (1 << width) - 1
        if kind == 1:
            return 1 << width if width < max_bits else (1 << width) - 1
        if kind == 2:
            return value & 3
        return value

    def limbs(self, count):
        """count 64-bit limbs, each zero, one, all ones, all ones but one, the top bit or random."""
        value = 0
        for i in range(count):
            w = self.word()
            kind = w % 6
            limb = self.word() if kind == 5 else (0, 1, MASK64, MASK64 - 1, 1 << 63)[kind]
            value |= limb << (64 * i)
        return value


def seed_of(name):
    return zlib.crc32(name.encode())


def block_lines(function, seed, first_case, count):
    stream = CaseStream(seed)
    lines = []
    for case in range(first_case + count):
        line = function(stream)
        if case >= first_case:
            lines.append(line + "\n")
    return lines


def main(functions):
    args = sys.argv[1:]
    output = args[0]
    cases = 100_000
    if "--cases" in args:
        cases = int(args[args.index("--cases") + 1])
    if "--explain" in args:
        at = args.index("--explain")
        name, block = args[at + 1], int(args[at + 2])
        sys.stdout.writelines(block_lines(functions[name], seed_of(name), block * BLOCK, BLOCK))
        return
    with open(output, "w") as out:
        for name, function in functions.items():
            stream = CaseStream(seed_of(name))
            digests = []
            for _ in range(0, cases, BLOCK):
                text = "".join(function(stream) + "\n" for _ in range(BLOCK))
                digests.append("%08x" % zlib.crc32(text.encode()))
            out.write("%s %d %d %d\n%s\n" % (name, seed_of(name), cases, BLOCK, " ".join(digests)))
