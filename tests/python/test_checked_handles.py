"""A checked build (KVQ_CHECK_PRECONDITIONS) never leaks silently: a handle dropped by a
native thread, which holds no interpreter lock, while the interpreter runs on stops that
thread with a panic. Only a thread the interpreter is ending may leave its references."""
import importlib
import sys


def test_a_handle_left_by_a_native_thread_stops_it(hooks):
    sys.path.insert(0, hooks.__file__.rsplit("/", 1)[0])
    try:
        checked = importlib.import_module("kvq_checked_hooks")
    finally:
        sys.path.pop(0)
    assert checked.drop_on_a_native_thread() == "precondition failed: interpreter_is_ending()"
