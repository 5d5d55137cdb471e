"""The binding's tables refuse, at compile time, every entry that could stop the unwind
by which the interpreter ends a thread at its end: a noexcept function of a method, a
static method, a property, a constructor, a type slot or an object property, and a
class whose value holds Python objects but drops them in a noexcept destructor. Each
case is a declaration compiled against the binding layer's headers; the same
declaration without noexcept compiles."""
import os
import subprocess
import sysconfig

import pytest

from example_simulator import ROOT

PRELUDE = """
#include <vector>
#include "bind/constructor.hpp"
#include "bind/declare.hpp"
namespace py = kvq::py;
struct Value {
  int size() const NOEXCEPT { return 0; }
};
constinit py::ClassDecl<Value> value_class{{.name = "Value"}};
int length(const Value&) NOEXCEPT { return 0; }
int twice(int x) NOEXCEPT { return 2 * x; }
Value make() NOEXCEPT { return {}; }
PyObject* repr(PyObject*) NOEXCEPT { return nullptr; }
PyObject* view(PyObject*, void*) NOEXCEPT { return nullptr; }
"""

ENTRIES = {
    "method": "auto b = py::block<value_class>(py::method<\"length\", &length>());",
    "member method": "auto b = py::block<value_class>(py::method<\"size\", &Value::size>());",
    "static method": "auto b = py::block<value_class>(py::static_method<\"twice\", &twice, \"x\">());",
    "property": "auto b = py::block<value_class>(py::property<\"length\", &length>());",
    "constructor": "auto b = py::block<value_class>(py::constructor<value_class, &make>());",
    "module function": "auto f = py::function<\"twice\", &twice, \"x\">();",
    "type slot": "auto b = py::block<value_class>(py::type_slot(Py_tp_repr, &repr));",
    "object property": "auto b = py::block<value_class>(py::object_property(\"view\", &view));",
    # std::vector's destructor is noexcept whatever its elements' are.
    "value holding references": """
struct Holder {
  std::vector<py::Ref> held;
  int traverse(visitproc, void*) const { return 0; }
  void clear() {}
};
constinit py::ClassDecl<Holder> holder_class{{.name = "Holder"}};
""",
}

REFUSALS = ("may not be noexcept",)


def compile_entry(entry, noexcept, folder):
    source = folder / "entry.cpp"
    source.write_text(PRELUDE.replace("NOEXCEPT", noexcept) + entry)
    command = [os.environ.get("CXX", "c++"), "-std=c++23", "-fsyntax-only", f"-I{ROOT / 'src'}",
               f"-I{ROOT / 'src' / 'python'}", "-isystem", sysconfig.get_paths()["include"], str(source)]
    return subprocess.run(command, capture_output=True, text=True)


@pytest.mark.parametrize("entry", ENTRIES)
def test_a_noexcept_entry_does_not_compile(entry, tmp_path):
    refused = compile_entry(ENTRIES[entry], "noexcept", tmp_path)
    assert refused.returncode != 0 and any(text in refused.stderr for text in REFUSALS), refused.stderr


@pytest.mark.parametrize("entry", [name for name in ENTRIES if name != "value holding references"])
def test_the_same_entry_without_noexcept_compiles(entry, tmp_path):
    built = compile_entry(ENTRIES[entry], "", tmp_path)
    assert built.returncode == 0, built.stderr
