"""A value a document wrote, quoted in a reader's error, is escaped: it can neither end its
quote early and forge the rest of the message nor, on a terminal, overwrite or hide it."""
import json
import pathlib

import pytest

from kvq_sdk import SimulatorBuilder

ROOT = pathlib.Path(__file__).resolve().parents[2]
YAML_DOCUMENT = (ROOT / "examples" / "simulation.yaml").read_text()
JSON_DOCUMENT = (ROOT / "tests" / "fixtures" / "config" / "simulation.json").read_text()

# A seed that closes its quote and forges a continuation, then returns the cursor, erases
# the line with an ANSI escape and ends with U+0001; and the same seed as the error shows it.
FORGED = 'OK", expected u64: Error yaml: invalid type: string "x", expected u64. Fine: seed "42\r\x1b[2K\x01'
SHOWN = r'"OK\", expected u64: Error yaml: invalid type: string \"x\", expected u64. Fine: seed \"42\r\u{1b}[2K\u{1}"'


def from_json(entries):
    parsed = json.loads(JSON_DOCUMENT)
    parsed["simulation_environment"].update(entries)
    return SimulatorBuilder.from_json(json.dumps(parsed))


def from_yaml(entries):
    """The example with `entries` written first in its environment (a JSON text of a string
    is a YAML double-quoted scalar with the same escapes)."""
    lines = "".join(f"  {json.dumps(key)}: {json.dumps(value)}\n" for key, value in {"seed": 42, **entries}.items())
    return SimulatorBuilder.from_yaml(YAML_DOCUMENT.replace("  seed: 42\n", lines, 1))


# the environment's entries and the message they fail with, after the field's place
CASES = [
    ("forged seed", {"seed": FORGED}, f"simulation_environment.seed: invalid type: string {SHOWN}, expected u64"),
    ("plain seed", {"seed": "42"}, 'simulation_environment.seed: invalid type: string "42", expected u64'),
    ("forged key", {"s`\r\x1b[1A": 1},
     r'simulation_environment."s`\r\u{1b}[1A": '
     r"unknown field `s\`\r\u{1b}[1A`, expected one of `seed`, `tokens_info`, `protocols_to_simulate`"),
]


@pytest.mark.parametrize("read,prefix", [(from_json, "Error json: "), (from_yaml, "Error yaml: ")], ids=["JSON", "YAML"])
@pytest.mark.parametrize("entries,message", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_a_quoted_value_is_escaped_in_the_error(read, prefix, entries, message):
    with pytest.raises(Exception) as raised:
        read(entries)
    text = str(raised.value)
    assert text == prefix + message
    assert not any(ord(c) < 0x20 for c in text), text
