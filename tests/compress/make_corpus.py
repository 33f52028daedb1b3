"""Makes the round-trip corpus of the compression modules.

Each part is a file <name>.units of records: a 32-bit little-endian length,
then that many bytes. A unit is split into blocks of the module's block
size by the reader; packet units are one IP packet each.

Parts: text (the system's common licence texts), elf (a program binary),
gzip and xz (compressed text), equal (one byte repeated), random, tiny
(units of 1 to 3 bytes), and packets: loopback traffic of a web server and
a TLS session captured with dumpcap inside a network namespace of its own,
read back with tshark. Where the machine gives no network namespace (not
root) the packet part is left out and `packets.skipped` says why; a missing
tool or a capture that fails in the namespace is an error.

Usage: make_corpus.py <output directory>
"""
import glob
import gzip
import lzma
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile


def write_units(path, units):
    with open(path, 'wb') as f:
        for u in units:
            f.write(struct.pack('<I', len(u)) + u)


def read_units(path):
    with open(path, 'rb') as f:
        data = f.read()
    units, at = [], 0
    while at < len(data):
        (n,) = struct.unpack_from('<I', data, at)
        units.append(data[at + 4:at + 4 + n])
        at += 4 + n
    return units


def licence_text():
    text = b''
    for name in sorted(glob.glob('/usr/share/common-licenses/*')):
        if os.path.isfile(name):
            with open(name, 'rb') as f:
                text += f.read()
    return text[:240 * 1024]


def elf_binary():
    for path in ('/bin/bash', '/usr/bin/env', sys.executable):
        with open(os.path.realpath(path), 'rb') as f:
            data = f.read()
        if data[:4] == b'\x7fELF':
            return data[:256 * 1024]
    raise RuntimeError('no ELF binary found')


CAPTURE = r'''
set -e
ip link set lo up mtu 1500
# one segment per packet, as on a real link
ip link set lo gso_max_size 1500 gso_max_segs 1 2>/dev/null || true
dumpcap -q -P -i lo -w "$DIR/cap.pcap" -a duration:30 >/dev/null 2>&1 &
cap=$!
sleep 1.5
cd "$DIR/www"
"$PY" -m http.server 8080 --bind 127.0.0.1 >/dev/null 2>&1 &
web=$!
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$DIR/key.pem" -out "$DIR/cert.pem" \
  -days 1 -subj /CN=corpus >/dev/null 2>&1
openssl s_server -accept 127.0.0.1:4433 -cert "$DIR/cert.pem" -key "$DIR/key.pem" -quiet \
  >/dev/null 2>&1 &
tls=$!
sleep 1
"$PY" - <<'PY'
import urllib.request
for name in ('text.txt', 'program.bin'):
    urllib.request.urlopen('http://127.0.0.1:8080/' + name, timeout=10).read()
PY
head -c 20000 "$DIR/www/text.txt" | timeout 10 openssl s_client -connect 127.0.0.1:4433 -quiet \
  >/dev/null 2>&1 || true
sleep 1
kill $web $tls 2>/dev/null || true
kill -INT $cap
wait $cap || true
'''


def capture_packets(work, text, binary):
    """IP packets of the loopback traffic, or (None, reason) when this
    machine gives no network namespace."""
    for tool in ('unshare', 'dumpcap', 'tshark', 'openssl', 'ip'):
        if shutil.which(tool) is None:
            raise RuntimeError('no %s (tools/packages.txt installs it)' % tool)
    probe = subprocess.run(['unshare', '-n', 'true'], capture_output=True, timeout=30)
    if probe.returncode != 0:
        return None, 'no network namespace: ' + probe.stderr.decode(errors='replace').strip()
    os.makedirs(os.path.join(work, 'www'))
    with open(os.path.join(work, 'www', 'text.txt'), 'wb') as f:
        f.write(text[:120 * 1024])
    with open(os.path.join(work, 'www', 'program.bin'), 'wb') as f:
        f.write(binary[:120 * 1024])
    run = subprocess.run(['unshare', '-n', 'bash', '-c', CAPTURE],
                         env=dict(os.environ, DIR=work, PY=sys.executable),
                         capture_output=True, timeout=120)
    pcap = os.path.join(work, 'cap.pcap')
    if run.returncode != 0 or not os.path.exists(pcap):
        raise RuntimeError('capture in a network namespace failed: '
                           + run.stderr.decode(errors='replace')[-300:])
    lengths = subprocess.run(['tshark', '-r', pcap, '-Y', 'ip', '-T', 'fields', '-e', 'ip.len'],
                             capture_output=True, text=True, check=True).stdout.split()
    packets = []
    with open(pcap, 'rb') as f:
        data = f.read()
    magic, = struct.unpack_from('<I', data, 0)
    assert magic == 0xA1B2C3D4, 'dumpcap -P writes classic pcap'
    linktype, = struct.unpack_from('<I', data, 20)
    at = 24
    while at + 16 <= len(data):
        _, _, incl, _ = struct.unpack_from('<IIII', data, at)
        frame = data[at + 16:at + 16 + incl]
        at += 16 + incl
        ip = frame[14:] if linktype == 1 else frame
        if ip and ip[0] >> 4 == 4:
            packets.append(ip[:struct.unpack_from('>H', ip, 2)[0]])
    if [str(len(p)) for p in packets] != lengths:
        raise RuntimeError('tshark and the pcap reader disagree on the packets')
    if len(packets) < 20:
        raise RuntimeError('only %d packets captured' % len(packets))
    return packets, None


def main(out):
    os.makedirs(out, exist_ok=True)
    rng = random.Random(2026)
    text = licence_text()
    binary = elf_binary()
    parts = {
        'text': [text],
        'elf': [binary],
        'gzip': [gzip.compress(text, 9, mtime=0)],
        'xz': [lzma.compress(text)],
        'equal': [b'\x5a' * (64 * 1024)],
        'random': [bytes(rng.randrange(256) for _ in range(64 * 1024))],
        'tiny': [bytes(rng.randrange(256) for _ in range(rng.choice((1, 2, 3)))) for _ in range(300)],
    }
    for name, units in parts.items():
        write_units(os.path.join(out, name + '.units'), units)
    skipped = os.path.join(out, 'packets.skipped')
    for stale in (skipped, os.path.join(out, 'packets.units')):
        if os.path.exists(stale):
            os.remove(stale)
    with tempfile.TemporaryDirectory() as work:
        packets, reason = capture_packets(work, text, binary)
    if packets is None:
        with open(skipped, 'w') as f:
            f.write(reason + '\n')
        print('packets: SKIPPED (%s)' % reason)
    else:
        write_units(os.path.join(out, 'packets.units'), packets)
        print('packets: %d IP packets, %d bytes' % (len(packets), sum(map(len, packets))))


if __name__ == '__main__':
    main(sys.argv[1])
