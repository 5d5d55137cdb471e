"""ProtocolFactoryAdapter: the built-in factory and Python factories as objects a builder takes
(what the constructor refuses is tested with the Python factories, test_py_factory.py)."""
import pytest

import kvq_sdk
from kvq_sdk import ProtocolFactoryAdapter, implementations
from py_objects_sim import Factory


def test_the_constructor_takes_its_object_by_position_or_keyword():
    assert isinstance(ProtocolFactoryAdapter(Factory()), ProtocolFactoryAdapter)
    assert isinstance(ProtocolFactoryAdapter(py_object=Factory()), ProtocolFactoryAdapter)
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'py_object'"):
        ProtocolFactoryAdapter()


def test_the_class_and_the_native_factory_function():
    assert (ProtocolFactoryAdapter.__module__, ProtocolFactoryAdapter.__text_signature__) == ("kvq_sdk", "(py_object)")
    assert ProtocolFactoryAdapter.__doc__ == ""
    with pytest.raises(TypeError):
        type("Derived", (ProtocolFactoryAdapter,), {})
    function = implementations.uniswap_v3_native_factory
    assert (function.__module__, function.__text_signature__, function.__doc__) == ("implementations", "()", None)
    assert "uniswap_v3_native_factory" not in dir(kvq_sdk)


def test_every_call_of_the_native_factory_gives_a_new_adapter():
    first, second = implementations.uniswap_v3_native_factory(), implementations.uniswap_v3_native_factory()
    assert type(first) is ProtocolFactoryAdapter and first is not second
