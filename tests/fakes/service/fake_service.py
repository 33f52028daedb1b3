#!/usr/bin/env python3
"""Stand-in for the local system service that the desktop client talks to.

It listens on the three local stream sockets of the link in the folder given on
the command line, one thread per socket, registers clients (128-byte records),
answers every request with a whole 18432-byte record holding the reply fields of
its code (none for code 0), sends service messages on command, and journals
every record in both directions as one JSON line each, with the bytes in hex and
its own decoding.

The layouts are written here from the wire format alone, with Python's struct
module and explicit offsets; nothing is taken from the client's headers.

Commands come from standard input and from a scenario file, one per line:

  reg_status <socket> <n>      status of the registration reply on that socket
  reg_id <socket> <n>          client id of the registration reply on that socket
  reg_close <socket>           close that socket instead of replying to its registration
  reg_hold                     keep the registration replies back until `reg_release`
  reg_release                  lets the held registration replies go
  client_id <n>                client id of all three sockets (default 1)
  chunk <n>                    write every record in pieces of n bytes (0 = whole)
  close_mid <code>             reply to <code> with half a record, then close
  close_on <code> [times]      close right after reading a request <code> (only the
                               next <times> of them when given)
  no_answer <code>             read requests <code> and never answer them
  echo on|off                  replies carry the request's Ret2 and Ret3 (a marker)
  full_texts on|off            the 22 reply's version and install-directory texts fill
                               their 32 and 260 bytes (cut, or padded with "#"), no NUL
  set <name> <value>           reply values: filter_state, install_dir, version_text, info_ok
                               (Ret1 of the 22 reply, 1 by default),
                               connect_stage, connect_filter_state, connect_error,
                               attempt_limit, launcher_ret1, launcher_ret2, radius_ret1,
                               rules_ret1 (the result word of the reply to 16)
  send <code> [Ret1 [Ret2 [Ret3 [hex payload at 20]]]]
                               sends a service message on the service-to-client socket
  send_and_close <code> [...]  the same, then closes the service-to-client link
  delay <code> <ms>            answer requests <code> only after <ms>
  stats <key> [<key> ...]      the statistics records the replies to 18 give by index (Ret2):
                               key as listed, the rest a pattern of key and index; past the
                               list a record with key 0
  stats_error <index> <n>      the reply to 18 for that index carries error <n> in Ret1
  hold <code>                  keep the replies to <code> back until `release <code>`
  release <code>               lets the held replies to <code> go
  launcher_wait <n>            the next <n> replies to 40 say that no instance has registered
                               yet (Ret1 1, Ret2 0); later ones carry launcher_ret1/ret2
  chatter <ms> <code> [Ret1 [Ret2 [Ret3]]]
                               sends that service message every <ms> on the service-to-client
                               socket while a client is linked, journalled only as an event
                               "chatter" with the count every 25 messages; `chatter off` stops it
  connect_plan <stage>:<error>:<limit>[:<filter state>] ...
                               the replies to the next connect requests, one each in
                               order; after them the `set` values answer again
  during_connect <n> <command...>
                               runs the command while connect request <n> (counted from
                               the start or the last connect_reset, from 1) is open,
                               before its reply; several per request run in order
  connect_reset                forgets the count, the plan and the commands above
  send_rules <word1> [count [Ret1 [Ret2]]]
                               51: a rule header (word 0 = 0x11000, word 1 as given) and
                               a table of <count> entries, each image sealed with its CRC-32
  send_comments <Ret1> <Ret2> [text|text|...]
                               52: the texts at 20, 20 + Ret2, ... (as far as they fit)
  send_reconnect               54 with a marked payload; the client's 1 is compared with it
  send_pki58 <profile id>      58; its answer is checked (event "pki_check")
  send_pki59 key=value ...     59 signed by the gateway: mode=attached|detached,
                               content=<hex> (at most 64 bytes), push=<text> or pushhex=<hex>,
                               expire=now[+-N]|<seconds>, tamper=1 (a changed signature byte),
                               clen=/p7len=/pushlen=<n> (length words as sent),
                               p7hex=<hex> (these bytes instead of a signature; no pki_dir)
  second_factor <auth type>|off
                               the demo gateway wants a second factor: a connect without an
                               accepted 37 since the last one is answered by 60 (Ret1 the auth
                               type), then stage 9 / error -16; the next is granted (stage 0,
                               filter state 7), then 64 says connecting (level 5, compliance
                               wanted) and, once the client's 28 arrives, connected (level 100)
  demo_grant on|off            with neither a second factor nor a tunnel, the demo gateway
                               still grants a connect as above (64 connecting, then
                               connected once the client's 28 arrives)
  radius_accept <regex>        a 37 whose secret matches the whole regex is accepted (Ret1 0),
                               any other refused (Ret1 1)
  tunnel <fifo> <status>|off   a granted connect first writes "connect" to the tunnel harness's
                               control FIFO and waits (30 s) for "state 7" in its status file;
                               another outcome answers stage 10 (gateway not responding); 6
                               writes "disconnect"
  vanish                       closes every link and listening socket, removes the files
  return                       listens again
  expect <code>|registered     (scenario) waits for the next request / a full registration;
                               another request code first fails the road
  sleep <ms>
  quit

The key-agreement senders need `set pki_dir <folder>`: the certificate fixtures with
ca.pem, gw.pem and gw.key. Every 58 answer is checked here: the PKCS#7 over the 64
public-key bytes with `openssl cms -verify` against ca.pem, the public key against the
one openssl's GOST engine computes from the private key, and the aux-info items with
a reader of their own.

The first record on every link must be a registration (the kind, the name to its NUL,
zero bytes behind it); when it is not (a request sent before the registration), event
"not_registration" with the socket, and the link goes on as after a refused registration.

Every unregister record (code 0) is checked: event "unregister" with the client id, the
kind at 20 (clientKind) and whether every other byte is zero.

Every command is acknowledged in the journal ({"kind": "ack", "n": <count>}).
Sockets are named cl_srv, srv_cl and connection.
"""

import argparse
import json
import os
import pwd
import queue
import re
import select
import subprocess
import tempfile
import socket
import struct
import sys
import threading
import time
import zlib

REG_SIZE = 128
MSG_SIZE = 18432
DATA = 20

SOCKET_FILES = {
    "cl_srv": "zorvlink_cl_srv_ipc.socket",
    "srv_cl": "zorvlink_srv_cl_ipc.socket",
    "connection": "zorvlink_connection_ipc.socket",
}
SOCKET_ORDER = ["cl_srv", "srv_cl", "connection"]

CODE_NAMES = {
    0: "Request_Unregister", 1: "Request_GetFilterState", 3: "Request_Connect",
    6: "Request_Disconnect", 10: "Request_GetFlushDNS", 11: "Request_SetFlushDNS",
    12: "Request_SetRestartAdapters", 13: "Request_GetRestartAdapters",
    16: "Request_SetFilterRules", 18: "Request_GetStatistics", 22: "Request_GetServiceInfo",
    28: "Request_TunnelSetSettings", 29: "Request_UpdateNetwokSettings",
    30: "Request_InterruptConnection", 37: "Request_RadiusInfo", 40: "Request_LauncherActivate",
    41: "Request_KeepAlive", 45: "Request_SrvStopped", 50: "Request_SrvFilterStateChanged",
    51: "Request_SrvFilterRulesChanged", 52: "Request_SrvFilterRulesCommentsChanged",
    54: "Request_SrvReconnect", 55: "Request_SrvUpdateDownloaded", 56: "Request_SrvScriptDownloaded",
    57: "Request_SrvNewKeysAllowed", 58: "Request_SrvCreatePKIData", 59: "Request_SrvVerifyPKI",
    60: "Request_SrvAuthType", 62: "Request_SrvOTPError", 63: "Request_SrvSessionTerminated",
    64: "Request_SrvAccessLevel", 65: "Request_SrvShowMainWindow",
}


# --- Layouts -----------------------------------------------------------------

def u32(buf, off):
    return struct.unpack_from("<I", buf, off)[0]


def i32(buf, off):
    return struct.unpack_from("<i", buf, off)[0]


def text(buf, off, width):
    raw = bytes(buf[off:off + width])
    end = raw.find(b"\0")
    raw = raw if end < 0 else raw[:end]
    return raw.decode("utf-8", "replace")


def put_text(buf, off, width, value):
    raw = value.encode("utf-8")[:width - 1]
    buf[off:off + width] = raw + b"\0" * (width - len(raw))


def put_full_text(buf, off, width, value):
    raw = value.encode("utf-8")[:width]
    buf[off:off + width] = raw + b"#" * (width - len(raw))


def decode_registration(buf):
    return {"kind": buf[0], "userName": text(buf, 1, 127)}


def is_registration(buf):
    """A registration record as the client lays it out: the kind, the login
    name to its NUL and nothing but zero bytes behind it. The head of a
    message record (code, client id, Ret1...) read in its place is not one."""
    end = bytes(buf[1:]).find(b"\0")
    return end >= 0 and not any(buf[1 + end:])


def decode_registration_reply(buf):
    return {"status": buf[0], "clientId": struct.unpack_from("<i", buf, 1)[0]}


def decode_header(buf):
    code, client_id, ret1, ret2, ret3 = struct.unpack_from("<Iiiii", buf, 0)
    ret3 &= 0xFFFFFFFF
    return {"code": code, "name": CODE_NAMES.get(code, ""), "clientId": client_id,
            "Ret1": ret1, "Ret2": ret2, "Ret3": ret3}


def decode_blobs(buf, start, lengths, names):
    out, at = {}, start
    for name, length in zip(names, lengths):
        if at + length > MSG_SIZE:
            out["overflow"] = True
            break
        out[name] = bytes(buf[at:at + length]).hex()
        at += length
    return out


def decode_message(buf, direction, sock):
    """The fields of the record as this side understands them."""
    d = decode_header(buf)
    code = d["code"]
    request = (direction == "in" and sock != "srv_cl") or (direction == "out" and sock == "srv_cl")
    if request:
        if code == 0:
            d["kind"] = u32(buf, 20)
        elif code == 3:
            d.update({
                "zero": i32(buf, 8), "connectClientId": i32(buf, 12), "profileId": i32(buf, 20),
                "type": u32(buf, 24), "uniqId": bytes(buf[28:60]).hex(), "gateway": u32(buf, 60),
                "typeExt": buf[64], "tunnelGroup": text(buf, 65, 21),
                "certSubjInfo": text(buf, 86, 512), "cryptoAlg": u32(buf, 600),
                "cn": text(buf, 604, 256), "upn": text(buf, 860, 256)})
        elif code == 6:
            d["reason"] = text(buf, 20, MSG_SIZE - 20)
            end = 20 + len(buf[20:].split(b"\0", 1)[0])
            d["reasonLength"] = end - 20
            d["zeroAfterReason"] = not any(buf[end:])
        elif code in (11, 12):
            d["switch"] = buf[20]
        elif code in (16, 51):
            d["rules"] = bytes(buf[20:52]).hex()
            d["atable"] = bytes(buf[52:3132]).hex()
            if code == 16:
                # Both images with their lengths and check words, as this
                # side reads them: each image ends in the CRC-32 of the bytes
                # before it.
                d.update({"lengthsOk": d["Ret1"] == 32 and d["Ret2"] == 3080,
                          "word0": u32(buf, 20), "word1": u32(buf, 24),
                          "rulesCheckOk": u32(buf, 48) == zlib.crc32(bytes(buf[20:48])),
                          "atableCheckOk": u32(buf, 3128) == zlib.crc32(bytes(buf[52:3128]))})
        elif code == 18:
            d["index"] = d["Ret2"]
        elif code == 37:
            d["login"] = text(buf, 312, 64)
            d["secret"] = text(buf, 376, 64)
        elif code == 52:
            count, stride, texts = d["Ret1"], d["Ret2"], []
            if stride > 0:
                for i in range(max(count, 0)):
                    off = 20 + i * stride
                    if off >= MSG_SIZE:
                        break
                    texts.append(text(buf, off, min(stride, MSG_SIZE - off)))
            d["texts"] = texts
        elif code == 58:
            d["profileId"] = d["Ret2"]
        elif code == 59:
            lens = [u32(buf, 28), u32(buf, 24), u32(buf, 40)]
            d.update({"detachedLength": lens[1], "pkcs7Length": lens[0], "pushLength": lens[2],
                      "pinExpire": u32(buf, 44)})
            d.update(decode_blobs(buf, 48, lens, ["pkcs7", "content", "push"]))
    else:
        if code == 1:
            d["filterState"] = d["Ret1"]
        elif code == 3:
            d.update({"stage": d["Ret1"], "filterState": d["Ret2"], "error": d["Ret3"],
                      "attemptLimit": u32(buf, 20), "word24": u32(buf, 24), "word28": u32(buf, 28)})
        elif code in (10, 13):
            d["switch"] = buf[20]
        elif code == 18:
            d.update({"error": d["Ret1"], "key": u32(buf, 20), "record": bytes(buf[20:92]).hex()})
        elif code == 22:
            d.update({"ok": d["Ret1"], "versions": [u32(buf, 20 + 4 * i) for i in range(5)],
                      "versionText": text(buf, 40, 32), "installDir": text(buf, 72, 260)})
        elif code == 58:
            lens = [u32(buf, 20 + 4 * i) for i in range(5)]
            d.update({"certLength": lens[0], "pubLength": lens[1], "sigLength": lens[2],
                      "privLength": lens[3], "auxLength": lens[4]})
            d.update(decode_blobs(buf, 48, lens, ["certificate", "publicKey", "signature",
                                                  "privateKey", "auxInfo"]))
        elif code == 59:
            d.update({"verified": d["Ret1"] == 0 and d["Ret3"] == 0,
                      "content": bytes(buf[20:20 + max(0, min(d["Ret2"], 64))]).hex(),
                      "payloadZero": not any(buf[20:])})
    return d


def stats_record(key, index):
    """A 72-byte statistics record: the key, then bytes of key and index."""
    record = bytearray((key + index * 16 + i) & 0xFF for i in range(72))
    struct.pack_into("<I", record, 0, key & 0xFFFFFFFF)
    return record


def new_record(code):
    buf = bytearray(MSG_SIZE)
    struct.pack_into("<I", buf, 0, code)
    return buf


# --- Messages of the key agreement and the filter rules --------------------------

def sealed(image, check_at):
    """The image with the CRC-32 of the bytes before its check word stored there."""
    image = bytearray(image)
    struct.pack_into("<I", image, check_at, zlib.crc32(bytes(image[:check_at])) & 0xFFFFFFFF)
    return image


def rules_image(word1):
    image = bytearray(32)
    struct.pack_into("<8I", image, 0, 0x11000, word1 & 0xFFFFFFFF, 0x22, 0x33, 0x44, 0x55, 0x66, 0)
    return sealed(image, 28)


def atable_image(count):
    image = bytearray((i * 7 + 3) & 0xFF for i in range(3080))
    struct.pack_into("<i", image, 3072, count)
    return sealed(image, 3076)


def rules_message(word1, count=2, ret1=32, ret2=3080):
    msg = new_record(51)
    struct.pack_into("<ii", msg, 8, ret1, ret2)
    msg[20:52] = rules_image(word1)
    msg[52:3132] = atable_image(count)
    return msg


def comments_message(count, stride, texts):
    msg = new_record(52)
    struct.pack_into("<ii", msg, 8, count, stride)
    for i, item in enumerate(texts):
        at = DATA + i * stride
        raw = item.encode("utf-8") + b"\0"
        if stride < 0 or at + len(raw) > MSG_SIZE:
            break
        msg[at:at + len(raw)] = raw
    return msg


def openssl(args, data=None):
    return subprocess.run(["openssl"] + args, input=data, capture_output=True)


def gateway_signature(pki_dir, content, attached):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "content")
        with open(path, "wb") as f:
            f.write(content)
        args = ["cms", "-sign", "-binary", "-outform", "DER", "-in", path, "-md", "sha256",
                "-signer", os.path.join(pki_dir, "gw.pem"), "-inkey", os.path.join(pki_dir, "gw.key")]
        if attached:
            args.append("-nodetach")  # detached is openssl's default
        done = openssl(args)
        if done.returncode != 0:
            raise RuntimeError("openssl cms -sign: " + done.stderr.decode(errors="replace"))
        return done.stdout


def verify_message(options, pki_dir):
    mode = options.get("mode", "attached")
    content = bytes.fromhex(options.get("content", "00" * 32))
    if "p7hex" in options:
        p7 = bytearray.fromhex(options["p7hex"])
    else:
        p7 = bytearray(gateway_signature(pki_dir, content, mode == "attached"))
    if options.get("tamper") == "1":
        p7[-1] ^= 0x01  # the last byte of the signature value
    detached = content if mode == "detached" else b""
    if "pushhex" in options:
        push = bytes.fromhex(options["pushhex"])
    else:
        push = options.get("push", "").encode("utf-8")
    expire = options.get("expire", "0")
    if expire.startswith("now"):
        expire = int(time.time()) + (int(expire[3:]) if len(expire) > 3 else 0)
    msg = new_record(59)
    struct.pack_into("<I", msg, 24, int(options["clen"], 0) if "clen" in options else len(detached))
    struct.pack_into("<I", msg, 28, int(options["p7len"], 0) if "p7len" in options else len(p7))
    struct.pack_into("<I", msg, 40, int(options["pushlen"], 0) if "pushlen" in options else len(push))
    struct.pack_into("<I", msg, 44, int(expire) & 0xFFFFFFFF)
    blobs = bytes(p7) + detached + push
    blobs = blobs[:MSG_SIZE - 48]
    msg[48:48 + len(blobs)] = blobs
    return msg


# DER of a GOST R 34.10-2012 256-bit private key on paramSetA (TC26 A); the
# 32 key bytes follow, little-endian, as openssl's GOST engine writes them.
GOST_KEY_PREFIX = bytes.fromhex("303e020100301706082a85030701010101300b06092a8503070102010101"
                                "0420")


def gost_public_key(private_le):
    """x || y (each little-endian) that openssl's GOST engine computes."""
    done = openssl(["pkey", "-engine", "gost", "-inform", "DER", "-noout", "-text"],
                   GOST_KEY_PREFIX + private_le)
    if done.returncode != 0:
        return None
    lines = done.stdout.decode().split()
    x = y = None
    for word in lines:
        if word.startswith("X:"):
            x = word[2:]
        elif word.startswith("Y:"):
            y = word[2:]
    if x is None or y is None:
        return None
    return int(x, 16).to_bytes(32, "little") + int(y, 16).to_bytes(32, "little")


def aux_items(data):
    """(tag, value) items: u8 tag, u16 little-endian length (3 + value), value."""
    items, at = [], 0
    while at < len(data):
        if len(data) - at < 3:
            return None
        length = data[at + 1] | data[at + 2] << 8
        if length < 3 or at + length > len(data):
            return None
        items.append((data[at], bytes(data[at + 3:at + length])))
        at += length
    return items


def check_pki_answer(sent, answer, pki_dir):
    """What this side finds in the client's answer to a 58."""
    d = decode_header(answer)
    out = {"Ret1": d["Ret1"], "Ret2": d["Ret2"], "Ret3": d["Ret3"]}
    if d["Ret1"] != 0:
        # A refusal keeps everything but the two result words.
        out["unchanged"] = bytes(answer[16:]) == bytes(sent[16:])
        out["ok"] = False
        return out
    lens = [u32(answer, 20 + 4 * i) for i in range(5)]
    out["lengths"] = lens
    out["kept44"] = bytes(answer[44:48]) == bytes(sent[44:48])
    if 48 + sum(lens) > MSG_SIZE or lens[1] != 64 or lens[3] != 32 or d["Ret3"] != 28 + sum(lens):
        out["ok"] = False
        return out
    at, blobs = 48, []
    for length in lens:
        blobs.append(bytes(answer[at:at + length]))
        at += length
    cert, pub, sig, priv, aux = blobs
    out["certificate"] = cert.hex()
    out["publicKey"] = pub.hex()
    out["privateKey"] = priv.hex()
    with tempfile.TemporaryDirectory() as tmp:
        sig_path, pub_path = os.path.join(tmp, "sig"), os.path.join(tmp, "pub")
        with open(sig_path, "wb") as f:
            f.write(sig)
        with open(pub_path, "wb") as f:
            f.write(pub)
        done = openssl(["cms", "-verify", "-binary", "-inform", "DER", "-in", sig_path, "-content", pub_path,
                        "-CAfile", os.path.join(pki_dir, "ca.pem"), "-purpose", "sslclient",
                        "-out", os.devnull])
        out["cms_ok"] = done.returncode == 0
    out["gost_ok"] = gost_public_key(priv) == pub
    items = aux_items(aux)
    out["aux_ok"] = items is not None and len(items) > 0
    out["aux_tags"] = [tag for tag, _ in items] if items else []
    out["ok"] = out["cms_ok"] and out["gost_ok"] and out["aux_ok"] and out["kept44"]
    return out


# --- The service -----------------------------------------------------------------

class Journal:
    def __init__(self, path):
        self._file = open(path, "a", encoding="utf-8")
        self._lock = threading.Lock()
        self._seq = 0

    def write(self, entry):
        with self._lock:
            self._seq += 1
            entry = dict(entry, seq=self._seq, time=time.monotonic())
            self._file.write(json.dumps(entry, ensure_ascii=False) + "\n")
            self._file.flush()

    def record(self, direction, sock, kind, buf, decoded):
        self.write({"dir": direction, "socket": sock, "kind": kind, "hex": bytes(buf).hex(),
                    "decoded": decoded})

    def event(self, name, **fields):
        self.write(dict(fields, kind="event", event=name))


class Closed(Exception):
    pass


class FakeService:
    def __init__(self, folder, journal):
        self.folder = folder
        self.journal = journal
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.vanished = threading.Event()
        self.links = {}          # socket name -> the link service messages go to
        self.sessions = {}       # socket name -> live links: {"conn", "kind", "registered"}
        self.listeners = {}
        self.requests = queue.Queue()  # (socket, code) of every request read, and registrations
        self.registered = set()
        # knobs
        self.reg_status = {s: 0 for s in SOCKET_ORDER}
        self.reg_id = {s: None for s in SOCKET_ORDER}
        self.reg_close = set()
        self.reg_held = None    # Event set on reg_release while replies are held
        self.client_id = 1
        self.chunk = 0
        self.close_mid = set()
        self.close_on = {}       # code -> closes left (None: every time)
        self.no_answer = set()
        self.echo = False
        self.full_texts = False
        self.values = {"info_ok": 1, "filter_state": 0, "install_dir": "/opt/zorvlink", "version_text": "1.30.3011",
                       "connect_stage": 0, "connect_filter_state": 7, "connect_error": 0,
                       "attempt_limit": 10, "launcher_ret1": 0, "launcher_ret2": 0, "radius_ret1": 0}
        self.values["pki_dir"] = ""
        self.values["rules_ret1"] = 0
        self.stats = []          # statistics keys by index
        self.stats_errors = {}   # index -> error of the reply to 18
        self.switches = {10: 0, 13: 0}
        self.delays = {}
        self.holds = {}         # code -> Event set on release
        self.connect_count = 0
        self.connect_plan = []  # (stage, error, limit, filter state or None)
        self.during = {}        # connect request number -> command lines
        self.pending58 = None   # the 58 record last sent, until its answer arrives
        self.pending54 = None   # the 54 record last sent, until the client's 1
        self.send_lock = threading.Lock()
        self.launcher_wait = 0  # replies to 40 still to say "not registered yet"
        self.chatter = None     # (stop event, thread) of the running chatter
        # the demo gateway
        self.second_factor = None   # auth type of the 60 a connect gets, or None
        self.radius_accept = None   # compiled regex of the accepted secrets, or None
        self.radius_ok = False      # a 37 was accepted since the last connect
        self.tunnel = None          # (control FIFO, status file) of the tunnel harness
        self.await28 = False        # a granted demo connect waits for the client's 28
        self.demo_grant = False     # the demo gateway grants without a second factor or tunnel

    # --- sockets
    def listen(self):
        for name in SOCKET_ORDER:
            path = os.path.join(self.folder, SOCKET_FILES[name])
            if os.path.exists(path):
                os.unlink(path)
            listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            listener.bind(path)
            os.chmod(path, 0o666)
            listener.listen(8)
            self.listeners[name] = listener
        self.vanished.clear()

    def vanish(self):
        self.vanished.set()
        with self.lock:
            links = [entry["conn"] for live in self.sessions.values() for entry in live]
            self.links = {}
            listeners, self.listeners = self.listeners, {}
            self.registered.clear()
        for conn in links + list(listeners.values()):
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            conn.close()
        for name in SOCKET_ORDER:
            path = os.path.join(self.folder, SOCKET_FILES[name])
            if os.path.exists(path):
                os.unlink(path)
        self.journal.event("vanished")

    def read_exact(self, conn, size):
        data = bytearray()
        while len(data) < size:
            try:  # the link may be closed under us by "vanish"
                ready, _, _ = select.select([conn], [], [], 0.05)
                if self.stopping.is_set():
                    raise Closed()
                if not ready:
                    continue
                piece = conn.recv(size - len(data))
            except (OSError, ValueError):
                raise Closed()
            if not piece:
                raise Closed()
            data += piece
        return data

    def write_all(self, conn, data):
        step = self.chunk if self.chunk > 0 else len(data)
        for at in range(0, len(data), step):
            conn.sendall(bytes(data[at:at + step]))

    def serve(self, name):
        """Accepts on one socket; every link is served by a thread of its own,
        so a second client (a launcher) is answered while the first stays."""
        while not self.stopping.is_set():
            listener = self.listeners.get(name)
            if listener is None or self.vanished.is_set():
                time.sleep(0.02)
                continue
            try:
                ready, _, _ = select.select([listener], [], [], 0.05)
                if not ready:
                    continue
                conn, _ = listener.accept()
            except (OSError, ValueError):
                continue
            entry = {"conn": conn, "kind": None, "registered": False}
            with self.lock:
                self.sessions.setdefault(name, []).append(entry)
                self.relink(name)
            threading.Thread(target=self.run_session, args=(name, entry), daemon=True).start()

    def relink(self, name):
        """(under self.lock) The link that service messages of that socket go
        to: the latest desktop client (kind 0), else the latest link."""
        live = self.sessions.get(name, [])
        pick = None
        for entry in live:
            if entry["kind"] == 0:
                pick = entry["conn"]
        if pick is None and live:
            pick = live[-1]["conn"]
        if pick is None:
            self.links.pop(name, None)
        else:
            self.links[name] = pick
        if any(entry["registered"] for entry in live):
            self.registered.add(name)
        else:
            self.registered.discard(name)

    def run_session(self, name, entry):
        conn = entry["conn"]
        try:
            self.session(name, conn, entry)
        except (Closed, OSError, ValueError):
            pass
        with self.lock:
            live = self.sessions.get(name, [])
            if entry in live:
                live.remove(entry)
            self.relink(name)
        try:
            conn.close()
        except OSError:
            pass
        self.journal.event("closed", socket=name)

    def peer_login(self, conn):
        creds = conn.getsockopt(socket.SOL_SOCKET, socket.SO_PEERCRED, struct.calcsize("3i"))
        _, uid, _ = struct.unpack("3i", creds)
        try:
            return uid, pwd.getpwuid(uid).pw_name
        except KeyError:
            return uid, None

    def session(self, name, conn, entry):
        reg = self.read_exact(conn, REG_SIZE)
        decoded = decode_registration(reg)
        with self.lock:
            entry["kind"] = decoded["kind"]
            self.relink(name)
        uid, login = self.peer_login(conn)
        decoded.update({"peerUid": uid, "peerLogin": login})
        self.journal.record("in", name, "registration", reg, decoded)
        if not is_registration(reg):
            self.journal.event("not_registration", socket=name)
        if name in self.reg_close:
            raise Closed()
        with self.lock:
            held = self.reg_held
        if held is not None:
            while not held.wait(0.1):
                if self.stopping.is_set():
                    raise Closed()
        accepted = decoded["kind"] in (0, 2) and login is not None and decoded["userName"] == login
        status = self.reg_status[name] if accepted else 1
        client_id = self.reg_id[name] if self.reg_id[name] is not None else self.client_id
        reply = bytearray(REG_SIZE)
        struct.pack_into("<Bi", reply, 0, status & 0xFF, client_id)
        self.journal.record("out", name, "registration", reply, decode_registration_reply(reply))
        # Counted before the reply leaves: the client's first request may
        # follow the last reply at once.
        with self.lock:
            entry["registered"] = True
            self.registered.add(name)
            if len(self.registered) == 3:
                self.requests.put(("*", "registered"))
        self.write_all(conn, reply)
        while not self.stopping.is_set():
            msg = self.read_exact(conn, MSG_SIZE)
            decoded = decode_message(msg, "in", name)
            self.journal.record("in", name, "message", msg, decoded)
            code = decoded["code"]
            if name == "srv_cl":
                # an answer to 58 or 59 (or anything the client sends back)
                if code == 58 and self.pending58 is not None:
                    sent, self.pending58 = self.pending58, None
                    self.journal.event("pki_check", **check_pki_answer(sent, msg, self.values["pki_dir"]))
                continue
            if code == 1 and name == "cl_srv" and self.pending54 is not None:
                sent, self.pending54 = self.pending54, None
                self.journal.event("reconnect_echo", ok=bytes(msg[8:]) == bytes(sent[8:]))
            self.requests.put((name, code))
            if code == 0:
                rest = bytes(msg[8:20]) + bytes(msg[24:])
                self.journal.event("unregister", socket=name, clientId=decoded["clientId"],
                                   clientKind=decoded.get("kind"), restZero=not any(rest))
            if code in self.close_on:
                left = self.close_on[code]
                if left is not None:
                    if left <= 1:
                        del self.close_on[code]
                    else:
                        self.close_on[code] = left - 1
                raise Closed()
            if code == 0 or code in self.no_answer:
                continue
            planned = self.open_connect() if code == 3 and name == "connection" else None
            if planned is None and code == 3 and name == "connection":
                planned = self.demo_connect()
            if code == 37 and self.radius_accept is not None:
                with self.lock:
                    self.radius_ok = self.radius_accept.fullmatch(decoded.get("secret", "")) is not None
            if code == 6 and self.tunnel is not None:
                self.tunnel_command("disconnect")
            if code in self.delays:
                time.sleep(self.delays[code] / 1000.0)
            self.wait_release(code)
            reply = self.reply_for(msg, code, planned)
            self.journal.record("out", name, "message", reply, decode_message(reply, "out", name))
            if code in self.close_mid:
                conn.sendall(bytes(reply[:MSG_SIZE // 2]))
                raise Closed()
            self.write_all(conn, reply)
            if code == 3 and name == "connection" and planned is not None and len(planned) > 4:
                self.send_access_level(5)   # connecting, compliance wanted
            if code == 28 and self.await28:
                self.await28 = False
                self.send_access_level(100)

    # --- the demo gateway
    def demo_connect(self):
        """The reply of a connect to the demo gateway (or None when there is no
        demo): a second factor first, then the grant, over the tunnel when one
        is set up."""
        if self.second_factor is None and self.tunnel is None and not self.demo_grant:
            return None
        with self.lock:
            accepted, self.radius_ok = self.radius_ok, False
        if self.second_factor is not None and not accepted:
            self.send_message(["60", str(self.second_factor)])
            return (9, -16, self.values["attempt_limit"], 0)
        if self.tunnel is not None and not self.tunnel_connect():
            return (10, 0, self.values["attempt_limit"], 0)
        self.await28 = True
        return (0, 0, self.values["attempt_limit"], 7, "granted")

    def send_access_level(self, level):
        self.send_message(["64", "0", str(level), "1"])

    def tunnel_command(self, line):
        fifo, _ = self.tunnel
        with open(fifo, "w", encoding="utf-8") as control:
            control.write(line + "\n")
        self.journal.event("tunnel", command=line)

    def tunnel_connect(self):
        _, status = self.tunnel
        start = os.path.getsize(status) if os.path.exists(status) else 0
        self.tunnel_command("connect")
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not self.stopping.is_set():
            with open(status, encoding="utf-8", errors="replace") as f:
                f.seek(start)
                lines = f.read().splitlines()
            for line in lines:
                if line == "state 7":
                    self.journal.event("tunnel_up")
                    return True
                if line.startswith("connect failed") or (line.startswith("state ") and line != "state 7"):
                    self.journal.event("tunnel_failed", line=line)
                    return False
            time.sleep(0.1)
        self.journal.event("tunnel_failed", line="timeout")
        return False

    def open_connect(self):
        """A connect request arrived: its number, the commands to run while it
        is open, and its planned reply (or None)."""
        with self.lock:
            self.connect_count += 1
            n = self.connect_count
            actions = self.during.pop(n, [])
            planned = self.connect_plan.pop(0) if self.connect_plan else None
        self.journal.event("connect_open", n=n)
        for line in actions:
            try:
                self.command(line)
            except Exception as error:  # a bad command must not end the session
                self.journal.event("command_failed", line=line, error=str(error))
        return planned

    def wait_release(self, code):
        while True:
            with self.lock:
                held = self.holds.get(code)
            if held is None or held.wait(0.05) or self.stopping.is_set() or self.vanished.is_set():
                return

    def reply_for(self, request, code, planned=None):
        v = self.values
        reply = new_record(code)
        struct.pack_into("<i", reply, 4, i32(request, 4))
        if code == 1:
            struct.pack_into("<i", reply, 8, v["filter_state"])
        elif code == 3:
            stage, error, limit, filter_state = planned[:4] if planned is not None else (
                v["connect_stage"], v["connect_error"], v["attempt_limit"], None)
            if filter_state is None:
                filter_state = v["connect_filter_state"]
            struct.pack_into("<iiIIII", reply, 8, stage, filter_state, error & 0xFFFFFFFF,
                             limit & 0xFFFFFFFF, 0, 0)
        elif code in (10, 13):
            reply[20] = self.switches[code]
        elif code in (11, 12):
            self.switches[10 if code == 11 else 13] = request[20]
        elif code == 16:
            struct.pack_into("<i", reply, 8, v["rules_ret1"])
        elif code == 18:
            index = i32(request, 12)
            struct.pack_into("<i", reply, 8, self.stats_errors.get(index, 0))
            if 0 <= index < len(self.stats):  # else key 0 at 20: no more records
                reply[20:92] = stats_record(self.stats[index], index)
        elif code == 22:
            struct.pack_into("<i5I", reply, 8, v["info_ok"], 0, 0, 0, 0, 0)
            struct.pack_into("<5I", reply, 20, 1, 30, 3011, 0, 0)
            put = put_full_text if self.full_texts else put_text
            put(reply, 40, 32, v["version_text"])
            put(reply, 72, 260, v["install_dir"])
        elif code == 37:
            ret1 = v["radius_ret1"]
            if self.radius_accept is not None:
                ret1 = 0 if self.radius_ok else 1
            struct.pack_into("<i", reply, 8, ret1)
        elif code == 40:
            with self.lock:
                waiting = self.launcher_wait > 0
                if waiting:
                    self.launcher_wait -= 1
            if waiting:
                struct.pack_into("<ii", reply, 8, 1, 0)
            else:
                struct.pack_into("<ii", reply, 8, v["launcher_ret1"], v["launcher_ret2"])
        if self.echo:
            reply[12:20] = request[12:20]
        return reply

    def send_message(self, args, close_after=False, journal=True):
        code = int(args[0], 0)
        msg = new_record(code)
        words = [int(a, 0) for a in args[1:4]]
        for i, word in enumerate(words):
            struct.pack_into("<I" if i == 2 else "<i", msg, 8 + 4 * i,
                             word & 0xFFFFFFFF if i == 2 else word)
        if len(args) > 4:
            payload = bytes.fromhex(args[4])[:MSG_SIZE - DATA]
            msg[DATA:DATA + len(payload)] = payload
        self.send_record(msg, close_after, journal)

    def send_record(self, msg, close_after=False, journal=True):
        code = u32(msg, 0)
        with self.lock:
            conn = self.links.get("srv_cl")
        if conn is None:
            if journal:
                self.journal.event("send_failed", code=code)
            return
        if journal:
            self.journal.record("out", "srv_cl", "message", msg, decode_message(msg, "out", "srv_cl"))
        with self.send_lock:
            self.write_all(conn, msg)
            if close_after:
                conn.shutdown(socket.SHUT_RDWR)

    # --- chatter
    def start_chatter(self, period_ms, message):
        stop = threading.Event()

        def run():
            sent = 0
            while not stop.wait(period_ms / 1000.0) and not self.stopping.is_set():
                with self.lock:
                    linked = "srv_cl" in self.links and "srv_cl" in self.registered
                if not linked:
                    continue
                try:
                    self.send_message(message, journal=False)
                    sent += 1
                    if sent % 25 == 0:
                        self.journal.event("chatter", sent=sent)
                except OSError:
                    pass  # the client went away meanwhile
            self.journal.event("chatter_stopped", sent=sent)

        thread = threading.Thread(target=run, daemon=True)
        self.chatter = (stop, thread)
        thread.start()

    def stop_chatter(self):
        if self.chatter is not None:
            stop, thread = self.chatter
            stop.set()
            thread.join(timeout=2)
            self.chatter = None

    # --- commands
    def command(self, line, road=None):
        words = line.split()
        if not words or words[0].startswith("#"):
            return True
        op, args = words[0], words[1:]
        if op == "reg_status":
            self.reg_status[args[0]] = int(args[1], 0)
        elif op == "reg_id":
            self.reg_id[args[0]] = int(args[1], 0)
        elif op == "reg_close":
            self.reg_close.add(args[0])
        elif op == "reg_hold":
            with self.lock:
                self.reg_held = threading.Event()
        elif op == "reg_release":
            with self.lock:
                held, self.reg_held = self.reg_held, None
            if held is not None:
                held.set()
        elif op == "client_id":
            self.client_id = int(args[0], 0)
        elif op == "chunk":
            self.chunk = int(args[0], 0)
        elif op == "close_mid":
            self.close_mid.add(int(args[0], 0))
        elif op == "close_on":
            self.close_on[int(args[0], 0)] = int(args[1], 0) if len(args) > 1 else None
        elif op == "no_answer":
            self.no_answer.add(int(args[0], 0))
        elif op == "echo":
            self.echo = args[0] == "on"
        elif op == "full_texts":
            self.full_texts = args[0] == "on"
        elif op == "set":
            current = self.values[args[0]]
            self.values[args[0]] = int(args[1], 0) if isinstance(current, int) else " ".join(args[1:])
        elif op == "send":
            self.send_message(args)
        elif op == "send_and_close":
            self.send_message(args, close_after=True)
        elif op == "stats":
            self.stats = [int(a, 0) for a in args]
        elif op == "stats_error":
            self.stats_errors[int(args[0], 0)] = int(args[1], 0)
        elif op == "delay":
            self.delays[int(args[0], 0)] = int(args[1], 0)
        elif op == "hold":
            with self.lock:
                self.holds[int(args[0], 0)] = threading.Event()
        elif op == "release":
            with self.lock:
                held = self.holds.pop(int(args[0], 0), None)
            if held is not None:
                held.set()
        elif op == "launcher_wait":
            with self.lock:
                self.launcher_wait = int(args[0], 0)
        elif op == "chatter":
            self.stop_chatter()
            if args[0] != "off":
                self.start_chatter(int(args[0], 0), args[1:])
        elif op == "connect_plan":
            plan = []
            for item in args:
                fields = [int(f, 0) for f in item.split(":")]
                plan.append((fields[0], fields[1], fields[2], fields[3] if len(fields) > 3 else None))
            with self.lock:
                self.connect_plan.extend(plan)
        elif op == "during_connect":
            with self.lock:
                self.during.setdefault(int(args[0], 0), []).append(" ".join(args[1:]))
        elif op == "connect_reset":
            with self.lock:
                self.connect_count = 0
                self.connect_plan = []
                self.during = {}
        elif op == "send_rules":
            self.send_record(rules_message(*[int(a, 0) for a in args]))
        elif op == "send_comments":
            texts = " ".join(args[2:]).split("|") if len(args) > 2 else []
            self.send_record(comments_message(int(args[0], 0), int(args[1], 0), texts))
        elif op == "send_reconnect":
            msg = new_record(54)
            struct.pack_into("<iiI", msg, 8, 0x1111, 0x2222, 0x3333)
            msg[DATA:DATA + 256] = bytes(range(256))
            self.pending54 = bytes(msg)
            self.send_record(msg)
        elif op == "send_pki58":
            msg = new_record(58)
            struct.pack_into("<i", msg, 12, int(args[0], 0))
            msg[44:48] = b"\xA5\xA5\xA5\xA5"  # the answer keeps what it does not set
            self.pending58 = bytes(msg)
            self.send_record(msg)
        elif op == "send_pki59":
            options = dict(a.split("=", 1) for a in args)
            self.send_record(verify_message(options, self.values["pki_dir"]))
        elif op == "second_factor":
            self.second_factor = None if args[0] == "off" else int(args[0], 0)
        elif op == "demo_grant":
            self.demo_grant = args[0] == "on"
        elif op == "radius_accept":
            self.radius_accept = re.compile(" ".join(args))
        elif op == "tunnel":
            self.tunnel = None if args[0] == "off" else (args[0], args[1])
        elif op == "vanish":
            self.vanish()
        elif op == "return":
            self.listen()
            self.journal.event("returned")
        elif op == "sleep":
            time.sleep(int(args[0]) / 1000.0)
        elif op == "expect":
            return self.expect(args[0], road)
        elif op == "quit":
            self.stopping.set()
        else:
            self.journal.event("unknown_command", line=line)
        return True

    def expect(self, what, road):
        try:
            sock, got = self.requests.get(timeout=30)
        except queue.Empty:
            self.journal.event("road_step", expected=what, got=None, ok=False, step=road)
            return False
        ok = (got == "registered") if what == "registered" else (got == int(what, 0))
        self.journal.event("road_step", expected=what, got=got, socket=sock, ok=ok, step=road)
        return ok

    def run_scenario(self, path):
        with open(path, encoding="utf-8") as f:
            lines = [line.strip() for line in f]
        ok = True
        for step, line in enumerate(lines):
            if not line or line.startswith("#"):
                continue
            if not self.command(line, road=step):
                ok = False
                break
        self.journal.event("road_done", ok=ok)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dir", required=True, help="folder of the three sockets")
    parser.add_argument("--journal", required=True, help="JSON-lines journal to append to")
    parser.add_argument("--scenario", help="file of commands run on a thread of its own")
    args = parser.parse_args()

    service = FakeService(args.dir, Journal(args.journal))
    service.listen()
    threads = [threading.Thread(target=service.serve, args=(name,), daemon=True) for name in SOCKET_ORDER]
    for thread in threads:
        thread.start()
    if args.scenario:
        threading.Thread(target=service.run_scenario, args=(args.scenario,), daemon=True).start()

    # Ready: the starter waits for these six bytes; nothing else goes to stdout.
    sys.stdout.write("READY\n")
    sys.stdout.flush()
    os.dup2(sys.stderr.fileno(), sys.stdout.fileno())

    count = 0
    for line in sys.stdin:
        count += 1
        try:
            service.command(line.strip())
        except Exception as error:  # a bad command must not end the service
            service.journal.event("command_failed", line=line.strip(), error=str(error))
        service.journal.write({"kind": "ack", "n": count})
        if service.stopping.is_set():
            break
    service.stopping.set()
    for thread in threads:
        thread.join(timeout=2)
    for name in SOCKET_ORDER:
        path = os.path.join(args.dir, SOCKET_FILES[name])
        if os.path.exists(path):
            os.unlink(path)


if __name__ == "__main__":
    main()
