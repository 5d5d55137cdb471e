"""ObservableDescription: three lists of texts, converted on the way in, copied on the way out."""
import pytest

from kvq_sdk import ObservableDescription

FIELDS = ["protocol_ids", "aggregation_targets", "aggregation_outputs"]
DOCS = {
    "protocol_ids": "all the different protocol ids for metrics, should generally be the protocol id",
    "aggregation_targets": "all the different exclusively owned fields that are legal to aggregate into, "
    "and which algo they should use",
    "aggregation_outputs": "all the different metrics that will be output into aggregations",
}


def test_class_object():
    assert ObservableDescription.__module__ == "kvq_sdk"
    assert ObservableDescription.__text_signature__ == "(protocol_ids, aggregation_targets, aggregation_outputs)"
    assert ObservableDescription.__doc__ == ""
    for name in FIELDS:
        assert getattr(ObservableDescription, name).__doc__ == DOCS[name]
    with pytest.raises(TypeError):
        type("Derived", (ObservableDescription,), {})


def test_construction_by_position_and_keyword_returns_lists():
    described = ObservableDescription(("pool", ""), [], aggregation_outputs=["pool", "pool"])
    assert (described.protocol_ids, described.aggregation_targets, described.aggregation_outputs) == (
        ["pool", ""], [], ["pool", "pool"])
    empty = ObservableDescription([], [], [])
    assert [getattr(empty, name) for name in FIELDS] == [[], [], []]


@pytest.mark.parametrize(
    "args,kwargs,error,text",
    [
        (("pool", [], []), {}, TypeError, "argument 'protocol_ids': Can't extract `str` to `Vec`"),
        (([], [1], []), {}, TypeError, "argument 'aggregation_targets': 'int' object cannot be converted to 'PyString'"),
        (([], [], None), {}, TypeError, "argument 'aggregation_outputs': "),
        (([], []), {}, TypeError,
         "ObservableDescription.__new__() missing 1 required positional argument: 'aggregation_outputs'"),
        (([], [], [], []), {}, TypeError, "ObservableDescription.__new__() takes 3 positional arguments but 4 were given"),
        (([], [], []), {"extra": []}, TypeError, "ObservableDescription.__new__() got an unexpected keyword argument 'extra'"),
    ],
)
def test_constructor_refusals(args, kwargs, error, text):
    with pytest.raises(error) as raised:
        ObservableDescription(*args, **kwargs)
    assert str(raised.value).startswith(text)


@pytest.mark.parametrize("name", FIELDS)
def test_properties_copy_out_and_replace_whole(name):
    described = ObservableDescription(["a"], ["b"], ["c"])
    before = getattr(described, name)
    before.append("x")
    assert getattr(described, name) == before[:1]
    setattr(described, name, ("y", "z"))
    assert getattr(described, name) == ["y", "z"]


@pytest.mark.parametrize(
    "value,text",
    [("yz", "Can't extract `str` to `Vec`"), (["y", 2], "'int' object cannot be converted to 'PyString'")],
)
def test_failed_assignment_names_the_property_and_changes_nothing(value, text):
    described = ObservableDescription(["a"], ["b"], ["c"])
    with pytest.raises(TypeError, match=f"^argument 'aggregation_targets': {text}$"):
        described.aggregation_targets = value
    with pytest.raises(AttributeError, match="^can't delete attribute$"):
        del described.aggregation_outputs
    assert (described.aggregation_targets, described.aggregation_outputs) == (["b"], ["c"])


def test_instances_take_no_other_attributes():
    described = ObservableDescription([], [], [])
    with pytest.raises(AttributeError):
        described.other = 1
