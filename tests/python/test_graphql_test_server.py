"""The GraphQL stand-in's choice of answer: a fixture file by the request's path as
always, and in a fixture folder by the query's root field and its variables."""
import importlib.util
import json

import pytest

from conftest import ROOT

spec = importlib.util.spec_from_file_location("graphql_test_server", ROOT / "scripts" / "graphql_test_server.py")
server = importlib.util.module_from_spec(spec)
spec.loader.exec_module(server)

QUERY = "query($contract: String!, $at: String) {\n  uniswapV3PoolSlot0Data(contractAddress: $contract, at: $at) { tick }\n}"


def request(query, variables):
    return json.dumps({"query": query, "variables": variables}).encode()


@pytest.fixture
def fixtures(tmp_path):
    (tmp_path / "plain.http").write_bytes(b":status 503\n:delay 0\nx-note: kept\n\n{\"data\":null}\n")
    folder = tmp_path / "history"
    folder.mkdir()
    (folder / "slot0_99.http").write_text(
        ':query uniswapV3PoolSlot0Data\n:variables {"contract": "0xab", "at": "99"}\ncontent-type: application/json\n'
        '\n{"data":{"uniswapV3PoolSlot0Data":{"tick":7}}}\n')
    (folder / "slot0_100.http").write_text(
        ':query uniswapV3PoolSlot0Data\n:variables {"at": "100", "contract": "0xab"}\n'
        ':status 500\n\n{"errors":[]}\n')
    return tmp_path


def test_a_fixture_file_answers_as_before_whatever_is_asked(fixtures):
    for body in (b"", request(QUERY, {"at": "1"})):
        assert server.respond(fixtures, "plain", body, server.FolderIndex()) == (
            503, 0.0, [("x-note", "kept")], b'{"data":null}')


@pytest.mark.parametrize("variables, status, body", [
    ({"contract": "0xab", "at": "99"}, 200, b'{"data":{"uniswapV3PoolSlot0Data":{"tick":7}}}'),
    ({"at": "99", "contract": "0xab"}, 200, b'{"data":{"uniswapV3PoolSlot0Data":{"tick":7}}}'),
    ({"contract": "0xab", "at": "100"}, 500, b'{"errors":[]}'),
    ({"contract": "0xab", "at": "101"}, 404,
     b'no fixture history/uniswapV3PoolSlot0Data for variables {"at":"101","contract":"0xab"}'),
    ({"contract": "0xab", "at": None}, 404,
     b'no fixture history/uniswapV3PoolSlot0Data for variables {"at":null,"contract":"0xab"}'),
])
def test_a_folder_answers_by_variables(fixtures, variables, status, body):
    answer = server.respond(fixtures, "history", request(QUERY, variables), server.FolderIndex())
    assert (answer[0], answer[3]) == (status, body)


def test_a_folder_answers_by_root_field_and_refuses_what_is_no_request(fixtures):
    index = server.FolderIndex()
    other = QUERY.replace("uniswapV3PoolSlot0Data", "uniswapV3PoolInfo")
    assert server.respond(fixtures, "history", request(other, {"contract": "0xab", "at": "99"}), index)[3] == (
        b'no fixture history/uniswapV3PoolInfo for variables {"at":"99","contract":"0xab"}')
    assert server.respond(fixtures, "history", b"not json", index)[0] == 400
    assert server.respond(fixtures, "missing", b"", index)[3] == b"no fixture missing"
    assert server.respond(fixtures, "../plain", b"", index)[3] == b"no fixture ../plain"
