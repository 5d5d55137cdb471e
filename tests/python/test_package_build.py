"""The pip build compiles the core as the dev preset does, so that it reuses the dev build's
objects through ccache instead of compiling them again."""
import json
import tomllib

from conftest import ROOT

SHARED = ["CMAKE_BUILD_TYPE", "KVQ_UNITY_BUILD", "CMAKE_UNITY_BUILD_BATCH_SIZE"]


def test_the_pip_build_compiles_the_core_as_the_dev_preset():
    presets = json.loads((ROOT / "CMakePresets.json").read_text())
    dev = next(p for p in presets["configurePresets"] if p["name"] == "dev")["cacheVariables"]
    build = tomllib.loads((ROOT / "pyproject.toml").read_text())["tool"]["scikit-build"]
    package = dict(build["cmake"]["define"], CMAKE_BUILD_TYPE=build["cmake"]["build-type"])
    assert {name: package.get(name) for name in SHARED} == {name: dev[name] for name in SHARED}
