// Sample profiles and stores of the profile tests (also used by the helper
// program of the crash test, so no test framework here).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/profileConfig.h"

namespace zorv_test {

inline std::vector<unsigned char> sample_id(unsigned char seed) {
    std::vector<unsigned char> id(32);
    for (size_t i = 0; i < id.size(); ++i)
        id[i] = static_cast<unsigned char>(seed + 7 * i);
    return id;
}

inline QETAAddress ipv4(uint32_t address) {
    QETAAddress a;
    a.type = 1;
    a.fa_ipaddr = address;
    return a;
}

inline QETAAddress domain(const std::string& name, uint32_t resolved = 0) {
    QETAAddress a;
    a.type = 2;
    a.fa_url = name;
    a.fa_ipaddr = resolved;
    return a;
}

// A certificate profile with an id, a certificate, two addresses and two
// tunnel groups.
inline Profile sample_profile(int32_t id) {
    Profile p;
    p.id = id;
    p.humanReadName = "Office " + std::to_string(id);
    p.qetaAddrs = {ipv4(0xC0A80001), domain("gw.example.com")};
    p.usingQetaAddr = 0;
    p.certificate.uniqId = sample_id(static_cast<unsigned char>(id));
    p.certificate.cn = "Ivanov";
    p.tunnelGroups = {"main", "backup"};
    p.usingTunnelGroup = 0;
    p.userNames = {"ivanov"};
    return p;
}

// A store of `count` sample profiles with ids 0 .. count-1.
inline ProfileConfig sample_store(int count, int32_t in_use) {
    ProfileConfig store;
    for (int i = 0; i < count; ++i)
        store.profiles.push_back(sample_profile(i));
    store.size = count;
    store.in_use = in_use;
    return store;
}

// The two stores the crash test's helper saves in turn: of different length,
// so that a mixed or cut file cannot pass for either.
inline ProfileConfig crash_store(int which) {
    ProfileConfig store = sample_store(which == 0 ? 20 : 27, which == 0 ? 3 : 11);
    for (Profile& p : store.profiles)
        p.humanReadName += which == 0 ? " (first)" : " (second store)";
    return store;
}

}  // namespace zorv_test
