"""The binding layer's argument matching, conversions, classes and reference handling."""
import sys
import weakref

import pytest


@pytest.mark.parametrize(
    "args,kwargs,expected",
    [
        ((1, 2), {}, (1, 2, None)),
        ((1,), {"b": 2, "c": 3}, (1, 2, 3)),
        ((), {"c": 3, "b": 2, "a": 1}, (1, 2, 3)),
    ],
)
def test_arguments_match_by_position_and_keyword(hooks, args, kwargs, expected):
    assert hooks.match(*args, **kwargs) == expected


@pytest.mark.parametrize(
    "args,kwargs,message",
    [
        ((), {}, "match() missing 2 required positional arguments: 'a' and 'b'"),
        ((1,), {}, "match() missing 1 required positional argument: 'b'"),
        ((1, 2, 3, 4), {}, "match() takes from 2 to 3 positional arguments but 4 were given"),
        ((1, 2), {"d": 1}, "match() got an unexpected keyword argument 'd'"),
        ((1, 2), {"a": 1}, "match() got multiple values for argument 'a'"),
    ],
)
def test_argument_errors_name_the_function_and_parameters(hooks, args, kwargs, message):
    with pytest.raises(TypeError) as caught:
        hooks.match(*args, **kwargs)
    assert str(caught.value) == message


def test_conversion_errors_name_the_argument(hooks):
    assert hooks.typed("x", 3) == ("x", 3)
    with pytest.raises(TypeError) as caught:
        hooks.typed(5, 3)
    assert str(caught.value) == "argument 'name': 'int' object cannot be converted to 'PyString'"
    assert isinstance(caught.value.__cause__, TypeError)
    with pytest.raises(TypeError) as caught:
        hooks.typed("x", "3")
    assert str(caught.value).startswith("argument 'count': ")
    # errors other than TypeError keep their own class and text
    with pytest.raises(OverflowError):
        hooks.typed("x", -1)


@pytest.mark.parametrize(
    "value",
    [0, -(2**255), 2**256 - 1, 1.5, float("inf"), True, False, ["a", "b"], ("x",)],
)
def test_values_survive_native_round_trips(hooks, value):
    result = hooks.round_trip(value)
    assert result == (list(value) if isinstance(value, tuple) else value)
    assert type(result) is (list if isinstance(value, tuple) else type(value))


@pytest.mark.parametrize(
    "value,message",
    [("abc", "Can't extract `str` to `Vec`"),
     ([1], "'int' object cannot be converted to 'PyString'"),
     (None, "'NoneType' object cannot be converted to 'Sequence'")],
)
def test_sequence_conversion_errors(hooks, value, message):
    with pytest.raises(TypeError) as caught:
        hooks.round_trip(value)
    assert str(caught.value) == message


def test_native_threads_take_the_interpreter_lock_to_call_python(hooks):
    assert hooks.call_from_thread(lambda: 42) == 42


def test_calls_do_not_leak_references(hooks):
    value = object()
    before = sys.getrefcount(value)
    for _ in range(10_000):
        hooks.match(value, value, c=value)
        with pytest.raises(TypeError):
            hooks.match(value, value, value, value)
        with pytest.raises(TypeError):
            hooks.typed(value, 1)
    assert sys.getrefcount(value) == before


def test_class_without_constructor(hooks):
    toy = hooks.make_toy()
    cls = type(toy)
    assert (cls.__name__, cls.__module__, cls.__doc__, cls.__text_signature__) == ("Toy", "kvq_sdk", None, None)
    with pytest.raises(TypeError, match="^No constructor defined for Toy$"):
        cls()
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    assert type(hooks.make_toy()) is cls


def test_class_with_constructor_and_subclassing(hooks):
    base = hooks.ToyBase
    assert base.__text_signature__ == "(*args, **kwargs)"
    assert base.__doc__ == "a class Python may derive from"
    Derived = type("Derived", (base,), {})
    assert isinstance(Derived(), base)


def test_instances_take_no_attributes_or_weak_references(hooks):
    toy = hooks.make_toy()
    with pytest.raises(AttributeError):
        toy.anything = 1
    with pytest.raises(TypeError):
        weakref.ref(toy)


def test_class_without_module_reports_builtins(hooks):
    assert type(hooks.make_orphan()).__module__ == "builtins"


def test_borrows_refuse_conflicting_reentry(hooks):
    toy = hooks.make_toy()
    seen = []

    def reenter():
        for attempt in (toy.entries, lambda: toy.size, lambda: toy.mutate_calling(lambda: None)):
            with pytest.raises(RuntimeError) as caught:
                attempt()
            seen.append(str(caught.value))
        return "done"

    assert toy.mutate_calling(reenter) == "done"
    assert seen == ["Already mutably borrowed", "Already mutably borrowed", "Already borrowed"]
    assert toy.entries() == ["mutate"] and toy.size == 1

