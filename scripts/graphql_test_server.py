#!/usr/bin/env python3
"""An HTTPS stand-in for the GraphQL service, for the market-data tests.

POST /NAME answers with tests/fixtures/market_data/graphql/NAME.http: lines of
":status CODE" and ":delay SECONDS", then response headers (content-length is added
unless given), a blank line and the body (one final line feed dropped). POST /echo answers with the request's headers
(names in lower case) and body as the `echo` root field. Loopback only.

    graphql_test_server.py PORT CERT KEY FIXTURES READY_FILE
"""
import http.server
import json
import pathlib
import re
import ssl
import sys
import time


def load_fixture(path):
    head, _, body = path.read_bytes().partition(b"\n\n")
    if body.endswith(b"\n"):
        body = body[:-1]
    status, delay, headers = 200, 0.0, []
    for line in head.decode().splitlines():
        if line.startswith(":status "):
            status = int(line.split()[1])
        elif line.startswith(":delay "):
            delay = float(line.split()[1])
        elif line:
            name, _, value = line.partition(":")
            headers.append((name.strip(), value.strip()))
    return status, delay, headers, body


class Handler(http.server.BaseHTTPRequestHandler):
    fixtures = pathlib.Path(".")

    def do_POST(self):
        request = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        name = self.path.lstrip("/")
        if name == "echo":
            echo = {"headers": {k.lower(): v for k, v in self.headers.items()}, "body": request.decode()}
            self.answer(200, 0.0, [("content-type", "application/json")],
                        json.dumps({"data": {"echo": echo}}).encode())
            return
        path = self.fixtures / (name + ".http")
        if not re.fullmatch(r"[A-Za-z0-9_]+", name) or not path.is_file():
            self.answer(404, 0.0, [("content-type", "text/plain")], b"no fixture " + name.encode())
            return
        self.answer(*load_fixture(path))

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
