"""Each supported Python the machine lacks is named: scripts/other_pythons skips it, and on
CI fails the run; and the test packages are installed at the one pin pyproject.toml holds
(scripts/missing_packages)."""
import os
import shutil
import subprocess
import sys

import pytest

from conftest import ROOT

MISSING = "3.99"
# A build folder whose configure found no interpreter for a further Python: one that the
# machine lacks (its search's NOTFOUND), or one that did not run (no entry).
CACHES = {
    "lacked": f"KVQ_OTHER_PYTHONS:INTERNAL={MISSING}\nKVQ_PYTHON_{MISSING}:FILEPATH=KVQ_PYTHON_{MISSING}-NOTFOUND\n",
    "broken": f"KVQ_OTHER_PYTHONS:INTERNAL={MISSING}\n",
}


@pytest.mark.parametrize("cache", sorted(CACHES))
@pytest.mark.parametrize("ci, status, line", [
    (None, 0, f"other pythons: skipping Python {MISSING}: the machine has no python{MISSING}"),
    ("true", 1, f"other pythons: Python {MISSING} is missing: the machine has no python{MISSING}"),
])
def test_a_supported_python_the_machine_lacks_is_named(tmp_path, cache, ci, status, line):
    (tmp_path / "CMakeCache.txt").write_text(CACHES[cache])
    environment = {name: value for name, value in os.environ.items() if name != "CI"}
    if ci:
        environment["CI"] = ci
    done = subprocess.run([str(ROOT / "scripts" / "other_pythons"), str(tmp_path), "1"], cwd=ROOT, env=environment,
                          capture_output=True, text=True, timeout=60)
    assert (done.returncode, line in (done.stdout + done.stderr).splitlines()) == (status, True), done


def test_the_packages_are_asked_for_at_the_pin_pytest_requires(tmp_path):
    (tmp_path / "scripts").mkdir()
    shutil.copy(ROOT / "scripts" / "missing_packages", tmp_path / "scripts")
    (tmp_path / "pyproject.toml").write_text(
        '[tool.pytest.ini_options]\nrequired_plugins = ["pytest-timeout==0.0.1", "pytest"]\n')
    done = subprocess.run([sys.executable, str(tmp_path / "scripts" / "missing_packages"), "pytest-timeout", "pytest",
                           "kvq-no-such-package", "dill"], capture_output=True, text=True, check=True, timeout=60)
    # pytest-timeout is installed at another version, pytest and dill unpinned.
    assert done.stdout.split() == ["pytest-timeout==0.0.1", "kvq-no-such-package"]
