"""Independent SipHash-1-3 (64-bit output) for the C++ suite's vectors.

usage: gen_siphash.py OUT
"""
import random
import sys

MASK = 2**64 - 1


def rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def sipround(v):
    v0, v1, v2, v3 = v
    v0 = (v0 + v1) & MASK; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32)
    v2 = (v2 + v3) & MASK; v3 = rotl(v3, 16); v3 ^= v2
    v0 = (v0 + v3) & MASK; v3 = rotl(v3, 21); v3 ^= v0
    v2 = (v2 + v1) & MASK; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32)
    return [v0, v1, v2, v3]


def siphash13(k0, k1, data):
    v = [k0 ^ 0x736F6D6570736575, k1 ^ 0x646F72616E646F6D, k0 ^ 0x6C7967656E657261, k1 ^ 0x7465646279746573]
    padded = data + b"\0" * ((8 - len(data) % 8) % 8)
    blocks = [int.from_bytes(padded[i:i + 8], "little") for i in range(0, len(padded), 8)]
    if len(data) % 8 == 0:
        blocks.append(0)
    blocks[-1] |= (len(data) & 0xFF) << 56
    for m in blocks:
        v[3] ^= m
        v = sipround(v)
        v[0] ^= m
    v[2] ^= 0xFF
    for _ in range(3):
        v = sipround(v)
    return v[0] ^ v[1] ^ v[2] ^ v[3]


def main():
    rng = random.Random(7)
    keys = [(0, 0), (0x0706050403020100, 0x0F0E0D0C0B0A0908), (rng.getrandbits(64), rng.getrandbits(64))]
    with open(sys.argv[1], "w") as f:
        for k0, k1 in keys:
            for n in list(range(0, 25)) + [63, 64, 65, 200]:
                data = bytes(rng.getrandbits(8) for _ in range(n))
                f.write(f"{k0:016x}\t{k1:016x}\t{data.hex()}\t{siphash13(k0, k1, data):016x}\n")


if __name__ == "__main__":
    main()
