"""scripts/check_merge_markers: a tracked file holding an unresolved merge fails the
check, naming each marker's line; anything else passes."""
import subprocess

import pytest

from conftest import ROOT

SCRIPT = ROOT / "scripts" / "check_merge_markers"

# Written as repetitions so that no line of this file starts with a marker.
OPEN, BASE, SEP, CLOSE = "<" * 7, "|" * 7, "=" * 7, ">" * 7
CONFLICT = f"a\n{OPEN} HEAD\nours\n{BASE} base\nold\n{SEP}\ntheirs\n{CLOSE} topic\nz\n"


def check(root):
    done = subprocess.run([str(SCRIPT), str(root)], capture_output=True, text=True)
    return done.returncode, done.stdout


def repository(tmp_path, tracked, untracked=None):
    subprocess.run(["git", "init", "-q", str(tmp_path)], check=True)
    for name, content in tracked.items():
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content if isinstance(content, bytes) else content.encode())
    subprocess.run(["git", "-C", str(tmp_path), "add", "--", *tracked], check=True)
    for name, content in (untracked or {}).items():
        (tmp_path / name).write_text(content)
    return tmp_path


@pytest.mark.parametrize("tracked, untracked, result", [
    ({"README.md": "Title\n" + SEP + "\n\ntext\n", "a.cpp": "int x = 1;  // " + OPEN + "\n"}, None, (0, "")),
    ({"docs/README.md": CONFLICT}, None,
     (1, f"docs/README.md:2: {OPEN} HEAD\ndocs/README.md:4: {BASE} base\ndocs/README.md:6: {SEP}\n"
         f"docs/README.md:8: {CLOSE} topic\n")),
    ({"a.txt": f"{CLOSE}\n"}, None, (1, f"a.txt:1: {CLOSE}\n")),
    ({"clean.txt": "x\n"}, {"scratch.txt": CONFLICT}, (0, "")),
    ({"blob.bin": b"\0" + CONFLICT.encode()}, None, (0, "")),
], ids=["no-marker", "conflict", "lone-closing", "untracked", "binary"])
def test_only_a_tracked_text_file_with_markers_fails(tmp_path, tracked, untracked, result):
    assert check(repository(tmp_path, tracked, untracked)) == result


def test_the_project_tree_passes():
    assert check(ROOT) == (0, "")
