"""Writes the seed corpus of compress_decode_fuzz: streams of coded blocks
made by blockcodec.py, framed as the target reads them.

Usage: make_fuzz_seeds.py <corpus directory>
"""
import os
import random
import sys

import blockcodec

NEW, SAVE, RESTORE, NEW_SAVE, BLOCK = 0, 1, 2, 3, 4


def frame_block(coded):
    return bytes([BLOCK, len(coded) & 0xFF, len(coded) >> 8]) + coded


def tokens_for(rng, size, text_len):
    tokens, produced = [], 0
    while produced < size:
        room, reach = size - produced, min(text_len + produced, 3072)
        if room >= 3 and reach and rng.random() < 0.4:
            n = min(room, rng.choice([3, 5, 31, 32, 64, 254]))
            tokens.append(('match', n, rng.randrange(reach)))
            produced += n
        else:
            tokens.append(('lit', rng.choice(b'zorvlink packet payload ')))
            produced += 1
    return tokens


def main(directory):
    os.makedirs(directory, exist_ok=True)
    for index, module in enumerate(blockcodec.MODULES):
        block = blockcodec.MODULES[module]['block']
        for seed in range(3):
            rng = random.Random(seed)
            encoder = blockcodec.Encoder(module)
            out = bytearray([index])
            text_len = 0
            for k in range(4):
                size = rng.choice([1, 3, 100, 600, block])
                out += frame_block(encoder.block(tokens_for(rng, size, text_len)))
                text_len += size
                if k == 1 and seed == 1:
                    out += bytes([SAVE])
                if k == 2 and seed == 1:
                    out += bytes([RESTORE, NEW_SAVE, RESTORE])
            if seed == 2:
                # a damaged copy: a flipped bit in the middle of the last block
                out[len(out) // 2] ^= 0x10
            with open(os.path.join(directory, 'seed-%s-%d' % (module, seed)), 'wb') as f:
                f.write(out)


if __name__ == '__main__':
    main(sys.argv[1])
