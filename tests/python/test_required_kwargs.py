"""Required keyword arguments of keyword-only constructors: present, converted, or named when missing."""
import pytest


@pytest.mark.parametrize(
    "kind,kwargs,name,expected",
    [
        ("text", {"agent_name": "alice", "unknown": object()}, "agent_name", "alice"),
        ("u8", {"decimals": 18}, "decimals", 18),
        ("float", {"fee": 2}, "fee", 2.0),
        ("texts", {"tokens": ("ETH", "DAI")}, "tokens", ["ETH", "DAI"]),
    ],
)
def test_present_keywords_are_converted(hooks, kind, kwargs, name, expected):
    before = dict(kwargs)
    assert hooks.kwarg(kind, kwargs, name) == expected
    assert kwargs == before  # nothing is taken out


@pytest.mark.parametrize(
    "kind,kwargs,name,error,text",
    [
        ("u8", {"name": "x", "symbol": "X"}, "decimals", TypeError, "Missing required argument: decimals"),
        ("text", {}, "agent_name", TypeError, "Missing required argument: agent_name"),
        ("text", {"agent_name": None}, "agent_name", TypeError, "'NoneType' object cannot be converted to 'PyString'"),
        ("u8", {"decimals": 256}, "decimals", OverflowError, None),
        ("texts", {"tokens": "ETH"}, "tokens", TypeError, "Can't extract `str` to `Vec`"),
    ],
)
def test_missing_or_unconvertible_keywords(hooks, kind, kwargs, name, error, text):
    with pytest.raises(error) as raised:
        hooks.kwarg(kind, kwargs, name)
    if text is not None:
        assert str(raised.value) == text
