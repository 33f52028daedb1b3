#!/usr/bin/env python3
"""Python's reading of addresses and host texts, for comparison with the
client's parser. Input: a JSON file {"urls": [hex...], "texts": [hex...]};
output on standard output:
  urls:   per address {"ok": true, "host", "port", "path"} or
          {"ok": false, "error": text}, from urllib.parse.urlsplit (the host
          as written, the port with the scheme's default, the path with its
          query and fragment, "/" when empty);
  domain, ip: re.fullmatch of the two host patterns, per text;
  ipv4:   socket.inet_pton(AF_INET) as a host-order number, 0 when refused.
"""
import json
import re
import socket
import sys
import urllib.parse

DOMAIN = re.compile(rb"^(?:[a-zA-Z0-9-]+\.)+[a-zA-Z]{2,}$")
IPV4 = re.compile(rb"^(?:[0-9]{1,3}\.){3}[0-9]{1,3}$")
IPV6 = re.compile(rb"^(?:[A-Fa-f0-9]{1,4}:){7}[A-Fa-f0-9]{1,4}$")


def split(url):
    try:
        parts = urllib.parse.urlsplit(url)
        host, _ = parts._hostinfo
        port = parts.port
        if parts.scheme not in ("http", "https"):
            return {"ok": False, "error": "scheme " + parts.scheme}
        if port is None:
            port = 80 if parts.scheme == "http" else 443
        path = parts.path or "/"
        if parts.query:
            path += "?" + parts.query
        if parts.fragment:
            path += "#" + parts.fragment
        return {"ok": True, "host": host, "port": port, "path": path}
    except ValueError as error:
        return {"ok": False, "error": str(error)}


def ipv4(text):
    try:
        return int.from_bytes(socket.inet_pton(socket.AF_INET, text.decode("latin-1")), "big")
    except (OSError, ValueError):
        return 0


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        data = json.load(f)
    urls = [bytes.fromhex(h).decode("latin-1") for h in data["urls"]]
    texts = [bytes.fromhex(h) for h in data["texts"]]
    json.dump({
        "urls": [split(u) for u in urls],
        "domain": [DOMAIN.fullmatch(t) is not None for t in texts],
        "ip": [IPV4.fullmatch(t) is not None or IPV6.fullmatch(t) is not None for t in texts],
        "ipv4": [ipv4(t) for t in texts],
    }, sys.stdout)


if __name__ == "__main__":
    main()
