#!/usr/bin/env python3
"""An HTTPS stand-in for the GraphQL service, for the market-data tests.

POST /NAME answers with tests/fixtures/market_data/graphql/NAME.http: lines of
":status CODE" and ":delay SECONDS", then response headers (content-length is added
unless given), a blank line and the body (one final line feed dropped). POST /echo answers with the request's headers
(names in lower case) and body as the `echo` root field. Loopback only.

When NAME is a folder instead, it answers by what is asked: each of its .http files
names the query's root field in a ":query FIELD" line and the variables it answers in
a ":variables JSON" line (compared as JSON values, so member order and spacing do not
matter). A request for which no file matches gets a 404 naming its root field and
variables.

    graphql_test_server.py PORT CERT KEY FIXTURES READY_FILE
"""
import http.server
import json
import pathlib
import re
import ssl
import sys
import threading
import time

NAME = re.compile(r"[A-Za-z0-9_]+")
# The first field of the operation's selection set: the query's root field.
ROOT_FIELD = re.compile(r"\{\s*([A-Za-z_][A-Za-z0-9_]*)")


def split_fixture(path):
    head, _, body = path.read_bytes().partition(b"\n\n")
    if body.endswith(b"\n"):
        body = body[:-1]
    return head.decode().splitlines(), body


def load_fixture(path):
    lines, body = split_fixture(path)
    status, delay, headers = 200, 0.0, []
    for line in lines:
        if line.startswith(":status "):
            status = int(line.split()[1])
        elif line.startswith(":delay "):
            delay = float(line.split()[1])
        elif line.startswith(":"):
            continue  # the selectors of a fixture in a folder
        elif line:
            name, _, value = line.partition(":")
            headers.append((name.strip(), value.strip()))
    return status, delay, headers, body


def selector(path):
    """(root field, variables as a canonical JSON text) of a fixture in a folder."""
    lines, _ = split_fixture(path)
    query = next((line.split(None, 1)[1].strip() for line in lines if line.startswith(":query ")), None)
    variables = next((line.split(None, 1)[1] for line in lines if line.startswith(":variables ")), "{}")
    if query is None:
        raise ValueError(f"{path}: no :query line")
    return query, canonical(json.loads(variables))


def canonical(value):
    return json.dumps(value, sort_keys=True, separators=(",", ":"))


class FolderIndex:
    """The fixtures of each folder by (root field, variables), read once per folder."""

    def __init__(self):
        self.lock = threading.Lock()
        self.folders = {}

    def find(self, folder, query, variables):
        with self.lock:
            if folder not in self.folders:
                self.folders[folder] = {selector(path): path for path in sorted(folder.glob("*.http"))}
            return self.folders[folder].get((query, canonical(variables)))


def not_found(text):
    return 404, 0.0, [("content-type", "text/plain")], text.encode()


def respond(fixtures, name, request, index):
    """The answer to a POST of `request` (bytes) to /`name`: (status, delay, headers, body)."""
    if not NAME.fullmatch(name):
        return not_found("no fixture " + name)
    path = fixtures / (name + ".http")
    if path.is_file():
        return load_fixture(path)
    folder = fixtures / name
    if not folder.is_dir():
        return not_found("no fixture " + name)
    try:
        body = json.loads(request)
        query = ROOT_FIELD.search(body["query"]).group(1)
        variables = body.get("variables") or {}
    except (ValueError, KeyError, TypeError, AttributeError):
        return 400, 0.0, [("content-type", "text/plain")], b"not a GraphQL request"
    found = index.find(folder, query, variables)
    if found is None:
        return not_found(f"no fixture {name}/{query} for variables {canonical(variables)}")
    return load_fixture(found)


class Handler(http.server.BaseHTTPRequestHandler):
    fixtures = pathlib.Path(".")
    index = FolderIndex()

    def do_POST(self):
        request = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        name = self.path.lstrip("/")
        if name == "echo":
            echo = {"headers": {k.lower(): v for k, v in self.headers.items()}, "body": request.decode()}
            self.answer(200, 0.0, [("content-type", "application/json")],
                        json.dumps({"data": {"echo": echo}}).encode())
            return
        self.answer(*respond(self.fixtures, name, request, self.index))

    def answer(self, status, delay, headers, body):
        time.sleep(delay)
        self.send_response_only(status)
        for name, value in headers:
            self.send_header(name, value)
        if not any(name.lower() == "content-length" for name, _ in headers):
            self.send_header("content-length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def main():
    port, cert, key, fixtures, ready = sys.argv[1:6]
    Handler.fixtures = pathlib.Path(fixtures)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", int(port)), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    pathlib.Path(ready).write_text("ready\n")
    server.serve_forever()


if __name__ == "__main__":
    main()
