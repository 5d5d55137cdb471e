"""Python objects inside saved simulations: protocols, generators and request payloads
written as the bytes of dill.dumps (an array of integers 0 to 255) and read back with
dill.loads; deep copies share them."""
import copy
import json
import os
import subprocess
import sys

import dill
import pytest

import kvq_sdk
from py_objects_sim import Book, Factory, Noise, build, class_name, request


def saved(simulator):
    return json.loads(simulator.to_json())


def restored(document):
    return kvq_sdk.Simulator.from_json(json.dumps(document))


def held_book(document):
    """The Python protocol of a saved simulator, recreated from its bytes."""
    binding = document["inner"]["shared_state"]["protocols"]["py_book"]["ProtocolBinding"]
    assert set(binding) == {"inner", "id", "is_observable"}
    assert all(isinstance(b, int) and 0 <= b <= 255 for b in binding["inner"])
    return dill.loads(bytes(binding["inner"]))


def test_protocols_and_generators_are_saved_as_dill_bytes_and_restored_as_copies():
    book = Book()
    simulator = build(Factory([book], [Noise([("a", 1.0)])]))
    simulator.run()
    document = saved(simulator)
    binding = document["inner"]["shared_state"]["protocols"]["py_book"]["ProtocolBinding"]
    assert (binding["id"], binding["is_observable"]) == ("py_book", False)
    assert binding["inner"] == list(dill.dumps(book))
    generator, = [g["TxGeneratorBinding"] for g in document["inner"]["generators"] if "TxGeneratorBinding" in g]
    assert (generator["id"], generator["is_observable"], generator["is_observable_consumer"]) == ("noise", False, False)
    assert type(dill.loads(bytes(generator["inner"]))).__name__ == "Noise"

    copy_of_book = held_book(document)
    assert type(copy_of_book) is Book and copy_of_book is not book
    assert copy_of_book.executed == book.executed

    assert simulator.get_py_protocol("py_book") is book
    again = restored(document)
    restored_book = again.get_py_protocol("py_book")
    assert type(restored_book) is Book and restored_book is not book
    assert restored_book.executed == book.executed  # the restored run has not moved on
    assert again.list_protocols() == simulator.list_protocols()


def owe(document, requests):
    """`document` with `requests` in its mem pool, owed by its current block as an
    interrupt leaves them: the run has moved past that block."""
    document["inner"]["mem_pool"]["tx"] = requests
    document["inner"]["owed_requests"] = document["inner"]["current_block"]
    document["inner"]["current_block"] += 1
    return document


def test_a_request_payload_that_is_a_python_object_travels_in_the_saved_mem_pool():
    document = saved(build(Factory([Book()])))
    payload = [1, "two", {"three": 3.0}]
    entry = {"protocol": "py_book", "source": "saved", "sender": "0x" + "22" * 20, "order": 1.0,
             "payload": {"PyObject": list(dill.dumps(payload))}}
    owe(document, [entry])
    rewritten, = saved(restored(document))["inner"]["mem_pool"]["tx"]
    assert {k: v for k, v in rewritten.items() if k != "payload"} == {k: v for k, v in entry.items() if k != "payload"}
    assert list(rewritten["payload"]) == ["PyObject"]
    assert dill.loads(bytes(rewritten["payload"]["PyObject"])) == payload


def test_requests_in_the_saved_mem_pool_that_nobody_owes_are_dropped():
    # What a step that failed before its requests ran left in earlier releases, which
    # dropped them at their next step: the generators had taken them back.
    entry = {"protocol": "py_book", "source": "saved", "sender": "0x" + "22" * 20, "order": 1.0,
             "payload": {"PyObject": list(dill.dumps("kept"))}}
    document = owe(saved(build(Factory([Book()]))), [entry])
    owed = document["inner"].pop("owed_requests")
    assert saved(restored(document))["inner"]["mem_pool"]["tx"] == []
    document["inner"]["owed_requests"] = owed
    assert saved(restored(document))["inner"]["mem_pool"]["tx"][0]["source"] == entry["source"]


@pytest.mark.parametrize("payload,message", [
    ({"PyObject": "[1, 2]"}, "invalid type: string"),
    ({"PyObject": [256]}, "invalid value: integer `256`"),
    ({"PyObject": list(b"not dill")}, "Error binding: "),
    ({"Nope": []}, "unknown variant `Nope`"),
])
def test_a_stored_payload_that_cannot_be_read_fails_the_restore(payload, message):
    document = owe(saved(build(Factory([Book()]))), [
        {"protocol": "py_book", "source": "saved", "sender": "0x" + "22" * 20, "order": 1.0, "payload": payload}])
    with pytest.raises(BaseException) as raised:
        restored(document)
    assert class_name(raised.value) == "kvq_sdk.JsonError"
    assert str(raised.value).startswith("Error json: ") and message in str(raised.value)


class Unsaveable(Book):
    def __reduce__(self):
        raise TypeError("cannot save")


def test_an_object_dill_cannot_save_fails_the_write_with_its_traceback():
    simulator = build(Factory([Unsaveable()]))
    with pytest.raises(BaseException) as raised:
        simulator.to_json()
    assert class_name(raised.value) == "kvq_sdk.JsonError"
    text = str(raised.value)
    assert text.startswith("Error json: Error binding: TypeError: cannot save\nTraceback (most recent call last):\n")
    assert text.endswith("TypeError: cannot save\n")


class InterruptedOnce(Book):
    """A protocol whose pickling (`__getstate__`) or unpickling (`__setstate__`) raises
    the exception armed for that method, once."""
    armed = {}

    @staticmethod
    def _raise_if_armed(method):
        exception = InterruptedOnce.armed.pop(method, None)
        if exception is not None:
            raise exception

    def __getstate__(self):
        InterruptedOnce._raise_if_armed("__getstate__")
        return self.__dict__

    def __setstate__(self, state):
        InterruptedOnce._raise_if_armed("__setstate__")
        self.__dict__.update(state)


@pytest.fixture
def interrupted_once():
    yield InterruptedOnce.armed
    InterruptedOnce.armed.clear()


@pytest.mark.parametrize("interrupt", [KeyboardInterrupt, SystemExit])
def test_an_interrupt_while_saving_or_restoring_reaches_the_caller_as_itself(interrupted_once, interrupt):
    simulator = build(Factory([InterruptedOnce()]))
    text = simulator.to_json()
    interrupted_once["__getstate__"] = interrupt("while saving")
    with pytest.raises(interrupt, match="while saving"):
        simulator.to_json()
    assert simulator.to_json() == text

    interrupted_once["__setstate__"] = interrupt("while restoring")
    with pytest.raises(interrupt, match="while restoring"):
        kvq_sdk.Simulator.from_json(text)
    again = kvq_sdk.Simulator.from_json(text)
    assert again.to_json() == text
    # Neither the simulator nor the restored one keeps anything of the interrupt: both
    # run to the same end.
    simulator.run()
    again.run()
    assert again.to_json() == simulator.to_json()


WITHOUT_DILL = """
import sys
sys.modules["dill"] = None  # import dill now fails
import kvq_sdk
from py_objects_sim import Book, Factory, build
print(len(build(Factory()).to_json()) > 0)
try:
    build(Factory([Book()])).to_json()
except BaseException as error:
    print(type(error).__name__, str(error))
"""


def test_without_dill_only_simulations_holding_python_objects_fail_to_save():
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.dirname(__file__)] + sys.path))
    result = subprocess.run([sys.executable, "-c", WITHOUT_DILL], capture_output=True, text=True, env=environment,
                            check=True)
    assert result.stdout.splitlines() == [
        "True", "JsonError Error json: ModuleNotFoundError: import of dill halted; None in sys.modules"]


def test_a_deep_copy_shares_the_python_objects():
    book = Book()
    simulator = build(Factory([book], [Noise([("a", 1.0)])]))
    duplicate = copy.deepcopy(simulator)
    assert duplicate.get_py_protocol("py_book") is book
    duplicate.run()
    ran = len(book.executed)
    assert ran > 0
    simulator.run()
    assert len(book.executed) == 2 * ran


def test_a_native_pool_reads_a_python_payload_through_its_bytes():
    # The pool has no use for the bytes and refuses the request; the run goes on.
    book = Book()
    build(Factory([book], [Noise([])])).run()
    generator = Noise([])
    generator.next = lambda *args: ([request([1, 2], 1.0, "weth_usdc"), request("ok", 2.0)], None)
    build(Factory([book], [generator])).run()
    assert "ok" in [p for _, p in book.executed]


def test_a_holder_dropped_by_a_thread_without_the_lock_is_released_when_the_lock_is_next_taken(hooks):
    held = object()
    before = sys.getrefcount(held)
    hooks.drop_payload_elsewhere(held)
    assert sys.getrefcount(held) == before + 1
    hooks.take_python_lock()
    assert sys.getrefcount(held) == before
