"""A run that fails in a process pool's worker reaches the parent as the package's own
error. Every exception class of the package, and its two warning classes, pickles to the
receiving process's own class of that name (the very class object the package raises
there), with its text, arguments and attributes, in a process that never raised it too;
so a build or a run that fails in a worker of `multiprocessing.Pool` or of
`concurrent.futures.ProcessPoolExecutor`, forked or spawned, raises in the parent the
class the parent's own failure raises, with the whole text.

The workers and the errors of every class come from pool_workers.py, which a spawned
worker imports by name."""
import json
import multiprocessing
import pathlib
import pickle
import subprocess
import sys

import pytest

import kvq_sdk
import pool_workers
from example_simulator import saved

# The longest a case may take before it counts as hung: far beyond what any takes.
HUNG = 600

# Every class: the 29 binding errors by variant, PanicException, DocumentWarning, RunWarning.
ROWS = [("binding", index) for index in range(29)] + [("panic",), ("warning",), ("run warning",)]


def test_the_rows_cover_every_binding_error(hooks):
    assert sum(row[0] == "binding" for row in ROWS) == hooks.variant_count


@pytest.fixture(scope="module")
def errors(hooks):
    """The error of each row, raised in this process, one with a note added."""
    made = [pool_workers.package_error(row) for row in ROWS]
    made[2].add_note("sweep point 3")
    return made


def test_every_class_round_trips_to_its_own_class(errors):
    extension = sys.modules["kvq_sdk.kvq_sdk"]
    names = [type(error).__name__ for error in errors]
    assert len(set(names)) == len(ROWS) and {"PanicException", "DocumentWarning", "RunWarning"} <= set(names)
    for error in errors:
        loaded = pickle.loads(pickle.dumps(error))
        assert type(loaded) is type(error)
        assert (loaded.args, str(loaded), vars(loaded)) == (error.args, str(error), vars(error))
        assert type(loaded).__module__ == "kvq_sdk"
        # Still no attribute of the package or of the extension, as the module's names are fixed.
        assert not hasattr(kvq_sdk, type(error).__name__) and not hasattr(extension, type(error).__name__)
    assert vars(pickle.loads(pickle.dumps(errors[2]))) == {"__notes__": ["sweep point 3"]}


def test_every_class_reaches_a_spawned_process_that_never_raised_it_as_its_own_class(errors):
    context = multiprocessing.get_context("spawn")
    with context.Pool(1) as pool:
        received = pool.map_async(pool_workers.describe_received, list(zip(ROWS, errors))).get(HUNG)
    for row, error, (same_class, args, attributes) in zip(ROWS, errors, received):
        assert same_class, row
        assert (args, attributes) == (error.args, vars(error)), row


def test_a_pickle_of_a_class_the_package_does_not_have_is_refused_by_name():
    class Foreign:
        def __reduce__(self):
            return kvq_sdk._exceptions._rebuild, ("NoSuchError", ("text",))

    with pytest.raises(pickle.UnpicklingError, match="^kvq_sdk has no exception class named 'NoSuchError'$"):
        pickle.loads(pickle.dumps(Foreign()))


# Runs each failing worker in a pool of the start method and kind given, then fails the
# same way in this process (which had not raised those classes before the pool's errors
# arrived), and prints how the pool's error compares with its own.
SWEEP = f"""
import concurrent.futures, json, multiprocessing, sys
sys.path.insert(0, {str(pathlib.Path(__file__).parent)!r})
import pool_workers

method, kind = sys.argv[1:]
context = multiprocessing.get_context(method)
inputs = json.load(sys.stdin)
from_pool = {{}}
for worker, given in inputs.items():
    try:
        if kind == "Pool":  # Pool.map, with a bound on the wait
            with context.Pool(1) as pool:
                pool.map_async(getattr(pool_workers, worker), [given]).get({HUNG})
        else:
            with concurrent.futures.ProcessPoolExecutor(1, mp_context=context) as pool:
                list(pool.map(getattr(pool_workers, worker), [given], timeout={HUNG}))
    except Exception as error:
        from_pool[worker] = error
report = {{}}
for worker, given in inputs.items():
    try:
        getattr(pool_workers, worker)(given)
    except Exception as error:
        caught = from_pool[worker]
        report[worker] = [type(caught) is type(error), type(caught).__name__, str(caught), str(error),
                          str(error) in str(caught.__cause__)]
print(json.dumps(report))
"""


@pytest.fixture(scope="module")
def failing_inputs():
    """A document whose build fails (a factory's id misspelt) and a saved simulator whose
    run fails (its pool gone while the agents still read its metrics)."""
    document = pool_workers.EXAMPLE.read_text().replace("    uniswap_v3:\n", "    uniswap_v2:\n", 1)
    shared_state = json.loads(saved())["inner"]["shared_state"]
    return {"build_and_run": document, "run": saved(shared_state=dict(shared_state, protocols={}))}


@pytest.mark.parametrize("method", ["fork", "spawn"])
@pytest.mark.parametrize("kind", ["Pool", "ProcessPoolExecutor"])
def test_a_workers_failed_build_and_run_reach_the_parent_as_the_packages_error(failing_inputs, method, kind):
    done = subprocess.run([sys.executable, "-c", SWEEP, method, kind], input=json.dumps(failing_inputs),
                          capture_output=True, text=True, timeout=HUNG)
    assert done.returncode == 0, done.stderr
    report = json.loads(done.stdout)
    for worker, name, prefix in [("build_and_run", "SimulatorBuildError", "Error when building simulator: "),
                                 ("run", "SimulatorRunError", "Error when running simulator: ")]:
        same_class, caught_name, text, own_text, traceback_has_text = report[worker]
        assert (same_class, caught_name) == (True, name), report[worker]
        assert text == own_text and text.startswith(prefix), report[worker]
        # The worker's traceback comes along as the error's cause.
        assert traceback_has_text, report[worker]
