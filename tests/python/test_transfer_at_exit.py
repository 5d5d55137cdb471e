"""GraphQL transfers under way on the package's own workers when the process exits.

Daemon threads ask the HTTPS stand-in for a pool's slot0 in a loop while the main thread
returns. The interpreter ends, then exit() runs the process's exit handlers, OpenSSL's
among them, which free the TLS library's global state; the package's workers (native
threads, which the interpreter does not stop) must not be inside libcurl or OpenSSL
then, whichever set OpenSSL up first, the package or Python's ssl module. Each round must
end as the same script ends without the package: status 0 and nothing on stderr, with
the log at debug and off. Before, the process crashed (SIGSEGV, or SIGABRT with
"free(): invalid pointer") in about a third of the rounds, more on a busy machine, the
worker inside the TLS set-up of a new connection.

Each round is a fresh interpreter whose main thread ends at another moment of the
transfers."""
import os
import subprocess
import sys

import pytest

from example_simulator import ROOT

POOL = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640"

# Far beyond what a round takes: reached only by a process that hangs.
HUNG = 120

THREADS = 4

ROUNDS = range(8)

pytestmark = pytest.mark.skipif(
    "KVQ_GRAPHQL_PORT" not in os.environ,
    reason="the GraphQL stand-in is not running: run pytest through scripts/test_services")

# Every call asks for another block, so that each one is a transfer of its own.
SCRIPT = """{first}import os, threading, time
import kvq_sdk
from kvq_sdk import tessarul
if os.environ.get("KVQ_LOG"):
    kvq_sdk.activate_log()
provider = tessarul.TessarulDataProvider()
block = tessarul.BlockNumberOrTimestamp.block_number
started = threading.Barrier({threads} + 1)
def ask(start):
    started.wait()
    for n in range(start, start + 10**6):
        provider.uniswap_v3_pool_slot0_data({pool!r}, block(n))
for t in range({threads}):
    threading.Thread(target=ask, args=(17000000 + t * 10**6,), daemon=True).start()
started.wait()
time.sleep({delay})
"""


# (the log's level, what the script does first): a TLS context made by Python's ssl sets
# OpenSSL up, and registers its exit handler, before the package does.
SETUPS = {"log at debug": ("debug", ""), "log off": ("off", ""),
          "ssl set up first": ("off", "import ssl\nssl.create_default_context()\n")}


def run(round, setup, folder):
    log, first = SETUPS[setup]
    config = folder / "connection.toml"
    config.write_text(f'[proxy]\nurl = "https://localhost:{os.environ["KVQ_GRAPHQL_PORT"]}/slot0"\n')
    environment = {k: v for k, v in os.environ.items() if not k.startswith("TESSARUL_") and k != "KVQ_LOG"}
    # No cache folder: every call goes to the service.
    environment.update(TESSARUL_CONFIG=str(config), NO_COLOR="1")
    if log != "off":
        environment["KVQ_LOG"] = log
    code = SCRIPT.format(first=first, threads=THREADS, pool=POOL, delay=0.02 + 0.04 * round)
    return subprocess.run([sys.executable, "-c", code], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, env=environment, timeout=HUNG, cwd=ROOT)


@pytest.mark.parametrize("round", ROUNDS)
@pytest.mark.parametrize("setup", SETUPS)
def test_the_process_ends_as_it_does_without_the_package(setup, round, tmp_path):
    done = run(round, setup, tmp_path)
    assert (done.returncode, done.stderr) == (0, ""), done.stderr
