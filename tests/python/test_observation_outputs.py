"""SingleStepObservables (one step's values, block and aware time, and its repr) and Metrics
(the latest observed value of a metric, lent to a generator for one call)."""
import datetime as dt
import decimal

import pytest

import kvq_sdk
from example_simulator import example

UTC = dt.timezone.utc
# 2015-07-30T15:28:37Z
SECONDS = 1438270117
# BaseField { field: GlobalField CurrentTime } and LastUpdate, in their pickled MessagePack form.
CURRENT_TIME = bytes.fromhex("81a9426173654669656c649181ab476c6f62616c4669656c64ab43757272656e7454696d65")
LAST_UPDATE = bytes.fromhex("81a9426173654669656c649181ab476c6f62616c4669656c64aa4c617374557064617465")


def class_name(error):
    return f"{type(error).__module__}.{type(error).__name__}"


def test_class_objects():
    assert (kvq_sdk.Metrics.__module__, kvq_sdk.Metrics.__doc__) == ("kvq_sdk", "mirror of [`simulator::ObserverOutputs`]")
    assert kvq_sdk.Metrics.get.__text_signature__ == "($self, name)"
    with pytest.raises(TypeError, match="^No constructor defined for Metrics$"):
        kvq_sdk.Metrics()
    assert not hasattr(kvq_sdk, "SingleStepObservables")


def test_iterated_steps_share_one_class():
    simulator = example()
    first, second = next(simulator), next(simulator)
    step_class = type(first)
    assert step_class is type(second)
    assert (step_class.__name__, step_class.__module__) == ("SingleStepObservables", "kvq_sdk")
    assert step_class.__doc__ == "mirror of [`simulator::SingleStepObservables`]"
    with pytest.raises(TypeError, match="^No constructor defined for SingleStepObservables$"):
        step_class()
    with pytest.raises(AttributeError):
        first.extra = 1
    # a snapshot: it outlives the simulator that made it
    del simulator
    assert second.block == first.block + 1


@pytest.mark.parametrize(
    "nanos,values,text",
    [
        (0, [("n", "1.5")], "SingleStepObservables(block=12, time=2015-07-30T15:28:37Z, observables={'n': 1.5})"),
        (500_000_000, [], "SingleStepObservables(block=12, time=2015-07-30T15:28:37.500Z, observables={})"),
        (1_000, [("a", None), ("b", "-0.0100")],
         "SingleStepObservables(block=12, time=2015-07-30T15:28:37.000001Z, observables={'a': None, 'b': -0.0100})"),
        (7, [("z", "0"), ("a", "123456789012345678.9")],
         "SingleStepObservables(block=12, time=2015-07-30T15:28:37.000000007Z, "
         "observables={'z': 0, 'a': 123456789012345678.9})"),
    ],
)
def test_repr(hooks, nanos, values, text):
    step = hooks.make_single_step(12, SECONDS * 10**9 + nanos, [n for n, _ in values], [v for _, v in values])
    assert repr(step) == str(step) == text


def test_fields(hooks):
    step = hooks.make_single_step(12, SECONDS * 10**9 + 500_000_000, ["a", "b", "c"], ["1.50", None, "-2"])
    assert step.block == 12
    assert step.time == dt.datetime(2015, 7, 30, 15, 28, 37, 500_000, tzinfo=UTC)
    assert step.time.tzinfo is UTC
    observables = step.observables
    assert list(observables.items()) == [("a", decimal.Decimal("1.50")), ("b", None), ("c", decimal.Decimal("-2"))]
    assert str(observables["a"]) == "1.50"  # the scale is kept
    observables["a"] = 0
    assert step.observables is not observables and step.observables["a"] == decimal.Decimal("1.50")


def test_metrics_get_reads_the_latest_value(hooks):
    def generator(metrics, names):
        current_time, last_update = names
        return metrics.get(current_time), metrics.get(last_update)

    assert hooks.lend_metrics(generator, [CURRENT_TIME, LAST_UPDATE], [["1", "2.50"], []]) == (
        decimal.Decimal("2.50"), None)
    assert hooks.lend_metrics(generator, [CURRENT_TIME, LAST_UPDATE], [["1", None], ["3"]]) == (
        None, decimal.Decimal("3"))
    assert str(hooks.lend_metrics(lambda metrics, names: metrics.get(names[0]), [CURRENT_TIME], [["-0.010"]])) == "-0.010"
    # a metric the outputs do not hold
    assert hooks.lend_metrics(lambda metrics, names: metrics.get(hooks_name(hooks)), [CURRENT_TIME], [["1"]]) is None


def hooks_name(hooks):
    """A LastUpdate name from outputs that hold it, kept past their loan."""
    return hooks.lend_metrics(lambda metrics, names: names[0], [LAST_UPDATE], [[]])


def test_metrics_get_wants_a_metric_name(hooks):
    def generator(metrics, names):
        with pytest.raises(TypeError) as raised:
            metrics.get("CurrentTime")
        return str(raised.value)

    assert hooks.lend_metrics(generator, [CURRENT_TIME], [["1"]]) == (
        "argument 'name': 'str' object cannot be converted to 'MetricName'")


def test_metrics_kept_past_their_call_are_poisoned(hooks):
    kept = []

    def generator(metrics, names):
        if kept:
            with pytest.raises(BaseException) as raised:
                kept[0].get(names[0])
            return class_name(raised.value), str(raised.value), metrics.get(names[0])
        kept.append(metrics)
        return None

    hooks.lend_metrics(generator, [CURRENT_TIME], [["1"]])
    assert hooks.lend_metrics(generator, [CURRENT_TIME], [["2"]]) == (
        "kvq_sdk.PanicException", "Poisonable pointer is poisoned, reference has been accessed after lifetime end",
        decimal.Decimal("2"))
