"""Pickled states of TokenMetadata, LPTokenUniv3 and the wallet, byte for byte.

The golden files in tests/fixtures/python/pickled/ were written by make_vectors.py
beside them, which encodes each record's fields in field order with the reference
`msgpack` package, not with the extension: token records in array form, the wallet
in map form with its nested records in map form too, unbounded integers as arrays of
base-2**32 digits (least significant first), amounts as {"type": "Unscaled",
"value": text}, byte strings as arrays of integers. wallet_positional.msgpack is
wallet.msgpack with every record in array form. The wallet's reader and writer are
driven through the test hooks (wallet_state reads a state and writes it again).
"""
import pathlib
import pickle

import msgpack
import pytest

from kvq_sdk import LPTokenUniv3, TokenMetadata, Wallet

FIXTURES = pathlib.Path(__file__).parents[1] / "fixtures" / "python" / "pickled"


def vector(name):
    return (FIXTURES / name).read_bytes()


TOKEN_METADATA = {
    "token_metadata.msgpack": ("Wrapped Ether", "WETH", 18),
    "token_metadata_decimals_200.msgpack": ("Big", "BIG", 200),
    "token_metadata_decimals_0.msgpack": ("", "", 0),
}
LP_TOKENS = {
    "lp_token.msgpack": ("7", -60, 60, 2**64, "ETH/USDC 0.3%", 0.0, 1.5, 0, 2**32),
    "lp_token_ticks_a.msgpack": ("8", -33, 2**31 - 1, 2**200, "p", 2.5e-10, -1e300, 1, 2**32 - 1),
    "lp_token_ticks_b.msgpack": ("9", -32, -(2**31), 127, "p", 1e16, 0.1, 128, 2**64 - 1),
}
LP_FIELDS = ["token_id", "tick_lower", "tick_upper", "liquidity", "pool_name", "fee_growth_inside_0_last_x128",
             "fee_growth_inside_1_last_x128", "tokens_owed_0", "tokens_owed_1"]


def test_vectors_hold_the_documented_bytes():
    """Guards the generator: the pieces of the format each vector exists to show."""
    assert vector("token_metadata.msgpack") == b"\x93\xadWrapped Ether\xa4WETH\x12"
    assert vector("token_metadata_decimals_200.msgpack").endswith(b"\xcc\xc8")
    assert vector("token_metadata_decimals_0.msgpack") == b"\x93\xa0\xa0\x00"
    lp = vector("lp_token.msgpack")
    assert lp.startswith(b"\x99\xa17\xd0\xc4\x3c\x93\x00\x00\x01")  # ticks -60, 60; liquidity 2**64
    assert b"\xcb" + bytes(8) in lp and lp.endswith(b"\x90\x92\x00\x01")  # fee 0.0; owed 0 and 2**32
    assert vector("lp_token_ticks_a.msgpack").startswith(b"\x99\xa18\xd0\xdf\xce\x7f\xff\xff\xff\x97" + bytes(6) + b"\xcd\x01\x00")
    assert vector("lp_token_ticks_b.msgpack").startswith(b"\x99\xa19\xe0\xd2\x80\x00\x00\x00\x91\x7f")
    assert vector("wallet_empty.msgpack") == (
        b"\x86\xa8holdings\x80\xaftokens_metadata\x80\xaderc721_tokens\x90\xaaagent_name\xa5alice"
        b"\xb1mapping_token_ids\x80\xb3user_metadata_store\x80")


@pytest.mark.parametrize("name", TOKEN_METADATA)
def test_token_metadata_vectors(name):
    fields = TOKEN_METADATA[name]
    assert TokenMetadata(*fields).__getstate__() == vector(name)
    for state in [vector(name), msgpack.packb(dict(zip(["name", "symbol", "decimals"], fields)))]:
        read = TokenMetadata()
        read.__setstate__(state)
        assert (read.name, read.symbol, read.decimals) == fields


@pytest.mark.parametrize("name", LP_TOKENS)
def test_lp_token_vectors(name):
    fields = LP_TOKENS[name]
    assert LPTokenUniv3(*fields).__getstate__() == vector(name)
    for state in [vector(name), msgpack.packb(dict(zip(LP_FIELDS, msgpack.unpackb(vector(name)))))]:
        read = LPTokenUniv3()
        read.__setstate__(state)
        assert read == LPTokenUniv3(*fields)


def test_a_2_to_the_200_liquidity_stays_exact():
    token = LPTokenUniv3("7", 0, 1, 2**200 + 1, "p", 0.0, 0.0, 2**200 - 1, 0)
    read = LPTokenUniv3()
    read.__setstate__(token.__getstate__())
    assert (read.liquidity, read.tokens_owed_0) == (2**200 + 1, 2**200 - 1)


def test_readers_ignore_bytes_after_the_record(hooks):
    tail = b"\xc1\x00\xff trailing"
    read = TokenMetadata()
    read.__setstate__(vector("token_metadata.msgpack") + tail)
    assert repr(read) == "TokenMetadata(name=Wrapped Ether, symbol=WETH, decimals=18)"
    token = LPTokenUniv3()
    token.__setstate__(vector("lp_token.msgpack") + tail)
    assert token == LPTokenUniv3(*LP_TOKENS["lp_token.msgpack"])
    assert hooks.wallet_state(vector("wallet.msgpack") + tail) == vector("wallet.msgpack")


def test_unbounded_integers_drop_high_zero_digits():
    fields = list(msgpack.unpackb(vector("lp_token.msgpack")))
    fields[3] = [5, 0, 0]
    token = LPTokenUniv3()
    token.__setstate__(msgpack.packb(fields))
    assert token.liquidity == 5
    fields[3] = [2**32]
    with pytest.raises(ValueError, match="expected u32"):
        token.__setstate__(msgpack.packb(fields))


# Holdings (an absent amount among them), metadata, a position token, derived token
# ids and a stored pickle come back in the named form, whichever form they were read in.
@pytest.mark.parametrize(
    "name,written",
    [("wallet_empty.msgpack", "wallet_empty.msgpack"), ("wallet.msgpack", "wallet.msgpack"),
     ("wallet_positional.msgpack", "wallet.msgpack")],
)
def test_wallet_vectors_read_and_write_back_in_the_named_form(hooks, name, written):
    assert hooks.wallet_state(vector(name)) == vector(written)


EMPTY_WALLET = msgpack.unpackb(vector("wallet_empty.msgpack"))


def holding(value, kind="Unscaled"):
    return {**EMPTY_WALLET, "holdings": {"A": {"type": kind, "value": value}}}


@pytest.mark.parametrize(
    "state,written",
    [
        # An unknown key is skipped with its value, however nested.
        ({**EMPTY_WALLET, "extra": [[{"x": 1}]]}, EMPTY_WALLET),
        (holding("nAn"), holding("NaN")),
        (holding(5), holding("5")),
        (holding("1e3"), holding("1000")),
        (holding("-0.50"), holding("-0.50")),
    ],
)
def test_wallet_reader_forms(hooks, state, written):
    assert hooks.wallet_state(msgpack.packb(state)) == msgpack.packb(written)


def nested_wallet(levels):
    """The empty wallet with an unknown key holding `levels` nested arrays (the wallet's map is one more level)."""
    head = msgpack.packb(EMPTY_WALLET)
    return b"\x87" + head[1:] + b"\xa5extra" + b"\x91" * (levels - 1) + b"\x90"


@pytest.mark.parametrize(
    "state,text",
    [
        ({k: v for k, v in EMPTY_WALLET.items() if k != "user_metadata_store"}, "missing field `user_metadata_store`"),
        (list(EMPTY_WALLET.values())[:5], "invalid length 5, expected struct Wallet with 6 elements"),
        (list(EMPTY_WALLET.values()) + [{}], "array had incorrect length, expected 6"),
        ({**EMPTY_WALLET, "agent_name": "9lives"}, "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/"),
        (holding("1", "Scaled"), "expected Unscaled, found Scaled"),
        (holding("x"), "invalid value: string \"x\""),
        ({**EMPTY_WALLET, "holdings": {"a/b": {"type": "Unscaled", "value": "1"}}}, "[0]: does not match pattern /^[^/]+$/"),
        ({**EMPTY_WALLET, "tokens_metadata": {"A": ["USD Coin", "", 6]}}, "[0]: does not match pattern /^[^/]+$/"),
        ({**EMPTY_WALLET, "tokens_metadata": {"A": ["USD Coin", "A"]}},
         "invalid length 2, expected struct TokenMetadata with 3 elements"),
        ({**EMPTY_WALLET, "erc721_tokens": [["7", 1]]}, "invalid length 2, expected struct LPTokenUniv3 with 9 elements"),
        ({**EMPTY_WALLET, "user_metadata_store": {"k": [256]}}, "invalid value: integer `256`, expected u8"),
    ],
)
def test_wallet_reader_refusals(hooks, state, text):
    with pytest.raises(ValueError) as raised:
        hooks.wallet_state(msgpack.packb(state))
    assert str(raised.value).startswith(text)


def test_wallet_state_nesting_is_limited_like_every_reader(hooks):
    # 127 containers, as the JSON reader takes: what is saved in one form reads back from the other.
    assert hooks.wallet_state(nested_wallet(126)) == vector("wallet_empty.msgpack")
    with pytest.raises(ValueError, match="^depth limit exceeded$"):
        hooks.wallet_state(nested_wallet(127))
    with pytest.raises(ValueError, match="^depth limit exceeded$"):
        hooks.wallet_state(nested_wallet(100_000))


@pytest.mark.parametrize("state", ["x", bytearray(vector("wallet_empty.msgpack")), None])
def test_wallet_state_must_be_bytes(hooks, state):
    with pytest.raises(ValueError, match=f"^'{type(state).__name__}' object cannot be converted to 'PyBytes'$"):
        hooks.wallet_state(state)


def test_wallet_class_pickles_through_the_same_form():
    wallet = Wallet()
    wallet.__setstate__(vector("wallet_positional.msgpack"))
    assert wallet.__getstate__() == vector("wallet.msgpack")
    assert pickle.loads(pickle.dumps(wallet)).__getstate__() == vector("wallet.msgpack")
    refusals = [("x", "'str' object cannot be converted to 'PyBytes'"),
                (msgpack.packb({k: v for k, v in EMPTY_WALLET.items() if k != "user_metadata_store"}),
                 "missing field `user_metadata_store`")]
    for state, text in refusals:
        with pytest.raises(Exception) as raised:
            wallet.__setstate__(state)
        assert type(raised.value).__qualname__ == "PyWalletError"
        assert str(raised.value) == "wallet: Serialization error: " + text
    assert wallet.__getstate__() == vector("wallet.msgpack")
