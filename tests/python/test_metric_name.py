"""MetricName: value equality, a hash stable across processes, its debug text and its pickled form."""
import copy
import pickle
import struct
import subprocess
import sys

import pytest

import kvq_sdk
from kvq_sdk import MetricName

# BaseField { field: GlobalField CurrentTime } in its pickled MessagePack form.
CURRENT_TIME = bytes.fromhex("81a9426173654669656c649181ab476c6f62616c4669656c64ab43757272656e7454696d65")
ADDRESS = "0x" + "ab" * 20


def siphash13_zero_keys(data: bytes) -> int:
    """SipHash-1-3 under zero keys, written from the published construction."""
    mask = (1 << 64) - 1
    rotl = lambda x, b: ((x << b) | (x >> (64 - b))) & mask  # noqa: E731
    v = [0x736F6D6570736575, 0x646F72616E646F6D, 0x6C7967656E657261, 0x7465646279746573]

    def rnd():
        v[0] = (v[0] + v[1]) & mask; v[1] = rotl(v[1], 13); v[1] ^= v[0]; v[0] = rotl(v[0], 32)  # noqa: E702
        v[2] = (v[2] + v[3]) & mask; v[3] = rotl(v[3], 16); v[3] ^= v[2]  # noqa: E702
        v[0] = (v[0] + v[3]) & mask; v[3] = rotl(v[3], 21); v[3] ^= v[0]  # noqa: E702
        v[2] = (v[2] + v[1]) & mask; v[1] = rotl(v[1], 17); v[1] ^= v[2]; v[2] = rotl(v[2], 32)  # noqa: E702

    tail = len(data) % 8
    for i in range(0, len(data) - tail, 8):
        m = struct.unpack("<Q", data[i:i + 8])[0]
        v[3] ^= m; rnd(); v[0] ^= m  # noqa: E702
    last = (len(data) & 0xFF) << 56 | int.from_bytes(data[len(data) - tail:], "little")
    v[3] ^= last; rnd(); v[0] ^= last  # noqa: E702
    v[2] ^= 0xFF
    for _ in range(3):
        rnd()
    return v[0] ^ v[1] ^ v[2] ^ v[3]


def signed(value):
    return value - (1 << 64) if value >= 1 << 63 else value


def test_class_object():
    assert (MetricName.__module__, MetricName.__text_signature__, MetricName.__doc__) == (
        "kvq_sdk", "(parameters, name)", "")
    assert MetricName.deserialize.__text_signature__ == "(data)"
    assert MetricName.__reduce__.__text_signature__ == "($self)"
    with pytest.raises(TypeError):
        type("Derived", (MetricName,), {})


def test_current_time_text_and_hash():
    name = MetricName.deserialize(CURRENT_TIME)
    assert str(name) == "BaseField { field: DynField(CurrentTime) }"
    assert repr(name).startswith("<kvq_sdk.MetricName object at ")
    assert hash(name) == signed(siphash13_zero_keys(bytes(16)))
    script = f"import kvq_sdk; print(hash(kvq_sdk.MetricName.deserialize(bytes.fromhex('{CURRENT_TIME.hex()}'))))"
    other_process = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True)
    assert int(other_process.stdout) == hash(name)


def test_comparisons():
    a, b = MetricName.deserialize(CURRENT_TIME), MetricName.deserialize(list(CURRENT_TIME))
    assert a == b and not a != b and hash(a) == hash(b) and {a: 1}[b] == 1
    assert a != 1 and not a == "current_time"
    with pytest.raises(TypeError):
        a < b  # noqa: B015
    with pytest.raises(AttributeError):
        a.other = 1


def test_pickling_goes_through_deserialize():
    import __main__

    name = MetricName.deserialize(CURRENT_TIME + b"\xc0 trailing bytes are ignored")
    callable_, args = name.__reduce__()
    assert callable_ == MetricName.deserialize and hasattr(__main__, "kvq_sdk")
    assert isinstance(args, tuple) and args == (list(CURRENT_TIME),)
    for restored in (pickle.loads(pickle.dumps(name)), copy.copy(name), copy.deepcopy(name),
                     MetricName.deserialize(tuple(CURRENT_TIME)), MetricName.deserialize(bytearray(CURRENT_TIME))):
        assert restored == name and restored is not name


@pytest.mark.parametrize(
    "data,error,text",
    [
        ("81a9", TypeError, "argument 'data': Can't extract `str` to `Vec`"),
        ([0x81, 256], OverflowError, None),
        (5, TypeError, "argument 'data': "),
        (b"", "MsgPackDecodeError", "Error decoding msgpack: IO error while reading marker: failed to fill whole buffer"),
        (CURRENT_TIME[:5], "MsgPackDecodeError", "Error decoding msgpack: IO error while reading data: "),
        (bytes.fromhex("82"), "MsgPackDecodeError", "Error decoding msgpack: array had incorrect length, expected 2"),
        (bytes.fromhex("8103"), "MsgPackDecodeError",
         "Error decoding msgpack: invalid value: integer `3`, expected variant index 0 <= i < 3"),
    ],
)
def test_deserialize_refusals(data, error, text):
    with pytest.raises(BaseException) as raised:
        MetricName.deserialize(data)
    if isinstance(error, str):
        assert f"{type(raised.value).__module__}.{type(raised.value).__name__}" == f"kvq_sdk.{error}"
    else:
        assert type(raised.value) is error
    if text is not None:
        assert str(raised.value).startswith(text)


def test_names_resolved_in_parameters(hooks):
    def register(parameters):
        parameters.add_uniswap_v3_protocol("pool", "ETH", "USDC")
        parameters.add_uniswap_v3_protocol(ADDRESS, "ETH", "USDC")

    def describe(sealed):
        resolve = sealed.str_to_metric
        cls = type(resolve("current_time"))
        pool = cls(sealed, "pool.liquidity")
        lower, upper = cls(sealed, ADDRESS + ".liquidity"), cls(sealed, ADDRESS.upper().replace("0X", "0x") + ".liquidity")
        assert pool == resolve("pool.liquidity") and hash(pool) == hash(resolve("pool.liquidity"))
        assert lower == upper and hash(lower) == hash(upper) and lower != pool
        assert str(pool).startswith("ProtocolField { field: DynField(") and str(pool).endswith(
            ', protocol: Identifier(Identifier(ArcStr("pool"))) }')
        assert 'protocol: Address(EthAddress(ArcStr("0xab' in str(lower)
        # the pickled form restores through the module's own class
        assert kvq_sdk.MetricName.deserialize(pool.__reduce__()[1][0]) == kvq_sdk.MetricName.deserialize(
            resolve("pool.liquidity").__reduce__()[1][0])
        errors = []
        for call in (lambda: cls(sealed, "nowhere.liquidity"), lambda: cls(1, "current_time"),
                     lambda: cls(sealed, 5)):
            with pytest.raises(Exception) as raised:
                call()
            errors.append((type(raised.value).__name__, str(raised.value)))
        return errors

    assert hooks.lend_parameters(register, describe) == [
        ("MicroLanguageError", "Error MicroLanguage: Unknown protocol nowhere"),
        ("TypeError", "argument 'parameters': 'int' object cannot be converted to 'SealedParameters'"),
        ("TypeError", "argument 'name': 'int' object cannot be converted to 'PyString'"),
    ]
