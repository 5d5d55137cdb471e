"""A simulator saved by one script and restored by another process, as docs/saving.md's
"Restoring in another process" tells: the restore reads a connection file though it fetches
nothing (the smallest one does), a class of the saving script runs among the restoring
script's globals (a generator's `next` missing a name there ends the run, a protocol's
`execute_tx` fails each request and the run goes on), and a class of a module that
cannot be imported is refused naming the module."""
import os
import subprocess
import sys

import pytest

from example_simulator import ROOT

SMALLEST_CONNECTION_FILE = '[proxy]\nurl = "https://127.0.0.1:1/graphql"\n'

SAVE = f"""
import decimal, pathlib, sys
sys.path[:0] = [{str(ROOT / "examples")!r}, "modules"]
import demo, kvq_sdk
import module_strategy


class ScriptStrategy:
    def id(self):
        return "script_strategy"

    def next(self, clock, state, metrics):
        self.last = decimal.Decimal(clock.current_block())
        return [], None


class ScriptProtocol:
    def __init__(self):
        self.paid = 0

    def id(self):
        return "script_protocol"

    def build_tx_payload(self, source, sender, args):
        return None

    def execute_tx(self, clock, state, request):
        self.paid += decimal.Decimal(1)


class Sender:
    def id(self):
        return "sender"

    def next(self, clock, state, metrics):
        return [kvq_sdk.TxRequest.new_random("script_protocol", "sender", "pay")], None


class Factory:
    def __init__(self, generators, protocols=()):
        self.generators, self.protocols = generators, list(protocols)

    def id(self):
        return "strategies"

    def simulation_schema(self):
        return "{{}}"

    backtest_schema = common_schema = simulation_schema

    def build(self, *arguments):
        return self.protocols, self.generators


for name, factory in (("script", Factory([ScriptStrategy()])), ("module", Factory([module_strategy.ModuleStrategy()])),
                      ("protocol", Factory([Sender()], [ScriptProtocol()]))):
    document = demo.example_document(noise_trader=False).replace(
        "protocols_to_simulate:\\n", "protocols_to_simulate:\\n    strategies: {{}}\\n", 1)
    simulator = demo.build_simulator(document, factory)
    next(iter(simulator))
    pathlib.Path(f"{{name}}.json").write_text(simulator.to_json())
"""

MODULE = """
class ModuleStrategy:
    def id(self):
        return "module_strategy"

    def next(self, clock, state, metrics):
        return [], None
"""

RESTORE = """
import pathlib, sys
import kvq_sdk
simulator = kvq_sdk.Simulator.from_json(pathlib.Path(sys.argv[1]).read_text())
print(len(simulator.run_to_dict()["alice.all.total_holding"]["values"]))
"""


# Restores protocol.json and prints the steps run and the requests its protocol paid.
RESTORE_PROTOCOL = """
import pathlib
import kvq_sdk
kvq_sdk.activate_log()
simulator = kvq_sdk.Simulator.from_json(pathlib.Path("protocol.json").read_text())
steps = len(simulator.run_to_dict()["alice.all.total_holding"]["values"])
print(steps, simulator.get_py_protocol("script_protocol").paid)
"""


@pytest.fixture(scope="module")
def saved(tmp_path_factory):
    """A folder holding script.json, module.json and protocol.json, each saved after one
    block, and the smallest connection file."""
    folder = tmp_path_factory.mktemp("saved")
    (folder / "modules").mkdir()
    (folder / "modules" / "module_strategy.py").write_text(MODULE)
    (folder / "smallest.toml").write_text(SMALLEST_CONNECTION_FILE)
    done = subprocess.run([sys.executable, "-c", SAVE], capture_output=True, text=True, cwd=folder)
    assert done.returncode == 0, done.stderr
    return folder


def environment(folder, config, module_path):
    """The restoring process's variables: no market-data setting but the connection file."""
    variables = {name: value for name, value in os.environ.items() if not name.startswith(("TESSARUL_", "PYTHONPATH"))}
    if config:
        variables["TESSARUL_CONFIG"] = str(folder / "smallest.toml")
    if module_path:
        variables["PYTHONPATH"] = str(folder / "modules")
    return variables


# saved, connection file, restoring script's first line, module importable: what it prints or the error's text.
CASES = {
    "no connection file": ("script", False, "import decimal", False,
                           "kvq_sdk.JsonError: Error json: Environment variable TESSARUL_CONFIG: environment variable "
                           "not found"),
    "the smallest connection file": ("script", True, "import decimal", False, "51\n"),
    "the saving script's import missing": ("script", True, "", False, "NameError: name 'decimal' is not defined"),
    "the module not importable": ("module", True, "", False,
                                  "kvq_sdk.JsonError: Error json: a saved Python object's class is defined in the "
                                  "module `module_strategy`, which cannot be imported here (ModuleNotFoundError: No "
                                  "module named 'module_strategy'): make that module importable"),
    "the module importable": ("module", True, "", True, "51\n"),
}


@pytest.mark.parametrize("case", list(CASES))
def test_a_restore_in_another_process(saved, case):
    name, config, first_line, module_path, expected = CASES[case]
    done = subprocess.run([sys.executable, "-c", first_line + "\n" + RESTORE, f"{name}.json"], capture_output=True,
                          text=True, cwd=saved, env=environment(saved, config, module_path))
    if expected.endswith("\n"):
        assert done.returncode == 0, done.stderr
        assert done.stdout == expected
    else:
        assert done.returncode != 0
        assert expected in done.stderr


@pytest.mark.parametrize("first_line, failed, paid", [("import decimal", 0, 52), ("", 51, 1)])
def test_a_protocol_missing_a_name_of_the_saving_script_fails_each_request_and_the_run_goes_on(saved, first_line,
                                                                                               failed, paid):
    done = subprocess.run([sys.executable, "-c", first_line + "\n" + RESTORE_PROTOCOL], capture_output=True, text=True,
                          cwd=saved, env=dict(environment(saved, True, False), NO_COLOR="1"))
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[-1] == f"51 {paid}"  # every block run, the request of each block after the first failed
    failures = [line for line in lines if "could not be executed" in line]
    assert len(failures) == failed
    assert all(" ERROR " in line for line in failures)
    assert lines.count("NameError: name 'decimal' is not defined") == failed
