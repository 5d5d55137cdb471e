"""The binding layer's argument matching, conversions, classes and reference handling."""
import gc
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
    "function,value,error",
    [
        ("narrow_i8", 127, None),
        ("narrow_i8", -128, None),
        ("narrow_i8", 128, OverflowError),
        ("narrow_i8", -129, OverflowError),
        ("narrow_u16", 65535, None),
        ("narrow_u16", 65536, OverflowError),
        ("narrow_u16", -1, OverflowError),
        ("narrow_i32", 2**31 - 1, None),
        ("narrow_i32", 2**31, OverflowError),
        ("narrow_i32", 2**63, OverflowError),
    ],
)
def test_integers_convert_to_any_width_or_fail_with_overflow(hooks, function, value, error):
    if error is None:
        assert getattr(hooks, function)(value) == value
    else:
        with pytest.raises(error):
            getattr(hooks, function)(value)


def test_integer_width_overflow_text(hooks):
    with pytest.raises(OverflowError) as caught:
        hooks.narrow_u16(65536)
    assert str(caught.value) == "out of range integral type conversion attempted"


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
    holder = hooks.make_holder()
    before = sys.getrefcount(value)
    for _ in range(10_000):
        hooks.match(value, value, c=value)
        with pytest.raises(TypeError):
            hooks.match(value, value, value, value)
        with pytest.raises(TypeError):
            hooks.typed(value, 1)
        holder.held = value
        assert holder.held is value
    assert sys.getrefcount(value) == before + 1
    holder.held = None
    assert sys.getrefcount(value) == before


@pytest.mark.parametrize(
    "function,signature,doc",
    [
        (lambda hooks: type(hooks.make_toy()).append, "($self, text, times=None)", "Append a text, once or `times` times."),
        (lambda hooks: type(hooks.make_toy()).entries, "($self)", None),
        (lambda hooks: type(hooks.make_toy()).describe, "(count)", None),
        (lambda hooks: hooks.match, "(a, b, c=None)", None),
        (lambda hooks: hooks.make_toy, "()", None),
    ],
)
def test_declarations_give_text_signatures_and_docs(hooks, function, signature, doc):
    declared = function(hooks)
    assert (declared.__text_signature__, declared.__doc__) == (signature, doc)


def test_properties_carry_their_declared_docs(hooks):
    cls = type(hooks.make_toy())
    assert (cls.label.__doc__, cls.size.__doc__) == ("A free text.", None)


def test_methods_convert_typed_and_optional_parameters(hooks):
    toy = hooks.make_toy()
    assert toy.append("a") is None
    toy.append("b", 2)
    toy.append(times=None, text="c")
    assert toy.entries() == ["a", "b", "b", "c"] and toy.size == 4
    assert type(toy).describe(3) == toy.describe(count=3) == "3 entries"


@pytest.mark.parametrize(
    "call,error,message",
    [
        (lambda toy: toy.append(), TypeError, "Toy.append() missing 1 required positional argument: 'text'"),
        (lambda toy: toy.append("a", 1, 2), TypeError, "Toy.append() takes from 1 to 2 positional arguments but 3 were given"),
        (lambda toy: toy.append("a", count=1), TypeError, "Toy.append() got an unexpected keyword argument 'count'"),
        (lambda toy: toy.append(1), TypeError, "argument 'text': 'int' object cannot be converted to 'PyString'"),
        (lambda toy: toy.append("a", 2**32), OverflowError, "out of range integral type conversion attempted"),
        (lambda toy: toy.entries(1), TypeError, "Toy.entries() takes no arguments (1 given)"),
        (lambda toy: toy.describe(), TypeError, "Toy.describe() missing 1 required positional argument: 'count'"),
        (lambda toy: toy.describe(256), OverflowError, "out of range integral type conversion attempted"),
    ],
)
def test_method_errors_name_the_class_and_method(hooks, call, error, message):
    toy = hooks.make_toy()
    with pytest.raises(error) as caught:
        call(toy)
    assert type(caught.value) is error and str(caught.value) == message
    assert toy.entries() == []


def test_properties_read_write_and_refuse_deletion(hooks):
    toy = hooks.make_toy()
    assert toy.label == ""
    toy.label = "named"
    assert toy.label == "named"
    with pytest.raises(TypeError) as caught:
        toy.label = 3
    assert str(caught.value) == "argument 'value': 'int' object cannot be converted to 'PyString'"
    with pytest.raises(AttributeError) as caught:
        del toy.label
    assert str(caught.value) == "can't delete attribute"
    assert toy.label == "named"
    with pytest.raises(AttributeError):
        toy.size = 1


def test_only_values_holding_python_objects_are_collected(hooks):
    holder, toy = hooks.make_holder(), hooks.make_toy()
    assert gc.is_tracked(holder) and not gc.is_tracked(toy)
    marker = object()
    holder.held = marker
    assert marker in gc.get_referents(holder)


def test_cycles_through_holders_are_freed(hooks):
    alive = hooks.holders_alive()
    first, second, alone = hooks.make_holder(), hooks.make_holder(), hooks.make_holder()
    first.held, second.held, alone.held = second, first, alone
    assert hooks.holders_alive() == alive + 3
    del first, second, alone
    gc.collect()
    assert hooks.holders_alive() == alive


def test_cycles_through_python_objects_are_freed(hooks):
    class Marker:
        pass

    holder, marker = hooks.make_holder(), Marker()
    holder.held, marker.holder = marker, holder
    gone = weakref.ref(marker)
    del holder, marker
    gc.collect()
    assert gone() is None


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
        attempts = (toy.entries, lambda: toy.size, lambda: toy.mutate_calling(lambda: None),
                    lambda: setattr(toy, "label", "changed"))
        for attempt in attempts:
            with pytest.raises(RuntimeError) as caught:
                attempt()
            seen.append(str(caught.value))
        return "done"

    assert toy.mutate_calling(reenter) == "done"
    assert seen == ["Already mutably borrowed", "Already mutably borrowed", "Already borrowed", "Already borrowed"]
    assert toy.entries() == ["mutate"] and toy.size == 1 and toy.label == ""

