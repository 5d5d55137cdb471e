"""The pip build compiles the core as the dev preset does, so that it reuses the dev build's
objects through ccache instead of compiling them again; what each make target installs
first, and whether the package's build takes warnings as errors."""
import json
import os
import re
import subprocess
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


def make_commands(target):
    """What `make <target>` runs, as `make -n` prints it, outside any make that calls pytest."""
    environment = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    return subprocess.run(["make", "-n", target, "PYTHON=python3"], cwd=ROOT, env=environment, capture_output=True,
                          text=True, check=True).stdout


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
