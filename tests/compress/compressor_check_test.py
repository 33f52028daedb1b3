"""The kernel's block compressor, read back by the independent decoder of
blockcodec.py: the token lists it chooses and the model resets it makes.

Usage: compressor_check_test.py <codec_tool> [unittest arguments]
"""
import random
import sys
import unittest

import blockcodec
from cross_check_test import Tool


class Compressor:
    """The kernel compressor of one module, its blocks decoded in Python."""

    def __init__(self, test, module):
        self.tool = Tool(module)
        test.addCleanup(self.tool.close)
        self.test = test
        self.decoder = blockcodec.Decoder(module)

    def tokens(self, block):
        coded = bytes.fromhex(self.tool.ask('comp ' + block.hex()))
        header = coded[0] | coded[1] << 8
        if header & 0x8000:
            self.test.assertEqual(coded[2:], block)
            self.decoder.reset()
            return None
        data, tokens, consumed = self.decoder.block(coded)
        self.test.assertEqual((data, consumed), (block, len(coded)))
        self.test.assertLess(len(coded), len(block) + 2)
        return tokens


def de_bruijn(k, n):
    """A sequence over k letters in which every n-gram appears once (cyclic)."""
    a = [0] * k * n
    seq = []

    def db(t, p):
        if t > n:
            if n % p == 0:
                seq.extend(a[1:p + 1])
        else:
            a[t] = a[t - p]
            db(t + 1, p)
            for j in range(a[t - p] + 1, k):
                a[t] = j
                db(t + 1, t)
    db(1, 1)
    return seq


class CompressorAnswers(unittest.TestCase):
    def test_one_repeated_byte(self):
        c = Compressor(self, '1x3')
        self.assertEqual(c.tokens(b'a' * 1024),
                         [('lit', 97)] + [('match', 254, 0)] * 4 + [('match', 7, 0)])

    def test_lengths_31_and_32(self):
        for n in (31, 32, 33):
            c = Compressor(self, '1x3')
            s = bytes(range(100, 100 + n))
            tokens = c.tokens(b'<' + s + b'|' + s + b'>')
            self.assertIn(('match', n, n), tokens)

    def test_longest_then_nearest_candidate(self):
        c = Compressor(self, '1x3')
        # 'abcd' 9 back is longer than 'abc' 4 back.
        self.assertEqual(c.tokens(b'abcdXabcYabcd')[-1], ('match', 4, 8))
        c = Compressor(self, '1x3')
        # 'abc' 4 back and 8 back are equally long: the nearer one is taken.
        self.assertEqual(c.tokens(b'abcXabcYabcZ')[-2:], [('match', 3, 3), ('lit', ord('Z'))])

    def test_clipped_match_becomes_literals(self):
        c = Compressor(self, '1x3')
        tokens = c.tokens(b'abcdefgh-qrs-abcdefgh-ab')
        self.assertEqual(tokens[-3:], [('match', 9, 12), ('lit', ord('a')), ('lit', ord('b'))])
        c = Compressor(self, '1x3')
        tokens = c.tokens(b'abcdefgh-qrs-abcdefgh-abc')
        self.assertEqual(tokens[-2:], [('match', 9, 12), ('match', 3, 8)])

    def test_8x7_reaches_8191_back_and_no_further(self):
        # Filler whose 3-grams never repeat, so the marker is the only match.
        filler = bytes(x + 0x20 for x in de_bruijn(32, 3))
        marker = b'\x01\x02\x03\x04\x05\x06\x07\x08'
        for back, found in ((8191, True), (8192, False)):
            c = Compressor(self, '8x7')
            text = marker + filler[:back - len(marker)] + marker + filler[5000:5100]
            # The first marker stays inside the 7530-byte history.
            c.tokens(text[:7000])
            tokens = c.tokens(text[7000:])
            far = [t for t in tokens if t[0] == 'match' and t[2] >= 8000]
            self.assertEqual(far, [('match', 8, 8190)] if found else [], back)

    def test_reinitialised_at_the_limit_on_both_sides(self):
        # Literals only (no 3-gram repeats within reach): each block adds its
        # length to the root count, so the stream lands exactly on the limit.
        filler = bytes(x + 0x40 for x in de_bruijn(32, 3))
        for module, geometry in blockcodec.MODULES.items():
            with self.subTest(module=module):
                c = Compressor(self, module)
                symbols = blockcodec.limit_of(module) - 286
                at = 0
                while symbols > 0:
                    n = min(symbols, geometry['block'])
                    block = (filler * 3)[at % len(filler):][:n]
                    tokens = c.tokens(block)
                    self.assertIsNotNone(tokens)
                    self.assertTrue(all(t[0] == 'lit' for t in tokens))
                    at += n
                    symbols -= n
                self.assertEqual(c.decoder.model.freq[blockcodec.ROOT], blockcodec.limit_of(module))
                # The next block starts a fresh model on both sides and may
                # still refer to the history.
                tokens = c.tokens(block[:50] + b'zz')
                self.assertEqual(tokens[0][0], 'match')
                self.assertEqual(c.decoder.model.freq[blockcodec.ROOT], 286 + len(tokens))

    def test_python_decodes_mixed_streams(self):
        for module, geometry in blockcodec.MODULES.items():
            with self.subTest(module=module):
                rng = random.Random(4)
                c = Compressor(self, module)
                words = [b'gateway ', b'tunnel ', b'\x00\x00\x01', b'profile ']
                for _ in range(8):
                    block = b''
                    size = rng.choice([1, 2, 3, 50, geometry['block'], rng.randint(1, geometry['block'])])
                    while len(block) < size:
                        r = rng.random()
                        block += (rng.choice(words) if r < 0.5 else bytes([rng.randrange(256)]) * rng.randrange(1, 40)
                                  if r < 0.7 else bytes(rng.randrange(256) for _ in range(10)))
                    c.tokens(block[:size])


if __name__ == '__main__':
    import cross_check_test
    cross_check_test.TOOL = sys.argv.pop(1)
    unittest.main()
