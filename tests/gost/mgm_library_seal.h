// The library's MGM as the published-example check calls it.
#pragma once

#include <stdint.h>

#include "gost/magmamgm.h"
#include "mgm_reference.h"

namespace mgm_ref {

// magmamgm_aead on `data` in place; returns the tag's 8 bytes read little-endian.
inline uint64_t library_seal(const Bytes& key, const Bytes& nonce, const Bytes& aad, Bytes& data,
                             bool encrypt) {
    uint8_t tag[8];
    magmamgm_aead(key.data(), data.data(), static_cast<uint32_t>(data.size()), nonce.data(),
                  aad.empty() ? nullptr : aad.data(), static_cast<uint32_t>(aad.size()), tag,
                  encrypt);
    return magma_ref::load_le(tag);
}

}  // namespace mgm_ref
