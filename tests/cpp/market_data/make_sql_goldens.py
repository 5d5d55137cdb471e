"""Renders the pool-calls, slot0 and liquidity-positions StarRocks templates with
Python's jinja2 for each case of pool_calls_query_test.cpp, slot0_query_test.cpp and
liquidity_positions_query_test.cpp and writes the expected statements (or the thrown
message) to tests/fixtures/market_data/requests/{name}_sql.json. Run by hand after a
template changes.

Usage: make_sql_goldens.py
"""
import json
import os

import jinja2

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
QUERIES = os.path.join(ROOT, "src/kvq/market_data/queries")
REQUESTS = os.path.join(ROOT, "tests/fixtures/market_data/requests")

POOL = "88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"
SELECTION = ["A34123A7", "4F1EB3D8", "3C8A7D8D", "128ACB08"]

# name: provider, begin, end, limit, offset; a bound is ("block", n) or ("time", text).
CASES = {
    "community_block_open": ("community", ("block", 17000000), None, None, None),
    "community_block_block_limit": ("community", ("block", 12000000), ("block", 12000100), 50, None),
    "community_time_time_offset": ("community", ("time", "2021-05-05 00:00:00 UTC"),
                                   ("time", "2021-05-06 00:00:00.250 UTC"), None, 100),
    "community_time_open_paged": ("community", ("time", "2021-05-05 00:00:00.123456 UTC"), None, 10, 0),
    "community_block_time": ("community", ("block", 0), ("time", "2022-01-01 00:00:00.000000001 UTC"), None, None),
    "community_time_block": ("community", ("time", "2021-05-05 00:00:00 UTC"), ("block", 12500000), 7, 3),
    "celerdata_block_open": ("celerdata", ("block", 17000000), None, None, None),
    "celerdata_time_time_offset": ("celerdata", ("time", "2021-05-05 00:00:00 UTC"),
                                   ("time", "2021-05-06 00:00:00.250 UTC"), None, 100),
    "other_provider": ("other", ("block", 1), None, None, None),
    "no_provider": ("", ("block", 1), None, None, None),
}


class Thrown(Exception):
    pass


def throw(message=None):
    raise Thrown(message)


def context(provider, begin, end, limit, offset):
    c = {"contract_address": POOL, "function_selection": SELECTION, "database": "`eth`",
         "db_version": {"provider": provider, "id": "3.3" if provider == "community" else ""}}
    for side, bound in (("begin", begin), ("end", end)):
        if bound is None:
            continue
        kind, value = bound
        c[side + ("_block_number" if kind == "block" else "_timestamp")] = value
    if offset is not None:
        c["offset"] = offset
        c["limit"] = 4294967295 if limit is None else limit
    elif limit is not None:
        c["limit"] = limit
    return c


# name: the slot0 context beside the address: none, a block number or a date text.
SLOT0_CASES = {
    "latest": {},
    "block": {"block_number": 17},
    "date": {"date": "2024-05-01 00:00:00.500 UTC"},
}

# name: the positions context beside the address: a block number or a timestamp text.
POSITIONS_CASES = {
    "block": {"block_number": 17000000},
    "timestamp": {"timestamp": "2023-05-01 12:00:00 UTC"},
}


def render_all(template_path, contexts, output):
    env = jinja2.Environment(undefined=jinja2.StrictUndefined, keep_trailing_newline=True, autoescape=False)
    env.globals["throw"] = throw
    template = env.from_string(open(template_path, encoding="utf-8").read())
    expected = {}
    for name, c in contexts.items():
        try:
            expected[name] = {"sql": template.render(**c)}
        except Thrown as e:
            expected[name] = {"thrown": str(e)}
    with open(output, "w", encoding="utf-8") as out:
        json.dump(expected, out, indent=1, sort_keys=True)
        out.write("\n")


def main():
    render_all(os.path.join(QUERIES, "uniswap_v3_pool_calls/pool_calls_starrocks.sql"),
               {name: context(*case) for name, case in CASES.items()}, os.path.join(REQUESTS, "pool_calls_sql.json"))
    slot0 = {name: dict(c, contract_address=POOL, database="`eth`", db_version={"provider": "community", "id": "3.3"})
             for name, c in SLOT0_CASES.items()}
    render_all(os.path.join(QUERIES, "uniswap_v3_slot0/slot0_starrocks.sql"), slot0,
               os.path.join(REQUESTS, "slot0_sql.json"))
    positions = {name: dict(c, contract_address=POOL) for name, c in POSITIONS_CASES.items()}
    render_all(os.path.join(QUERIES, "uniswap_v3_liquidity_positions/liquidity_positions_starrocks.sql"), positions,
               os.path.join(REQUESTS, "liquidity_positions_sql.json"))


if __name__ == "__main__":
    main()
