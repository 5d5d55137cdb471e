"""The Python samples of the README and of the guide's pages in docs/, run as a reader
runs them: each file's ```python blocks in order in one fresh interpreter, later blocks
using what earlier ones defined, and its first block alone in another, as a reader who
copies only that one does; each from a folder outside the checkout, with the samples'
"path/to/kvq_sdk" standing for this checkout. A block right after an
`<!-- not run: … -->` line is left out; one right after `<!-- run in a new process -->`
starts a fresh interpreter, as the text before it tells the reader to (a process reads
its market-data settings once), the blocks after it running on in that one. Where a
sample is followed by "It prints:" and a ```text block, that is what it prints.

Every page of the guide opens with a sample, before its first section: a page without
one fails, as does one whose first sample needs an earlier block or leaves the page's
later blocks failing."""
import json
import re
import subprocess
import sys

import pytest

from example_simulator import ROOT

BLOCK = re.compile(r"^(?:<!-- (not run: .*|run in a new process) -->\n)?```python\n(.*?)^```$",
                   re.MULTILINE | re.DOTALL)
NEW_PROCESS = "run in a new process"
SECTION = re.compile(r"^## ", re.MULTILINE)

SHOWN = re.compile(r"\n*It prints:\n+```text\n(.*?)^```$", re.MULTILINE | re.DOTALL)

# Runs each sample under a name that says where it is, so a failure points at it, among
# the globals of the script's own module, __main__, as a reader's script runs: what
# pickles a class defined there (saving a simulator) finds it as it would in theirs.
# What each prints is kept apart, in the file the first argument names.
RUNNER = """
import contextlib, io, json, sys, warnings
# A sample's actions all run: one that never ran fails it (a sample showing one catches it).
warnings.filterwarnings("error", message=".*the action never ran: ")
printed = []
for where, code in json.load(sys.stdin):
    with contextlib.redirect_stdout(io.StringIO()) as out:
        exec(compile(code, where, "exec"), sys.modules["__main__"].__dict__)
    printed.append(out.getvalue())
with open(sys.argv[1], "w") as file:
    json.dump(printed, file)
"""

PAGES = sorted(path.relative_to(ROOT).as_posix() for path in (ROOT / "docs").glob("*.md"))


def processes(name):
    """The samples to run in the file (a path relative to the checkout), in order, as
    [where, code] pairs, in a list for each process they run in."""
    text = (ROOT / name).read_text()
    found = [[]]
    for match in BLOCK.finditer(text):
        marker = match.group(1) or ""
        if marker.startswith("not run"):
            continue
        if marker == NEW_PROCESS and found[-1]:
            found.append([])
        line = text.count("\n", 0, match.start(2)) + 1
        code = match.group(2).replace('"path/to/kvq_sdk"', repr(str(ROOT)))
        found[-1].append([f"{name}, the sample from line {line}", code])
        shown = SHOWN.match(text, match.end())
        SHOWN_TEXTS[found[-1][-1][0]] = shown.group(1) if shown else None
    return found if found[0] else []


SHOWN_TEXTS = {}  # where a sample is: what the page shows it prints, or None


def samples(name):
    """[where, code] of each sample to run in the file, in order, whatever process each runs in."""
    return [sample for process in processes(name) for sample in process]


def run(found, folder, python=sys.executable):
    """Runs the samples in one interpreter, `python`, and checks each prints what its page shows."""
    printed_file = folder / "printed.json"
    done = subprocess.run([str(python), "-c", RUNNER, str(printed_file)], input=json.dumps(found),
                          capture_output=True, text=True, cwd=folder)
    assert done.returncode == 0, done.stderr
    for (where, _), printed in zip(found, json.loads(printed_file.read_text())):
        shown = SHOWN_TEXTS.get(where)
        assert shown is None or printed == shown, f"{where} prints\n{printed}\nnot what its page shows\n{shown}"
    printed_file.unlink()


def test_the_guide_has_pages():
    assert "docs/runs.md" in PAGES and len(PAGES) > 1, PAGES


@pytest.mark.parametrize("name", PAGES)
def test_each_page_opens_with_a_sample(name):
    text = (ROOT / name).read_text()
    first = BLOCK.search(text)
    assert first and not (first.group(1) or "").startswith("not run"), \
        f"{name} has no Python sample to open it that a test runs"
    section = SECTION.search(text)
    assert section is None or first.start() < section.start(), \
        f"{name}'s first Python sample comes after its first section, at line {text.count(chr(10), 0, first.start()) + 1}"


@pytest.mark.parametrize("name", ["README.md", *PAGES])
def test_the_first_sample_runs_alone(tmp_path, name):
    found = samples(name)
    assert found, f"{name} has no Python sample"
    run(found[:1], tmp_path)


@pytest.mark.parametrize("name", ["README.md", "examples/README.md", *PAGES])
def test_the_samples_run_in_order(tmp_path, name):
    found = processes(name)
    if not found and name == "examples/README.md":
        pytest.skip(f"{name} has no Python samples")
    assert found, f"{name} has no Python sample"
    for process in found:
        run(process, tmp_path)
