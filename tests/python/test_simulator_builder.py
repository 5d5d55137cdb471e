"""SimulatorBuilder: documents read from JSON and YAML, factories added, simulators built."""
import json
import math
import os
import pathlib
import re
import subprocess
import sys

import pytest

from kvq_sdk import ProtocolFactoryAdapter, Simulator, SimulatorBuilder, implementations
from py_objects_sim import Factory

uniswap_v3_native_factory = implementations.uniswap_v3_native_factory

ROOT = pathlib.Path(__file__).resolve().parents[2]
YAML_DOCUMENT = (ROOT / "examples" / "simulation.yaml").read_text()
JSON_DOCUMENT = (ROOT / "tests" / "fixtures" / "config" / "simulation.json").read_text()
GOLDEN_SERIES = ROOT / "tests" / "fixtures" / "engine" / "example_series.json"
IDENTIFIER = "^[a-zA-Z_][a-zA-Z0-9_]*$"


def document(change=None):
    """The example document as JSON text, after `change` edited its parsed form."""
    parsed = json.loads(JSON_DOCUMENT)
    if change:
        change(parsed)
    return json.dumps(parsed)


def native_builder(text=JSON_DOCUMENT, read=SimulatorBuilder.from_json):
    builder = read(text)
    builder.add_factory(uniswap_v3_native_factory())
    return builder


class RecordingFactory(Factory):
    """A Python factory under the native factory's id: its build records its call and fails."""

    def id(self):
        return "uniswap_v3"

    def build(self, time, state, common_config, is_backtest, environment_config):
        self.calls.append(is_backtest)
        raise RuntimeError("python factory consulted")


def without_nan(series):
    """Series with NaN written as None, as the golden file writes it (null)."""
    return {name: {"block_timestamps": s["block_timestamps"],
                   "values": [None if v is None or math.isnan(v) else v for v in s["values"]]}
            for name, s in series.items()}


def set_version(parsed, version="2.0.0"):
    parsed["version"] = version


def rename_first_agent(parsed):
    parsed["agents"][0]["name"] = "1alice"


def build_without_factory():
    SimulatorBuilder.from_json(JSON_DOCUMENT).build()


def add_integer_factory():
    SimulatorBuilder.from_json(JSON_DOCUMENT).add_factory(1)


# each failure, the class it raises and its whole message (or, marked "…", its beginning)
FAILURES = [
    ("empty JSON object", lambda: SimulatorBuilder.from_json("{}"),
     "JsonError", "Error json: missing field `version` at line 1 column 2"),
    ("trailing characters", lambda: SimulatorBuilder.from_json(JSON_DOCUMENT + "\n x"),
     "JsonError", "Error json: trailing characters…"),
    ("unknown version in JSON", lambda: SimulatorBuilder.from_json(document(set_version)),
     "JsonError", "Error json: version: expected the document's version, 1.0.0: "
     "unknown variant `2.0.0`, expected `1.0.0`…"),
    ("unknown version in YAML", lambda: SimulatorBuilder.from_yaml(YAML_DOCUMENT.replace("1.0.0", "2.0.0", 1)),
     "YamlError", "Error yaml: version: expected the document's version, 1.0.0: "
     "unknown variant `2.0.0`, expected `1.0.0`…"),
    ("YAML that is no document", lambda: SimulatorBuilder.from_yaml("version: [1.0.0"), "YamlError", "Error yaml: …"),
    ("new() on the class", SimulatorBuilder.new, "PanicException", "not implemented"),
    ("new() on an instance", lambda: SimulatorBuilder.from_json(JSON_DOCUMENT).new(),
     "PanicException", "not implemented"),
    ("a factory that is no adapter", add_integer_factory, "TypeError",
     "argument 'factory': 'int' object cannot be converted to 'ProtocolFactoryAdapter'"),
    ("no factory for the document's protocol kind", build_without_factory, "SimulatorBuildError",
     "Error when building simulator: simulation_environment.protocols_to_simulate.uniswap_v3: expected the id of a "
     "protocol factory added to the builder, and none was added: "
     "Expected protocol kind uniswap_v3 which does not exist"),
    ("an agent name that is no identifier", lambda: native_builder(document(rename_first_agent)).build(),
     "SimulatorBuilderError", f"Error when creating builder: agents[0].name: does not match pattern /{IDENTIFIER}/\n"),
]


@pytest.mark.parametrize("call,class_name,message", [f[1:] for f in FAILURES], ids=[f[0] for f in FAILURES])
def test_each_failure_raises_its_own_class_and_text(call, class_name, message):
    with pytest.raises(BaseException) as raised:
        call()
    assert type(raised.value).__name__ == class_name
    text = str(raised.value)
    if message.endswith("…"):
        assert text.startswith(message[:-1]), text
    else:
        assert text == message


def test_the_class_has_no_constructor_and_takes_arguments_by_keyword():
    assert (SimulatorBuilder.__module__, SimulatorBuilder.__doc__, SimulatorBuilder.__text_signature__) == (
        "kvq_sdk", None, None)
    with pytest.raises(TypeError, match="^No constructor defined for SimulatorBuilder$"):
        SimulatorBuilder()
    with pytest.raises(TypeError):
        type("Derived", (SimulatorBuilder,), {})
    builder = SimulatorBuilder.from_yaml(config=YAML_DOCUMENT)
    builder.add_factory(factory=uniswap_v3_native_factory())
    assert isinstance(builder.build(), Simulator)


def test_a_document_followed_by_white_space_reads():
    SimulatorBuilder.from_json(JSON_DOCUMENT + " \t\r\n")


def test_a_failed_add_leaves_the_factories_as_they_were():
    builder = SimulatorBuilder.from_json(JSON_DOCUMENT)
    with pytest.raises(TypeError):
        builder.add_factory(uniswap_v3_native_factory)  # the function, not an adapter
    with pytest.raises(BaseException, match="Expected protocol kind uniswap_v3 which does not exist"):
        builder.build()


def test_the_rule_walk_runs_before_any_factory():
    factory = RecordingFactory()
    builder = SimulatorBuilder.from_json(document(rename_first_agent))
    builder.add_factory(ProtocolFactoryAdapter(factory))
    with pytest.raises(BaseException, match="agents\\[0\\].name"):
        builder.build()
    assert not factory.calls


@pytest.mark.parametrize("python_last", [False, True])
def test_of_two_factories_with_one_id_the_last_added_is_consulted(python_last):
    python = ProtocolFactoryAdapter(RecordingFactory())
    native = uniswap_v3_native_factory()
    builder = SimulatorBuilder.from_json(JSON_DOCUMENT)
    for factory in ([native, python] if python_last else [python, native]):
        builder.add_factory(factory)
    # The replaced factory is warned of, whichever of the two is added last.
    with pytest.warns(UserWarning, match="2 factories added have the id uniswap_v3, and only the one added last"):
        if python_last:
            with pytest.raises(BaseException) as raised:
                builder.build()
            assert type(raised.value).__name__ == "SimulatorBuildError"
            assert "python factory consulted" in str(raised.value)
        else:
            assert isinstance(builder.build(), Simulator)


def test_each_build_consults_the_factories_again():
    factory = RecordingFactory()
    builder = SimulatorBuilder.from_json(JSON_DOCUMENT)
    builder.add_factory(ProtocolFactoryAdapter(factory))
    for _ in range(2):
        with pytest.raises(BaseException, match="python factory consulted"):
            builder.build()
    assert len(factory.calls) == 2


def test_a_factory_cannot_add_factories_to_the_builder_that_is_building():
    builder = SimulatorBuilder.from_json(JSON_DOCUMENT)

    class Meddling(RecordingFactory):
        def build(self, time, state, common_config, is_backtest, environment_config):
            builder.add_factory(uniswap_v3_native_factory())

    builder.add_factory(ProtocolFactoryAdapter(Meddling()))
    with pytest.raises(BaseException) as raised:
        builder.build()
    assert type(raised.value).__name__ == "SimulatorBuildError"
    assert "RuntimeError: Already borrowed" in str(raised.value)


def test_one_adapter_added_to_two_builders_shares_its_factory():
    factory = RecordingFactory()
    adapter = ProtocolFactoryAdapter(factory)
    for builder in (SimulatorBuilder.from_json(JSON_DOCUMENT), SimulatorBuilder.from_yaml(YAML_DOCUMENT)):
        builder.add_factory(adapter)
        with pytest.raises(BaseException, match="python factory consulted"):
            builder.build()
    assert len(factory.calls) == 2


def test_the_example_builds_from_both_forms_and_runs_offline():
    golden = json.loads(GOLDEN_SERIES.read_text())
    from_yaml = native_builder(YAML_DOCUMENT, SimulatorBuilder.from_yaml).build().run_to_dict()
    from_json = native_builder().build().run_to_dict()
    assert without_nan(from_yaml) == without_nan(from_json) == golden


def test_build_twice_gives_two_independent_simulators():
    builder = native_builder()
    first, second = builder.build(), builder.build()
    assert first is not second
    first.run()
    # the second one starts from the beginning: its whole run is still ahead of it
    assert without_nan(second.run_to_dict()) == json.loads(GOLDEN_SERIES.read_text())


LOGGED_BUILD = """
import kvq_sdk
from kvq_sdk import SimulatorBuilder, implementations
kvq_sdk.activate_log()
builder = SimulatorBuilder.from_yaml(open({document!r}).read())
builder.add_factory(implementations.uniswap_v3_native_factory())
builder.build()
"""

CONNECTIONS = [
    ("endpoint", '[proxy]\nurl = "https://quant:url-secret@127.0.0.1:1/graphql"\napi-key = "key-secret"\n'),
    ("database", '[connection.postgres]\nhost = "127.0.0.1"\nport = 1\nuser = "quant"\npassword = "db-secret"\n'
                 'database = "market"\n'),
]


@pytest.mark.parametrize("connection", [c[1] for c in CONNECTIONS], ids=[c[0] for c in CONNECTIONS])
def test_the_logged_outcomes_never_show_the_market_data_secrets(tmp_path, connection):
    # The market-data configuration is read once per process, so the build runs in one of its own.
    config = tmp_path / "connection.toml"
    config.write_text(connection)
    environment = dict(os.environ, TESSARUL_CONFIG=str(config), KVQ_LOG="kvq_sdk::simulator_builder=debug",
                       NO_COLOR="1")
    script = LOGGED_BUILD.format(document=str(ROOT / "examples" / "simulation.yaml"))
    run = subprocess.run([sys.executable, "-c", script], env=environment, capture_output=True, text=True,
                         check=False)
    assert run.returncode == 0, run.stderr
    logged = run.stdout + run.stderr
    returns = [line for line in logged.splitlines() if "return=" in line]
    spans = [re.search(r"DEBUG (\w+): kvq_sdk::simulator_builder: return=", line).group(1) for line in returns]
    assert spans == ["from_yaml", "add_factory", "build"]
    assert "tessarul_client: Some(" in returns[-1] and "***" in returns[-1]
    assert "secret" not in logged


WRONG_TYPED_SECRETS = [
    ("password", '[connection.postgres]\nhost = "h"\nport = 1\nuser = "u"\npassword = 31415926535\ndatabase = "d"\n'),
    ("url", "[proxy]\nurl = 8675309\n"),
    ("api-key", '[proxy]\nurl = "https://h"\napi-key = 4.24242\n'),
]

BUILD = """
from kvq_sdk import SimulatorBuilder, implementations
builder = SimulatorBuilder.from_yaml(open({document!r}).read())
builder.add_factory(implementations.uniswap_v3_native_factory())
builder.build()
"""


@pytest.mark.parametrize("connection", [c[1] for c in WRONG_TYPED_SECRETS], ids=[c[0] for c in WRONG_TYPED_SECRETS])
def test_a_wrong_typed_secret_is_never_shown_in_the_build_error(tmp_path, connection):
    config = tmp_path / "connection.toml"
    config.write_text(connection)
    environment = dict(os.environ, TESSARUL_CONFIG=str(config), NO_COLOR="1")
    script = BUILD.format(document=str(ROOT / "examples" / "simulation.yaml"))
    run = subprocess.run([sys.executable, "-c", script], env=environment, capture_output=True, text=True,
                         check=False)
    assert run.returncode != 0
    assert "Tessarul error: invalid type:" in run.stderr and "`***`, expected a string" in run.stderr
    for secret in ("31415926535", "8675309", "24242"):
        assert secret not in run.stdout + run.stderr
