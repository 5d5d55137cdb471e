"""Recorded market data read apart from the extension, so that tests compare what the
provider and the engine answer with what was recorded rather than with what they answered
before: the example's cache entries (the call's text on line 1, the payload's size on line
2, the format marker on line 3, then the payload) and the back-test's GraphQL stand-in
answers (request lines, a blank line, then the body)."""
import datetime
import json
import pathlib

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLE_CACHE = ROOT / "examples" / "market_data_cache"
BACKTEST_ANSWERS = ROOT / "tests" / "fixtures" / "market_data" / "graphql" / "backtest"


def cache_rows(call):
    """The rows of the example's cache entry recorded for the call's exact text."""
    name = call.split("(", 1)[0]
    entries = [p for p in EXAMPLE_CACHE.glob(name + "-*") if p.read_text().split("\n", 1)[0] == call]
    assert len(entries) == 1, (call, entries)
    _, _, marker, payload = entries[0].read_text().split("\n", 3)
    assert marker == "__DATA(JSON)__"
    return json.loads(payload)


def instant(text):
    """A recorded "2023-04-07T23:57:59Z" as an aware datetime."""
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)


def backtest_answer(name):
    """The data field of the back-test stand-in's answer `name`.http (a dict of columns)."""
    body = (BACKTEST_ANSWERS / f"{name}.http").read_text().split("\n\n", 1)[1]
    [data] = json.loads(body)["data"].values()
    return data
