// GOST 28147-89 block cipher: single blocks, CFB, the 28147 MAC and key wrap
// over any round table; the param-Z (Magma) MAC, key wrap and OFB wrappers;
// and the masked-key twins.
//
// A block is 8 bytes: bytes 0-3 are N1 and bytes 4-7 are N2, both little-endian;
// as a 64-bit value the block is little-endian with N1 as its low half. A key is
// 32 bytes: eight little-endian round keys K0..K7. A table is a round table of
// uzmake.h. Lengths are byte counts; buffers are processed in place. Nothing
// here allocates, checks a pointer or reports an error.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "uzmake.h"

// ---- Module-wide state ----------------------------------------------------

// The last MAC computed by a MAC or key-wrap function (low half N1). One cell
// for the whole program: a MAC call and the read of its other half must not be
// separated by another MAC call from elsewhere. The *64 forms below return the
// whole MAC and leave this cell alone.
extern uint64_t impref;
// The last MAC of the masked-key family, and that family's key.
extern uint64_t oswimpref;
extern uint8_t oswmmxkey[32];

// ---- Single blocks --------------------------------------------------------

// Encrypts (32 rounds) / decrypts one block; in8 and out8 may be the same.
void gostcrypt(const uint32_t* table, const uint8_t* key, const uint8_t* in8, uint8_t* out8);
void gostdecrypt(const uint32_t* table, const uint8_t* key, const uint8_t* in8, uint8_t* out8);

// ---- CFB (gamma with feedback) -------------------------------------------

// buf[0..7] is the IV (left unchanged) and len counts it: the (len - 1) / 8
// blocks after it are encrypted, so m data bytes take ceil(m / 8) whole blocks.
// Returns the last ciphertext block, or the IV when no block was processed.
uint64_t EncipherData8(const uint32_t* table, const uint8_t* key, uint8_t* buf, uint32_t len);
// buf[0..7] is the IV and len counts the data only: (len + 7) / 8 blocks after
// the IV are decrypted. Returns the last ciphertext block read.
uint64_t DecipherData8(const uint32_t* table, const uint8_t* key, uint8_t* buf, uint32_t len);
// The same over nblocks blocks at buf with the IV N1 = iv_lo, N2 = iv_hi.
void EncipherData8SA(const uint32_t* table, const uint8_t* key, uint8_t* buf, uint32_t nblocks,
                     uint32_t iv_lo, uint32_t iv_hi);
void DecipherData8SA(const uint32_t* table, const uint8_t* key, uint8_t* buf, uint32_t nblocks,
                     uint32_t iv_lo, uint32_t iv_hi);

// ---- GOST 28147-89 MAC ----------------------------------------------------

// MAC over len bytes (a final partial block is zero-padded; 0 bytes give 0).
// Returns N1 and leaves the whole MAC in impref.
uint32_t ImPrefix(const uint32_t* table, const uint8_t* key, const uint8_t* data, uint32_t len);
// The same over exactly 32 bytes.
uint32_t ImPrefixKey(const uint32_t* table, const uint8_t* key, const uint8_t* data32);
// N2 of impref.
uint32_t ImPrefixStoreHI();
// The whole MAC as a 64-bit value (low half N1); impref is not touched.
uint64_t ImPrefix64(const uint32_t* table, const uint8_t* key, const uint8_t* data, uint32_t len);

// ---- GOST 28147-89 key wrap (a 32-byte key as 4 blocks, in place) --------

// MAC over the plain key, then ECB encryption; returns the MAC's low half.
uint32_t EncipherKey(const uint32_t* table, const uint8_t* kek, uint8_t* key32);
// ECB decryption, then MAC over the result; returns the MAC's low half.
uint32_t DecipherKey(const uint32_t* table, const uint8_t* kek, uint8_t* key32);
// The ECB step alone.
void EncipherKeyOnly(const uint32_t* table, const uint8_t* kek, uint8_t* key32);
void DecipherKeyOnly(const uint32_t* table, const uint8_t* kek, uint8_t* key32);

// ---- Magma (param-Z) family ----------------------------------------------

// magma_cmac of len bytes into impref; returns its high half.
uint32_t ImPrefixMAGMA(const uint8_t* key, const uint8_t* data, uint32_t len);
// The low half of impref.
uint32_t ImPrefixMAGMAStoreLO();
// ECB-decrypt the 4 blocks of key32, then magma_cmac over them into impref;
// returns the MAC's high half.
uint32_t DecipherKeyMAGMA(const uint8_t* kek, uint8_t* key32);
// magma_cmac over the plain key into impref, then ECB-encrypt; returns the
// MAC's high half.
uint32_t EncipherKeyMAGMA(const uint8_t* kek, uint8_t* key32);

// The same three returning the whole 64-bit MAC; impref is not touched, so
// these need no lock shared with other MAC users.
uint64_t ImPrefixMAGMA64(const uint8_t* key, const uint8_t* data, uint32_t len);
uint64_t DecipherKeyMAGMA64(const uint8_t* kek, uint8_t* key32);
uint64_t EncipherKeyMAGMA64(const uint8_t* kek, uint8_t* key32);

// Magma OFB over whole 8-byte words: a length that is not a multiple of 8 also
// changes the bytes up to the next multiple of 8, so the buffer must reach that
// far. Encryption and decryption are the same call; each returns the last
// keystream block.
// IV = buf[0..7]; the len - 8 bytes after it are processed (len >= 8).
uint64_t EncipherData8MAGMAOFB(const uint8_t* key, uint8_t* buf, uint32_t len);
// len bytes of buf with the IV N1 = iv_lo, N2 = iv_hi.
uint64_t EncipherData8MAGMAOFB2(const uint8_t* key, uint8_t* buf, uint32_t len, uint32_t iv_lo,
                                uint32_t iv_hi);
// nblocks * 8 bytes of buf with the IV N1 = iv_lo, N2 = iv_hi.
uint64_t EncipherData8SAMAGMAOFB(const uint8_t* key, uint8_t* buf, uint32_t nblocks, uint32_t iv_lo,
                                 uint32_t iv_hi);

// ---- Masked-key family ----------------------------------------------------
// The key arrives as two 32-byte halves whose XOR is the real key; the real key
// is formed only in a local copy, which is wiped before return.

void OswCipherInit();
void OswXorMaskToKey(uint8_t* key32, const uint8_t* mask32);
void OswLoadMasterKeyIntoMMX(const uint8_t* a32, const uint8_t* b32);
void OswEncipherData8SA(const uint32_t* table, uint8_t* buf, uint32_t nblocks, uint32_t iv_lo,
                        uint32_t iv_hi);
void OswDecipherData8SA(const uint32_t* table, uint8_t* buf, uint32_t nblocks, uint32_t iv_lo,
                        uint32_t iv_hi);
uint64_t OswEncipherData8(const uint32_t* table, const uint8_t* key32, const uint8_t* mask32,
                          uint8_t* buf, uint32_t len);
uint64_t OswDecipherData8(const uint32_t* table, const uint8_t* key32, const uint8_t* mask32,
                          uint8_t* buf, uint32_t len);
uint32_t OswImPrefixKey(const uint32_t* table, const uint8_t* key32, const uint8_t* mask32,
                        const uint8_t* data32, const uint8_t* datamask32);
uint32_t OswImPrefix(const uint32_t* table, const uint8_t* key32, const uint8_t* mask32,
                     const uint8_t* data, uint32_t len);
uint32_t OswImPrefixStoreHI();
uint32_t OswDecipherKey(const uint32_t* table, const uint8_t* kek32, const uint8_t* kekmask32,
                        uint8_t* key32, const uint8_t* keymask32);
void OswDecipherKeyOnly(const uint32_t* table, const uint8_t* kek32, const uint8_t* kekmask32,
                        uint8_t* key32, const uint8_t* keymask32);
uint32_t OswEncipherKey(const uint32_t* table, const uint8_t* kek32, const uint8_t* kekmask32,
                        uint8_t* key32, const uint8_t* keymask32);
void OswEncipherKeyOnly(const uint32_t* table, const uint8_t* kek32, const uint8_t* kekmask32,
                        uint8_t* key32, const uint8_t* keymask32);
void OswPrepareUz(uint32_t* table_out, const uint8_t* packed64);
void OswPrepareUZ(uint32_t* table_out, const uint8_t* packed64);
uint8_t OswTestAssembledUz(const uint8_t* packed64);
