"""A user's subclass of one of the package's exception classes pickles as Python pickles
exceptions, by its own module and name; only the package's own classes pickle by name.
A subclass pickled under the package's name came back as another class or failed to
unpickle, and a `multiprocessing.Pool` whose worker raised one lost its result handler:
`map` waited for ever. The pools' waits are bounded here, so that such a fault fails."""
import json
import pathlib
import pickle
import subprocess
import sys

import pytest

import pool_workers
import subclass_workers

# The longest a pool may take before it counts as hung: far beyond what one point takes.
HUNG = 120

# Every kind of class of the package: a binding error, PanicException (a BaseException),
# DocumentWarning.
ROWS = [("binding", 3), ("panic",), ("warning",)]


@pytest.fixture(scope="module")
def subclasses(hooks):
    """A user's subclass of each row's class, defined at this module's top level (where
    pickle looks for it), each with an instance carrying an attribute."""
    made = []
    for row in ROWS:
        base = type(pool_workers.package_error(row))
        subclass = type(f"My{base.__name__}", (base,), {"__module__": __name__, "__qualname__": f"My{base.__name__}"})
        globals()[subclass.__name__] = subclass
        instance = subclass("what the user said", 7)
        instance.point = 7
        made.append((base, subclass, instance))
    yield made
    for _, subclass, _ in made:
        del globals()[subclass.__name__]


def test_a_users_subclass_round_trips_as_its_own_class_and_the_packages_classes_by_name(subclasses):
    for base, subclass, instance in subclasses:
        loaded = pickle.loads(pickle.dumps(instance))
        assert type(loaded) is subclass, base
        assert (loaded.args, vars(loaded)) == (("what the user said", 7), {"point": 7}), base
        # The package's own class still goes by name, to this process's class object.
        own = base("text")
        assert type(pickle.loads(pickle.dumps(own))) is base
        assert pickle.dumps(own).count(b"_rebuild") == 1 and b"_rebuild" not in pickle.dumps(instance)


# Runs the worker raising the user's error in a pool of the start method and kind given,
# the wait bounded, and prints how the error that came back compares.
SWEEP = f"""
import concurrent.futures, json, multiprocessing, sys
sys.path.insert(0, {str(pathlib.Path(__file__).parent)!r})
import subclass_workers

method, kind = sys.argv[1:]
context = multiprocessing.get_context(method)
try:
    if kind == "Pool":
        with context.Pool(2) as pool:
            pool.map_async(subclass_workers.fail_at, [3]).get({HUNG})
    else:
        with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as pool:
            list(pool.map(subclass_workers.fail_at, [3], timeout={HUNG}))
except subclass_workers.SweepPointError as error:
    print(json.dumps(subclass_workers.describe(error)))
"""


@pytest.mark.parametrize("method", ["fork", "spawn"])
@pytest.mark.parametrize("kind", ["Pool", "ProcessPoolExecutor"])
def test_a_workers_subclass_of_a_package_error_reaches_the_parent_whole(method, kind):
    done = subprocess.run([sys.executable, "-c", SWEEP, method, kind], capture_output=True, text=True,
                          timeout=2 * HUNG + 60)
    assert done.returncode == 0, done.stderr
    described = json.loads(done.stdout)
    assert described == {"class": "subclass_workers.SweepPointError", "same_class": True,
                         "args": [3, "point 3 failed"], "attributes": {"point": 3, "__notes__": ["swept point 3"]},
                         "is_package_error": True, "text": "(3, 'point 3 failed')"}, described

