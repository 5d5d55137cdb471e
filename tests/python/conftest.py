import importlib
import os
import pathlib
import signal
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]

# Simulators built in these tests read their market data from the example's recorded
# cache, through a service where nothing listens: no data service is needed, and a call
# that was not recorded fails. Set before any test runs: the process reads it once.
os.environ["TESSARUL_CONFIG"] = str(ROOT / "tests" / "fixtures" / "python" / "offline_market_data.toml")
os.environ["TESSARUL_CACHE_DIR"] = str(ROOT / "examples" / "market_data_cache")
os.environ["TESSARUL_CACHE_ACTION"] = "Read"


# A suite started with SIGINT ignored (from a background shell, as some CI runners start
# it) would give the tests no KeyboardInterrupt to see, and pass its ignoring on to every
# interpreter they start. Python's own handler, installed here, is what a user's script
# has; a child started after this gets the default disposition, so it installs that
# handler too.
signal.signal(signal.SIGINT, signal.default_int_handler)


@pytest.fixture(autouse=True)
def python_sigint_handler():
    """Every test starts with Python's own SIGINT handler, whatever an earlier test left."""
    signal.signal(signal.SIGINT, signal.default_int_handler)
    yield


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


@pytest.fixture
def hook_trace(hooks):
    """Runs `body` (Python source using `kvq_test_hooks`) in a fresh interpreter with the hook
    module's own log on for `directives`, and returns its TRACE lines from the span on.

    The hook module carries its own copy of the classes and of the log, and a subscriber
    can be installed only once per process, hence the fresh interpreter."""
    def run(body, directives):
        code = (f"import sys\nsys.path.insert(0, {os.path.dirname(hooks.__file__)!r})\n"
                "import kvq_test_hooks\nkvq_test_hooks.activate_hook_log()\n" + body)
        environment = dict(os.environ, KVQ_LOG=directives, NO_COLOR="1")
        output = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=environment,
                                check=True)
        return [line.split(" TRACE ", 1)[1] for line in output.stdout.splitlines() if " TRACE " in line]
    return run
