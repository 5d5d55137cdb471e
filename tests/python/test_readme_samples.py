"""The Python samples of the READMEs, run as a reader runs them: each file's ```python
blocks in order in one fresh interpreter, later blocks using what earlier ones defined,
from a folder outside the checkout, with the quick start's "path/to/kvq_sdk" standing for
this checkout. A block right after an `<!-- not run: … -->` line is left out."""
import json
import re
import subprocess
import sys

import pytest

from example_simulator import ROOT

BLOCK = re.compile(r"^(<!-- not run: .*-->\n)?```python\n(.*?)^```$", re.MULTILINE | re.DOTALL)

# Runs each sample under a name that says where it is, so a failure points at it, among
# the globals of the script's own module, __main__, as a reader's script runs: what
# pickles a class defined there (saving a simulator) finds it as it would in theirs.
RUNNER = """
import json, sys
for where, code in json.load(sys.stdin):
    exec(compile(code, where, "exec"), sys.modules["__main__"].__dict__)
"""


def samples(name):
    """[where, code] of each sample to run in the file, in order."""
    text = (ROOT / name).read_text()
    found = []
    for match in BLOCK.finditer(text):
        if match.group(1):
            continue
        line = text.count("\n", 0, match.start(2)) + 1
        code = match.group(2).replace('"path/to/kvq_sdk"', repr(str(ROOT)))
        found.append([f"{name}, the sample from line {line}", code])
    return found


@pytest.mark.parametrize("name", ["README.md", "examples/README.md"])
def test_the_samples_run(tmp_path, name):
    found = samples(name)
    if not found:
        pytest.skip(f"{name} has no Python samples")
    done = subprocess.run([sys.executable, "-c", RUNNER], input=json.dumps(found), capture_output=True, text=True,
                          cwd=tmp_path)
    assert done.returncode == 0, done.stderr
