"""What `import kvq_sdk` yields: functions, submodules, names and version texts."""
import importlib
import re

import pytest

import kvq_sdk

FUNCTIONS = ["version", "full_version", "activate_log"]
SUBMODULES = ["implementations", "tessarul", "test_common"]
# the twenty classes in their fixed order
CLASSES = ["ProtocolFactoryAdapter", "MetricName", "ObservableDescription", "Metrics", "Parameters", "SealedParameters",
           "MutBuilderSharedState", "MutSharedState", "RefSharedState", "RevertibleSharedState",
           "SimulationClock", "SimulationTime", "Simulator", "SimulatorBuilder", "TxRequest",
           "LPTokenUniv3", "StateERC721", "TokenMetadata", "WalletState", "Wallet"]


def test_module_doc_and_public_names():
    assert kvq_sdk.__doc__ == "This module is the python Binding API.\nIt's expose every public item available for python."
    assert kvq_sdk.__all__ == CLASSES + SUBMODULES + FUNCTIONS
    # the pure-Python submodule `state` appears once something imports it
    public = {name for name in vars(kvq_sdk) if not name.startswith("_")} - {"state"}
    assert public == set(kvq_sdk.__all__)


def test_classes_and_what_is_not_registered():
    assert {getattr(kvq_sdk, name).__module__ for name in CLASSES} == {"kvq_sdk"}
    for name in ("SimulatorError", "SingleStepObservables", "HoldingsMap", "MockSpotOracle", "BuilderSpotOracle"):
        assert not hasattr(kvq_sdk, name)


def test_functions_report_their_module_signature_and_doc():
    assert kvq_sdk.version() == "0.6.7"
    for name in FUNCTIONS:
        function = getattr(kvq_sdk, name)
        assert (function.__module__, function.__text_signature__) == ("kvq_sdk", "()")
    assert kvq_sdk.version.__doc__ == "Return the version of the library"
    assert kvq_sdk.full_version.__doc__ == "Full version and build info\n\nReturn all build details about the library."
    assert kvq_sdk.activate_log.__doc__ is None
    with pytest.raises(TypeError):
        kvq_sdk.version(1)


def test_submodules_are_attributes_only():
    assert kvq_sdk.tessarul.full_version.__module__ == "tessarul"
    assert kvq_sdk.tessarul.full_version.__doc__ is None
    with pytest.raises(ModuleNotFoundError):
        importlib.import_module("kvq_sdk.tessarul")


LABELS = ["Package semver:", "Build timestamp:", "Commit timestamp:", "Commit branch:", "Commit SHA:",
          "Commit description:", None, "Target:", "Profile:", "Features:"]


@pytest.mark.parametrize(
    "text_of,version,features",
    [(lambda: kvq_sdk.full_version(), "v0.6.7", "default,evm"),
     (lambda: kvq_sdk.tessarul.full_version(), "v0.10.1", "default")],
)
def test_version_text_layout(text_of, version, features):
    lines = text_of().split("\n")
    assert len(lines) == 11 and lines[0] == "-" * 61 and not text_of().endswith("\n")
    for label, line in zip(LABELS, lines[1:]):
        if label is None:
            assert re.fullmatch(r"\S+ version:\s+\S+ \[\w+\]", line)
        else:
            assert line.startswith(label)
        assert line[19] == " " and line[20] != " "  # values start in column 21
    assert re.fullmatch(rf"{version} \[(release|development)\]", lines[1][20:])
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{9}Z", lines[2][20:])
    assert lines[9][20:] == "release" and lines[10][20:] == features


def test_the_two_version_texts_differ():
    assert kvq_sdk.full_version() != kvq_sdk.tessarul.full_version()
