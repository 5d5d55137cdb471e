"""A Python request's arguments of Python's number tower that are not built-in numbers
(numpy's scalars, what a pandas cell or a sweep's best setting gives back) run as the
built-in numbers of the same value: an integral one as an int, any other real one as a
float. What still has no document form is refused as the package's error, naming the
request's source and the argument."""
import fractions

import numpy
import pytest

import kvq_sdk

from py_objects_sim import Factory, Noise, build

BOB = "0x373700370E2c3C48A736b9c68BC8B0f0988C4a0C"  # holds 20 WETH


class Swapper(Noise):
    """Swaps into the example's pool from bob's wallet before every block."""

    def __init__(self, args):
        super().__init__([])
        self.args = args

    def next(self, clock, state, metrics):
        payload = {"name": "swap", "args": self.args}
        return [kvq_sdk.TxRequest.new_with_order("weth_usdc", "swapper", BOB, 1.0, payload)], None


def series(args):
    return build(Factory([], [Swapper(args)])).run_to_dict()


@pytest.mark.parametrize("numpy_args, python_args", [
    ({"amount0_in": numpy.float32(0.5)}, {"amount0_in": 0.5}),
    ({"amount0_in": numpy.float64(0.25)}, {"amount0_in": 0.25}),
    ({"amount0_in": numpy.int64(1)}, {"amount0_in": 1}),
    ({"amount1_in": numpy.uint16(900)}, {"amount1_in": 900}),
    ({"amount0_in": fractions.Fraction(3, 4)}, {"amount0_in": 0.75}),
])
def test_a_number_of_the_tower_runs_as_the_builtin_number_of_its_value(numpy_args, python_args):
    expected = series(python_args)
    assert expected != series({"amount0_in": 0.125})  # the swap ran, and its amount counts
    assert series(numpy_args) == expected


@pytest.mark.parametrize("args, place, kind", [
    ({"amount0_in": numpy.bool_(True)}, "args.amount0_in", "numpy.bool"),
    ({"amount0_in": 0.5, "path": [1, object()]}, "args.path[1]", "object"),
])
def test_what_has_no_document_form_is_refused_naming_the_source_and_the_argument(args, place, kind):
    with pytest.raises(Exception) as raised:
        series(args)
    assert (type(raised.value).__module__, type(raised.value).__name__) == ("kvq_sdk", "SimulatorRunError")
    assert (f'TxRequest from "swapper": payload {place}: unsupported python type: {kind}]') in str(raised.value)
