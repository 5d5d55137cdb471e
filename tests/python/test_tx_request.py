"""TxRequest: constructor forms, properties, the derived sender of new_random."""
import subprocess
import sys

import pytest

import kvq_sdk

SENDER = "0x" + "ab" * 20


def fields(request):
    return (request.protocol, request.source, request.sender, request.order, request.payload)


def test_class_object():
    cls = kvq_sdk.TxRequest
    assert (cls.__module__, cls.__text_signature__) == ("kvq_sdk", "(protocol, source, sender, payload)")
    assert cls.__doc__ == "mirror of [`simulator::TxRequest`]"
    assert cls.new_with_order.__text_signature__ == "(protocol, source, sender, order, payload)"
    assert cls.new_random.__text_signature__ == "(protocol, source, payload)"
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    assert not hasattr(kvq_sdk.TxRequest("p", "s", SENDER, None), "__dict__")


def test_forms_keep_their_fields_loosely():
    payload = {"name": "swap", "args": {}}
    forms = [
        (kvq_sdk.TxRequest("pool", "alice", "abc", payload), ("pool", "alice", "abc", 0.0, payload)),
        (kvq_sdk.TxRequest(protocol="1x", source="", sender=SENDER, payload=None), ("1x", "", SENDER, 0.0, None)),
        (kvq_sdk.TxRequest.new_with_order("pool", "alice", SENDER, 3, payload), ("pool", "alice", SENDER, 3.0, payload)),
        (kvq_sdk.TxRequest.new_with_order("pool", "alice", SENDER, order=-1.5, payload=[1]),
         ("pool", "alice", SENDER, -1.5, [1])),
    ]
    for request, expected in forms:
        assert fields(request) == expected
    assert forms[0][0].payload is payload
    assert isinstance(forms[2][0].order, float)


ARGUMENT_ERRORS = [
    (lambda: kvq_sdk.TxRequest(1, "s", SENDER, None), TypeError, "argument 'protocol': "),
    (lambda: kvq_sdk.TxRequest("p", None, SENDER, None), TypeError, "argument 'source': "),
    (lambda: kvq_sdk.TxRequest("p", "s", b"x", None), TypeError, "argument 'sender': "),
    (lambda: kvq_sdk.TxRequest.new_with_order("p", "s", SENDER, "1", None), TypeError, "argument 'order': "),
    (lambda: kvq_sdk.TxRequest("p", "s", SENDER), TypeError, "missing 1 required positional argument: 'payload'"),
    (lambda: kvq_sdk.TxRequest.new_random("p", "s", None, None), TypeError, "takes 3 positional arguments"),
    (lambda: kvq_sdk.TxRequest.new_random("p", "s", payload=None, extra=1), TypeError, "unexpected keyword argument 'extra'"),
]


@pytest.mark.parametrize("call, error, text", ARGUMENT_ERRORS)
def test_argument_errors(call, error, text):
    with pytest.raises(error) as raised:
        call()
    assert text in str(raised.value)


def test_properties_assign_and_refuse_deletion():
    request = kvq_sdk.TxRequest("pool", "alice", SENDER, None)
    request.protocol, request.source, request.sender, request.order = "other", "bob", "x", 7
    payload = object()
    request.payload = payload
    assert fields(request) == ("other", "bob", "x", 7.0, payload)
    with pytest.raises(TypeError, match="^argument 'order': "):
        request.order = "late"
    with pytest.raises(TypeError, match="^argument 'sender': "):
        request.sender = 1
    for name in ("protocol", "source", "sender", "order", "payload"):
        with pytest.raises(AttributeError, match="^can't delete attribute$"):
            delattr(request, name)


def test_new_random_derives_the_sender_from_the_source():
    payload = object()
    first = kvq_sdk.TxRequest.new_random("pool", "noise_trader", payload)
    again = kvq_sdk.TxRequest.new_random("other", "noise_trader", None)
    assert (first.order, first.payload, first.protocol) == (0.0, payload, "pool")
    assert first.sender == again.sender and first.sender.startswith("0x") and len(first.sender) == 42
    assert first.sender != kvq_sdk.TxRequest.new_random("pool", "noise_trader2", None).sender
    # Only the first 32 bytes of the source count.
    long_a, long_b = "a" * 32 + "x" * 8, "a" * 32 + "y" * 8
    assert kvq_sdk.TxRequest.new_random("p", long_a, None).sender == kvq_sdk.TxRequest.new_random("p", long_b, None).sender
    # The checksum case: lower-case letters where the hash nibble is below 8, so not all one case.
    digits = first.sender[2:]
    assert digits.lower() != digits or digits.upper() != digits


def test_new_random_sender_is_the_same_in_another_process():
    script = "import kvq_sdk; print(kvq_sdk.TxRequest.new_random('pool', 'noise_trader', None).sender)"
    other = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout.strip()
    assert other == kvq_sdk.TxRequest.new_random("pool", "noise_trader", None).sender


MASK = (1 << 64) - 1


def splitmix64_state(seed):
    words, state = [], seed
    for _ in range(4):
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        words.append(z ^ (z >> 31))
    return words


def derived_address(source):
    """The address digits (lower case) that xoshiro256++ seeded by the source's first 32 bytes gives."""
    seed = source.encode()[:32].ljust(32, b"\0")
    s = [int.from_bytes(seed[i:i + 8], "little") for i in range(0, 32, 8)]
    if not any(s):
        s = splitmix64_state(0)
    rotl = lambda x, k: ((x << k) | (x >> (64 - k))) & MASK
    digits = ""
    for _ in range(20):
        result = (rotl((s[0] + s[3]) & MASK, 23) + s[0]) & MASK
        t = (s[1] << 17) & MASK
        s[2] ^= s[0]; s[3] ^= s[1]; s[1] ^= s[2]; s[0] ^= s[3]; s[2] ^= t; s[3] = rotl(s[3], 45)
        digits += f"{(result >> 32) & 0xFF:02x}"
    return digits


@pytest.mark.parametrize("source", ["", "\0", "noise_trader", "a" * 40, "é✓ unicode"])
def test_new_random_is_bit_exact(source):
    sender = kvq_sdk.TxRequest.new_random("p", source, None).sender
    assert sender[:2] == "0x" and sender[2:].lower() == derived_address(source)


class LookAlike:
    """Any object with the five attributes crosses like a TxRequest."""

    def __init__(self, **fields):
        self.__dict__.update(protocol="pool", source="alice", sender=SENDER, order=1.0, payload=None)
        self.__dict__.update(fields)


def raised(call):
    with pytest.raises(Exception) as error:
        call()
    return f"{type(error.value).__module__}.{type(error.value).__name__}", str(error.value)


def test_round_trip_through_the_engine(hooks):
    payload = ["any", "object"]
    sender = "ab" * 20  # no prefix, lower case: comes back prefixed in checksum case
    back = hooks.tx_request_round_trip(kvq_sdk.TxRequest.new_with_order("0x" + "Ab" * 20, "", sender, 2.5, payload))
    assert (back.protocol, back.source, back.order) == ("0x" + "Ab" * 20, "", 2.5)
    assert back.payload is payload
    assert back.sender.lower() == "0x" + sender
    assert back.sender != "0x" + sender  # the EIP-55 case, not as given
    assert hooks.tx_request_round_trip(LookAlike(payload=7)).payload == 7


def test_engine_forms_of_payloads(hooks):
    generic = hooks.tx_request_to_engine(LookAlike(payload={"name": "swap", "args": {"b": 1, "a": [True, None]}}))
    assert "GenericPayload" in generic and "swap" in generic and "pool" in generic
    user = hooks.tx_request_to_engine(LookAlike(payload=object()))
    assert "Payload { inner: Py(" in user


CONVERSION_ERRORS = [
    (LookAlike(sender="abc"), "kvq_sdk.ParseAddrError",
     "Parsing error: TxRequest.sender: expected an address, 0x and 40 hexadecimal digits, not \"abc\" (a document's "
     "agent's address is state.agent_name_to_addr(name)): field `0` parse failed."),
    (LookAlike(sender="0X" + "ab" * 20), "kvq_sdk.ParseAddrError", "Parsing error: TxRequest.sender: expected an "
     "address, 0x and 40 hexadecimal digits, not \"0X" + "ab" * 20 + "\""),
    (LookAlike(protocol="0x" + "a" * 39), "kvq_sdk.ParseError",
     "Parsing error: The address 0x" + "a" * 39 + " should be a valid crypto address (^0x[0-9a-fA-F]{40}$)"),
    (LookAlike(protocol="1pool"), "kvq_sdk.ParseError", "Parsing error: "),
    (LookAlike(payload={"name": "swap"}), "kvq_sdk.PyConversionError", "Error Pythonize: missing field `args`"),
    (LookAlike(payload={"args": {}}), "kvq_sdk.PyConversionError", "Error Pythonize: missing field `name`"),
    (LookAlike(order=None), "builtins.TypeError", "failed to extract field PyTxRequest.order"),
    (LookAlike(source=b"x"), "builtins.TypeError", "failed to extract field PyTxRequest.source"),
]


@pytest.mark.parametrize("request_, cls, text", CONVERSION_ERRORS)
def test_conversion_errors(hooks, request_, cls, text):
    name, message = raised(lambda: hooks.tx_request_to_engine(request_))
    assert name == cls and message.startswith(text)


def test_extraction_error_keeps_its_cause(hooks):
    with pytest.raises(TypeError) as error:
        hooks.tx_request_to_engine(LookAlike(order="soon"))
    assert isinstance(error.value.__cause__, TypeError)
    with pytest.raises(AttributeError):
        hooks.tx_request_to_engine(object())


def test_a_generic_payload_does_not_come_back_to_a_python_protocol(hooks):
    assert raised(lambda: hooks.tx_request_round_trip(LookAlike(payload={"name": "swap", "args": {}}))) == (
        "kvq_sdk.DownCastPayloadError", "Can't downcast payload: tx_request.payload come from another protocol ?")
