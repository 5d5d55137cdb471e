"""A log activated while descriptor 1 is closed writes nowhere, and says so once: the
provider's next connection to the database takes descriptor 1, and the log's lines once
went into that socket (calls failed with "Got packets out of order" or a lost
connection, and a run hung). The provider queries MariaDB at debug, each call reaching
the service, in a fresh interpreter that closed its standard output first."""
import os
import subprocess
import sys

import pytest

from test_tessarul_provider_live import SERVICE_VARIABLES, connection_file

pytestmark = pytest.mark.skipif(
    any(name not in os.environ for name in SERVICE_VARIABLES),
    reason="the test services are not running: run pytest through scripts/test_services")

CALLS = 120

CLOSED_BEFORE_ACTIVATION = f"""
import os, sys
os.close(1)
import kvq_sdk
from kvq_sdk import tessarul
kvq_sdk.activate_log()
provider = tessarul.TessarulDataProvider()
failed = []
for call in range({CALLS}):
    try:
        provider.token_info("Ethereum", "WETH" if call % 2 else "USDC")
    except Exception as error:
        failed.append(repr(error))
print("failed:", failed, file=sys.stderr)
"""


def test_a_log_activated_with_standard_output_closed_writes_into_no_connection(tmp_path):
    environment = {k: v for k, v in os.environ.items() if not k.startswith("TESSARUL_")}
    environment.update(TESSARUL_CONFIG=str(connection_file(tmp_path, "mysql")),
                       TESSARUL_CACHE_DIR=str(tmp_path / "cache"), TESSARUL_CACHE_ACTION="Write", KVQ_LOG="debug",
                       NO_COLOR="1")
    done = subprocess.run([sys.executable, "-c", CLOSED_BEFORE_ACTIVATION], capture_output=True, text=True,
                          env=environment, cwd=tmp_path, timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stderr.splitlines() == [
        "The log writes its lines nowhere: standard output (descriptor 1) was not open when the log was activated",
        "failed: []"]
