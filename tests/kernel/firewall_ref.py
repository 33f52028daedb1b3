"""Bucket numbers of the firewall's session table for pairs of addresses
and protocols given on the command line as local:remote:protocol (addresses
as the 32-bit word the packet stores, read little-endian), by the final mix
of Bob Jenkins' lookup3 hash; one number a line."""
import sys

M = 0xFFFFFFFF


def rol(x, k):
    return ((x << k) | (x >> (32 - k))) & M


def bucket(local, remote, proto):
    p = (proto | proto << 16) if proto else 0x01000100
    a, b, c = (local + 0xDEADBEEF) & M, (remote + 0xDEADBEEF) & M, (p + 0xDEADBEEF) & M
    c ^= b; c = (c - rol(b, 14)) & M
    a ^= c; a = (a - rol(c, 11)) & M
    b ^= a; b = (b - rol(a, 25)) & M
    c ^= b; c = (c - rol(b, 16)) & M
    a ^= c; a = (a - rol(c, 4)) & M
    b ^= a; b = (b - rol(a, 14)) & M
    c ^= b; c = (c - rol(b, 24)) & M
    return c & 0xFFF


for arg in sys.argv[1:]:
    local, remote, proto = (int(x, 0) for x in arg.split(":"))
    print(bucket(local, remote, proto))
