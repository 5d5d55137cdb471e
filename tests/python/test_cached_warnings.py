"""A warning fails a build with warnings as errors whatever the compiler cache holds:
the cache settings the Makefile gives its builds never let a compile cached without
-Werror stand in for one with it."""
import os
import shutil
import subprocess

import pytest

from conftest import ROOT

PLANTED = "int planted() { int unused_value; return 0; }\n"


def makefile_environment():
    """The environment the Makefile's recipes run in."""
    listing = subprocess.run(["make", "-s", "--no-print-directory", "-C", str(ROOT), "--eval",
                              "kvq-print-env: ; @env -0", "kvq-print-env"], capture_output=True, check=True).stdout
    return dict(entry.split("=", 1) for entry in listing.decode().split("\0") if "=" in entry)


@pytest.mark.skipif(shutil.which("ccache") is None, reason="no ccache: nothing can be taken from a cache")
def test_a_warning_cached_without_werror_still_fails_a_werror_compile(tmp_path):
    source = tmp_path / "planted.cpp"
    source.write_text(PLANTED)
    environment = dict(makefile_environment(), CCACHE_DIR=str(tmp_path / "cache"))

    def compile_(*flags):
        return subprocess.run(["ccache", "c++", "-Wall", *flags, "-c", str(source), "-o", str(tmp_path / "planted.o")],
                              cwd=tmp_path, env=environment, capture_output=True, text=True)

    cold = compile_("-Werror")
    assert cold.returncode != 0 and "unused_value" in cold.stderr
    assert compile_().returncode == 0  # cached, as a build without -Werror leaves it
    warm = compile_("-Werror")
    assert warm.returncode != 0 and "unused_value" in warm.stderr

