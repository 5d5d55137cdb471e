"""Independent transcription of the spot processes' random source: the 64-bit
seed expansion, PCG XSL-RR 128/64 and the 256-layer ziggurat, in plain Python
integers and floats, over the committed ziggurat tables.

As a script it writes the suite's vectors:
  G <seed> <state> <increment>      the seeded generator, decimal
  Z <seed> <index> <bits>           standard normal draws, the double's bits in hex

usage: normal_reference.py OUT TABLES
"""
import math
import struct
import sys

M64 = 2**64 - 1
M128 = 2**128 - 1
MULTIPLIER = (0x2360ED051FC65DA4 << 64) | 0x4385DF649FCCF645
# Seeds and how many draws of each the suite checks.
DRAWS = {42: 100_000, 0: 20_000, M64: 20_000}


def rotr64(v, r):
    return ((v >> r) | (v << (64 - r))) & M64


def rotr32(v, r):
    return ((v >> r) | (v << (32 - r))) & 0xFFFFFFFF


def from_bits(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def to_bits(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


class Pcg64:
    def __init__(self, seed):
        x = seed
        data = b""
        for _ in range(8):
            x = (x * 6364136223846793005 + 11634580027462260723) & M64
            word = rotr32(((x ^ (x >> 18)) >> 27) & 0xFFFFFFFF, x >> 59)
            data += word.to_bytes(4, "little")
        s = int.from_bytes(data[:16], "little")
        self.increment = int.from_bytes(data[16:], "little") | 1
        self.state = ((s + self.increment) * MULTIPLIER + self.increment) & M128

    def next_u64(self):
        self.state = (self.state * MULTIPLIER + self.increment) & M128
        return rotr64((self.state >> 64) ^ (self.state & M64), self.state >> 122)


def read_tables(path):
    xs, fs = [], []
    with open(path) as f:
        for line in f:
            _, x, fx = line.split()
            xs.append(float.fromhex(x))
            fs.append(float.fromhex(fx))
    return xs, fs


class Ziggurat:
    def __init__(self, tables_path):
        self.x, self.f = read_tables(tables_path)
        self.r = self.x[1]

    def standard_normal(self, rng):
        x_tab, f_tab, r = self.x, self.f, self.r
        while True:
            b = rng.next_u64()
            i = b & 0xFF
            u = from_bits(0x4000000000000000 | (b >> 12)) - 3.0
            x = u * x_tab[i]
            if abs(x) < x_tab[i + 1]:
                return x
            if i == 0:
                while True:
                    a = math.log(from_bits(0x3FF0000000000000 | (rng.next_u64() >> 12)) - (1.0 - 2.0**-53)) / r
                    y = math.log(from_bits(0x3FF0000000000000 | (rng.next_u64() >> 12)) - (1.0 - 2.0**-53))
                    if -2.0 * y >= a * a:
                        break
                return a - r if u < 0.0 else r - a
            w = (rng.next_u64() >> 11) * 2.0**-53
            if f_tab[i + 1] + w * (f_tab[i] - f_tab[i + 1]) < math.exp(-x * x / 2.0):
                return x


def main():
    zig = Ziggurat(sys.argv[2])
    with open(sys.argv[1], "w") as out:
        for seed, count in DRAWS.items():
            rng = Pcg64(seed)
            out.write(f"G\t{seed}\t{rng.state}\t{rng.increment}\n")
            for k in range(count):
                out.write(f"Z\t{seed}\t{k}\t{to_bits(zig.standard_normal(rng)):016x}\n")


if __name__ == "__main__":
    main()
