"""The README's install on Debian 12: a new virtual environment of the system's own
Python (`python3 -m venv`), `pip install .` of this checkout into it (the package's own
build, with pip's build isolation, not the dev build), then the README's quick start
run by that environment's interpreter from a folder outside the checkout.

The build gives the define the checkout's package build (build/py) was configured with,
and its folder lies beside build/py, at the same depth, so that its compiler command
lines are that build's and ccache serves it the core's objects instead of compiling the
core again."""
import os
import pathlib
import re
import shutil
import subprocess

import pytest

from example_simulator import ROOT
from test_readme_samples import processes, run

SYSTEM_PYTHON = pathlib.Path("/usr/bin/python3")
BUILD = ROOT / "build" / "venv-py"
# A hang guard only: the build with the core served by ccache takes about a minute.
HUNG = 1800

pytestmark = pytest.mark.skipif(not SYSTEM_PYTHON.exists(), reason="the system has no /usr/bin/python3")


def package_werror():
    """KVQ_WERROR as the checkout's package build was configured, OFF without one."""
    cache = ROOT / "build" / "py" / "CMakeCache.txt"
    found = re.search(r"^KVQ_WERROR:BOOL=(\w+)$", cache.read_text(), re.MULTILINE) if cache.exists() else None
    return found.group(1) if found else "OFF"


def test_a_clean_venv_installs_the_package_and_runs_the_quick_start(tmp_path):
    venv = tmp_path / "venv"
    subprocess.run([str(SYSTEM_PYTHON), "-m", "venv", str(venv)], check=True, timeout=HUNG)
    python = venv / "bin" / "python"
    shutil.rmtree(BUILD, ignore_errors=True)  # a build from nothing but ccache's objects
    environment = dict(os.environ, TMPDIR=str(tmp_path), PIP_DISABLE_PIP_VERSION_CHECK="1")
    environment.pop("PYTHONPATH", None)
    done = subprocess.run([str(python), "-m", "pip", "install", "-q", f"--config-settings=build-dir={BUILD}",
                           f"--config-settings=cmake.define.KVQ_WERROR={package_werror()}", "."],
                          cwd=ROOT, env=environment, capture_output=True, text=True, timeout=HUNG)
    assert done.returncode == 0, done.stdout + done.stderr
    where = subprocess.run([str(python), "-c", "import kvq_sdk; print(kvq_sdk.__file__)"], cwd=tmp_path,
                           capture_output=True, text=True, check=True, timeout=HUNG).stdout
    assert pathlib.Path(where.strip()).is_relative_to(venv), where
    for process in processes("README.md"):
        run(process, tmp_path, python)
