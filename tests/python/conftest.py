import importlib
import os
import sys

import pytest


@pytest.fixture(scope="session")
def hooks():
    """The test-only extension that drives the binding layer (built, never installed)."""
    folder = os.environ.get("KVQ_TEST_HOOKS")
    if not folder:
        pytest.fail("KVQ_TEST_HOOKS must name the folder of the built kvq_test_hooks module (make py-test sets it)")
    sys.path.insert(0, folder)
    try:
        return importlib.import_module("kvq_test_hooks")
    finally:
        sys.path.remove(folder)
