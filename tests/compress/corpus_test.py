"""Round trips of every module over the corpus of make_corpus.py, with
snapshots, restores and empty snapshots at random points, through the
kernel's compressor and decompressor; every coded block is also decoded by
the independent decoder of blockcodec.py.

Every part must be there. The one exception is the packet part on a
machine that gives no network namespace (`packets.skipped` says so): the
other parts still run, and the test then ends with exit status 77, which
CTest reports as skipped.

Usage: corpus_test.py <codec_tool> <corpus directory> [unittest arguments]
"""
import copy
import os
import random
import sys
import unittest

import blockcodec
import cross_check_test
from cross_check_test import Tool
from make_corpus import read_units

CORPUS = None
PARTS = ('text', 'elf', 'gzip', 'xz', 'equal', 'random', 'tiny', 'packets')
SKIPPED = []  # (part, reason) left out because the machine lacks something


class Corpus(unittest.TestCase):
    def run_part(self, module, units, seed):
        block_size = blockcodec.MODULES[module]['block']
        rng = random.Random(seed)
        tool = Tool(module)
        self.addCleanup(tool.close)
        decoder = blockcodec.Decoder(module)
        saved = None
        stats = [0, 0, 0]  # blocks, stored, coded bytes
        for unit in units:
            for at in range(0, len(unit), block_size):
                block = unit[at:at + block_size]
                r = rng.random()
                if r < 0.03:
                    for side in ('csave', 'save'):
                        self.assertEqual(tool.ask(side), 'ok')
                    saved = copy.deepcopy(decoder)
                elif r < 0.05 and saved is not None:
                    for side in ('crestore', 'restore'):
                        self.assertEqual(tool.ask(side), 'ok')
                    decoder = copy.deepcopy(saved)
                elif r < 0.06:
                    for side in ('cnewsave', 'crestore', 'newsave', 'restore'):
                        self.assertEqual(tool.ask(side), 'ok')
                    decoder.reset()
                    saved = None
                coded = bytes.fromhex(tool.ask('comp ' + block.hex()))
                header = coded[0] | coded[1] << 8
                stats[0] += 1
                stats[2] += len(coded)
                if header & 0x8000:
                    stats[1] += 1
                    self.assertEqual((header & 0x7FFF, coded[2:]), (len(block), block))
                    self.assertEqual(tool.ask('new'), 'ok')
                    decoder.reset()
                    continue
                self.assertEqual(header, len(block))
                self.assertLessEqual(len(coded), len(block) + 1)
                self.assertEqual(tool.decode(coded), [(block, len(coded))])
                data, _, consumed = decoder.block(coded)
                self.assertEqual((data, consumed), (block, len(coded)))
        return stats

    def test_round_trips(self):
        for part in PARTS:
            path = os.path.join(CORPUS, part + '.units')
            if not os.path.exists(path):
                skipped = os.path.join(CORPUS, part + '.skipped')
                self.assertTrue(os.path.exists(skipped),
                                'the corpus has no %s part and gives no reason' % part)
                with open(skipped) as f:
                    SKIPPED.append((part, f.read().strip()))
                continue
            units = read_units(path)
            for seed, module in enumerate(blockcodec.MODULES):
                with self.subTest(part=part, module=module):
                    blocks, stored, size = self.run_part(module, units, seed)
                    total = sum(map(len, units))
                    print('\n%s %s: %d blocks, %d stored, %d -> %d bytes'
                          % (module, part, blocks, stored, total, size), file=sys.stderr)


if __name__ == '__main__':
    cross_check_test.TOOL = sys.argv.pop(1)
    CORPUS = sys.argv.pop(1)
    result = unittest.main(exit=False).result
    if not result.wasSuccessful():
        sys.exit(1)
    if SKIPPED:
        for part, reason in SKIPPED:
            print('SKIPPED: the %s part did not run: %s' % (part, reason), file=sys.stderr)
        sys.exit(77)
