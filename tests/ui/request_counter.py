#!/usr/bin/env python3
"""An HTTP server on 127.0.0.1 that counts the requests for each path.

Prints its port on the first line of stdout; then answers each line "<id> <path>" read from
stdin with a line "<id> <count>": the requests for that path so far. Ends when stdin closes.
"""
import http.server
import sys
import threading

counts = {}
lock = threading.Lock()


class Counter(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        with lock:
            counts[self.path] = counts.get(self.path, 0) + 1
        self.send_response(404)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Counter)
threading.Thread(target=server.serve_forever, daemon=True).start()
print(server.server_address[1], flush=True)
for line in sys.stdin:
    question, _, path = line.strip().partition(" ")
    with lock:
        print(question, counts.get(path, 0), flush=True)
server.shutdown()
