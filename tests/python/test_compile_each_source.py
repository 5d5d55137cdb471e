"""scripts/compile_each_source: each of the project's sources compiled on its own."""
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


def run(tree, names):
    """The check over the named sources and one generated under build/, which fails to compile."""
    for name, text in SOURCES.items():
        (tree / name).write_text(text)
    build = tree / "build" / "alone"
    build.mkdir(parents=True)
    generated = build / "generated.cpp"
    generated.write_text("this is not C++\n")
    (build / "CMakeCache.txt").write_text(f"CMAKE_HOME_DIRECTORY:INTERNAL={tree}\n")
    (build / "compile_commands.json").write_text(json.dumps([
        {"directory": str(build), "file": str(source), "output": str(source) + ".o",
         "command": f"{COMPILER} -std=c++17 -MD -MF {source}.d -o {source}.o -c {source}"}
        for source in [tree / name for name in names] + [generated]]))
    done = subprocess.run([sys.executable, str(SCRIPT), str(build), "2"], capture_output=True, text=True)
    assert not list(tree.rglob("*.o")) and not list(tree.rglob("*.d")), "a check writes nothing"
    return done


# (sources in the database, what is reported)
CASES = [
    (["a.cpp", "b.cpp", "c.cpp"], "2 of 3 sources compile on their own"),
    (["a.cpp", "c.cpp"], "2 of 2 sources compile on their own"),
]


@pytest.mark.skipif(COMPILER is None, reason="no C++ compiler")
@pytest.mark.parametrize("names, report", CASES)
def test_a_source_that_leans_on_another_fails_by_its_name_and_generated_ones_are_left_out(tmp_path, names, report):
    done = run(tmp_path, names)
    assert done.stdout.strip() == report
    fails = "b.cpp" in names
    assert done.returncode == (1 if fails else 0)
    assert ("does not compile on its own: b.cpp" in done.stderr) == fails


def test_a_build_not_configured_is_a_clear_error(tmp_path):
    done = subprocess.run([sys.executable, str(SCRIPT), str(tmp_path), "2"], capture_output=True, text=True)
    assert done.returncode == 1
    assert done.stderr.strip() == f"{tmp_path} holds no CMakeCache.txt: configure its preset first"
