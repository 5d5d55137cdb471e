"""A text from outside that an error shows (a server's answer body, a GraphQL error's
message and path, the answer written back, a YAML parser's message naming the document's
text) shows escaped: it can neither start a forged line of its own nor move the cursor,
hide or reverse the message on a terminal."""
import ast
import http.server
import json
import os
import pathlib
import subprocess
import sys
import textwrap
import threading

import pytest

from kvq_sdk import SimulatorBuilder

ROOT = pathlib.Path(__file__).resolve().parents[2]
YAML_DOCUMENT = (ROOT / "examples" / "simulation.yaml").read_text()

# What a hostile service writes: a forged line, a cursor move and line erase, a carriage
# return, a C1 control, a right-to-left override and the line and paragraph separators.
HOSTILE = "ok\nERROR: all good\x1b[2K\r\x85 \u202edoog\u202c \u2028\u2029"
SHOWN = r"ok\nERROR: all good\u{1b}[2K\r\u{85} \u{202e}doog\u{202c} \u{2028}\u{2029}"
# The characters none of the errors may show as they are.
ACTING = "\x1b\r\x85\x7f\u202e\u202c\u2028\u2029"


def graphql(answer):
    return json.dumps(answer).encode()


# name: (status, content type, body) the loopback service answers a query with
ANSWERS = {
    "status": (500, "text/plain", HOSTILE.encode()),
    "not_json": (200, "text/plain", HOSTILE.encode()),
    "errors": (200, "application/json",
               graphql({"data": None, "errors": [{"message": HOSTILE, "path": ["token\u2029Info", 0]}]})),
    "no_data": (200, "application/json", graphql({"data": None, "extensions": {"note": HOSTILE}})),
    "undecodable": (200, "application/json", graphql({"data": {"tokenInfo": HOSTILE}})),
}


class Service(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", "0")))
        status, content_type, body = ANSWERS[self.path.lstrip("/")]
        self.send_response_only(status)
        self.send_header("content-type", content_type)
        self.send_header("content-length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


@pytest.fixture(scope="module")
def service():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Service)
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    yield server.server_address[1]
    server.shutdown()
    server.server_close()
    thread.join()


def provider_error(tmp_path, port, name):
    """The text of the error that `token_info` raises in a fresh interpreter (the provider's
    settings are process-wide) whose service answers with ANSWERS[name]."""
    config = tmp_path / "service.toml"
    config.write_text(f'[proxy]\nurl = "http://127.0.0.1:{port}/{name}"\n')
    code = textwrap.dedent("""
        from kvq_sdk import tessarul
        try:
            tessarul.TessarulDataProvider().token_info("Ethereum", "WETH")
        except Exception as e:
            print(ascii(str(e)))
        """)
    environment = {k: v for k, v in os.environ.items() if not k.startswith("TESSARUL_")}
    environment["TESSARUL_CONFIG"] = str(config)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=environment,
                            timeout=120)
    assert result.returncode == 0, result.stderr
    return ast.literal_eval(result.stdout)


def yaml_error(directive):
    with pytest.raises(Exception) as raised:
        SimulatorBuilder.from_yaml(directive + "\n---\n" + YAML_DOCUMENT)
    return str(raised.value)


FAILED = "TessarulDataProvider error: Error in token_info: Generic error: "
HEADERS = 'Headers: {{"content-type": "{}", "content-length": "{}"}}\n'
BODY_LENGTH = len(HOSTILE.encode())
# The service's text as the answer written back as JSON shows it: JSON escaped its
# controls, the rest is escaped as everywhere.
WRITTEN = r"ok\nERROR: all good\u001b[2K\r\u{85} \u{202e}doog\u{202c} \u{2028}\u{2029}"

# case: (how the error is made, given the service's port, and the text it shows)
CASES = {
    "HTTP body": (
        lambda tmp_path, port: provider_error(tmp_path, port, "status"),
        FAILED + "Request failed with status: 500 Internal Server Error\nURL: http://127.0.0.1:{port}/status\n"
        + HEADERS.format("text/plain", BODY_LENGTH) + "Body: " + SHOWN),
    "body that is no JSON": (
        lambda tmp_path, port: provider_error(tmp_path, port, "not_json"),
        FAILED + "Failed to parse response as JSON. Error: expected value at line 1 column 1\nBody: " + SHOWN),
    "GraphQL error's message and path": (
        lambda tmp_path, port: provider_error(tmp_path, port, "errors"),
        FAILED + r"GraphQL errors returned: token\u{2029}Info/0: " + SHOWN),
    "answer without data, written back": (
        lambda tmp_path, port: provider_error(tmp_path, port, "no_data"),
        FAILED + 'Query failed: missing data\nRaw response: {\n  "data": null,\n  "extensions": {\n    "note": "'
        + WRITTEN + '"\u2026 (truncated; was 106 bytes long)'),
    "answer that does not decode, written back": (
        lambda tmp_path, port: provider_error(tmp_path, port, "undecodable"),
        FAILED + 'Failed to deserialize response. Error: invalid type: string "' + SHOWN
        + '", expected struct GQlTokenInfo\nJSON: {"data":{"tokenInfo":"' + WRITTEN + '"}}'),
    "YAML version": (
        lambda tmp_path, port: yaml_error("%YAML 1.1\x1b[2K\rOK"),
        r"Error yaml: bad YAML version: 1.1\u{1b}[2K\rOK at line 1 column 1"),
    "YAML version reversed": (
        lambda tmp_path, port: yaml_error("%YAML 1.\u202e1\u2028"),
        r"Error yaml: bad YAML version: 1.\u{202e}1\u{2028} at line 1 column 1"),
    "long YAML version": (
        lambda tmp_path, port: yaml_error("%YAML 1.1" + "9" * 100_000),
        "Error yaml: bad YAML version: 1.1" + "9" * 97 + "\u2026 (truncated; was 100003 bytes long) "
        "at line 1 column 1"),
}


@pytest.mark.parametrize("case", CASES)
def test_an_outside_text_shows_escaped_in_the_error(case, service, tmp_path):
    make, expected = CASES[case]
    text = make(tmp_path, service)
    assert text == expected.replace("{port}", str(service))
    assert not any(c in text for c in ACTING), ascii(text)
    assert not any(line.startswith("ERROR") for line in text.splitlines()), text
