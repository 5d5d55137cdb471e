"""scripts/check_include_order: components and the rooms inside them held to their order."""
import shutil
import subprocess
import sys

import pytest

from conftest import ROOT

SCRIPT = ROOT / "scripts" / "check_include_order"

# A small checkout: three components, the middle one in rooms, the top one too.
TOP_LIST = "set(KVQ_COMPONENTS\n  base roomy\n  upper)\n"
ROOMY_LIST = "kvq_add_component(roomy\n  ROOMS low mid high\n  SOURCES\n    low/a.cpp\n  DEPS kvq::base)\n"
UPPER_LIST = "kvq_add_component(upper SOURCES one/x.cpp ROOMS one two)\n"
FILES = ["base/b.hpp", "roomy/low/a.hpp", "roomy/low/detail/d.hpp", "roomy/mid/m.hpp", "roomy/high/h.hpp",
         "upper/one/x.hpp", "upper/two/y.hpp"]
# The extension module's rooms, and its files (from src/python, which its code includes from).
PYTHON_LIST = "set(KVQ_PYTHON_ROOMS\n  bind wrap)\n"
PYTHON_FILES = ["bind/ref.hpp", "bind/gil.hpp", "wrap/w.hpp"]


def run(root):
    return subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True)


@pytest.fixture
def tree(tmp_path):
    (tmp_path / "CMakeLists.txt").write_text(TOP_LIST)
    for component, listing in (("roomy", ROOMY_LIST), ("upper", UPPER_LIST)):
        (tmp_path / "src" / "kvq" / component).mkdir(parents=True)
        (tmp_path / "src" / "kvq" / component / "CMakeLists.txt").write_text(listing)
    for name in FILES:
        path = tmp_path / "src" / "kvq" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("#pragma once\n")
    (tmp_path / "src" / "python").mkdir()
    (tmp_path / "src" / "python" / "CMakeLists.txt").write_text(PYTHON_LIST)
    for name in PYTHON_FILES:
        path = tmp_path / "src" / "python" / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("#pragma once\n")
    return tmp_path


# (file, what it includes, the fault reported; none: the tree passes)
CASES = [
    ("roomy/high/h.hpp", "kvq/roomy/low/a.hpp", None),
    ("roomy/mid/m.hpp", "kvq/roomy/mid/m.hpp", None),
    ("roomy/mid/m.hpp", "kvq/roomy/low/detail/d.hpp", None),
    ("upper/two/y.hpp", "kvq/roomy/high/h.hpp", None),
    ("roomy/low/a.hpp", "kvq/roomy/mid/m.hpp",
     "src/kvq/roomy/low/a.hpp:2: roomy/low includes kvq/roomy/mid/, a room above it"),
    ("roomy/low/detail/d.hpp", "kvq/roomy/high/h.hpp",
     "src/kvq/roomy/low/detail/d.hpp:2: roomy/low includes kvq/roomy/high/, a room above it"),
    ("upper/one/x.hpp", "kvq/upper/two/y.hpp",
     "src/kvq/upper/one/x.hpp:2: upper/one includes kvq/upper/two/, a room above it"),
    ("roomy/high/h.hpp", "kvq/roomy/stray.hpp",
     "src/kvq/roomy/high/h.hpp:2: includes kvq/roomy/stray.hpp, in none of the ROOMS of roomy"),
    ("roomy/loose.hpp", "kvq/base/b.hpp", "src/kvq/roomy/loose.hpp: in none of the ROOMS of roomy (low mid high)"),
    ("roomy/attic/z.hpp", "kvq/base/b.hpp",
     "src/kvq/roomy/attic/z.hpp: in none of the ROOMS of roomy (low mid high)"),
    ("base/b.hpp", "kvq/roomy/low/a.hpp", "src/kvq/base/b.hpp:2: base includes kvq/roomy/, a component above it"),
]


def assert_judged(tree, folder, source, included, fault):
    """Plants `source` under src/<folder> including `included`; the check reports `fault`, or passes."""
    path = tree / "src" / folder / source
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text(f'#pragma once\n#include "{included}"\n')
    result = run(tree)
    if fault is None:
        assert (result.returncode, result.stderr) == (0, "")
    else:
        assert (result.returncode, result.stderr.splitlines()) == (1, [fault])


@pytest.mark.parametrize("source, included, fault", CASES)
def test_an_include_is_judged_by_the_order_of_components_and_rooms(tree, source, included, fault):
    assert_judged(tree, "kvq", source, included, fault)


# (file planted, its text, the fault reported): files a compiler takes whatever their
# suffix or leading byte-order mark, and a file of a kind the checks do not know.
UNREAD_BEFORE = [
    ("roomy/low/a.inl", '#include "kvq/roomy/mid/m.hpp"\n',
     "src/kvq/roomy/low/a.inl:1: roomy/low includes kvq/roomy/mid/, a room above it"),
    ("roomy/low/a.ipp", '#include "kvq/roomy/mid/m.hpp"\n',
     "src/kvq/roomy/low/a.ipp:1: roomy/low includes kvq/roomy/mid/, a room above it"),
    ("base/b.hpp", '\ufeff#include "kvq/roomy/low/a.hpp"\n',
     "src/kvq/base/b.hpp:1: base includes kvq/roomy/, a component above it"),
    ("base/b.hpp.in", '#include "kvq/roomy/low/a.hpp"\n',
     "src/kvq/base/b.hpp.in:1: base includes kvq/roomy/, a component above it"),
    ("roomy/low/a.tmpl", '#include "kvq/roomy/mid/m.hpp"\n',
     "src/kvq/roomy/low/a.tmpl: neither a source whose includes are checked (.c .c++ .cc .cpp .cppm .cxx .h .h++ .hh "
     ".hpp .hxx .inc .inl .ipp .ixx .tcc .tpp) nor a file no compiler reads (.json .md .sql .txt)"),
]


@pytest.mark.parametrize("source, text, fault", UNREAD_BEFORE)
def test_every_source_under_src_is_read_or_refused(tree, source, text, fault):
    (tree / "src" / "kvq" / source).write_text(text, encoding="utf-8")
    result = run(tree)
    assert (result.returncode, result.stderr.splitlines()) == (1, [fault])


# (file of the extension module, what it includes, the fault reported; none: the tree
# passes). Its own headers are judged by the file the compiler takes, however spelled.
PYTHON_CASES = [
    ("wrap/w.cpp", "bind/ref.hpp", None),
    ("wrap/w.cpp", "w.hpp", None),
    ("bind/gil.hpp", "ref.hpp", None),
    ("bind/gil.hpp", "kvq/roomy/high/h.hpp", None),
    ("bind/gil.hpp", "wrap/w.hpp", "src/python/bind/gil.hpp:2: python/bind includes wrap/, a room above it"),
    ("bind/gil.hpp", "../wrap/w.hpp", "src/python/bind/gil.hpp:2: python/bind includes wrap/, a room above it"),
    ("bind/gil.hpp", "../../python/wrap/w.hpp",
     "src/python/bind/gil.hpp:2: python/bind includes wrap/, a room above it"),
    ("loose.cpp", "bind/ref.hpp", "src/python/loose.cpp: in none of the ROOMS of python (bind wrap)"),
]


@pytest.mark.parametrize("source, included, fault", PYTHON_CASES)
def test_the_extension_module_is_held_to_its_rooms(tree, source, included, fault):
    assert_judged(tree, "python", source, included, fault)


# (a file of the extension module, a header of a room above its); protocols and
# simulation no longer include each other.
PYTHON_PLANTED = [
    ("protocols/py_call.cpp", "simulation/simulator.hpp"),
    ("values/parameters.cpp", "protocols/py_call.hpp"),
    ("bind/convert.cpp", "values/py_value.hpp"),
    ("tessarul/provider.cpp", "module/test_common.hpp"),
]


@pytest.mark.parametrize("source, included", PYTHON_PLANTED)
def test_an_include_against_the_extension_modules_rooms_fails(tmp_path, source, included):
    shutil.copy(ROOT / "CMakeLists.txt", tmp_path)
    shutil.copytree(ROOT / "src" / "python", tmp_path / "src" / "python")
    assert run(tmp_path).returncode == 0
    path = tmp_path / "src" / "python" / source
    lines = path.read_text().count("\n")
    with path.open("a") as out:
        out.write(f'#include "{included}"\n')
    result = run(tmp_path)
    room, above = source.split("/")[0], included.split("/")[0]
    assert (result.returncode, result.stderr.splitlines()) == (
        1, [f"src/python/{source}:{lines + 1}: python/{room} includes {above}/, a room above it"])


def test_the_checkout_passes():
    result = run(ROOT)
    assert (result.returncode, result.stderr) == (0, "")


# (component, one of its files, a header of a room above that file's)
PLANTED = [
    ("uniswap_v3", "math/liquidity_math.cpp", "operations/detail/pool_operations.hpp"),
    ("engine", "texts/field_debug.cpp", "state/shared_state.hpp"),
    ("engine", "state/shared_state.hpp", "run/simulator.hpp"),
    ("engine", "agents/agent.cpp", "replay/historical_loader.hpp"),
    ("engine", "run/run_step.cpp", "builder/simulator_build.hpp"),
]


@pytest.mark.parametrize("component, source, included", PLANTED)
def test_an_include_against_a_components_rooms_fails(tmp_path, component, source, included):
    shutil.copy(ROOT / "CMakeLists.txt", tmp_path)
    shutil.copytree(ROOT / "src" / "kvq" / component, tmp_path / "src" / "kvq" / component)
    assert run(tmp_path).returncode == 0
    path = tmp_path / "src" / "kvq" / component / source
    lines = path.read_text().count("\n")
    with path.open("a") as out:
        out.write(f'#include "kvq/{component}/{included}"\n')
    result = run(tmp_path)
    room, above = source.split("/")[0], included.split("/")[0]
    assert (result.returncode, result.stderr.splitlines()) == (
        1, [f"src/kvq/{component}/{source}:{lines + 1}: {component}/{room} includes kvq/{component}/{above}/, "
            "a room above it"])


# (what is planted at the end of uniswap_v3/math/liquidity_math.cpp, the fault reported
# at the line the directive starts on; none: the tree passes). Every spelling the
# compiler takes for a project header is read; under src/kvq only "kvq/…" without ".."
# may name one.
ABOVE = "kvq/uniswap_v3/operations/detail/pool_operations.hpp"
ROOM_ABOVE = "uniswap_v3/math includes kvq/uniswap_v3/operations/, a room above it"
NOT_FROM_KVQ = 'includes "{}", a project header not spelled "kvq/<component>/…"'
SPELLINGS = [
    ('#include "../pool/pool.hpp"\n', NOT_FROM_KVQ.format("../pool/pool.hpp")),
    ('#include "kvq/uniswap_v3/math/../pool/pool.hpp"\n',
     'includes "kvq/uniswap_v3/math/../pool/pool.hpp", a path through ".."'),
    ('#include "kvq/uniswap_v3/math/../math/pool_error.hpp"\n',
     'includes "kvq/uniswap_v3/math/../math/pool_error.hpp", a path through ".."'),
    ('#include "pool_error.hpp"\n', NOT_FROM_KVQ.format("pool_error.hpp")),
    (f'#include \\\n  "{ABOVE}"\n', ROOM_ABOVE),
    ('#include "kvq/uniswap_v3/oper\\\nations/detail/pool_operations.hpp"\n', ROOM_ABOVE),
    (f"#include <{ABOVE}>\n", ROOM_ABOVE),
    (f'#include_next "{ABOVE}"\n', ROOM_ABOVE),
    ('  #  include "../pool/pool.hpp"\n', NOT_FROM_KVQ.format("../pool/pool.hpp")),
    ('#/* a comment */include/**/"../pool/pool.hpp"\n', NOT_FROM_KVQ.format("../pool/pool.hpp")),
    ('#include /* a comment\n over lines */ "../pool/pool.hpp"\n', NOT_FROM_KVQ.format("../pool/pool.hpp")),
    ('%:include "../pool/pool.hpp"\n', NOT_FROM_KVQ.format("../pool/pool.hpp")),
    ("#define KVQ_POOL_HEADER \"kvq/uniswap_v3/pool/pool.hpp\"\n#include KVQ_POOL_HEADER\n",
     "includes a computed name, which no check can read; spell the header out"),
    ('// #include "../pool/pool.hpp"\n', None),
    ('/*\n#include "../pool/pool.hpp"\n*/\n', None),
    ('const char* text = R"(\n#include "../pool/pool.hpp"\n)";\n', None),
    ('const char* text = "/*";\n#include "kvq/uniswap_v3/math/pool_error.hpp"\n', None),
    ('#include "fmt/format.h"\n', None),
]


@pytest.mark.parametrize("planted, fault", SPELLINGS)
def test_every_spelling_of_a_project_include_is_read(tmp_path, planted, fault):
    shutil.copy(ROOT / "CMakeLists.txt", tmp_path)
    shutil.copytree(ROOT / "src" / "kvq" / "uniswap_v3", tmp_path / "src" / "kvq" / "uniswap_v3")
    path = tmp_path / "src" / "kvq" / "uniswap_v3" / "math" / "liquidity_math.cpp"
    text = path.read_text()
    # The directive's line: the macro case's second line, otherwise the first.
    line = text.count("\n") + (2 if planted.startswith("#define") else 1)
    path.write_text(text + planted)
    result = run(tmp_path)
    if fault is None:
        assert (result.returncode, result.stderr) == (0, "")
    else:
        assert (result.returncode, result.stderr.splitlines()) == (
            1, [f"src/kvq/uniswap_v3/math/liquidity_math.cpp:{line}: {fault}"])
