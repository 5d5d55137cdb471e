"""TokenMetadata, StateERC721 and LPTokenUniv3: constructor forms and their texts,
properties, equality, pickling and copying."""
import copy
import math
import pickle

import pytest

from kvq_sdk import LPTokenUniv3, StateERC721, TokenMetadata
from kvq_sdk.state import StateCERC20, StateScaledBalanceToken

METADATA_USAGE = "TokenMetadata requires either 3 positional arguments (name, symbol, decimals) or keyword arguments"
ERC721_USAGE = "StateERC721 requires either 2 positional arguments (token_id, pool_name) or keyword arguments"
LP_USAGE = "LPTokenUniv3 requires either 9 positional arguments or keyword arguments"
LP_FIELDS = ["token_id", "tick_lower", "tick_upper", "liquidity", "pool_name", "fee_growth_inside_0_last_x128",
             "fee_growth_inside_1_last_x128", "tokens_owed_0", "tokens_owed_1"]
LP_VALUES = ["7", -60, 60, 2**200, "ETH/USDC", 0.5, 1.25, 3, 2**64]


def lp_token(**changes):
    return LPTokenUniv3(**{**dict(zip(LP_FIELDS, LP_VALUES)), **changes})


def lp_fields(token):
    return [getattr(token, name) for name in LP_FIELDS]


def texts(record):
    assert repr(record) == str(record)
    return repr(record)


def expect_construction(cls, args, kwargs, expected, describe):
    """`expected` is what `describe` gives of the new record, or the (error, text start) the call raises."""
    if isinstance(expected, tuple):
        error, text = expected
        with pytest.raises(error) as raised:
            cls(*args, **kwargs)
        assert str(raised.value).startswith(text)
    else:
        assert describe(cls(*args, **kwargs)) == expected


@pytest.mark.parametrize("cls", [TokenMetadata, StateERC721, LPTokenUniv3])
def test_class_objects(cls):
    assert cls.__module__ == "kvq_sdk"
    assert cls.__text_signature__ == "(*args, **kwargs)"
    assert cls.__doc__ == ""


@pytest.mark.parametrize(
    "args,kwargs,expected",
    [
        ((), {}, "TokenMetadata(name=, symbol=, decimals=0)"),
        (("USD Coin", "USDC", 6), {}, "TokenMetadata(name=USD Coin, symbol=USDC, decimals=6)"),
        ((), {"decimals": 255, "symbol": "a/b", "name": "", "other": object()},
         "TokenMetadata(name=, symbol=a/b, decimals=255)"),
        (("n", "s", True), {}, "TokenMetadata(name=n, symbol=s, decimals=1)"),
        (("USD Coin", "USDC"), {}, (TypeError, METADATA_USAGE)),
        (("a", "b", 1, 2), {}, (TypeError, METADATA_USAGE)),
        (("a", "b", 1), {"name": "a"}, (TypeError, METADATA_USAGE)),
        ((), {"name": "a", "decimals": 2}, (TypeError, "Missing required argument: symbol")),
        ((), {"name": 1}, (TypeError, "'int' object cannot be converted to 'PyString'")),
        (("a", "b", 256), {}, (OverflowError, "out of range integral type conversion attempted")),
        (("a", "b", -1), {}, (OverflowError, "can't convert negative int to unsigned")),
        (("a", "b", "6"), {}, (TypeError, "")),
    ],
)
def test_token_metadata_constructor(args, kwargs, expected):
    expect_construction(TokenMetadata, args, kwargs, expected, texts)


@pytest.mark.parametrize(
    "args,kwargs,expected",
    [
        (("7", "pool"), {}, "StateERC721(token_id=7, pool_name=pool)"),
        ((), {"pool_name": "", "token_id": "x", "fee": 3}, "StateERC721(token_id=x, pool_name=)"),
        ((), {}, (TypeError, ERC721_USAGE)),
        (("7",), {}, (TypeError, ERC721_USAGE)),
        (("7", "pool"), {"pool_name": "pool"}, (TypeError, ERC721_USAGE)),
        ((), {"token_id": "7"}, (TypeError, "Missing required argument: pool_name")),
        ((7, "pool"), {}, (TypeError, "'int' object cannot be converted to 'PyString'")),
    ],
)
def test_state_erc721_constructor(args, kwargs, expected):
    expect_construction(StateERC721, args, kwargs, expected, texts)


@pytest.mark.parametrize(
    "args,kwargs,expected",
    [
        (LP_VALUES, {}, LP_VALUES),
        ((), dict(zip(LP_FIELDS, LP_VALUES), extra=None), LP_VALUES),
        # Without arguments: the empty token that pickling and copying start from.
        ((), {}, ["", 0, 0, 0, "", 0.0, 0.0, 0, 0]),
        # Nothing checks that the range is ordered, nor the floats.
        (("", 2**31 - 1, -(2**31), 0, "", math.inf, -0.0, 0, 0), {}, ["", 2**31 - 1, -(2**31), 0, "", math.inf, -0.0, 0, 0]),
        (LP_VALUES[:8], {}, (TypeError, LP_USAGE)),
        (LP_VALUES + [0], {}, (TypeError, LP_USAGE)),
        (LP_VALUES, {"token_id": "7"}, (TypeError, LP_USAGE)),
        ((), {name: value for name, value in zip(LP_FIELDS, LP_VALUES) if name != "pool_name"},
         (TypeError, "Missing required argument: pool_name")),
        (("7", 2**31, *LP_VALUES[2:]), {}, (OverflowError, "")),
        (("7", -60, 60, -1, *LP_VALUES[4:]), {}, (OverflowError, "can't convert negative int to unsigned")),
        (("7", -60, 60, 1.0, *LP_VALUES[4:]), {}, (TypeError, "'float' object cannot be interpreted as an integer")),
        ((*LP_VALUES[:5], "0.5", *LP_VALUES[6:]), {}, (TypeError, "must be real number, not str")),
        ((7, *LP_VALUES[1:]), {}, (TypeError, "'int' object cannot be converted to 'PyString'")),
    ],
)
def test_lp_token_constructor(args, kwargs, expected):
    def fields_and_types(token):
        assert [type(value) for value in lp_fields(token)] == [str, int, int, int, str, float, float, int, int]
        return lp_fields(token)

    expect_construction(LPTokenUniv3, args, kwargs, expected, fields_and_types)


def test_lp_token_repr_shows_ids_ticks_and_liquidity():
    assert repr(lp_token()) == str(lp_token()) == (
        f"LPTokenUniv3(token_id=7, pool_name=ETH/USDC, tick_lower=-60, tick_upper=60, liquidity={2**200})")


@pytest.mark.parametrize(
    "make,name",
    [(lambda: TokenMetadata("a", "b", 1), "name"), (lambda: TokenMetadata("a", "b", 1), "decimals"),
     (lambda: StateERC721("7", "p"), "pool_name"), (lambda: lp_token(), "token_id"),
     (lambda: lp_token(), "tick_lower"), (lambda: lp_token(), "pool_name")],
)
def test_read_only_properties(make, name):
    record = make()
    with pytest.raises(AttributeError, match="not writable"):
        setattr(record, name, getattr(record, name))
    with pytest.raises(AttributeError):
        delattr(record, name)


@pytest.mark.parametrize("name", ["liquidity", "tokens_owed_0", "tokens_owed_1"])
def test_lp_token_amounts_take_any_size_and_refuse_negatives(name):
    token = lp_token()
    for value in [0, 2**32 - 1, 2**32, 2**200, 2**1000 + 1]:
        setattr(token, name, value)
        assert getattr(token, name) == value
    with pytest.raises(OverflowError, match="can't convert negative int to unsigned"):
        setattr(token, name, -1)
    with pytest.raises(TypeError, match="^argument 'value': 'str' object cannot be interpreted as an integer$"):
        setattr(token, name, "5")
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(token, name)
    assert getattr(token, name) == 2**1000 + 1


@pytest.mark.parametrize("name", ["fee_growth_inside_0_last_x128", "fee_growth_inside_1_last_x128"])
def test_lp_token_fee_growth_stores_floats(name):
    token = lp_token()
    setattr(token, name, 3)
    assert getattr(token, name) == 3.0 and type(getattr(token, name)) is float
    with pytest.raises(TypeError, match="^argument 'value': must be real number, not str$"):
        setattr(token, name, "3")
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        delattr(token, name)


def test_lp_token_equality_by_fields():
    assert lp_token() == lp_token() and not lp_token() != lp_token()
    for name, other in zip(LP_FIELDS, ["8", -59, 61, 2**200 + 1, "other", 0.25, 1.5, 4, 2**64 + 1]):
        assert lp_token() != lp_token(**{name: other}), name
        assert not lp_token() == lp_token(**{name: other}), name
    # A NaN fee growth is not equal to anything, itself included.
    with_nan = lp_token(fee_growth_inside_0_last_x128=math.nan)
    assert with_nan != with_nan and not with_nan == with_nan
    # Other objects compare by identity.
    for other in [StateERC721("7", "ETH/USDC"), 7, None]:
        assert not lp_token() == other and lp_token() != other and other != lp_token()
    with pytest.raises(TypeError):
        assert lp_token() < lp_token()
    with pytest.raises(TypeError, match="unhashable"):
        hash(lp_token())


def test_token_records_compare_and_hash_by_identity():
    metadata = TokenMetadata("a", "b", 1)
    assert metadata != TokenMetadata("a", "b", 1) and metadata == metadata
    assert hash(metadata) == hash(metadata)
    erc721 = StateERC721("7", "p")
    assert erc721 != StateERC721("7", "p") and len({erc721, erc721}) == 1


def test_subclasses_of_the_records():
    class Named(TokenMetadata):
        pass

    class Position(StateERC721):
        def describe(self):
            return f"{self.token_id}@{self.pool_name}"

    named = Named("USD Coin", "USDC", 6)
    named.extra = 1
    assert isinstance(named, TokenMetadata) and repr(named) == "TokenMetadata(name=USD Coin, symbol=USDC, decimals=6)"
    assert Position(token_id="7", pool_name="p").describe() == "7@p"
    with pytest.raises(TypeError):
        type("Derived", (LPTokenUniv3,), {})


PICKLED = [
    (lambda: TokenMetadata("USD Coin", "USDC", 6), lambda made: (made.name, made.symbol, made.decimals)),
    (lambda: TokenMetadata(), lambda made: (made.name, made.symbol, made.decimals)),
    (lambda: lp_token(), lp_fields),
    (lambda: LPTokenUniv3(), lp_fields),
]


@pytest.mark.parametrize("make,fields", PICKLED)
@pytest.mark.parametrize(
    "round_trip",
    [lambda record: pickle.loads(pickle.dumps(record)),
     lambda record: pickle.loads(pickle.dumps(record, protocol=2)),
     copy.copy, copy.deepcopy],
    ids=["pickle", "pickle-2", "copy", "deepcopy"],
)
def test_pickle_and_copy_round_trips(make, fields, round_trip):
    record = make()
    back = round_trip(record)
    assert back is not record and type(back) is type(record)
    assert fields(back) == fields(record)


def test_lp_token_round_trip_keeps_equality_except_for_nan():
    assert copy.deepcopy(lp_token()) == lp_token()
    target = LPTokenUniv3()
    target.__setstate__(lp_token().__getstate__())
    assert target == lp_token()
    with_nan = copy.copy(lp_token(fee_growth_inside_1_last_x128=math.nan))
    assert math.isnan(with_nan.fee_growth_inside_1_last_x128) and with_nan != lp_token()


@pytest.mark.parametrize(
    "make,state,error,text",
    [
        (lambda: TokenMetadata("a", "b", 1), "x", TypeError, "'str' object cannot be converted to 'PyBytes'"),
        (lambda: TokenMetadata("a", "b", 1), bytearray(b"\x90"), TypeError,
         "'bytearray' object cannot be converted to 'PyBytes'"),
        (lambda: TokenMetadata("a", "b", 1), b"\x92\xa0\xa0", ValueError,
         "invalid length 2, expected struct PyTokenMetadata with 3 elements"),
        (lambda: TokenMetadata("a", "b", 1), b"\x94\xa0\xa0\x00\x00", ValueError, "array had incorrect length, expected 3"),
        (lambda: TokenMetadata("a", "b", 1), b"\x93\xa0\xa0\xcd\x01\x00", ValueError,
         "invalid value: integer `256`, expected u8"),
        (lambda: TokenMetadata("a", "b", 1), b"\x82\xa4name\xa0\xa8decimals\x01", ValueError, "missing field `symbol`"),
        (lambda: TokenMetadata("a", "b", 1), b"\x93\xa0", ValueError, ""),
        (lambda: lp_token(), None, TypeError, "'NoneType' object cannot be converted to 'PyBytes'"),
        (lambda: lp_token(), b"\x92\xa17\x01", ValueError, "invalid length 2, expected struct LPTokenUniv3 with 9 elements"),
        (lambda: lp_token(), b"", ValueError, ""),
    ],
)
def test_setstate_refusals_leave_the_record_unchanged(make, state, error, text):
    record = make()
    before = record.__getstate__()
    with pytest.raises(error) as raised:
        record.__setstate__(state)
    assert str(raised.value).startswith(text)
    assert record.__getstate__() == before


def test_setstate_takes_bytes_subclasses():
    class Packed(bytes):
        pass

    target = TokenMetadata()
    assert target.__setstate__(Packed(TokenMetadata("a", "b", 2).__getstate__())) is None
    assert repr(target) == "TokenMetadata(name=a, symbol=b, decimals=2)"


def test_erc721_state_has_no_pickled_form():
    assert not hasattr(StateERC721, "__setstate__")
    with pytest.raises(TypeError):
        pickle.dumps(StateERC721("7", "p"))


@pytest.mark.parametrize("cls", [StateCERC20, StateScaledBalanceToken])
def test_protocol_token_states_pickle_through_dumps(cls):
    state = cls("Compound USD Coin", "cUSDC", 8)
    state.exchange_rate = 0.0213
    back = pickle.loads(state.dumps())
    assert type(back) is cls and isinstance(back, TokenMetadata)
    assert (repr(back), back.exchange_rate) == ("TokenMetadata(name=Compound USD Coin, symbol=cUSDC, decimals=8)", 0.0213)
    assert copy.deepcopy(state).__dict__ == {"exchange_rate": 0.0213}
