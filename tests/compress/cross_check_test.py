"""Cross-checks the kernel's block decoder and model against blockcodec.py.

Python codes token lists the test picks; the kernel modules (through
codec_tool) must decode them exactly, and the token lists coded with the
kernel's model must come out bit for bit the same and decode in Python.

Usage: cross_check_test.py <codec_tool> [unittest arguments]
"""
import random
import subprocess
import sys
import unittest

import blockcodec

TOOL = None


class Tool:
    def __init__(self, module):
        self.proc = subprocess.Popen([TOOL], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)
        assert self.ask('module ' + module) == 'ok'

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()

    def ask(self, line):
        self.proc.stdin.write(line + '\n')
        return self.proc.stdout.readline().strip()

    def decode(self, coded):
        """[(bytes, consumed)] of the blocks laid end to end, None for -1."""
        self.proc.stdin.write('dec ' + coded.hex() + '\n')
        results = []
        while True:
            answer = self.proc.stdout.readline().split()
            if answer[0] == 'end':
                return results
            if answer[0] == 'err':
                results.append(None)
            else:
                data = bytes.fromhex(answer[3]) if len(answer) > 3 else b''
                assert int(answer[1]) == len(data)
                results.append((data, int(answer[2])))

    def encode(self, tokens):
        words = ['L%d' % t[1] if t[0] == 'lit' else 'M%d:%d' % (t[1], t[2]) for t in tokens]
        return bytes.fromhex(self.ask('enc ' + ' '.join(words)))


def apply_tokens(text, tokens):
    out = bytearray(text)
    for t in tokens:
        if t[0] == 'lit':
            out.append(t[1])
        else:
            for _ in range(t[1]):
                out.append(out[-t[2] - 1])
    return bytes(out[len(text):])


def random_block(rng, module, text, size):
    """Tokens of `size` bytes whose matches reach only bytes in `text` (the
    stream so far) and inside the history the module keeps."""
    history = blockcodec.MODULES[module]['history']
    tokens = []
    produced = 0
    while produced < size:
        room = size - produced
        reach = min(len(text) + produced, history + produced, 8192)
        kind = rng.random()
        if room >= 3 and reach > 0 and kind < 0.45:
            n = min(room, rng.choice([3, 4, 5, 8, 17, 31, 32, 33, 100, 254, rng.randint(3, 254)]))
            d = min(reach - 1, rng.choice([0, 1, 2, reach - 1, rng.randrange(reach)]))
            tokens.append(('match', n, d))
            produced += n
        else:
            tokens.append(('lit', rng.randrange(256) if kind < 0.8 else rng.choice(b'etaoin ')))
            produced += 1
    return tokens


class Stream:
    """Both coders and both decoders over one stream of token blocks."""

    def __init__(self, test, module):
        self.test = test
        self.module = module
        self.tool = Tool(module)
        test.addCleanup(self.tool.close)
        self.encoder = blockcodec.Encoder(module)
        self.decoder = blockcodec.Decoder(module)
        self.text = b''

    def block(self, tokens):
        expected = apply_tokens(self.text, tokens)
        coded = self.encoder.block(tokens)
        self.test.assertEqual(self.tool.encode(tokens), coded, 'the two coders differ')
        results = self.tool.decode(coded)
        self.test.assertEqual(results, [(expected, len(coded))])
        data, got, consumed = self.decoder.block(coded)
        self.test.assertEqual((data, got, consumed), (expected, tokens, len(coded)))
        self.text += expected
        return coded


def match_tokens(block):
    """Literals, then matches of many lengths and distances, ending in a
    run of the last byte up to the block end."""
    tokens = [('lit', b) for b in b'The quick brown fox jumps over the lazy dog. ']
    produced = len(tokens)
    lengths = [3, 4, 5, 7, 31, 32, 33, 64, 100, 200, 253, 254]
    i = 0
    while block - produced > 600:
        d = [0, 1, 2, 44, produced - 1, 31, 32, 33][i % 8]
        tokens += [('match', lengths[i % len(lengths)], min(d, produced - 1)), ('lit', 0x41 + i % 26)]
        produced += lengths[i % len(lengths)] + 1
        i += 1
    while block - produced > 200:
        tokens.append(('match', 100, 1))
        produced += 100
    tokens += [('lit', 0xFF), ('match', block - produced - 1, 0)]
    return tokens


class CrossCheck(unittest.TestCase):
    def test_chosen_tokens_decode_exactly_in_both_directions(self):
        for module, geometry in blockcodec.MODULES.items():
            with self.subTest(module=module):
                s = Stream(self, module)
                s.block([('lit', b) for b in b'abracadabra'])
                s.block(match_tokens(geometry['block']))  # a full block
                s.block([('lit', 0x7A), ('match', 5, 0)])  # run of 5 at the end
                s.block([('match', 3, 0)] + [('match', 254, 1)] * 3 + [('lit', 1)])

    def test_far_distances(self):
        # Back to the oldest history byte, and in 8x7 to the largest distance, 8191.
        for module, geometry in blockcodec.MODULES.items():
            with self.subTest(module=module):
                s = Stream(self, module)
                rng = random.Random(7)
                block = geometry['block']
                while len(s.text) < geometry['history'] + block:
                    n = min(block, geometry['history'] + block - len(s.text))
                    s.block([('lit', rng.choice(b'0123456789abcdef')) for _ in range(n)])
                lits = min(geometry['block'] - 300, 700)
                far = min(8191, geometry['history'] + lits - 1)
                s.block([('lit', 9)] * lits + [('match', 40, far), ('match', 254, far - 1)])

    def test_random_streams_with_snapshots_and_restarts(self):
        for module, geometry in blockcodec.MODULES.items():
            for seed in range(3):
                with self.subTest(module=module, seed=seed):
                    rng = random.Random(seed)
                    s = Stream(self, module)
                    for k in range(12):
                        size = rng.choice([1, 2, 3, 40, geometry['block'], rng.randint(1, geometry['block'])])
                        tokens = random_block(rng, module, s.text, size)
                        if k == 5:
                            # Snapshot, decode, restore: the same block again.
                            coded = s.encoder.block(tokens)
                            self.assertEqual(s.tool.ask('save'), 'ok')
                            first = s.tool.decode(coded)
                            self.assertEqual(s.tool.ask('restore'), 'ok')
                            self.assertEqual(s.tool.decode(coded), first)
                            self.assertEqual(first[0][0], apply_tokens(s.text, tokens))
                            s.text += first[0][0]
                            s.decoder.block(coded)
                            s.tool.encode(tokens)
                        else:
                            s.block(tokens)

    def test_blocks_laid_end_to_end(self):
        for module in blockcodec.MODULES:
            with self.subTest(module=module):
                rng = random.Random(3)
                encoder = blockcodec.Encoder(module)
                text = b''
                coded = b''
                expected = []
                for size in [100, 1, 700, 3, 1000]:
                    tokens = random_block(rng, module, text, size)
                    data = apply_tokens(text, tokens)
                    text += data
                    block = encoder.block(tokens)
                    expected.append((data, len(block)))
                    coded += block
                tool = Tool(module)
                self.addCleanup(tool.close)
                self.assertEqual(tool.decode(coded), expected)

    def test_model_reinitialised_when_the_root_count_reaches_the_limit(self):
        # The root count starts at 286 and grows by one per symbol. A stream
        # whose last block brings it to the limit (or to one below) must be
        # followed alike by both sides at the next block.
        for module, geometry in blockcodec.MODULES.items():
            for short in (0, 1):
                with self.subTest(module=module, below_limit=short):
                    rng = random.Random(11)
                    s = Stream(self, module)
                    symbols = blockcodec.limit_of(module) - 286 - short
                    while symbols > 0:
                        n = min(symbols, geometry['block'])
                        s.block([('lit', rng.choice(b'abcdefgh' * 3 + bytes([rng.randrange(256)])))
                                 for _ in range(n)])
                        symbols -= n
                    self.assertEqual(s.encoder.model.freq[blockcodec.ROOT],
                                     blockcodec.limit_of(module) - short)
                    s.block([('lit', 0x5A)] * 20 + [('match', 30, 0)])
                    self.assertEqual(s.encoder.model.freq[blockcodec.ROOT],
                                     286 + 21 if short == 0 else blockcodec.limit_of(module) + 20)


if __name__ == '__main__':
    TOOL = sys.argv.pop(1)
    unittest.main()
