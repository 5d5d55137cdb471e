"""Every binding error reaches Python as its own exception class with its fixed text."""
import pytest

CHAIN = "outer: middle: root cause"

# index, class name, message of the sample error the hooks build for that variant
VARIANTS = [
    (0, "SetGlobalDefaultError", "Error setting global default subscriber: inner text"),
    (1, "SimulatorBuilderError", "Error when creating builder: " + CHAIN),
    (2, "SimulatorBuildError", "Error when building simulator: " + CHAIN),
    (3, "SimulatorRunError", "Error when running simulator: " + CHAIN),
    (4, "PyConversionError", "Error Pythonize: inner text"),
    (5, "FactoryError", "Error factory: ValueError: boom"),
    (6, "FactoryAttrNotCallableError", "Error creating factory impl: simulation_schema attr is not callable"),
    (7, "BindingError", "Error binding: ValueError: boom"),
    (8, "StackBindingError", "Error binding: ValueError: boom\nTraceback line\n"),
    (9, "AttrNotCallableError", "Error binding impl: simulation_schema attr is not callable"),
    (10, "GuardDroppedError", "Guard has been dropped and so the value is no longer available"),
    (11, "SimulatorError", "Error running simulator: inner text"),
    (12, "ParametersError", "Error using parameter: " + CHAIN),
    (13, "JsonError", "Error json: inner text"),
    (14, "YamlError", "Error yaml: inner text"),
    (15, "MsgPackEncodeError", "Error encoding msgpack: inner text"),
    (16, "MsgPackDecodeError", "Error decoding msgpack: inner text"),
    (17, "DownCastPayloadError", "Can't downcast payload: tx_request.payload come from another protocol ?"),
    (18, "DownCastProtocolError", "Can't downcast protocol: protocol is not a python protocol ?"),
    (19, "MutexLockFailedError", "Mutex lock failed"),
    (20, "MicroLanguageError", "Error MicroLanguage: " + CHAIN),
    (21, "ParseError", "Parsing error: inner text"),
    (22, "ParseAddrError", "Parsing error: inner text"),
    (23, "RuleValidationError", "Validation error: inner text"),
    (24, "ValidationError", "Validation error: inner text"),
    (25, "InvalidTimeStampError", "Invalid timestamp: -5"),
    (26, "PyWalletError", "wallet: inner text"),
    (27, "DecimalConversionError", "conversion error: inner text"),
    (28, "TessarulDataProviderError", "TessarulDataProvider error: " + CHAIN),
]


def raised(hooks, index, exception=None):
    with pytest.raises(Exception) as caught:
        if exception is None:
            hooks.raise_binding_error(index)
        else:
            hooks.raise_binding_error(index, exception)
    return caught.value


def test_the_table_covers_every_variant(hooks):
    assert [v[0] for v in VARIANTS] == list(range(hooks.variant_count))


@pytest.mark.parametrize("index,name,message", VARIANTS)
def test_each_variant_raises_its_class_with_its_message(hooks, index, name, message):
    error = raised(hooks, index)
    cls = type(error)
    assert (cls.__name__, cls.__qualname__, cls.__module__) == (name, name, "kvq_sdk")
    assert cls.__mro__ == (cls, Exception, BaseException, object)
    assert cls.__doc__ is None
    assert error.args == (message,)
    assert str(error) == message
    assert hooks.describe_binding_error(index)[1] == name


def test_a_class_is_created_once_and_reused(hooks):
    first, second = raised(hooks, 10), raised(hooks, 10)
    assert type(first) is type(second)
    assert type(raised(hooks, 23)) is not type(raised(hooks, 24))


def test_exception_whose_str_fails_is_still_reported(hooks):
    class Broken(Exception):
        def __str__(self):
            raise RuntimeError("no text")

    assert str(raised(hooks, 7, Broken())).startswith("Error binding: ")
    assert str(raised(hooks, 7, Broken())).endswith("Broken: <exception str() failed>")


@pytest.mark.parametrize(
    "index,debug",
    [
        (10, "GuardDropped"),
        (25, "InvalidTimeStamp { timestamp: -5 }"),
        (9, 'AttrNotCallable { name: "simulation_schema" }'),
        (13, 'Json { source: "inner text" }'),
        (2, 'SimulatorBuild { source: ["outer", "middle", "root cause"] }'),
        (8, 'StackBinding { source: "ValueError: boom", stacktrace: "Traceback line\\n" }'),
        (27, 'ConversionU128 { error: "inner text" }'),
    ],
)
def test_debug_forms_name_the_variant_and_its_fields(hooks, index, debug):
    assert hooks.describe_binding_error(index)[2] == debug


def test_exception_classes_are_not_module_attributes():
    import kvq_sdk

    for _, name, _ in VARIANTS:
        assert not hasattr(kvq_sdk, name)


def test_panic_is_a_base_exception_outside_exception(hooks):
    with pytest.raises(BaseException) as caught:
        hooks.panic("invariant broken")
    cls = type(caught.value)
    assert not isinstance(caught.value, Exception)
    assert (cls.__name__, cls.__module__, caught.value.args) == ("PanicException", "kvq_sdk", ("invariant broken",))
