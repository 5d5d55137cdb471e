"""scripts/check_detail_includes: a component's detail/ headers are its own, whatever
the spelling that reaches them."""
import subprocess
import sys

import pytest

from conftest import ROOT

SCRIPT = ROOT / "scripts" / "check_detail_includes"
FILES = ["src/kvq/inner/detail/d.hpp", "src/kvq/inner/room/detail/r.hpp", "src/kvq/inner/i.cpp",
         "src/kvq/outer/o.cpp", "tests/cpp/inner/i_test.cpp", "tests/cpp/outer/o_test.cpp"]


@pytest.fixture
def tree(tmp_path):
    for name in FILES:
        path = tmp_path / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("#pragma once\n")
    return tmp_path


# (file, what is planted in it, the header reported as internal; none: the tree passes)
CASES = [
    ("src/kvq/inner/i.cpp", '#include "kvq/inner/detail/d.hpp"\n', None),
    ("src/kvq/inner/i.cpp", '#include "detail/d.hpp"\n', None),
    ("tests/cpp/inner/i_test.cpp", '#include "kvq/inner/room/detail/r.hpp"\n', None),
    ("src/kvq/outer/o.cpp", '#include "kvq/inner/detail/d.hpp"\n', "kvq/inner/detail/d.hpp"),
    ("src/kvq/outer/o.cpp", "#include <kvq/inner/room/detail/r.hpp>\n", "kvq/inner/room/detail/r.hpp"),
    ("src/kvq/outer/o.cpp", '#include "../inner/detail/d.hpp"\n', "kvq/inner/detail/d.hpp"),
    ("src/kvq/outer/o.cpp", '#include "kvq/outer/../inner/detail/d.hpp"\n', "kvq/inner/detail/d.hpp"),
    ("src/kvq/outer/o.cpp", '#include \\\n"kvq/inner/detail/d.hpp"\n', "kvq/inner/detail/d.hpp"),
    ("tests/cpp/outer/o_test.cpp", '#include "../../../src/kvq/inner/room/detail/r.hpp"\n',
     "kvq/inner/room/detail/r.hpp"),
]


@pytest.mark.parametrize("source, planted, internal", CASES)
def test_an_internal_header_is_judged_by_the_file_it_names(tree, source, planted, internal):
    path = tree / source
    path.write_text(path.read_text() + planted)
    result = subprocess.run([sys.executable, str(SCRIPT), str(tree)], capture_output=True, text=True)
    if internal is None:
        assert (result.returncode, result.stderr) == (0, "")
    else:
        component = internal.split("/")[1]
        assert (result.returncode, result.stderr.splitlines()) == (
            1, [f"{source}:2: includes {internal}, internal to the {component} component"])


def test_the_checkout_passes():
    result = subprocess.run([sys.executable, str(SCRIPT)], capture_output=True, text=True)
    assert (result.returncode, result.stderr) == (0, "")


# (file planted, its text): a suffix or a leading byte-order mark that once hid the include.
HIDDEN_BEFORE = [
    ("src/kvq/outer/o.inl", '#include "kvq/inner/detail/d.hpp"\n'),
    ("src/kvq/outer/o.ipp", '#include "kvq/inner/detail/d.hpp"\n'),
    ("src/kvq/outer/o.cpp", '\ufeff#include "kvq/inner/detail/d.hpp"\n'),
]


@pytest.mark.parametrize("source, text", HIDDEN_BEFORE)
def test_every_source_is_read(tree, source, text):
    (tree / source).write_text(text, encoding="utf-8")
    result = subprocess.run([sys.executable, str(SCRIPT), str(tree)], capture_output=True, text=True)
    assert (result.returncode, result.stderr.splitlines()) == (
        1, [f"{source}:1: includes kvq/inner/detail/d.hpp, internal to the inner component"])
