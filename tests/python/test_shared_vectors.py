"""scripts/shared_vectors: a reference generator runs once for the same inputs, whatever
the number of builds asking at once, and again when any of its inputs changes; a failed
one leaves nothing behind."""
import subprocess
import sys
import textwrap

import pytest

from conftest import ROOT

SCRIPT = ROOT / "scripts" / "shared_vectors"

# Counts its runs, writes its output and a file beside it from a helper module and the
# file its argument names; fails when that file says so.
GENERATOR = textwrap.dedent("""\
    import pathlib, sys, time
    sys.path.insert(0, str(pathlib.Path(__file__).parent / "helpers"))
    import helper
    here = pathlib.Path(__file__).parent
    with open(here / "runs", "a") as runs:
        runs.write("run\\n")
    time.sleep(float(sys.argv[3]))
    text = pathlib.Path(sys.argv[2]).read_text()
    if text == "fail":
        pathlib.Path(sys.argv[1]).write_text("half")
        sys.exit(3)
    pathlib.Path(sys.argv[1]).write_text(helper.WORD + text)
    pathlib.Path(sys.argv[1] + ".side").write_text("beside")
""")


@pytest.fixture
def project(tmp_path):
    inputs = tmp_path / "inputs"
    (inputs / "helpers").mkdir(parents=True)
    (inputs / "gen.py").write_text(GENERATOR)
    (inputs / "helpers" / "helper.py").write_text('WORD = "a"\n')
    (tmp_path / "data.txt").write_text("1")
    return tmp_path


def start(project, build, delay="0"):
    output = project / build / "out.txt"
    output.parent.mkdir(exist_ok=True)
    return subprocess.Popen([sys.executable, str(SCRIPT), str(project / "cache"), str(project / "inputs"),
                             str(output), str(project / "inputs" / "gen.py"), str(project / "data.txt"), delay])


def run(project, build):
    return start(project, build).wait(timeout=60)


def runs(project):
    return (project / "inputs" / "runs").read_text().count("run")


def test_builds_share_one_run_and_each_gets_the_output_with_its_side_files(project):
    assert run(project, "dev") == 0
    assert run(project, "asan") == 0
    assert runs(project) == 1
    for build in ("dev", "asan"):
        assert (project / build / "out.txt").read_text() == "a1"
        assert (project / build / "out.txt.side").read_text() == "beside"


def test_builds_asking_at_once_wait_for_one_run(project):
    started = [start(project, build, delay="1") for build in ("dev", "asan", "clang")]
    assert [p.wait(timeout=60) for p in started] == [0, 0, 0]
    assert runs(project) == 1
    assert {(project / b / "out.txt").read_text() for b in ("dev", "asan", "clang")} == {"a1"}


@pytest.mark.parametrize("change", ["argument's file", "imported module"])
def test_a_changed_input_runs_the_generator_again_and_only_the_newest_output_is_kept(project, change):
    assert run(project, "dev") == 0
    if change == "argument's file":
        (project / "data.txt").write_text("2")
        expected = "a2"
    else:
        (project / "inputs" / "helpers" / "helper.py").write_text('WORD = "b"\n')
        expected = "b1"
    assert run(project, "dev") == 0
    assert runs(project) == 2
    assert (project / "dev" / "out.txt").read_text() == expected
    assert len([p for p in (project / "cache" / "out.txt").iterdir() if p.name != "lock"]) == 1


def test_a_failed_generator_fails_the_run_and_keeps_nothing(project):
    (project / "data.txt").write_text("fail")
    assert run(project, "dev") == 3
    assert not (project / "dev" / "out.txt").exists()
    assert [p.name for p in (project / "cache" / "out.txt").iterdir()] == ["lock"]
    assert run(project, "dev") == 3
    assert runs(project) == 2
