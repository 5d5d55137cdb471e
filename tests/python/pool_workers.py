"""What test_worker_errors.py hands to process pools: workers whose build or run fails, and
the package's errors of every class, made alike in any process. A module of its own so
that a spawned worker imports the functions by name."""
import importlib
import os
import pathlib
import sys
import warnings

import kvq_sdk

EXAMPLE = pathlib.Path(__file__).resolve().parents[2] / "examples" / "simulation.yaml"


def simulator(document):
    """The document's simulator, built with the native Uniswap v3 factory."""
    builder = kvq_sdk.SimulatorBuilder.from_yaml(document)
    builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
    return builder.build()


def build_and_run(document):
    return simulator(document).run_to_dict()


def run(saved):
    """Restores the saved simulator and runs it."""
    return kvq_sdk.Simulator.from_json(saved).run_to_dict()


def hooks():
    """The test-only extension (its folder named by KVQ_TEST_HOOKS, as for the tests)."""
    sys.path.insert(0, os.environ["KVQ_TEST_HOOKS"])
    try:
        return importlib.import_module("kvq_test_hooks")
    finally:
        sys.path.remove(os.environ["KVQ_TEST_HOOKS"])


def package_error(row):
    """The error `row` names, raised here: ("binding", index) the binding error of that
    variant, ("panic",) a PanicException, ("warning",) the DocumentWarning of a collect
    share above 1 at build, ("run warning",) the RunWarning of a swap that never ran."""
    if row[0] == "warning":
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            simulator(EXAMPLE.read_text().replace("amount_ratio_0: 1,", "amount_ratio_0: 1.5,", 1))
        return caught[0].message
    if row[0] == "run warning":
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            simulator(EXAMPLE.read_text().replace("{amount0_in: 0.5}", "{amount0_in: 500}", 1)).run()
        return caught[0].message
    try:
        if row[0] == "panic":
            hooks().panic("invariant broken")
        else:
            hooks().raise_binding_error(row[1])
    except BaseException as error:  # PanicException derives from BaseException
        return error
    raise AssertionError(f"{row} raised nothing")


def describe_received(row_and_error):
    """How an error that came pickled compares with the one this process raises for its
    row: whether the class is the very same object, and the error's arguments and
    attributes."""
    row, received = row_and_error
    own = package_error(row)
    return type(received) is type(own), received.args, vars(received)
