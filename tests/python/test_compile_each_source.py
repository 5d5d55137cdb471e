"""scripts/compile_each_source: each source compiled on its own, except those a unity build
already compiles with nothing before them."""
import json
import shutil
import subprocess
import sys

import pytest

from conftest import ROOT

SCRIPT = ROOT / "scripts" / "compile_each_source"
COMPILER = shutil.which("c++")

# b.cpp compiles only after a neighbour that includes <string>.
SOURCES = {
    "a.cpp": "#include <string>\nstd::string a() { return {}; }\n",
    "b.cpp": "std::string b() { return {}; }\n",
    "c.cpp": "int c() { return 0; }\n",
}


def configure(build, root, entries):
    build.mkdir(parents=True)
    (build / "CMakeCache.txt").write_text(f"CMAKE_HOME_DIRECTORY:INTERNAL={root}\n")
    (build / "compile_commands.json").write_text(json.dumps([
        {"directory": str(build), "file": str(source), "output": str(source) + ".o",
         "command": f"{COMPILER} -std=c++17 -o {source}.o -c {source}"} for source in entries]))


def run(tree, batch, lone):
    """The check over every source, beside a unity build of one batch and lone sources."""
    for name, text in SOURCES.items():
        (tree / name).write_text(text)
    unity = tree / "build" / "dev" / "t.dir" / "Unity" / "unity_0_cxx.cxx"
    configure(tree / "build" / "dev", tree, [unity] + [tree / name for name in lone])
    unity.parent.mkdir(parents=True)
    unity.write_text("/* generated */\n" + "".join(f'#include "{name}"\n\n' for name in batch))
    generated = tree / "build" / "lint" / "generated.cpp"
    configure(tree / "build" / "lint", tree, [tree / name for name in SOURCES] + [generated])
    return subprocess.run([sys.executable, str(SCRIPT), "--unity-build", str(tree / "build" / "dev"),
                           str(tree / "build" / "lint"), "2"], capture_output=True, text=True)


# (batch, sources kept out of batches, what is reported)
CASES = [
    (["a.cpp", "b.cpp"], ["c.cpp"], "0 of 1 sources compile on their own (2 left to the build)"),
    (["b.cpp", "a.cpp"], ["c.cpp"], "1 of 1 sources compile on their own (2 left to the build)"),
    (["a.cpp", "c.cpp"], ["b.cpp"], "1 of 1 sources compile on their own (2 left to the build)"),
    (["c.cpp"], ["a.cpp"], "0 of 1 sources compile on their own (2 left to the build)"),
]


@pytest.mark.skipif(COMPILER is None, reason="no C++ compiler")
@pytest.mark.parametrize("batch, lone, report", CASES)
def test_only_a_source_that_follows_a_batch_neighbour_or_is_in_none_is_compiled_alone(tmp_path, batch, lone, report):
    done = run(tmp_path, batch, lone)
    assert done.stdout.strip() == report
    fails = report.startswith("0")
    assert done.returncode == (1 if fails else 0)
    assert ("does not compile on its own: b.cpp" in done.stderr) == fails


def test_a_build_not_configured_is_a_clear_error(tmp_path):
    done = subprocess.run([sys.executable, str(SCRIPT), str(tmp_path), "2"], capture_output=True, text=True)
    assert done.returncode == 1
    assert done.stderr.strip() == f"{tmp_path} holds no CMakeCache.txt: configure its preset first"
