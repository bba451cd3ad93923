#!/usr/bin/env python3
"""Local link-parsing service for tests and the demo (Python 3 standard library only).

Answers "/Read_ini" (cloud configuration) and "/vip_analysis" (line resolution) the way the
launcher expects: status 200, a JSON object {"msg": "OK", "data": {...}} whose payload fields
are strings, and {"msg": "<reason>"} on failure. Every request must carry the time-stamped
token ("sign" query parameter of /Read_ini, "Sign" member of the /vip_analysis body): Base64
of RC4(prefix "|" unix-time) under the shared key. The service deciphers it with its own RC4
and accepts a time within --token-window seconds of its clock.

Listens on 127.0.0.1 only.

Command line:
  link_service.py [--port N] [--port-file FILE] [--data FILE] [--tls | --tls-cert CERT
                  --tls-key KEY] [--token-window SECONDS] [--verbose] [--parent-pid PID]
  link_service.py --decode-token TOKEN

  --port N           port to listen on (default 0: a free port is picked)
  --port-file FILE   the chosen port is written there once listening
  --data FILE        JSON object of what the service serves (also settable by POST
                     /__control/data):
                       {"config": {"Netdisk_1": "6", "ShareLink_1": "...", ...},
                        "links": {"<ShareLink>": {"Download": "...", "Referer": "...",
                                                  "Cookie": "..."}}}
                     /Read_ini answers {"msg": "OK", "data": config}; /vip_analysis answers
                     {"msg": "OK", "data": links[ShareLink]} or a failure msg for an
                     unknown link.
  --tls              serve HTTPS with a self-signed certificate for 127.0.0.1, made at
                     start with the openssl command (clients that verify must refuse it)
  --tls-cert/--tls-key  serve HTTPS with the given certificate and key (PEM)
  --token-window S   accepted distance between the token's time and now (default 300)
  --decode-token T   print the token's plaintext and exit (status 1 when it does not
                     decipher to text)
  --parent-pid PID   stop as on SIGTERM once the process PID is no longer this service's
                     parent (a test that started it ended, however it ended)

Environment (required): QV_TOKEN_KEY (the Base64 key) and QV_TOKEN_PREFIX (the word that
starts every token plaintext). Neither is ever printed.

The first line on standard output is "PORT <n>". The server runs until SIGTERM/SIGINT.

Scripted answers (misbehaviour on request):
  POST /__control/script  {"path": "/Read_ini", "answers": [ANSWER, ...]}
        appends answers to the queue of that path (any path, "/direct" included); each
        request to the path takes the next one; with the queue empty the normal behaviour
        applies. An ANSWER with "keep": true stays at the head of the queue.
        Token checks of /Read_ini and /vip_analysis come first: a bad token is answered
        {"msg": "签名校验失败"} and takes no scripted answer.
  ANSWER members (all optional):
        status   HTTP status (default 200)
        json     any JSON value, sent as the UTF-8 body
        raw      text sent as the UTF-8 body (instead of json)
        bom      true: put the UTF-8 byte-order mark in front of the body
        headers  extra response headers: {"Name": "value"} or [["Name", "value"], ...]
                 (the list form may repeat a name, e.g. two Set-Cookie lines)
        delay_ms wait before answering
        body_delay_ms  send the status line, the headers and the first byte of the body,
                 then wait this long before the rest
        close    true: close the connection without any answer
  POST /__control/data    replaces what the service serves (same form as --data)
  POST /__control/reset   empties the queues and the request log
  GET  /__control/log     JSON list of the requests seen: method, target, path, query,
                          headers ([name, value] pairs), body, body_json (parsed body or
                          null), sign_ok (token check result, null when not checked),
                          proxied (true when the request target was an absolute URL)

Direct links (for fixed links and Baidu-through-Alist lines):
  GET /direct[/anything]?status=N&location=URL&delay_ms=MS&body_delay_ms=MS
        answers status N (default 200) with "Location: URL" when location is given, after
        delay_ms; body_delay_ms stalls the body as above.
Echo:
  ANY /echo   answers 200 with the request as JSON (same members as a log entry); useful
              to see what a client sent, also through a proxy: a request whose target is an
              absolute URL (proxy form) is served as if addressed to this service.
"""
import argparse
import base64
import json
import os
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import parent_watch  # noqa: E402
from port_announce import announce_port  # noqa: E402

BAD_TOKEN_MSG = "签名校验失败"
UNKNOWN_LINK_MSG = "分享链接已失效"

STATE_LOCK = threading.Lock()
STATE = {"data": {"config": {}, "links": {}}, "queues": {}, "log": []}
SETTINGS = {"key": b"", "prefix": "", "window": 300, "verbose": False}


def rc4(key, data):
    """Plain RC4 (independent of the launcher's cipher layer)."""
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray()
    i = j = 0
    for byte in data:
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out.append(byte ^ s[(s[i] + s[j]) & 0xFF])
    return bytes(out)


def key_bytes(key_text):
    raw = base64.b64decode(key_text, validate=True)
    zero = raw.find(b"\0")
    if zero >= 0:
        raw = raw[:zero]
    return (raw[:16] + b"\0" * 16)[:16]


def decode_token(token):
    """The token's plaintext, or None when it is not Base64 of RC4 text."""
    try:
        cipher = base64.b64decode(token, validate=True)
        return rc4(SETTINGS["key"], cipher).decode("utf-8")
    except (ValueError, UnicodeDecodeError):
        return None


def signed32(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value & 0x80000000 else value


def token_ok(token):
    plain = decode_token(token or "")
    if plain is None:
        return False
    head = SETTINGS["prefix"] + "|"
    if not plain.startswith(head):
        return False
    digits = plain[len(head):]
    try:
        when = int(digits, 10)
    except ValueError:
        return False
    if digits != str(when):
        return False
    now = signed32(int(time.time()))
    return abs(when - now) <= SETTINGS["window"]


def parse_query(query):
    # "+" stays "+": the launcher sends its Base64 token unencoded.
    out = {}
    for part in query.split("&"):
        if not part:
            continue
        name, _, value = part.partition("=")
        out[urllib.parse.unquote(name)] = urllib.parse.unquote(value)
    return out


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuorvalLinkService/1.0"

    def log_message(self, fmt, *args):
        if SETTINGS["verbose"]:
            sys.stderr.write("link_service: " + (fmt % args) + "\n")

    # --- request plumbing -------------------------------------------------------------
    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _entry(self, body):
        split = urllib.parse.urlsplit(self.path)
        try:
            body_json = json.loads(body.decode("utf-8")) if body else None
        except (UnicodeDecodeError, ValueError):
            body_json = None
        return {
            "method": self.command,
            "target": self.path,
            "path": split.path,
            "query": parse_query(split.query),
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", "replace"),
            "body_json": body_json,
            "sign_ok": None,
            "proxied": bool(split.scheme),
        }

    def _send(self, status, body=b"", headers=None, body_delay_ms=0):
        self.send_response(status)
        for name, value in headers or []:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command == "HEAD":
            return
        if body_delay_ms and body:
            self.wfile.write(body[:1])
            self.wfile.flush()
            time.sleep(body_delay_ms / 1000.0)
            self.wfile.write(body[1:])
        else:
            self.wfile.write(body)

    def _send_json(self, value, status=200):
        body = json.dumps(value, ensure_ascii=False).encode("utf-8")
        self._send(status, body, [("Content-Type", "application/json; charset=utf-8")])

    def _play(self, answer):
        if answer.get("delay_ms"):
            time.sleep(answer["delay_ms"] / 1000.0)
        if answer.get("close"):
            self.close_connection = True
            return
        if "raw" in answer:
            body = answer["raw"].encode("utf-8")
        elif "json" in answer:
            body = json.dumps(answer["json"], ensure_ascii=False).encode("utf-8")
        else:
            body = b""
        if answer.get("bom"):
            body = b"\xef\xbb\xbf" + body
        extra = answer.get("headers") or []
        if isinstance(extra, dict):
            extra = list(extra.items())
        names = {name.lower() for name, _ in extra}
        headers = [] if "content-type" in names else \
            [("Content-Type", "application/json; charset=utf-8")]
        headers += [(name, value) for name, value in extra]
        self._send(int(answer.get("status", 200)), body, headers,
                   int(answer.get("body_delay_ms", 0)))

    def _next_scripted(self, path):
        with STATE_LOCK:
            queue = STATE["queues"].get(path)
            if not queue:
                return None
            answer = queue[0]
            if not answer.get("keep"):
                queue.pop(0)
            return answer

    # --- dispatch -------------------------------------------------------------------
    def _handle(self):
        body = self._read_body()
        entry = self._entry(body)
        path = entry["path"]

        if path.startswith("/__control/"):
            self._control(path, body)
            return

        if path in ("/Read_ini", "/vip_analysis"):
            if path == "/Read_ini":
                token = entry["query"].get("sign", "")
            else:
                token = (entry["body_json"] or {}).get("Sign", "") \
                    if isinstance(entry["body_json"], dict) else ""
            entry["sign_ok"] = token_ok(token if isinstance(token, str) else "")
        with STATE_LOCK:
            STATE["log"].append(entry)

        if entry["sign_ok"] is False:
            self._send_json({"msg": BAD_TOKEN_MSG})
            return

        key = "/direct" if path.startswith("/direct") else path
        scripted = self._next_scripted(key)
        if scripted is not None:
            self._play(scripted)
            return

        if path == "/Read_ini":
            with STATE_LOCK:
                config = dict(STATE["data"].get("config") or {})
            self._send_json({"msg": "OK", "data": config})
        elif path == "/vip_analysis":
            link = entry["body_json"].get("ShareLink", "")
            with STATE_LOCK:
                found = (STATE["data"].get("links") or {}).get(link)
            if found is None:
                self._send_json({"msg": UNKNOWN_LINK_MSG})
            else:
                self._send_json({"msg": "OK", "data": found})
        elif path.startswith("/direct"):
            q = entry["query"]
            answer = {"status": int(q.get("status", "200")), "raw": "direct link body\n",
                      "headers": {"Content-Type": "application/octet-stream"}}
            if "location" in q:
                answer["headers"]["Location"] = q["location"]
            if "delay_ms" in q:
                answer["delay_ms"] = int(q["delay_ms"])
            if "body_delay_ms" in q:
                answer["body_delay_ms"] = int(q["body_delay_ms"])
            self._play(answer)
        elif path == "/echo":
            self._send_json(entry)
        else:
            self._send_json({"msg": "not found"}, 404)

    def _control(self, path, body):
        try:
            payload = json.loads(body.decode("utf-8")) if body else {}
        except (UnicodeDecodeError, ValueError):
            self._send_json({"error": "body is not JSON"}, 400)
            return
        with STATE_LOCK:
            if path == "/__control/script":
                STATE["queues"].setdefault(payload["path"], []).extend(payload["answers"])
                reply = {"ok": True}
            elif path == "/__control/data":
                STATE["data"] = {"config": payload.get("config") or {},
                                 "links": payload.get("links") or {}}
                reply = {"ok": True}
            elif path == "/__control/reset":
                STATE["queues"].clear()
                STATE["log"].clear()
                reply = {"ok": True}
            elif path == "/__control/log":
                reply = list(STATE["log"])
            else:
                reply = None
        if reply is None:
            self._send_json({"error": "unknown control"}, 404)
        else:
            self._send_json(reply)

    def do_GET(self):
        self._handle()

    do_POST = do_GET
    do_PUT = do_GET
    do_DELETE = do_GET
    do_HEAD = do_GET
    do_OPTIONS = do_GET


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    tls_context = None

    def get_request(self):
        conn, addr = super().get_request()
        if self.tls_context is not None:
            # The handshake happens in the request's own thread, on first read.
            conn = self.tls_context.wrap_socket(conn, server_side=True,
                                                do_handshake_on_connect=False)
        return conn, addr

    def handle_error(self, request, client_address):
        # Clients that refuse the certificate or hang up are part of the tests.
        if SETTINGS["verbose"]:
            super().handle_error(request, client_address)


def make_certificate(folder):
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def main():
    parser = argparse.ArgumentParser(description="Local link-parsing service")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file")
    parser.add_argument("--data")
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--tls-cert")
    parser.add_argument("--tls-key")
    parser.add_argument("--token-window", type=int, default=300)
    parser.add_argument("--decode-token")
    parser.add_argument("--verbose", action="store_true")
    parent_watch.add_argument(parser)
    args = parser.parse_args()

    key_text = os.environ.get("QV_TOKEN_KEY")
    prefix = os.environ.get("QV_TOKEN_PREFIX")
    if not key_text or prefix is None:
        sys.exit("link_service: QV_TOKEN_KEY and QV_TOKEN_PREFIX must be set")
    try:
        SETTINGS["key"] = key_bytes(key_text)
    except ValueError:
        sys.exit("link_service: QV_TOKEN_KEY is not Base64")
    SETTINGS["prefix"] = prefix
    SETTINGS["window"] = args.token_window
    SETTINGS["verbose"] = args.verbose

    if args.decode_token is not None:
        plain = decode_token(args.decode_token)
        if plain is None:
            sys.exit(1)
        print(plain)
        return

    if args.data:
        with open(args.data, encoding="utf-8") as f:
            data = json.load(f)
        STATE["data"] = {"config": data.get("config") or {}, "links": data.get("links") or {}}

    server = Server(("127.0.0.1", args.port), Handler)
    tmp = None
    if args.tls or args.tls_cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        if args.tls_cert:
            context.load_cert_chain(args.tls_cert, args.tls_key)
        else:
            tmp = tempfile.TemporaryDirectory(prefix="qv-link-service-")
            context.load_cert_chain(*make_certificate(tmp.name))
        server.tls_context = context

    def stop(_signum, _frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    # Installed before the port is announced, so a caller may stop the service right away.
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    parent_watch.stop_with_parent(args.parent_pid, lambda: stop(signal.SIGTERM, None))

    port = server.server_address[1]
    announce_port(port, args.port_file)

    try:
        server.serve_forever(poll_interval=0.1)
    finally:
        server.server_close()
        if tmp is not None:
            tmp.cleanup()


if __name__ == "__main__":
    main()
