#!/usr/bin/env python3
"""Local stand-in of the vexmora web API, for tests and demos.

Listens on 127.0.0.1 on a free port (or --port) and prints its base URL, e.g.
"http://127.0.0.1:40123", as the first line on standard output.

The credentials it accepts come from the same environment variables the client
reads: VEXMORA_CLIENT_SECRET, VEXMORA_API_USER and VEXMORA_API_PASSWORD; the
client id is "vexmora". They are never printed or recorded.

API (what the client sends and expects):
  HEAD /, HEAD /vexmora/v1/          200
  POST /token                        password-grant form -> {"access_token", "token_type"}
  GET  /vexmora/v1/hostinfo          bearer token -> host information
  POST /vexmora/v1/create_entry      bearer token -> the entry echoed (recorded parsed and as sent)
  GET  /vexmora/v1/latest?...        {"version": <latest>}
  PUT  any path                      405, recording the length of the body

Control (not recorded):
  GET    /_standin/requests          the recorded requests as a JSON array
  DELETE /_standin/requests          forgets them
  POST   /_standin/config            replaces the behaviour with the JSON object sent;
                                     keys left out take their defaults (see DEFAULTS)

Behaviour keys:
  latest          the value answered as "version" (any JSON value)
  token_lifetime  seconds from now to "exp" (may be negative or fractional)
  token_claims    {"set": {claim: value}, "drop": [claim]} applied to the payload;
                  "exp" comes last unless dropped or set
  head            {path: status} for the two connection-test paths
  answers         {route: change} for route in head, token, hostinfo, create_entry,
                  latest; a change may hold
                    "stall": seconds to wait before answering
                    "status": the status code of the answer
                    "body": a text sent instead of the JSON answer
                    "drop": ["key" or "a.b"] keys removed from the JSON answer
                    "set": {"key" or "a.b": value} keys set in the JSON answer
                    "nudge": ["a.b"] numbers moved to the next larger double
                    "bytes": the answer's length, white space put before its text
                    "chunked": true sends the answer without a length, in chunks
"""

import argparse
import base64
import copy
import hashlib
import hmac
import json
import math
import os
import secrets
import signal
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit

PREFIX = "/vexmora/v1"
CLIENT_ID = "vexmora"
CREDENTIAL_VARIABLES = {
    "client_secret": "VEXMORA_CLIENT_SECRET",
    "username": "VEXMORA_API_USER",
    "password": "VEXMORA_API_PASSWORD",
}
DEFAULTS = {
    "latest": "0.10.0",
    "token_lifetime": 3600,
    "token_claims": {},
    "head": {},
    "answers": {},
}
HOST_INFO = {
    "ip_address": "127.0.0.1",
    "host_by_address": {
        "primary_domain": "localhost",
        "aliases": ["localhost.localdomain"],
        "fqdn": "localhost",
        "ip_list": ["127.0.0.1"],
    },
    "geo_info": {
        "city": "Loopback",
        "region": None,
        "country_name": "Nowhere",
        "country_iso_code": "ZZ",
        "location": "0.0,0.0",
        "postal": None,
        "timezone": "UTC",
        "asn": 64512,
        "organization": "vexmora stand-in",
    },
}


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def b64url_decode(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


def split_path(dotted):
    return dotted.split(".")


def edit(document, change):
    """Applies the drop, set and nudge lists of an answer change to a JSON value."""
    for dotted in change.get("drop", []):
        *parents, last = split_path(dotted)
        node = document
        for key in parents:
            node = node.get(key) if isinstance(node, dict) else None
        if isinstance(node, dict):
            node.pop(last, None)
    for dotted, value in change.get("set", {}).items():
        *parents, last = split_path(dotted)
        node = document
        for key in parents:
            if not isinstance(node.get(key), dict):
                node[key] = {}
            node = node[key]
        node[last] = value
    for dotted in change.get("nudge", []):
        *parents, last = split_path(dotted)
        node = document
        for key in parents:
            node = node[key]
        node[last] = math.nextafter(float(node[last]), math.inf)
    return document


class StandIn:
    """State shared by the request threads."""

    def __init__(self, credentials):
        self.credentials = credentials
        self.key = secrets.token_bytes(32)
        self.lock = threading.Lock()
        self.config = copy.deepcopy(DEFAULTS)
        self.recorded = []
        self.serial = 0
        self.stopping = threading.Event()

    def configure(self, config):
        merged = copy.deepcopy(DEFAULTS)
        merged.update(config)
        with self.lock:
            self.config = merged

    def setting(self, key):
        with self.lock:
            return copy.deepcopy(self.config[key])

    def answer_change(self, route):
        return self.setting("answers").get(route, {})

    def record(self, entry):
        with self.lock:
            self.recorded.append(entry)

    def issue_token(self):
        with self.lock:
            self.serial += 1
            serial = self.serial
            lifetime = self.config["token_lifetime"]
            claims_change = copy.deepcopy(self.config["token_claims"])
        now = time.time()
        claims = {"sub": "vexmora-client", "iat": int(now), "jti": serial}
        claims.update(claims_change.get("set", {}))
        if "exp" not in claims_change.get("set", {}):
            claims["exp"] = int(math.floor(now + lifetime))
        for name in claims_change.get("drop", []):
            claims.pop(name, None)
        header = b64url(json.dumps({"alg": "HS256", "typ": "JWT"}).encode())
        payload = b64url(json.dumps(claims, separators=(",", ":")).encode())
        signed = header + "." + payload
        signature = b64url(hmac.new(self.key, signed.encode(), hashlib.sha256).digest())
        return signed + "." + signature, serial

    def check_bearer(self, authorization):
        """Returns (verdict, token serial): verdict is valid, missing, invalid or expired."""
        if not authorization or not authorization.startswith("Bearer "):
            return "missing", None
        parts = authorization[len("Bearer "):].split(".")
        if len(parts) != 3:
            return "invalid", None
        signed = (parts[0] + "." + parts[1]).encode()
        expected = b64url(hmac.new(self.key, signed, hashlib.sha256).digest())
        if not hmac.compare_digest(expected, parts[2]):
            return "invalid", None
        try:
            claims = json.loads(b64url_decode(parts[1]))
        except ValueError:
            return "invalid", None
        serial = claims.get("jti")
        exp = claims.get("exp")
        if isinstance(exp, (int, float)) and not isinstance(exp, bool) and exp <= time.time():
            return "expired", serial
        return "valid", serial


def redacted_headers(headers):
    out = []
    for name, value in headers.items():
        if name.lower() == "authorization":
            value = "Bearer [redacted]" if value.startswith("Bearer ") else "[redacted]"
        out.append([name, value])
    return out


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that gave up on a stalled answer is no error of the stand-in.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "vexmora-standin"
    sys_version = ""

    @property
    def standin(self):
        return self.server.standin

    def log_message(self, format, *args):
        if self.server.verbose:
            sys.stderr.write("standin: " + (format % args) + "\n")

    # --- plumbing -----------------------------------------------------------
    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def send(self, status, body=b"", content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def answer(self, route, status, document):
        """Sends a JSON answer after applying the configured misbehaviour of the route."""
        change = self.standin.answer_change(route)
        stall = change.get("stall")
        if stall:
            self.standin.stopping.wait(float(stall))
        status = change.get("status", status)
        if "body" in change:
            body, content_type = change["body"].encode(), "text/html"
        else:
            if isinstance(document, (dict, list)):
                document = edit(document, change)
            body, content_type = json.dumps(document, separators=(",", ":")).encode(), "application/json"
        if "bytes" in change or change.get("chunked"):
            self.send_padded(status, body, content_type, change.get("bytes", 0), change.get("chunked", False))
        else:
            self.send(status, body, content_type)

    def send_padded(self, status, body, content_type, length, chunked):
        """Sends `body` after blanks up to `length` bytes in all, made as they are sent."""
        padding = max(0, length - len(body))
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if chunked:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(padding + len(body)))
        self.end_headers()
        block = b" " * 65536

        def write(data):
            if chunked:
                self.wfile.write(b"%x\r\n" % len(data) + data + b"\r\n")
            else:
                self.wfile.write(data)

        while padding > 0:
            write(block[:min(padding, len(block))])
            padding -= min(padding, len(block))
        if body:
            write(body)
        if chunked:
            self.wfile.write(b"0\r\n\r\n")

    def begin_record(self):
        url = urlsplit(self.path)
        return {
            "method": self.command,
            "path": url.path + ("?" + url.query if url.query else ""),
            "headers": redacted_headers(self.headers),
        }

    # --- control ------------------------------------------------------------
    def control(self):
        if self.path == "/_standin/requests" and self.command == "GET":
            with self.standin.lock:
                body = json.dumps(self.standin.recorded).encode()
            self.send(200, body)
        elif self.path == "/_standin/requests" and self.command == "DELETE":
            with self.standin.lock:
                self.standin.recorded.clear()
            self.send(200, b"{}")
        elif self.path == "/_standin/config" and self.command == "POST":
            try:
                config = json.loads(self.read_body() or b"{}")
                if not isinstance(config, dict):
                    raise ValueError("not an object")
            except ValueError as error:
                self.send(400, json.dumps({"detail": str(error)}).encode())
                return
            self.standin.configure(config)
            self.send(200, b"{}")
        else:
            self.send(404, b'{"detail":"Not Found"}')

    # --- API ----------------------------------------------------------------
    def do_HEAD(self):
        path = urlsplit(self.path).path
        self.standin.record(self.begin_record())
        if path not in ("/", PREFIX + "/"):
            self.send(404)
            return
        status = self.standin.setting("head").get(path, 200)
        change = self.standin.answer_change("head")
        if change.get("stall"):
            self.standin.stopping.wait(float(change["stall"]))
        self.send(change.get("status", status))

    def do_GET(self):
        if self.path.startswith("/_standin/"):
            self.control()
            return
        record = self.begin_record()
        path = urlsplit(self.path).path
        if path == PREFIX + "/hostinfo":
            verdict, serial = self.standin.check_bearer(self.headers.get("Authorization"))
            record.update(auth=verdict, token=serial)
            self.standin.record(record)
            if verdict != "valid":
                self.answer("hostinfo", 401, {"detail": "token " + verdict})
            else:
                self.answer("hostinfo", 200, copy.deepcopy(HOST_INFO))
        elif path == PREFIX + "/latest":
            self.standin.record(record)
            self.answer("latest", 200, {"version": self.standin.setting("latest")})
        else:
            self.standin.record(record)
            self.send(404, b'{"detail":"Not Found"}')

    def do_POST(self):
        if self.path.startswith("/_standin/"):
            self.control()
            return
        record = self.begin_record()
        path = urlsplit(self.path).path
        body = self.read_body()
        if path == "/token":
            self.token(record, body)
        elif path == PREFIX + "/create_entry":
            self.create_entry(record, body)
        else:
            self.standin.record(record)
            self.send(404, b'{"detail":"Not Found"}')

    def do_PUT(self):
        # Not part of the API; records what arrived so the client's upload can be checked.
        record = self.begin_record()
        body = self.read_body()
        record["body_length"] = len(body)
        self.standin.record(record)
        self.send(405, json.dumps({"detail": "Method Not Allowed", "body_length": len(body)}).encode())

    def do_DELETE(self):
        if self.path.startswith("/_standin/"):
            self.control()
        else:
            self.send(405, b'{"detail":"Method Not Allowed"}')

    def token(self, record, body):
        try:
            fields = parse_qsl(body.decode("utf-8"), keep_blank_values=True, strict_parsing=True)
        except (UnicodeDecodeError, ValueError):
            fields = []
        form = dict(fields)
        record["form_keys"] = [name for name, _ in fields]
        record["form"] = {k: v for k, v in form.items() if k in ("grant_type", "scope", "client_id")}
        wrong = []
        if form.get("grant_type") != "password":
            wrong.append("grant_type")
        if form.get("client_id") != CLIENT_ID:
            wrong.append("client_id")
        for name, expected in self.standin.credentials.items():
            given = form.get(name)
            if given is None or not hmac.compare_digest(given.encode(), expected.encode()):
                wrong.append(name)
        record["refused"] = wrong
        if wrong:
            record["token"] = None
            self.standin.record(record)
            self.answer("token", 401, {"detail": "Incorrect username or password"})
            return
        token, serial = self.standin.issue_token()
        record["token"] = serial
        self.standin.record(record)
        self.answer("token", 200, {"access_token": token, "token_type": "bearer"})

    def create_entry(self, record, body):
        verdict, serial = self.standin.check_bearer(self.headers.get("Authorization"))
        record.update(auth=verdict, token=serial)
        try:
            entry = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            entry = None
        record["body"] = entry
        record["body_text"] = body.decode("utf-8", "replace")
        self.standin.record(record)
        if verdict != "valid":
            self.answer("create_entry", 401, {"detail": "token " + verdict})
        elif not (isinstance(entry, dict) and isinstance(entry.get("runtime_data"), dict)
                  and isinstance(entry.get("host_info"), dict)):
            self.answer("create_entry", 422, {"detail": "entry needs runtime_data and host_info"})
        else:
            self.answer("create_entry", 200, entry)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0, help="port to listen on (default: a free one)")
    parser.add_argument("--latest", default=None, help="version answered by /vexmora/v1/latest")
    parser.add_argument("--verbose", action="store_true", help="log each request on standard error")
    args = parser.parse_args()

    credentials = {}
    for name, variable in CREDENTIAL_VARIABLES.items():
        value = os.environ.get(variable, "")
        if not value:
            sys.exit("standin: environment variable " + variable + " is not set")
        credentials[name] = value

    standin = StandIn(credentials)
    if args.latest is not None:
        standin.configure({"latest": args.latest})
    server = Server(("127.0.0.1", args.port), Handler)
    server.standin = standin
    server.verbose = args.verbose

    def stop(signum, frame):
        standin.stopping.set()
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("http://127.0.0.1:%d" % server.server_address[1], flush=True)
    server.serve_forever(poll_interval=0.05)
    server.server_close()


if __name__ == "__main__":
    main()
