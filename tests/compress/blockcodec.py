"""A second, independent coder of the block compression format, for tests.

Model, fixed code, token coding and block decoding written straight from the
format's description, in plain Python: it codes token lists into coded
blocks and decodes coded blocks into tokens and bytes.

Tokens: ('lit', byte) or ('match', length, distance), the distance counted
so that 0 repeats the byte just before the copy.
"""

MODULES = {
    # block size, history, input offset of the decompressor
    '1x3': dict(block=1024, history=3072),
    '2x3': dict(block=2048, history=3072),
    '8x7': dict(block=8704, history=7530),
}

SYMBOLS = 286
NODES = 2 * SYMBOLS - 1
ROOT = NODES - 1


def limit_of(module):
    return 65536 - (MODULES[module]['block'] + 16)


def _fixed_code():
    lengths = [3] + [4] * 2 + [5] * 4 + [6] * 4 + [7] * 24 + [8] * 32 + [9] * 96 + [10] * 32 + [11] * 61
    assert len(lengths) == 256
    codes = []
    code = 0
    for n in lengths:
        codes.append(code)  # 16-bit left-aligned
        code += 1 << (16 - n)
    return codes, lengths


FIXED_CODES, FIXED_LENGTHS = _fixed_code()
# (length, bits) -> entry
_FIXED_BY_BITS = {(n, c >> (16 - n)): i for i, (c, n) in enumerate(zip(FIXED_CODES, FIXED_LENGTHS))}


class Model:
    """The adaptive code tree: node i has a count; an internal node's
    children are son[i] and son[i] + 1 (the first the 0-branch); a leaf
    is marked by son[i] = NODES + symbol."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.freq = [0] * NODES
        self.son = [0] * NODES
        self.parent = [None] * NODES
        self.leaf = [0] * SYMBOLS
        for s in range(SYMBOLS):
            self.freq[s] = 1
            self.son[s] = NODES + s
            self.leaf[s] = s
        for k in range(SYMBOLS - 1):
            n = SYMBOLS + k
            self.son[n] = 2 * k
            self.freq[n] = self.freq[2 * k] + self.freq[2 * k + 1]
            self.parent[2 * k] = n
            self.parent[2 * k + 1] = n

    def code(self, symbol):
        """The code bits of a symbol, root first, as a string of '0'/'1'."""
        bits = []
        x = self.leaf[symbol]
        while x != ROOT:
            bits.append('1' if x & 1 else '0')
            x = self.parent[x]
        return ''.join(reversed(bits))

    def read(self, next_bit):
        c = self.son[ROOT]
        while True:
            c += next_bit()
            if self.son[c] >= NODES:
                return self.son[c] - NODES
            c = self.son[c]

    def _place(self, content, node):
        if content >= NODES:
            self.leaf[content - NODES] = node
        else:
            self.parent[content] = node
            self.parent[content + 1] = node

    def update(self, symbol):
        x = self.leaf[symbol]
        while x != ROOT:
            if self.freq[x] == self.freq[x + 1]:
                l = x + 1
                while l + 1 < NODES and self.freq[l + 1] == self.freq[x]:
                    l += 1
                a, b = self.son[x], self.son[l]
                self.son[x], self.son[l] = b, a
                self._place(b, x)
                self._place(a, l)
                x = l
            self.freq[x] += 1
            x = self.parent[x]
        self.freq[ROOT] += 1

    def check(self):
        """Raises AssertionError when the tree breaks its invariants."""
        for i in range(NODES - 1):
            assert self.freq[i] <= self.freq[i + 1], i
        seen = set()
        for n in range(NODES):
            s = self.son[n]
            if s >= NODES:
                assert self.leaf[s - NODES] == n
                seen.add(s - NODES)
            else:
                assert s < n and self.parent[s] == n and self.parent[s + 1] == n
                assert self.freq[n] == self.freq[s] + self.freq[s + 1]
        assert len(seen) == SYMBOLS


def fixed_bits(value):
    n = FIXED_LENGTHS[value]
    return format(FIXED_CODES[value] >> (16 - n), '0%db' % n)


def fixed_read(next_bit):
    """Entry of the fixed code the next bits form; None for no code."""
    w = 0
    n = 0
    while n < 11:
        w = (w << 1) | next_bit()
        n += 1
        entry = _FIXED_BY_BITS.get((n, w))
        if entry is not None:
            return entry
    return None


class Encoder:
    """Codes token lists into coded blocks of one module's stream."""

    def __init__(self, module):
        self.module = module
        self.limit = limit_of(module)
        self.model = Model()
        self.valid = False

    def block(self, tokens):
        length = sum(1 if t[0] == 'lit' else t[1] for t in tokens)
        assert 1 <= length <= MODULES[self.module]['block']
        if not self.valid or self.model.freq[ROOT] >= self.limit:
            self.model.reset()
        bits = []
        for t in tokens:
            if t[0] == 'lit':
                bits.append(self.model.code(t[1]))
                self.model.update(t[1])
                continue
            _, n, d = t
            assert 3 <= n <= 254 and 0 <= d <= 8191
            symbol = n + 253 if n <= 31 else 285
            bits.append(self.model.code(symbol))
            self.model.update(symbol)
            if n >= 32:
                bits.append(fixed_bits(n - 32))
            bits.append(fixed_bits(d >> 5))
            bits.append(format(d & 31, '05b'))
        self.valid = True
        stream = ''.join(bits)
        stream += '0' * (-len(stream) % 8)
        data = bytes(int(stream[i:i + 8], 2) for i in range(0, len(stream), 8))
        return bytes([length & 0xFF, length >> 8]) + data


class DecodeError(Exception):
    pass


class Decoder:
    """Decodes coded blocks of one module's stream into tokens and bytes."""

    def __init__(self, module):
        self.module = module
        self.block_size = MODULES[module]['block']
        self.history_size = MODULES[module]['history']
        self.limit = limit_of(module)
        self.model = Model()
        self.valid = False
        self.history = b''

    def reset(self):
        self.valid = False
        self.history = b''

    def block(self, coded):
        """(bytes, tokens, consumed size) of the coded block at the start
        of `coded`."""
        header = coded[0] | coded[1] << 8
        if header == 0 or header > self.block_size:
            raise DecodeError('header %#x' % header)
        if not self.valid or self.model.freq[ROOT] >= self.limit:
            self.model.reset()
        data = coded[2:2 + self.block_size]
        pos = [0]

        def next_bit():
            i = pos[0]
            if i >> 3 >= len(data):
                raise DecodeError('past the coded data')
            pos[0] += 1
            return (data[i >> 3] >> (7 - (i & 7))) & 1

        out = bytearray(self.history)
        start = len(out)
        tokens = []
        while len(out) - start < header:
            symbol = self.model.read(next_bit)
            self.model.update(symbol)
            if symbol < 256:
                out.append(symbol)
                tokens.append(('lit', symbol))
                continue
            n = symbol - 253
            if symbol == 285:
                e = fixed_read(next_bit)
                if e is None:
                    raise DecodeError('no fixed code')
                n = 32 + e
            hi = fixed_read(next_bit)
            if hi is None:
                raise DecodeError('no fixed code')
            lo = 0
            for _ in range(5):
                lo = lo << 1 | next_bit()
            d = hi * 32 + lo
            if d + 1 > len(out) or len(out) - start + n > header:
                raise DecodeError('match out of range')
            for _ in range(n):
                out.append(out[-d - 1])
            tokens.append(('match', n, d))
        self.valid = True
        self.history = bytes(out[-self.history_size:])
        return bytes(out[start:]), tokens, 2 + (pos[0] + 7) // 8
