"""The extension lives in one interpreter per process: a second one is refused, a re-import is served."""
import importlib
import re
import sys

import pytest

import kvq_sdk

subinterpreters = pytest.importorskip("_xxsubinterpreters")


def test_import_in_a_subinterpreter_raises_import_error():
    interpreter = subinterpreters.create()
    try:
        with pytest.raises(subinterpreters.RunFailedError) as raised:
            subinterpreters.run_string(interpreter, "import kvq_sdk")
        assert "ImportError" in str(raised.value)
        # In the module's words, or from 3.12 on in the interpreter's, which refuses first
        # a module that does not say it supports them.
        assert re.search("does not support (being imported into|loading in) subinterpreters", str(raised.value))
        # The refusal holds on every attempt, not only the first.
        with pytest.raises(subinterpreters.RunFailedError):
            subinterpreters.run_string(interpreter, "import kvq_sdk")
    finally:
        subinterpreters.destroy(interpreter)


def test_reimport_in_the_same_interpreter_returns_the_same_module():
    extension = sys.modules["kvq_sdk.kvq_sdk"]
    del sys.modules["kvq_sdk.kvq_sdk"]
    try:
        again = importlib.import_module("kvq_sdk.kvq_sdk")
        assert again is extension
        assert again.ObservableDescription is kvq_sdk.ObservableDescription
    finally:
        sys.modules["kvq_sdk.kvq_sdk"] = extension
        # the import statement binds the extension on the package, which hides it
        vars(kvq_sdk).pop("kvq_sdk", None)
