// Consistency of the FTP translation table: every record on the free list
// or in the bucket of its key, each exactly once, with sound back links;
// the closing list doubly linked over records that are in buckets.
#ifndef ZORV_TESTS_KERNEL_TCPNAT_TABLE_H
#define ZORV_TESTS_KERNEL_TCPNAT_TABLE_H

#include <string>
#include <vector>

#include "cli_tcpn.h"

namespace ktest {

inline uint32_t TcpNatBucketOf(const TcpNatSession& s) {
    const uint32_t x = s.addr_a ^ s.addr_b;
    const uint32_t h = x ^ s.port_a ^ s.port_b ^ (x >> 16);
    return (h ^ (h >> 8)) & 0xFF;
}

// Empty when the table is sound, else what is wrong first.
inline std::string TcpNatTableFault() {
    enum Where : uint8_t { kNowhere, kFree, kBucket };
    std::vector<uint8_t> where(TCPNAT_SESSIONS, kNowhere);
    auto index = [](const TcpNatSession* s) -> long {
        const long i = s - sessionsbuffer;
        return i >= 0 && i < static_cast<long>(TCPNAT_SESSIONS) ? i : -1;
    };
    size_t seen = 0;
    for (const TcpNatSession* s = fh_firstfree; s; s = s->hash_next) {
        const long i = index(s);
        if (i < 0 || where[i] != kNowhere) {
            return "free list: foreign or repeated record";
        }
        where[i] = kFree;
        ++seen;
    }
    for (uint32_t b = 0; b < TCPNAT_BUCKETS; ++b) {
        const TcpNatSession* prev = nullptr;
        for (const TcpNatSession* s = fh_harray[b]; s; prev = s, s = s->hash_next) {
            const long i = index(s);
            if (i < 0 || where[i] != kNowhere) {
                return "bucket " + std::to_string(b) + ": foreign or repeated record";
            }
            if (s->hash_prev != prev || TcpNatBucketOf(*s) != b) {
                return "bucket " + std::to_string(b) + ": record " + std::to_string(i) +
                       " misplaced or badly linked";
            }
            where[i] = kBucket;
            ++seen;
        }
    }
    if (seen != TCPNAT_SESSIONS) {
        return std::to_string(TCPNAT_SESSIONS - seen) + " records on no list";
    }
    const TcpNatSession* prev = nullptr;
    size_t closing = 0;
    for (const TcpNatSession* s = tm_first; s; prev = s, s = s->close_next) {
        const long i = index(s);
        if (i < 0 || where[i] != kBucket || s->close_prev != prev || ++closing > TCPNAT_SESSIONS) {
            return "closing list: bad record or link";
        }
    }
    if (tm_last != prev) {
        return "closing list: tail is not the last record";
    }
    return {};
}

}  // namespace ktest

#endif  // ZORV_TESTS_KERNEL_TCPNAT_TABLE_H
