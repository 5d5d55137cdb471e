"""Independent reference for simulation fields: the positional MessagePack bytes of
each named field and the SipHash-1-3 (zero keys) value of its hash input.

usage: gen_field_hashes.py OUT
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "core"))
from gen_siphash import siphash13  # noqa: E402


def u64(n):
    return n.to_bytes(8, "little")


def pack_str(s):
    b = s.encode()
    if len(b) < 32:
        return bytes([0xA0 + len(b)]) + b
    assert len(b) < 256
    return bytes([0xD9, len(b)]) + b


def pack_tagged(tag, body):
    return b"\x81" + pack_str(tag) + body


def pack_array(items):
    assert len(items) < 16
    return bytes([0x90 + len(items)]) + b"".join(items)


GLOBAL = {"CurrentTime": 0, "LastUpdate": 1}
VARIANTS = ["BaseField", "ProtocolField", "AgentProtocolField"]


def scope_input(scope):
    if scope.startswith("0x"):
        raw = bytes.fromhex(scope[2:])
        return u64(0) + u64(len(raw)) + raw
    return u64(1) + scope.encode() + b"\xff"


def field(global_field, scope=None, agent=None):
    """(MessagePack bytes, hash input) of a field holding a global field."""
    members = [pack_tagged("GlobalField", pack_str(global_field))]
    hashed = u64(GLOBAL[global_field])
    if scope is not None:
        members.append(pack_str(scope))
        hashed += scope_input(scope)
    if agent is not None:
        members.append(pack_str(agent))
        hashed += agent.encode() + b"\xff"
    variant = len(members) - 1
    return pack_tagged(VARIANTS[variant], pack_array(members)), u64(variant) + hashed


CASES = {
    "current_time": field("CurrentTime"),
    "last_update": field("LastUpdate"),
    "common.last_update": field("LastUpdate", "common"),
    "address.current_time": field("CurrentTime", "0x" + "aB" * 20),
    "arbitrageur.all.current_time": field("CurrentTime", "all", "arbitrageur"),
}


def main():
    with open(sys.argv[1], "w") as out:
        for name, (packed, hashed) in CASES.items():
            out.write(f"{name}\t{packed.hex()}\t{siphash13(0, 0, hashed):016x}\n")


if __name__ == "__main__":
    main()
