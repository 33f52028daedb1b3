#!/usr/bin/env python3
"""FTP control texts of a real client and server, and their reading.

  ftp_texts.py capture
      Runs an FTP server (pyftpdlib) and ftplib's client on 127.0.0.1, lists
      the server's folder in active mode, then in passive mode, and prints
      the PORT command and the 227 reply as ftplib's debug output shows them
      (with the CR LF they travel with), as JSON.

  ftp_texts.py read PORT_HEX REPLY_HEX
      Reads a PORT command by RFC 959's grammar and a 227 reply with
      ftplib.parse227; prints both addresses and ports as JSON.
"""
import ast
import contextlib
import ftplib
import io
import json
import logging
import os
import re
import sys
import tempfile
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def capture():
    logging.disable(logging.CRITICAL)
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, "readme.txt"), "w") as f:
            f.write("hello\n")
        authorizer = DummyAuthorizer()
        authorizer.add_anonymous(folder)
        handler = type("Handler", (FTPHandler,), {"authorizer": authorizer})
        server = FTPServer(("127.0.0.1", 0), handler)
        port = server.socket.getsockname()[1]
        stop = threading.Event()

        def serve():
            while not stop.is_set():
                server.serve_forever(timeout=0.05, blocking=False)
            server.close_all()

        thread = threading.Thread(target=serve)
        thread.start()
        debug = io.StringIO()
        try:
            with contextlib.redirect_stdout(debug):
                ftp = ftplib.FTP()
                ftp.set_debuglevel(1)
                ftp.connect("127.0.0.1", port, timeout=10)
                ftp.login()
                ftp.set_pasv(False)
                active = ftp.nlst()
                ftp.set_pasv(True)
                passive = ftp.nlst()
                ftp.quit()
        finally:
            stop.set()
            thread.join()

    texts = {}
    for line in debug.getvalue().splitlines():
        m = re.match(r"\*(cmd|resp)\* (.*)$", line)
        if not m:
            continue
        text = ast.literal_eval(m.group(2))
        if m.group(1) == "cmd" and text.startswith("PORT "):
            texts["port"] = text + "\r\n"
        if m.group(1) == "resp" and text.startswith("227 "):
            texts["reply"] = text + "\r\n"
    assert active == passive == ["readme.txt"], (active, passive)
    assert set(texts) == {"port", "reply"}, debug.getvalue()
    print(json.dumps(texts))


def read_port(text):
    # PORT <SP> h1,h2,h3,h4,p1,p2 <CRLF>, every number decimal and at most 255.
    m = re.fullmatch(r"PORT (\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\r\n", text)
    if not m:
        return None
    numbers = [int(n) for n in m.groups()]
    if any(n > 255 for n in numbers):
        return None
    return {"host": numbers[:4], "port": numbers[4] << 8 | numbers[5]}


def read_reply(text):
    host, port = ftplib.parse227(text.rstrip("\r\n"))
    return {"host_text": host, "host": [int(n) for n in host.split(".")], "port": port}


def main():
    if sys.argv[1:] == ["capture"]:
        capture()
    elif len(sys.argv) == 4 and sys.argv[1] == "read":
        port = bytes.fromhex(sys.argv[2]).decode("ascii")
        reply = bytes.fromhex(sys.argv[3]).decode("ascii")
        print(json.dumps({"port": read_port(port), "reply": read_reply(reply)}))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
