#!/usr/bin/env python3
"""Stand-in of the feedback web service: HTTPS on a loopback address, a client
certificate from --client-ca required.

Modes: "answer" reads the request and answers --status with --body; "silent"
accepts connections and never sends a byte (not even its TLS handshake);
"hold" reads the request and never answers.

The journal (--journal, one JSON object a line, each with "t", the
monotonic clock in seconds) has {"accept": n} for each
accepted connection, {"handshake_error": text} for a failed TLS handshake and
{"request": {...}} for each request read: request line, headers in order with
repeats, body as hex, the query as parse_qs gives it, the peer certificate's
DER as hex, and whether the body is exactly python's compact sorted JSON of
itself. Once listening it writes the port to --port-file and "ready\\n" to
standard output. It ends when its standard input ends (its starter is gone).
"""
import argparse
import http.server
import json
import os
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

journal_lock = threading.Lock()


def journal(args, record):
    record["t"] = time.monotonic()
    with journal_lock:
        with open(args.journal, "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")


def canonical(body):
    try:
        text = body.decode("utf-8")
        again = json.dumps(json.loads(text), sort_keys=True, separators=(",", ":"),
                           ensure_ascii=False)
        return again == text
    except ValueError:
        return False


def drain(sock):
    """Reads and drops what the peer sends until it closes."""
    try:
        while sock.recv(65536):
            pass
    except OSError:
        pass


def make_handler(args):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def handle_one_request(self):
            self.raw_requestline = self.rfile.readline(65537)
            if not self.raw_requestline:
                self.close_connection = True
                return
            if not self.parse_request():
                return
            length = int(self.headers.get("Content-Length", "0") or "0")
            body = self.rfile.read(length) if length > 0 else b""
            query = urllib.parse.urlsplit(self.path).query
            journal(args, {"request": {
                "line": self.requestline,
                "headers": [[k, v] for k, v in self.headers.items()],
                "body": body.hex(),
                "query": urllib.parse.parse_qs(query, keep_blank_values=True),
                "peer": self.connection.getpeercert(binary_form=True).hex(),
                "canonical_json": canonical(body),
            }})
            if args.mode == "hold":
                drain(self.connection)
                self.close_connection = True
                return
            payload = args.body.encode("utf-8")
            self.send_response(args.status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(payload)))
            if 300 <= args.status < 400:
                self.send_header("Location", "/redirected")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(payload)
            self.wfile.flush()
            self.close_connection = True

        def log_message(self, format, *a):
            pass

    return Handler


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, args):
        self.args = args
        self.accepted = 0
        self.address_family = socket.AF_INET6 if ":" in args.host else socket.AF_INET
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(args.cert, args.key)
        self.context.load_verify_locations(args.client_ca)
        self.context.verify_mode = ssl.CERT_REQUIRED
        super().__init__((args.host, 0), make_handler(args))

    def process_request_thread(self, request, client_address):
        with journal_lock:
            self.accepted += 1
            count = self.accepted
        journal(self.args, {"accept": count})
        if self.args.mode == "silent":
            drain(request)
            self.shutdown_request(request)
            return
        try:
            request.settimeout(60)
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as error:
            journal(self.args, {"handshake_error": str(error)})
            self.shutdown_request(request)
            return
        try:
            self.finish_request(tls, client_address)
        except Exception as error:  # noqa: BLE001 - reported in the journal
            journal(self.args, {"handler_error": repr(error)})
        finally:
            try:
                tls.close()
            except OSError:
                pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True, choices=["127.0.0.1", "::1"])
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--client-ca", required=True)
    parser.add_argument("--journal", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--mode", default="answer", choices=["answer", "silent", "hold"])
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--body", default="")
    args = parser.parse_args()
    open(args.journal, "a").close()
    server = Server(args)
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(args.port_file + ".tmp", args.port_file)
    sys.stdout.write("ready\n")
    sys.stdout.flush()

    def watch_starter():
        sys.stdin.buffer.read()
        os._exit(0)

    threading.Thread(target=watch_starter, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
