// GOST 28147-89 block cipher over any round table, the Magma (param-Z) MAC,
// key wrap and OFB wrappers, and the masked-key twins.
#include "msk_drv.h"

#include "magma_common.h"
#include "magma_core.h"

uint64_t impref = 0;
uint64_t oswimpref = 0;
uint8_t oswmmxkey[32];

namespace {

inline uint64_t block_value(uint32_t lo, uint32_t hi) {
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

// Rounds a byte count up to whole 8-byte words.
inline uint32_t round_up8(uint32_t len) {
    return (len + 7u) & ~7u;
}

// The GOST 28147-89 MAC: one 16-round step per 8-byte block, a final partial
// block zero-padded; nothing for an empty input.
uint64_t mac28147(const uint32_t* t, const uint32_t* k, const uint8_t* data, uint32_t len) {
    uint64_t s = 0;
    for (uint32_t n = len / 8; n != 0; --n, data += 8) {
        s = magma_mac16(t, k, s ^ gost_load64le(data));
    }
    const uint32_t r = len & 7;
    if (r != 0) {
        uint8_t last[8] = {};
        __builtin_memcpy(last, data, r);
        s = magma_mac16(t, k, s ^ gost_load64le(last));
    }
    return s;
}

void ecb_encrypt4(const uint32_t* t, const uint32_t* k, uint8_t* p) {
    uint64_t x[4];
    for (int i = 0; i < 4; ++i) {
        x[i] = gost_load64le(p + 8 * i);
    }
    magma_encrypt_n<4>(t, k, x);
    for (int i = 0; i < 4; ++i) {
        gost_store64le(p + 8 * i, x[i]);
    }
}

void ecb_decrypt4(const uint32_t* t, const uint32_t* k, uint8_t* p) {
    for (int i = 0; i < 4; ++i) {
        gost_store64le(p + 8 * i, magma_decrypt64(t, k, gost_load64le(p + 8 * i)));
    }
}

uint64_t cfb_encrypt(const uint32_t* t, const uint32_t* k, uint8_t* p, uint32_t nblocks,
                     uint64_t reg) {
    for (; nblocks != 0; --nblocks, p += 8) {
        reg = gost_load64le(p) ^ magma_encrypt64(t, k, reg);
        gost_store64le(p, reg);
    }
    return reg;
}

uint64_t cfb_decrypt(const uint32_t* t, const uint32_t* k, uint8_t* p, uint64_t nblocks,
                     uint64_t reg) {
    for (; nblocks != 0; --nblocks, p += 8) {
        const uint64_t c = gost_load64le(p);
        gost_store64le(p, c ^ magma_encrypt64(t, k, reg));
        reg = c;
    }
    return reg;
}

// A real key formed from two masked halves, wiped when it goes out of scope.
struct UnmaskedKey {
    uint8_t bytes[32];
    UnmaskedKey(const uint8_t* key, const uint8_t* mask) {
        for (int i = 0; i < 32; ++i) {
            bytes[i] = key[i] ^ mask[i];
        }
    }
    ~UnmaskedKey() { gost_wipe(bytes, sizeof bytes); }
    UnmaskedKey(const UnmaskedKey&) = delete;
    UnmaskedKey& operator=(const UnmaskedKey&) = delete;
};

void xor32(uint8_t* dst, const uint8_t* mask) {
    for (int i = 0; i < 32; ++i) {
        dst[i] ^= mask[i];
    }
}

}  // namespace

// ---- Single blocks --------------------------------------------------------

void gostcrypt(const uint32_t* table, const uint8_t* key, const uint8_t* in8, uint8_t* out8) {
    uint32_t k[8];
    magma_key_le(k, key);
    gost_store64le(out8, magma_encrypt64(table, k, gost_load64le(in8)));
}

void gostdecrypt(const uint32_t* table, const uint8_t* key, const uint8_t* in8, uint8_t* out8) {
    uint32_t k[8];
    magma_key_le(k, key);
    gost_store64le(out8, magma_decrypt64(table, k, gost_load64le(in8)));
}

// ---- CFB ------------------------------------------------------------------

uint64_t EncipherData8(const uint32_t* table, const uint8_t* key, uint8_t* buf, uint32_t len) {
    uint32_t k[8];
    magma_key_le(k, key);
    // len counts the IV; 0 (below the documented minimum of 1) processes nothing.
    const uint32_t nblocks = len != 0 ? (len - 1) / 8 : 0;
    return cfb_encrypt(table, k, buf + 8, nblocks, gost_load64le(buf));
}

uint64_t DecipherData8(const uint32_t* table, const uint8_t* key, uint8_t* buf, uint32_t len) {
    uint32_t k[8];
    magma_key_le(k, key);
    const uint64_t nblocks = (static_cast<uint64_t>(len) + 7) / 8;
    return cfb_decrypt(table, k, buf + 8, nblocks, gost_load64le(buf));
}

void EncipherData8SA(const uint32_t* table, const uint8_t* key, uint8_t* buf, uint32_t nblocks,
                     uint32_t iv_lo, uint32_t iv_hi) {
    uint32_t k[8];
    magma_key_le(k, key);
    cfb_encrypt(table, k, buf, nblocks, block_value(iv_lo, iv_hi));
}

void DecipherData8SA(const uint32_t* table, const uint8_t* key, uint8_t* buf, uint32_t nblocks,
                     uint32_t iv_lo, uint32_t iv_hi) {
    uint32_t k[8];
    magma_key_le(k, key);
    cfb_decrypt(table, k, buf, nblocks, block_value(iv_lo, iv_hi));
}

// ---- GOST 28147-89 MAC ----------------------------------------------------

uint64_t ImPrefix64(const uint32_t* table, const uint8_t* key, const uint8_t* data, uint32_t len) {
    uint32_t k[8];
    magma_key_le(k, key);
    return mac28147(table, k, data, len);
}

uint32_t ImPrefix(const uint32_t* table, const uint8_t* key, const uint8_t* data, uint32_t len) {
    impref = ImPrefix64(table, key, data, len);
    return static_cast<uint32_t>(impref);
}

uint32_t ImPrefixKey(const uint32_t* table, const uint8_t* key, const uint8_t* data32) {
    return ImPrefix(table, key, data32, 32);
}

uint32_t ImPrefixStoreHI() {
    return static_cast<uint32_t>(impref >> 32);
}

// ---- GOST 28147-89 key wrap -----------------------------------------------

uint32_t EncipherKey(const uint32_t* table, const uint8_t* kek, uint8_t* key32) {
    uint32_t k[8];
    magma_key_le(k, kek);
    impref = mac28147(table, k, key32, 32);
    ecb_encrypt4(table, k, key32);
    return static_cast<uint32_t>(impref);
}

uint32_t DecipherKey(const uint32_t* table, const uint8_t* kek, uint8_t* key32) {
    uint32_t k[8];
    magma_key_le(k, kek);
    ecb_decrypt4(table, k, key32);
    impref = mac28147(table, k, key32, 32);
    return static_cast<uint32_t>(impref);
}

void EncipherKeyOnly(const uint32_t* table, const uint8_t* kek, uint8_t* key32) {
    uint32_t k[8];
    magma_key_le(k, kek);
    ecb_encrypt4(table, k, key32);
}

void DecipherKeyOnly(const uint32_t* table, const uint8_t* kek, uint8_t* key32) {
    uint32_t k[8];
    magma_key_le(k, kek);
    ecb_decrypt4(table, k, key32);
}

// ---- Magma (param-Z) family -----------------------------------------------

uint64_t ImPrefixMAGMA64(const uint8_t* key, const uint8_t* data, uint32_t len) {
    uint8_t out[8];
    return magma_cmac(key, data, len, out);
}

uint32_t ImPrefixMAGMA(const uint8_t* key, const uint8_t* data, uint32_t len) {
    impref = ImPrefixMAGMA64(key, data, len);
    return static_cast<uint32_t>(impref >> 32);
}

uint32_t ImPrefixMAGMAStoreLO() {
    return static_cast<uint32_t>(impref);
}

uint64_t DecipherKeyMAGMA64(const uint8_t* kek, uint8_t* key32) {
    uint32_t k[8];
    magma_key_le(k, kek);
    ecb_decrypt4(magma_get_UZ(), k, key32);
    return ImPrefixMAGMA64(kek, key32, 32);
}

uint64_t EncipherKeyMAGMA64(const uint8_t* kek, uint8_t* key32) {
    const uint64_t mac = ImPrefixMAGMA64(kek, key32, 32);
    uint32_t k[8];
    magma_key_le(k, kek);
    ecb_encrypt4(magma_get_UZ(), k, key32);
    return mac;
}

uint32_t DecipherKeyMAGMA(const uint8_t* kek, uint8_t* key32) {
    impref = DecipherKeyMAGMA64(kek, key32);
    return static_cast<uint32_t>(impref >> 32);
}

uint32_t EncipherKeyMAGMA(const uint8_t* kek, uint8_t* key32) {
    impref = EncipherKeyMAGMA64(kek, key32);
    return static_cast<uint32_t>(impref >> 32);
}

uint64_t EncipherData8MAGMAOFB(const uint8_t* key, uint8_t* buf, uint32_t len) {
    // len counts the IV; below 8 (under the documented minimum) there is no data.
    const uint32_t data_len = len > 8 ? len - 8 : 0;
    return magma_ofb(key, buf + 8, round_up8(data_len), buf);
}

uint64_t EncipherData8MAGMAOFB2(const uint8_t* key, uint8_t* buf, uint32_t len, uint32_t iv_lo,
                                uint32_t iv_hi) {
    uint8_t iv[8];
    gost_store64le(iv, block_value(iv_lo, iv_hi));
    return magma_ofb(key, buf, round_up8(len), iv);
}

uint64_t EncipherData8SAMAGMAOFB(const uint8_t* key, uint8_t* buf, uint32_t nblocks, uint32_t iv_lo,
                                 uint32_t iv_hi) {
    uint8_t iv[8];
    gost_store64le(iv, block_value(iv_lo, iv_hi));
    return magma_ofb(key, buf, nblocks * 8u, iv);
}

// ---- Masked-key family ----------------------------------------------------

void OswCipherInit() {}

void OswXorMaskToKey(uint8_t* key32, const uint8_t* mask32) {
    xor32(key32, mask32);
}

void OswLoadMasterKeyIntoMMX(const uint8_t* a32, const uint8_t* b32) {
    for (int i = 0; i < 32; ++i) {
        oswmmxkey[i] = a32[i] ^ b32[i];
    }
}

void OswEncipherData8SA(const uint32_t* table, uint8_t* buf, uint32_t nblocks, uint32_t iv_lo,
                        uint32_t iv_hi) {
    EncipherData8SA(table, oswmmxkey, buf, nblocks, iv_lo, iv_hi);
}

void OswDecipherData8SA(const uint32_t* table, uint8_t* buf, uint32_t nblocks, uint32_t iv_lo,
                        uint32_t iv_hi) {
    DecipherData8SA(table, oswmmxkey, buf, nblocks, iv_lo, iv_hi);
}

uint64_t OswEncipherData8(const uint32_t* table, const uint8_t* key32, const uint8_t* mask32,
                          uint8_t* buf, uint32_t len) {
    const UnmaskedKey key(key32, mask32);
    return EncipherData8(table, key.bytes, buf, len);
}

uint64_t OswDecipherData8(const uint32_t* table, const uint8_t* key32, const uint8_t* mask32,
                          uint8_t* buf, uint32_t len) {
    const UnmaskedKey key(key32, mask32);
    return DecipherData8(table, key.bytes, buf, len);
}

uint32_t OswImPrefixKey(const uint32_t* table, const uint8_t* key32, const uint8_t* mask32,
                        const uint8_t* data32, const uint8_t* datamask32) {
    const UnmaskedKey key(key32, mask32);
    const UnmaskedKey data(data32, datamask32);
    const uint32_t lo = ImPrefix(table, key.bytes, data.bytes, 32);
    oswimpref = impref;
    return lo;
}

uint32_t OswImPrefix(const uint32_t* table, const uint8_t* key32, const uint8_t* mask32,
                     const uint8_t* data, uint32_t len) {
    const UnmaskedKey key(key32, mask32);
    const uint32_t lo = ImPrefix(table, key.bytes, data, len);
    oswimpref = impref;
    return lo;
}

uint32_t OswImPrefixStoreHI() {
    return static_cast<uint32_t>(oswimpref >> 32);
}

uint32_t OswDecipherKey(const uint32_t* table, const uint8_t* kek32, const uint8_t* kekmask32,
                        uint8_t* key32, const uint8_t* keymask32) {
    const UnmaskedKey kek(kek32, kekmask32);
    const uint32_t lo = DecipherKey(table, kek.bytes, key32);
    oswimpref = impref;
    xor32(key32, keymask32);
    return lo;
}

void OswDecipherKeyOnly(const uint32_t* table, const uint8_t* kek32, const uint8_t* kekmask32,
                        uint8_t* key32, const uint8_t* keymask32) {
    const UnmaskedKey kek(kek32, kekmask32);
    DecipherKeyOnly(table, kek.bytes, key32);
    xor32(key32, keymask32);
}

uint32_t OswEncipherKey(const uint32_t* table, const uint8_t* kek32, const uint8_t* kekmask32,
                        uint8_t* key32, const uint8_t* keymask32) {
    const UnmaskedKey kek(kek32, kekmask32);
    xor32(key32, keymask32);
    const uint32_t lo = EncipherKey(table, kek.bytes, key32);
    oswimpref = impref;
    return lo;
}

void OswEncipherKeyOnly(const uint32_t* table, const uint8_t* kek32, const uint8_t* kekmask32,
                        uint8_t* key32, const uint8_t* keymask32) {
    const UnmaskedKey kek(kek32, kekmask32);
    xor32(key32, keymask32);
    EncipherKeyOnly(table, kek.bytes, key32);
}

void OswPrepareUz(uint32_t* table_out, const uint8_t* packed64) {
    PrepareUz(table_out, packed64);
}

void OswPrepareUZ(uint32_t* table_out, const uint8_t* packed64) {
    PrepareUz(table_out, packed64);
}

uint8_t OswTestAssembledUz(const uint8_t* packed64) {
    return TestAssembledUz(packed64);
}
