"""scripts/compile_each_source: each of the project's sources compiled on its own."""
import json
import os
import shutil
import signal
import subprocess
import sys
import time

import pytest

from conftest import ROOT

SCRIPT = ROOT / "scripts" / "compile_each_source"
COMPILER = shutil.which("c++")
CLANG = shutil.which("clang++-19")

# b.cpp compiles only after a neighbour that includes <string>.
SOURCES = {
    "a.cpp": "#include <string>\nstd::string a() { return {}; }\n",
    "b.cpp": "std::string b() { return {}; }\n",
    "c.cpp": "int c() { return 0; }\n",
}


def configured(tree, cache=""):
    """The build folder of the checkout at `tree`, configured as far as the check reads,
    with the lines `cache` adds to its CMake cache."""
    build = tree / "build" / "alone"
    build.mkdir(parents=True, exist_ok=True)
    (build / "CMakeCache.txt").write_text(f"CMAKE_HOME_DIRECTORY:INTERNAL={tree}\n{cache}")
    return build


def listed(build, entries):
    """`build`'s compile database made of `entries`."""
    (build / "compile_commands.json").write_text(json.dumps(entries))


def check_run(build):
    """The check over `build` on two jobs, run to its end."""
    return subprocess.run([sys.executable, str(SCRIPT), str(build), "2"], capture_output=True, text=True)


def run(tree, names, cache=""):
    """The check over the named sources and one generated under build/, which fails to compile."""
    for name, text in SOURCES.items():
        (tree / name).write_text(text)
    build = configured(tree, cache)
    generated = build / "generated.cpp"
    generated.write_text("this is not C++\n")
    listed(build, [{"directory": str(build), "file": str(source), "output": str(source) + ".o",
                    "command": f"{COMPILER} -std=c++17 -MD -MF {source}.d -o {source}.o -c {source}"}
                   for source in [tree / name for name in names] + [generated]])
    done = check_run(build)
    assert not list(tree.rglob("*.o")) and not list(tree.rglob("*.d")), "a check writes nothing"
    return done


# (sources in the database, what the build's cache adds, what is reported)
CASES = [
    (["a.cpp", "b.cpp", "c.cpp"], "", "2 of 3 sources compile on their own"),
    (["a.cpp", "c.cpp"], "", "2 of 2 sources compile on their own"),
]


@pytest.mark.skipif(COMPILER is None, reason="no C++ compiler")
@pytest.mark.parametrize("names, cache, report", CASES, ids=["one leans", "none leans"])
def test_a_source_that_leans_on_another_fails_by_its_name_and_generated_ones_are_left_out(tmp_path, names, cache,
                                                                                          report):
    done = run(tmp_path, names, cache)
    assert done.stdout.strip() == report
    fails = "b.cpp" in names
    assert done.returncode == (1 if fails else 0)
    assert ("does not compile on its own: b.cpp" in done.stderr) == fails
    assert "LD_PRELOAD" not in done.stderr, "the failure reads as the compiler gives it"


@pytest.mark.skipif(COMPILER is None, reason="no C++ compiler")
def test_a_record_that_cannot_be_written_leaves_the_verdict_and_no_partial_file(tmp_path):
    (tmp_path / "build" / "alone" / "passed_checks.json").mkdir(parents=True)  # in the way of the record
    done = run(tmp_path, ["a.cpp", "c.cpp"])
    assert done.returncode == 0 and "Traceback" not in done.stderr
    assert done.stdout.strip() == "2 of 2 sources compile on their own"
    assert "the passes are not kept, a later run checks every source again" in done.stderr
    assert sorted(path.name for path in (tmp_path / "build" / "alone").iterdir()) == [
        "CMakeCache.txt", "compile_commands.json", "generated.cpp", "passed_checks.json"]


def test_a_build_not_configured_is_a_clear_error(tmp_path):
    done = check_run(tmp_path)
    assert done.returncode == 1
    assert done.stderr.strip() == f"{tmp_path} holds no CMakeCache.txt: configure its preset first"


@pytest.mark.skipif(COMPILER is None, reason="no C++ compiler")
def test_a_run_checks_again_only_what_changed_or_failed_since_the_last(tmp_path):
    # A compiler that notes each source it is given, then compiles it.
    called = tmp_path / "called"
    compiler = tmp_path / "notingcc"
    compiler.write_text(f'#!/bin/sh\nfor a; do case "$a" in *.cpp) basename "$a" >> {called};; esac; done\n'
                        f'exec {COMPILER} "$@"\n')
    compiler.chmod(0o755)
    (tmp_path / "a.hpp").write_text("#include <string>\n")
    (tmp_path / "a.cpp").write_text('#include "a.hpp"\nstd::string a() { return {}; }\n')
    (tmp_path / "b.cpp").write_text("std::string b() { return {}; }\n")
    (tmp_path / "c.cpp").write_text("int c() { return 0; }\n")
    build = configured(tmp_path)

    def check(defines=""):
        listed(build, [{"directory": str(build), "file": str(tmp_path / name),
                        "command": f"{compiler} -std=c++17 {defines if name == 'c.cpp' else ''} -c {tmp_path / name}"}
                       for name in ("a.cpp", "b.cpp", "c.cpp")])
        called.unlink(missing_ok=True)
        done = check_run(build)
        assert done.returncode == 1 and "does not compile on its own: b.cpp" in done.stderr
        assert done.stdout.strip() == "2 of 3 sources compile on their own"
        return sorted(called.read_text().split())

    def edit_header():
        (tmp_path / "a.hpp").write_text("#include <string>\n// edited\n")

    def spoil_record():
        (build / "passed_checks.json").write_text("{not json")

    # (what changes before the run, c.cpp's flags, the sources it compiles): a failure is never kept
    steps = [
        (None, "", ["a.cpp", "b.cpp", "c.cpp"]),
        (None, "", ["b.cpp"]),
        (edit_header, "", ["a.cpp", "b.cpp"]),
        (None, "-DCHANGED", ["b.cpp", "c.cpp"]),
        (spoil_record, "-DCHANGED", ["a.cpp", "b.cpp", "c.cpp"]),
    ]
    for number, (change, defines, compiled) in enumerate(steps):
        if change:
            change()
        assert check(defines) == compiled, f"step {number}"


# Six sources lead with <string> and <regex> through their project header, enough to
# share one precompiled header of both; two lean on <regex> without taking it in before
# their own code, one directly, one through a header that includes it only after using it.
SHARED_SOURCES = {
    "names.hpp": "#pragma once\n// names\n#include <string>\n#include <regex>\n"
                 "inline std::regex names() { return std::regex(std::string()); }\n",
    **{f"user{i}.cpp": f'#include "names.hpp"\nbool user{i}() {{ return names().mark_count() == 0; }}\n'
       for i in range(6)},
    "lean.cpp": "#include <string>\nstd::regex lean() { return {}; }\n",
    "late.hpp": "#pragma once\n#include <string>\nstd::regex late();\n#include <regex>\n",
    "late.cpp": '#include "late.hpp"\nstd::regex late() { return {}; }\n',
}


def check_with_clang(tree, files):
    """The check over the .cpp files among `files`, written into `tree`, compiled by clang."""
    for name, text in files.items():
        (tree / name).write_text(text)
    build = configured(tree)
    sources = sorted(name for name in files if name.endswith(".cpp"))
    listed(build, [{"directory": str(build), "file": str(tree / name),
                    "command": f"{CLANG} -std=c++20 -Wall -Werror -o {name}.o -c {tree / name}"} for name in sources])
    return check_run(build)


@pytest.mark.skipif(CLANG is None, reason="no clang++-19")
def test_a_shared_precompiled_header_hides_no_include_a_source_lacks(tmp_path):
    done = check_with_clang(tmp_path, SHARED_SOURCES)
    assert done.returncode == 1
    assert done.stdout.splitlines() == ["6 of 8 sources compile on their own",
                                        "6 of them started from 1 precompiled headers they share"]
    failed = sorted(line.rpartition(": ")[2] for line in done.stderr.splitlines() if "on its own:" in line)
    assert failed == ["late.cpp", "lean.cpp"]
    assert not list(tmp_path.rglob("*.pch")) and not list(tmp_path.rglob("*.o"))


@pytest.mark.skipif(CLANG is None, reason="no clang++-19")
def test_a_failure_reads_as_the_source_alone_gives_it(tmp_path):
    # An error inside a standard header: the compiler shows how the header was reached.
    broken = '#include "names.hpp"\nstruct Needs { explicit Needs(int); };\nauto made = std::make_shared<Needs>();\n'
    done = check_with_clang(tmp_path, {"names.hpp": SHARED_SOURCES["names.hpp"], "broken.cpp": broken,
                                       **{name: text for name, text in SHARED_SOURCES.items() if name.startswith("user")}})
    assert done.returncode == 1
    assert done.stdout.splitlines()[0] == "6 of 7 sources compile on their own"
    alone = subprocess.run([CLANG, "-std=c++20", "-Wall", "-Werror", "-fsyntax-only", str(tmp_path / "broken.cpp")],
                           capture_output=True, text=True)
    assert alone.stderr and alone.stderr in done.stderr
    assert "does not compile on its own: broken.cpp" in done.stderr


# (the project's files, the leading external headers of main.cpp): an angled include of a
# header outside the project leads; anything else before it ends the leading headers.
LEADING_CASES = [
    ({"main.cpp": '// a comment\n/* a block\n comment */\n#pragma once\n\n#include <string>\n#include "p.hpp"\n'
                  "#include <string>\nint x;\n#include <map>\n",
      "p.hpp": '#pragma once\n#include <vector>\n#include "p.hpp"\n'}, ["string", "vector"]),
    ({"main.cpp": '#include "p.hpp"\n#include <set>\n', "p.hpp": "#include <vector>\nint y;\n#include <map>\n"},
     ["vector"]),
    ({"main.cpp": "#include <string>\n#define KEEP\n#include <vector>\n"}, ["string"]),
    ({"main.cpp": "#include <string>\n#if 1\n#include <vector>\n#endif\n"}, ["string"]),
    ({"main.cpp": '#include <string>\n#include "outside.h"\n#include <vector>\n'}, ["string"]),
    ({"main.cpp": "#include <string>\n#include_next <vector>\n"}, ["string"]),
    ({"main.cpp": "#include <string>\n#include HEADER\n#include <vector>\n"}, ["string"]),
]


@pytest.mark.parametrize("files, leading", LEADING_CASES)
def test_the_leading_headers_end_at_the_first_line_of_the_projects_code(tmp_path, files, leading):
    project, outside = tmp_path / "project", tmp_path / "outside"
    project.mkdir()
    outside.mkdir()
    (outside / "outside.h").write_text("int outside;\n")
    for name, text in files.items():
        (project / name).write_text(text)
    sys.path.insert(0, str(ROOT / "scripts"))
    try:
        from leading_headers import leading_headers
    finally:
        sys.path.remove(str(ROOT / "scripts"))
    assert leading_headers(project / "main.cpp", project, [project, outside]) == leading


def wait_for_lines(path, count, limit=60.0):
    """The lines of `path` once it holds `count`, or whatever it holds after `limit` seconds."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        lines = path.read_text().splitlines() if path.exists() else []
        if len(lines) >= count:
            return lines
        time.sleep(0.05)
    return path.read_text().splitlines() if path.exists() else []


def test_ctrl_c_starts_no_further_check_and_ends_the_run(tmp_path):
    # A stand-in compiler that notes each check it starts and then waits.
    started = tmp_path / "started"
    compiler = tmp_path / "slowcc"
    compiler.write_text(f'#!/bin/sh\necho "$@" >> {started}\nexec sleep 60\n')
    compiler.chmod(0o755)
    build = configured(tmp_path)
    sources = [tmp_path / f"s{i}.cpp" for i in range(6)]
    listed(build, [{"directory": str(build), "file": str(source), "command": f"{compiler} -c {source}"}
                   for source in sources])
    check = subprocess.Popen([sys.executable, str(SCRIPT), str(build), "2"], stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True, start_new_session=True,
                             env=dict(os.environ, CCACHE_DISABLE="1"))
    try:
        assert len(wait_for_lines(started, 2)) == 2
        os.killpg(check.pid, signal.SIGINT)  # as a terminal sends it, to the whole group
        _, errors = check.communicate(timeout=30)
    finally:
        if check.poll() is None:
            os.killpg(check.pid, signal.SIGKILL)
            check.communicate()
    assert check.returncode == 130
    assert "Traceback" not in errors
    assert len(started.read_text().splitlines()) == 2, "no check starts after Ctrl-C"
