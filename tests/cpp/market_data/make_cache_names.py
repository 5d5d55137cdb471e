#!/usr/bin/env python3
"""Writes the golden cache file names of the cached queries' argument descriptions.

The hash is computed here independently of the C++ code: SipHash-1-3 with both keys
zero over the description's UTF-8 bytes followed by one 0xFF byte. Run by hand:
    python3 tests/cpp/market_data/make_cache_names.py > tests/fixtures/market_data/cache/call_names.tsv
"""
import struct

MASK = (1 << 64) - 1


def rotl(x, b):
    return ((x << b) | (x >> (64 - b))) & MASK


def sipround(v0, v1, v2, v3):
    v0 = (v0 + v1) & MASK; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32)
    v2 = (v2 + v3) & MASK; v3 = rotl(v3, 16); v3 ^= v2
    v0 = (v0 + v3) & MASK; v3 = rotl(v3, 21); v3 ^= v0
    v2 = (v2 + v1) & MASK; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32)
    return v0, v1, v2, v3


def siphash13(data, k0=0, k1=0):
    v0 = k0 ^ 0x736F6D6570736575
    v1 = k1 ^ 0x646F72616E646F6D
    v2 = k0 ^ 0x6C7967656E657261
    v3 = k1 ^ 0x7465646279746573
    tail_len = len(data) % 8
    for i in range(0, len(data) - tail_len, 8):
        (m,) = struct.unpack("<Q", data[i:i + 8])
        v3 ^= m
        v0, v1, v2, v3 = sipround(v0, v1, v2, v3)
        v0 ^= m
    b = (len(data) & 0xFF) << 56
    for j, byte in enumerate(data[len(data) - tail_len:]):
        b |= byte << (8 * j)
    v3 ^= b
    v0, v1, v2, v3 = sipround(v0, v1, v2, v3)
    v0 ^= b
    v2 ^= 0xFF
    for _ in range(3):
        v0, v1, v2, v3 = sipround(v0, v1, v2, v3)
    return v0 ^ v1 ^ v2 ^ v3


POOL = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"
USDC = "0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48"
CETH = "0x4ddc2d193948926d02f9b1fe9e1daa0718270ed5"
CDAI = "0x5d3a536e4d6dbd6114cc1ead35777bab948e3643"

# (call name, argument description): one per query, plus the cases that pin a kind.
CALLS = [
    ("token_info", "blockchain = Ethereum, descriptor = WETH"),
    ("all_token_info", "blockchain = Ethereum"),
    ("blocks_from_interval", "blockchain = Ethereum, begin = Some(BlockNumber(100)), end = None, limit = None, offset = None"),
    ("uniswap_v3_pool_info", f"contract = Asset {{ address: {POOL} }}"),
    ("uniswap_v3_token_pair_pools", f"token0 = {USDC}, token1 = Some(WETH)"),
    ("uniswap_v3_pool_slot0_data", f"contract = Asset {{ address: {POOL} }}, at = Some(Timestamp(2023-01-01T00:00:00.250Z))"),
    ("uniswap_v3_pool_exchange_rate", f"contract = Asset {{ address: {POOL} }}, begin = Timestamp(2023-01-01T00:00:00Z), end = Some(Timestamp(2023-01-02T00:00:00.000001Z)), limit = Some(1000), offset = Some(0)"),
    ("uniswap_v3_pool_calls", f"contract = Asset {{ address: {POOL} }}, begin = BlockNumber(0), end = Some(BlockNumber(17000000)), limit = None, offset = Some(4294967295)"),
    ("uniswap_v3_pool_liquidity_positions", f"contract = Asset {{ address: {POOL} }}, at = BlockNumber(100)"),
    ("compound_v2_globals", "begin = None, end = Some(Timestamp(2020-05-06T07:08:09.000000001Z))"),
    ("compound_v2_market_list", ""),
    ("compound_v2_market_borrow_index", f"market = Asset {{ address: {CDAI} }}, event_type = AccrueInterest, at = None"),
    ("compound_v2_market_calls", f"markets = [Asset {{ address: {CETH} }}, Asset {{ address: {CDAI} }}], begin = BlockNumber(100), end = None, limit = None, offset = None"),
    ("compound_v2_market_snapshot", f"market = Asset {{ address: {CETH} }}, exclusive_upper_bound = true, at = None"),
    ("compound_v2_market_calls", "markets = [], begin = BlockNumber(100), end = None, limit = None, offset = None"),
    ("blocks_from_interval", "blockchain = Ethereum, begin = None, end = None, limit = None, offset = None"),
]

if __name__ == "__main__":
    print("# call name\targument description\tcache file name")
    for name, args in CALLS:
        digest = siphash13(args.encode() + bytes([0xFF]))
        print(f"{name}\t{args}\t{name}-{digest:016X}")
