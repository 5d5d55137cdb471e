"""Protocol factories written in Python: the adapter's checks at construction, the
schemas that guard build, what build receives, how a bad result fails the build, how
the binding shows in the log, and that it has no saved form."""
import os
import subprocess
import sys

import pytest

import kvq_sdk
from py_objects_sim import Book, Factory, Noise, build, class_name, document


def failure(call, cls="kvq_sdk.SimulatorBuildError"):
    """The text of the exception `call` raises, which must be of class `cls` (the
    module's exception classes are not module attributes)."""
    with pytest.raises(BaseException) as raised:
        call()
    assert class_name(raised.value) == cls, str(raised.value)
    return str(raised.value)


class Without(Factory):
    """A factory with some attributes removed or replaced."""

    def __init__(self, missing=(), **replaced):
        super().__init__()
        self.missing = set(missing)
        self.__dict__.update(replaced)

    def __getattribute__(self, name):
        if name in object.__getattribute__(self, "missing"):
            raise AttributeError(f"'Without' object has no attribute '{name}'")
        return object.__getattribute__(self, name)


def raise_value_error():
    raise ValueError("no id")


CONSTRUCTOR_FAILURES = [
    (Without(["common_schema"]), "kvq_sdk.BindingError",
     "Error binding: AttributeError: 'Without' object has no attribute 'common_schema'"),
    (Without(build="not callable"), "kvq_sdk.AttrNotCallableError", "Error binding impl: build attr is not callable"),
    # The test stops at the first bad name, in the order id, the schemas, build.
    (Without(["id", "build"]), "kvq_sdk.BindingError",
     "Error binding: AttributeError: 'Without' object has no attribute 'id'"),
    (Without(id=lambda: 5), "kvq_sdk.FactoryError",
     "Error factory: TypeError: 'int' object cannot be converted to 'PyString'"),
    (Without(id=lambda: "has-hyphen"), "kvq_sdk.ValidationError", "Validation error: "),
]


@pytest.mark.parametrize("factory,cls,message", CONSTRUCTOR_FAILURES)
def test_the_adapter_refuses_a_factory_it_cannot_use(factory, cls, message):
    with pytest.raises(Exception) as raised:
        kvq_sdk.ProtocolFactoryAdapter(factory)
    assert class_name(raised.value) == cls
    assert str(raised.value).startswith(message)


def test_a_raising_id_gives_its_traceback():
    text = failure(lambda: kvq_sdk.ProtocolFactoryAdapter(Without(id=raise_value_error)), "kvq_sdk.StackBindingError")
    assert text.startswith("Error binding: ValueError: no id\nTraceback (most recent call last):\n")
    assert "in raise_value_error\n" in text and text.endswith("ValueError: no id\n")


def test_the_id_is_read_once():
    factory = Factory()
    adapter = kvq_sdk.ProtocolFactoryAdapter(factory)
    factory.id = lambda: "renamed"
    builder = kvq_sdk.SimulatorBuilder.from_yaml(document())
    builder.add_factory(kvq_sdk.implementations.uniswap_v3_native_factory())
    builder.add_factory(adapter)
    builder.build()
    assert len(factory.calls) == 1


def test_build_receives_the_time_the_builder_state_and_plain_configuration():
    factory = Factory([Book()], [Noise([])])
    build(factory, "{depth: 3, sizes: [1, 2.5], name: deep, extra: null}")
    (time, state, common, is_backtest, entry), = factory.calls
    assert isinstance(time, kvq_sdk.SimulationTime) and isinstance(state, kvq_sdk.MutBuilderSharedState)
    assert is_backtest is False
    assert entry == {"depth": 3, "sizes": [1, 2.5], "name": "deep", "extra": None}
    assert common["numeraire"] == "USDC" and common["mandatory_tokens"] == ["WETH", "USDC"]


def test_the_builder_state_kept_past_build_is_poisoned():
    factory = Factory()
    build(factory)
    time, state = factory.calls[0][:2]
    for call in (lambda: state.builder_spot_oracle().numeraire, lambda: time.start_block()):
        assert failure(call, "kvq_sdk.PanicException") == "Poisonable pointer is poisoned, reference has been accessed after lifetime end"


def raising_schema():
    raise ValueError("no schema")


# A schema the factory cannot give fails the build rather than accepting any value.
@pytest.mark.parametrize("which,method,cause", [
    ("simulation", "raise", "Error binding: ValueError: no schema\nTraceback (most recent call last):\n"),
    ("common", "int", "Error binding: TypeError: 'int' object cannot be converted to 'PyString'"),
    ("backtest", "raise", None),  # not consulted by a simulation
    ("simulation", "text", "expected ident at line 1 column 2"),
])
def test_a_schema_the_factory_cannot_give_fails_the_build_with_its_cause(which, method, cause):
    factory = Factory()
    replacement = {"raise": raising_schema, "int": lambda: 5, "text": lambda: "not json"}[method]
    setattr(factory, f"{which}_schema", replacement)
    if cause is None:
        build(factory)
        return
    text = failure(lambda: build(factory))
    assert text.startswith("Error when building simulator: Protocol provided an invalid config for py_book: ")
    assert cause in text
    assert factory.calls == []


def test_a_configuration_that_fails_a_schema_is_refused_before_build():
    factory = Factory(schemas={"simulation": '{"type": "object", "required": ["width"]}'})
    assert failure(lambda: build(factory)).startswith(
        "Error when building simulator: Protocol provided an invalid config for py_book")
    assert factory.calls == []
    build(factory, "{width: 1}")
    assert len(factory.calls) == 1


class Incomplete:
    def id(self):
        return "incomplete"

    def build_tx_payload(self, source, sender, args):
        return None


BUILD_FAILURES = [
    (lambda f: ([[], []]), "Error factory: TypeError: build(): expected a tuple (protocols, generators): 'list' "
                           "object cannot be converted to 'PyTuple'"),
    (lambda f: ([], [], []), "Error factory: ValueError: build(): expected a tuple (protocols, generators): expected "
                             "tuple of length 2, but got tuple of length 3"),
    (lambda f: ("ab", []), "Error factory: TypeError: Can't extract `str` to `Vec`"),
    (lambda f: ([Incomplete()], [Noise([])]),
     "Error binding: AttributeError: 'Incomplete' object has no attribute 'execute_tx'"),
    (lambda f: ([], [Book()]), "Error binding: AttributeError: 'Book' object has no attribute 'next'"),
    (lambda f: ([Book("0x12")], []), "Error when building simulator: The address 0x12 should be a valid crypto address"),
    (lambda f: ([], [Noise([]), type("Named", (Noise,), {"id": lambda self: "bad-id"})([])]),
     "Error when building simulator: "),
]


@pytest.mark.parametrize("result,message", BUILD_FAILURES)
def test_a_build_result_that_is_not_protocols_and_generators_fails_the_build(result, message):
    factory = Factory()
    factory.build = lambda *args: result(factory)
    assert failure(lambda: build(factory)).startswith("Error when building simulator: " + message)


def test_a_raising_build_fails_with_its_traceback():
    factory = Factory()

    def build_raising(*args):
        raise RuntimeError("cannot build")

    factory.build = build_raising
    text = failure(lambda: build(factory))
    assert text.startswith("Error when building simulator: Error binding: RuntimeError: cannot build\n"
                           "Traceback (most recent call last):\n")
    assert "in build_raising\n" in text and text.endswith("RuntimeError: cannot build\n")


def test_two_empty_lists_add_nothing():
    simulator = build(Factory())
    assert simulator.list_protocols() == ["weth_usdc"]


LOGGED_ADAPTER = """
import kvq_sdk
from py_objects_sim import Factory
kvq_sdk.activate_log()
factory = Factory()
kvq_sdk.ProtocolFactoryAdapter(factory)
print(f"factory at {id(factory):#x}")
"""


def test_the_adapters_trace_shows_the_binding_with_its_object_and_id():
    # A subscriber is installed once per process, hence a process of its own.
    environment = dict(os.environ, NO_COLOR="1", KVQ_LOG="kvq_sdk::adapters::protocol_factory=trace",
                       PYTHONPATH=os.pathsep.join([os.path.dirname(__file__)] + sys.path))
    lines = subprocess.run([sys.executable, "-c", LOGGED_ADAPTER], capture_output=True, text=True, env=environment,
                           check=True).stdout.splitlines()
    address = lines[-1].split()[-1]
    assert [line.split(" TRACE ", 1)[1] for line in lines if " TRACE " in line] == [
        "from_python_class: kvq_sdk::adapters::protocol_factory: return=Ok(PyProtocolFactoryAdapter { inner: "
        f'ProtocolFactoryBinding {{ inner: Py({address}), id: Identifier("py_book") }} }})',
    ]


def test_a_python_factory_has_no_saved_form(hooks):
    with pytest.raises(RuntimeError, match="^the Python protocol factory `py_book` has no saved form$"):
        hooks.protocol_factory_json(Factory())
