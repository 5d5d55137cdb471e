"""Writes the golden encodings of the market-data row types from Python's json and
msgpack packages, independently of the C++ encoders: for each row type a compact
JSON array, an indented JSON array (two blanks) and a MessagePack array of
positional rows. The rows are the ones row_encoding_test.cpp builds.

Usage: make_row_goldens.py FOLDER   (run by hand; the files are committed)
"""
import json
import os
import sys

import msgpack

ZERO_LEADING = bytes([0, 0, 0x12] + [0xAB] * 17)
PLAIN = bytes(range(1, 21))


class Addr(bytes):
    pass


class U256(int):
    pass


def json_form(v):
    if isinstance(v, Addr):
        return "0x" + v.hex()
    if isinstance(v, U256):
        return hex(v)
    return v


def msgpack_form(v):
    if isinstance(v, Addr):
        return bytes(v)
    if isinstance(v, U256):
        return int(v).to_bytes(32, "big")
    return v


def digits32(n):
    out = []
    while n:
        out.append(n & 0xFFFFFFFF)
        n >>= 32
    return out


ROWS = {
    "block_info": [
        [("number", 18000000), ("timestamp", "2023-08-26T00:00:00Z")],
        [("number", 0), ("timestamp", "1970-01-01T00:00:00.500Z")],
        [("number", 65535), ("timestamp", "2024-02-29T23:59:59.000001Z")],
        [("number", 2**64 - 1), ("timestamp", "2024-01-01T00:00:00.000000001Z")],
    ],
    "token_info": [
        [("address", Addr(ZERO_LEADING)), ("name", None), ("symbol", "USDC"), ("decimals", 6), ("verified", True)],
        [("address", Addr(PLAIN)), ("name", "Quote \" back\\slash \u00dc\n\t\x01"), ("symbol", None),
         ("decimals", 255), ("verified", False)],
    ],
    "pool_calls": [
        [("timestamp", "2021-05-05T21:42:11Z"), ("block_number", 12376729), ("trace_index", 4294967295),
         ("call_name", "mint"), ("from", Addr(PLAIN)),
         ("data", {"amount": "100", "recipient": "0x" + PLAIN.hex(), "tickLower": -887220, "tickUpper": 887220})],
        [("timestamp", "2021-05-05T21:42:11.250Z"), ("block_number", 1), ("trace_index", 0), ("call_name", "swap"),
         ("from", Addr(ZERO_LEADING)),
         ("data", {"nested": {"a": [1, -2, 1.5, None, True], "b": "x"}, "zeroForOne": False})],
    ],
    "market_calls": [
        [("call_name", "mint"), ("timestamp", "2020-01-01T00:00:00Z"), ("block_number", 9193266), ("trace_index", 3),
         ("from", Addr(PLAIN)), ("market_address", Addr(ZERO_LEADING)), ("data", {"mintAmount": "5"}),
         ("value", None)],
        [("call_name", "repayBorrow"), ("timestamp", "2020-01-01T00:00:01Z"), ("block_number", 9193267),
         ("trace_index", 0), ("from", Addr(ZERO_LEADING)), ("market_address", Addr(PLAIN)), ("data", {}),
         ("value", U256(255))],
        [("call_name", "x"), ("timestamp", "2020-01-01T00:00:02Z"), ("block_number", 2), ("trace_index", 1),
         ("from", Addr(PLAIN)), ("market_address", Addr(PLAIN)), ("data", {}), ("value", U256(0))],
        [("call_name", "y"), ("timestamp", "2020-01-01T00:00:03Z"), ("block_number", 3), ("trace_index", 2),
         ("from", Addr(PLAIN)), ("market_address", Addr(PLAIN)), ("data", {}), ("value", U256(2**256 - 1))],
    ],
    "liquidity_positions": [
        [("token_id", None), ("owner", Addr(ZERO_LEADING)), ("tick_lower", -887272), ("tick_upper", 887272),
         ("lp_amount", "123456789012345678901234567890"), ("initial_timestamp", "2021-05-04T00:00:00Z"),
         ("latest_timestamp", "2022-01-01T12:30:00.123Z"), ("nb_event", 7)],
        [("token_id", 2**64 - 1), ("owner", Addr(PLAIN)), ("tick_lower", 0), ("tick_upper", 60),
         ("lp_amount", "-1E-7"), ("initial_timestamp", "2021-05-04T00:00:00Z"),
         ("latest_timestamp", "2021-05-04T00:00:00Z"), ("nb_event", -1)],
        [("token_id", 0), ("owner", Addr(PLAIN)), ("tick_lower", -1), ("tick_upper", 1),
         ("lp_amount", "1.5E-7"), ("initial_timestamp", "2021-05-04T00:00:00Z"),
         ("latest_timestamp", "2021-05-04T00:00:00Z"), ("nb_event", 0)],
        [("token_id", 1), ("owner", Addr(PLAIN)), ("tick_lower", -1), ("tick_upper", 1),
         ("lp_amount", "0.000001"), ("initial_timestamp", "2021-05-04T00:00:00Z"),
         ("latest_timestamp", "2021-05-04T00:00:00Z"), ("nb_event", 2147483647)],
    ],
    "slot0": [
        [("timestamp", "2021-05-04T00:00:00Z"), ("block_number", 12370000), ("tick", -201000),
         ("sqrt_price_ratio_x96", digits32(0))],
        [("timestamp", "2021-05-04T00:00:00Z"), ("block_number", 1), ("tick", 0), ("sqrt_price_ratio_x96", digits32(1))],
        [("timestamp", "2021-05-04T00:00:00Z"), ("block_number", 2), ("tick", 1),
         ("sqrt_price_ratio_x96", digits32(2**64))],
        [("timestamp", "2021-05-04T00:00:00Z"), ("block_number", 3), ("tick", 887272),
         ("sqrt_price_ratio_x96", digits32(1461446703485210103287273052203988822378723970342))],
    ],
    "pool_info": [
        [("token0", Addr(bytes([0x11] * 20))), ("token1", Addr(bytes([0x22] * 20))), ("token0_symbol", "AAA"),
         ("token1_symbol", None), ("token0_decimals", 6), ("token1_decimals", 18),
         ("created_at_timestamp", "2021-05-04T23:10:00Z"), ("created_at_block", 300), ("fee_tier", "0.05"),
         ("tick_spacing", -10)],
        [("token0", Addr(ZERO_LEADING)), ("token1", Addr(PLAIN)), ("token0_symbol", "W\u00c9TH \"q\""),
         ("token1_symbol", "USDC"), ("token0_decimals", 255), ("token1_decimals", 0),
         ("created_at_timestamp", "2021-05-05T21:42:11.000001Z"), ("created_at_block", 2**64 - 1),
         ("fee_tier", "0.3000000000000"), ("tick_spacing", -(2**63))],
    ],
    "exchange_rate": [
        [("timestamp", "2024-01-01T00:00:00Z"), ("block_number", 100), ("exchange_rate", 2.5)],
        [("timestamp", "2024-01-01T00:00:00.250Z"), ("block_number", 127), ("exchange_rate", 0.0005)],
        [("timestamp", "2024-01-01T00:00:00.000250Z"), ("block_number", 128), ("exchange_rate", -0.0)],
        [("timestamp", "2024-01-01T00:00:00.000000250Z"), ("block_number", 65536), ("exchange_rate", 2000.5)],
        [("timestamp", "2200-01-01T00:00:00Z"), ("block_number", 2**64 - 1), ("exchange_rate", 123456789.125)],
    ],
    "pair_pools": [
        [("pool_address", Addr(PLAIN)), ("created_at", "2021-05-05T21:42:11Z"), ("token0_address", Addr(ZERO_LEADING)),
         ("token0_symbol", "USDC"), ("token0_decimals", 6), ("token1_address", Addr(PLAIN)), ("token1_symbol", "WETH"),
         ("token1_decimals", 18), ("fee_tier", 0.0005), ("evaluated_at", "2024-05-01T00:00:00Z"),
         ("total_value_locked_usd", 212345678.5), ("volume_usd", 0.0), ("fees_usd", 3000.0)],
        [("pool_address", Addr(ZERO_LEADING)), ("created_at", "2021-05-04T23:10:00.500Z"),
         ("token0_address", Addr(PLAIN)), ("token0_symbol", None), ("token0_decimals", 255),
         ("token1_address", Addr(ZERO_LEADING)), ("token1_symbol", None), ("token1_decimals", 0), ("fee_tier", 0.003),
         ("evaluated_at", "2024-05-01T00:00:00.000000001Z"), ("total_value_locked_usd", -0.0),
         ("volume_usd", 0.25), ("fees_usd", 123456789.125)],
    ],
    "compound_v2_globals": [
        [("timestamp", "2020-05-06T07:08:09Z"), ("close_factor", "0.5"), ("liquidation_incentive", "0")],
        [("timestamp", "2020-05-06T22:00:00.500Z"), ("close_factor", "0.50"), ("liquidation_incentive", "1.08")],
        [("timestamp", "2021-01-01T00:00:00Z"), ("close_factor", "1E-7"),
         ("liquidation_incentive", "1.080000000000000000001")],
    ],
    "compound_v2_market_list": [
        [("symbol", "cWETH"), ("underlying_symbol", "WETH"), ("market_address", Addr(PLAIN)),
         ("underlying_address", Addr(ZERO_LEADING))],
        [("symbol", None), ("underlying_symbol", None), ("market_address", Addr(ZERO_LEADING)),
         ("underlying_address", Addr(PLAIN))],
    ],
    "compound_v2_borrow_index": [
        [("timestamp", "2021-03-01T00:00:00Z"), ("block_number", 11955000), ("borrow_index", [1, digits32(10**18)])],
        [("timestamp", "2021-03-01T00:00:00.500Z"), ("block_number", 1), ("borrow_index", [-1, digits32(5)])],
        [("timestamp", "2021-03-01T00:00:00.000001Z"), ("block_number", 2**64 - 1), ("borrow_index", [0, []])],
    ],
}


def main():
    folder = sys.argv[1]
    for name, rows in ROWS.items():
        as_json = [{k: json_form(v) for k, v in row} for row in rows]
        for row in as_json:
            if "data" in row:
                row["data"] = json.loads(json.dumps(row["data"], sort_keys=True))
        with open(os.path.join(folder, name + ".json"), "w", encoding="utf-8") as f:
            f.write(json.dumps(as_json, separators=(",", ":"), ensure_ascii=False, sort_keys=False))
        with open(os.path.join(folder, name + ".pretty.json"), "w", encoding="utf-8") as f:
            f.write(json.dumps(as_json, indent=2, ensure_ascii=False))
        as_arrays = [[msgpack_form(v) if k != "data" else json.loads(json.dumps(v, sort_keys=True)) for k, v in row]
                     for row in rows]
        with open(os.path.join(folder, name + ".msgpack"), "wb") as f:
            f.write(msgpack.packb(as_arrays, use_bin_type=True))
    # The one-row exchange-rate payload of a cache file: 33 bytes.
    with open(os.path.join(folder, "exchange_rate_one.msgpack"), "wb") as f:
        f.write(msgpack.packb([["2024-01-01T00:00:00Z", 100, 2.5]], use_bin_type=True))


if __name__ == "__main__":
    main()
