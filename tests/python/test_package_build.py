"""The pip build compiles the core as the dev preset does, so that it reuses the dev build's
objects through ccache instead of compiling them again; what each make target installs
first, whether the package's build takes warnings as errors, and which interpreter the
builds of the test command are configured for."""
import json
import os
import re
import subprocess
import sys
import tomllib

import pytest

from conftest import ROOT

SHARED = ["CMAKE_BUILD_TYPE", "KVQ_UNITY_BUILD", "CMAKE_UNITY_BUILD_BATCH_SIZE"]


def test_the_pip_build_compiles_the_core_as_the_dev_preset():
    presets = json.loads((ROOT / "CMakePresets.json").read_text())
    dev = next(p for p in presets["configurePresets"] if p["name"] == "dev")["cacheVariables"]
    build = tomllib.loads((ROOT / "pyproject.toml").read_text())["tool"]["scikit-build"]
    package = dict(build["cmake"]["define"], CMAKE_BUILD_TYPE=build["cmake"]["build-type"])
    assert {name: package.get(name) for name in SHARED} == {name: dev[name] for name in SHARED}


def outside_make():
    """The environment without what a make that calls pytest passes on to its children."""
    return {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}


def make_commands(target, python="python3"):
    """What `make <target>` runs, as `make -n` prints it, outside any make that calls pytest."""
    return subprocess.run(["make", "-n", target, f"PYTHON={python}"], cwd=ROOT, env=outside_make(),
                          capture_output=True, text=True, check=True).stdout


# A user's targets install the package's build list alone and build without -Werror; the
# suites' and the benchmarks' package build compiles as the dev build does, with it.
@pytest.mark.parametrize("target, tests_list, werror", [
    ("install", False, "OFF"),
    ("demo", False, "OFF"),
    ("py-test", True, "ON"),
    ("bench", True, "ON"),
])
def test_what_each_target_installs_and_how_the_package_compiles(target, tests_list, werror):
    commands = make_commands(target)
    setups = re.findall(r"\./scripts/setup\b(.*)$", commands, re.MULTILINE)
    assert setups and all(flags.strip() in ("", "--tests") for flags in setups), commands
    assert ("--tests" in " ".join(setups)) == tests_list, commands
    assert re.findall(r"KVQ_WERROR=(\w+)", commands) == [werror], commands


def test_the_readmes_package_line_is_the_setup_scripts_build_list():
    readme = (ROOT / "README.md").read_text()
    line = re.search(r"sudo apt-get install (.*?)\n\n", readme, re.DOTALL).group(1)
    setup = (ROOT / "scripts" / "setup").read_text()
    listed = re.search(r"^PACKAGE_APT=\((.*?)\)", setup, re.MULTILINE | re.DOTALL).group(1)
    assert line.replace("\\", " ").split() == listed.split()


# `make test` with PYTHON naming a virtual environment's interpreter that is not active
# configures every build for that interpreter: one that found another Python instead
# would lack the test packages, and fail only when its first test needs them.
def test_every_build_the_test_command_configures_uses_the_interpreter_it_is_given(tmp_path):
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", "--system-site-packages", str(tmp_path / "venv")],
                   check=True, timeout=120)
    python = str(tmp_path / "venv" / "bin" / "python")
    commands = make_commands("test", python)
    configures = dict(re.findall(r"\bcmake --preset ([\w-]+)(.*?)\s*(?:&&|>|'|$)", commands, re.MULTILINE))
    assert "dev" in configures, commands
    environment = {k: v for k, v in outside_make().items() if k != "VIRTUAL_ENV"}
    assert python not in environment["PATH"]
    # Configured only, each into a folder of its own here, side by side.
    runs = {preset: subprocess.Popen(f"cmake --preset {preset}{options} -B {tmp_path / preset}", shell=True, cwd=ROOT,
                                     env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            for preset, options in configures.items()}
    found = {}
    for preset, run in runs.items():
        output = run.communicate(timeout=300)[0]
        assert run.returncode == 0, (preset, output)
        cache = (tmp_path / preset / "CMakeCache.txt").read_text()
        # The interpreter the configure used (FindPython's own entry).
        found[preset] = re.search(r"^_Python_EXECUTABLE:INTERNAL=(.*)$", cache, re.MULTILINE)[1]
    assert found == dict.fromkeys(configures, python)
