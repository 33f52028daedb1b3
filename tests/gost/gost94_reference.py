"""An independent GOST R 34.11-94 for the known answers of the hash tool's
S-box: GOST 28147-89 block encryption over an unpacked S-box and the hash's
step, length and checksum blocks, written plainly in Python with no code of
the library.

It first reproduces the examples of RFC 5831 with the standard's test
parameter set, then recomputes every digest that the C++ test pins for the
hash tool's own S-box (the table `kHashToolSboxDigests` of hash_kat_test.cpp)
with that S-box regenerated from its documented generator. The hash tool's
stored hash lists depend on these values.

Usage: gost94_reference.py <hash_kat_test.cpp>
"""
import re
import sys

MASK64 = (1 << 64) - 1

# The test parameter set of GOST R 34.11-94 (RFC 5831), rows K1 to K8 in the
# standard's numbering (K1 substitutes the least significant nibble).
TEST_PARAMSET = (
    (4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3),
    (14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9),
    (5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11),
    (7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3),
    (6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2),
    (4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14),
    (13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12),
    (1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12),
)


def unpacked_from_rows(k):
    """The 128-byte unpacked form: rows K2, K1, K4, K3, K6, K5, K8, K7."""
    out = []
    for pair in range(4):
        out += k[2 * pair + 1] + k[2 * pair]
    return bytes(out)


def own_sbox(name):
    """The system's own S-boxes: SplitMix64 seeded with the 64-bit FNV-1a
    hash of the table's name, one Fisher-Yates shuffle of 0..15 per row."""
    state = 0xcbf29ce484222325
    for c in name.encode():
        state = ((state ^ c) * 0x100000001b3) & MASK64

    def next_value():
        nonlocal state
        state = (state + 0x9e3779b97f4a7c15) & MASK64
        z = state
        z = ((z ^ (z >> 30)) * 0xbf58476d1ce4e5b9) & MASK64
        z = ((z ^ (z >> 27)) * 0x94d049bb133111eb) & MASK64
        return z ^ (z >> 31)

    out = []
    for _ in range(8):
        p = list(range(16))
        for i in range(15, 0, -1):
            j = next_value() % (i + 1)
            p[i], p[j] = p[j], p[i]
        out += p
    return bytes(out)


class Cipher:
    """GOST 28147-89 encryption of one 8-byte block under an unpacked S-box:
    row 2k substitutes the high nibble and row 2k+1 the low nibble of byte k
    of the round input (byte 0 the least significant)."""

    def __init__(self, sbox):
        self.sbox = sbox

    def f(self, x):
        y = 0
        for k in range(4):
            b = x >> (8 * k) & 0xFF
            hi = self.sbox[16 * (2 * k) + (b >> 4)]
            lo = self.sbox[16 * (2 * k + 1) + (b & 15)]
            y |= (hi << 4 | lo) << (8 * k)
        return ((y << 11) | (y >> 21)) & 0xFFFFFFFF

    def encrypt(self, key, block):
        k = [int.from_bytes(key[4 * i:4 * i + 4], 'little') for i in range(8)]
        order = k * 3 + k[::-1]
        n1 = int.from_bytes(block[:4], 'little')
        n2 = int.from_bytes(block[4:], 'little')
        for subkey in order:
            n1, n2 = n2 ^ self.f((n1 + subkey) & 0xFFFFFFFF), n1
        return n2.to_bytes(4, 'little') + n1.to_bytes(4, 'little')


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def transform_a(y):
    """A(y4 || y3 || y2 || y1) = (y1 xor y2) || y4 || y3 || y2, 64-bit words,
    y1 the least significant (bytes 0..7)."""
    return y[8:32] + xor(y[0:8], y[8:16])


def transform_p(y):
    """Output byte i + 4k is input byte 8i + k."""
    out = bytearray(32)
    for i in range(4):
        for k in range(8):
            out[i + 4 * k] = y[8 * i + k]
    return bytes(out)


def psi(y):
    """psi(y16 || ... || y1) = (y1 ^ y2 ^ y3 ^ y4 ^ y13 ^ y16) || y16 || ... || y2
    on 16-bit words, y1 the least significant (bytes 0..1)."""
    words = [y[2 * i:2 * i + 2] for i in range(16)]
    top = 0
    for i in (0, 1, 2, 3, 12, 15):
        top ^= int.from_bytes(words[i], 'little')
    return y[2:] + top.to_bytes(2, 'little')


C3 = bytes.fromhex('ff00ffff000000ffff0000ff00ffff0000ff00ff00ff00ffff00ff00ff00ff00')[::-1]


def step(cipher, h, m):
    keys = []
    u, v = h, m
    w = xor(u, v)
    keys.append(transform_p(w))
    for j in (2, 3, 4):
        u = xor(transform_a(u), C3 if j == 3 else bytes(32))
        v = transform_a(transform_a(v))
        keys.append(transform_p(xor(u, v)))
    s = b''.join(cipher.encrypt(keys[i], h[8 * i:8 * i + 8]) for i in range(4))
    for _ in range(12):
        s = psi(s)
    x = psi(xor(m, s))
    x = xor(h, x)
    for _ in range(61):
        x = psi(x)
    return x


def add256(a, b):
    total = (int.from_bytes(a, 'little') + int.from_bytes(b, 'little')) % (1 << 256)
    return total.to_bytes(32, 'little')


def gost94(sbox, message):
    cipher = Cipher(sbox)
    h = bytes(32)
    sigma = bytes(32)
    for at in range(0, len(message), 32):
        block = message[at:at + 32].ljust(32, b'\0')
        h = step(cipher, h, block)
        sigma = add256(sigma, block)
    # The length in bits modulo 2^32, as the hash tool's stored values have it.
    length = (8 * len(message) % (1 << 32)).to_bytes(32, 'little')
    h = step(cipher, h, length)
    h = step(cipher, h, sigma)
    return h.hex()


RFC_5831 = (
    (b'This is message, length=32 bytes',
     'b1c466d37519b82e8319819ff32595e047a28cb6f83eff1c6916a815a637fffa'),
    (b'Suppose the original message has length = 50 bytes',
     '471aba57a60a770d3a76130635c1fbea4ef14de51f78b4ae57dd893b62f55208'),
    (b'', 'ce85b99cc46752fffee35cab9a7b0278abb4c2d2055cff685af4912c49490f8d'),
)


def pinned_digests(source):
    """(message, digest) pairs of the table kHashToolSboxDigests."""
    with open(source) as f:
        text = f.read()
    table = re.search(r'kHashToolSboxDigests\[\] = \{(.*?)\n\};', text, re.S)
    if table is None:
        raise SystemExit('no table kHashToolSboxDigests in ' + source)
    return re.findall(r'\{"([^"\\]*)",\s*"([0-9a-f]{64})"\}', table.group(1))


def main(source):
    failures = 0
    test_sbox = unpacked_from_rows(TEST_PARAMSET)
    for message, digest in RFC_5831:
        got = gost94(test_sbox, message)
        if got != digest:
            print('FAIL: RFC 5831 example %r: %s, expected %s' % (message, got, digest))
            failures += 1
    pins = pinned_digests(source)
    if len(pins) < 3:
        print('FAIL: only %d pinned digests found' % len(pins))
        failures += 1
    tool_sbox = own_sbox('f2009uz_v')
    for message, digest in pins:
        got = gost94(tool_sbox, message.encode())
        status = 'ok' if got == digest else 'FAIL'
        print('%s: "%s" %s' % (status, message, got))
        failures += got != digest
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1]))
