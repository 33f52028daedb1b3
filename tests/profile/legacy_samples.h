// Sample legacy lists of the crash tests (also used by their helper program,
// so no test framework here).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "common/profileList.h"

namespace zorv_test {

// Replaces the legacy list by one of two lists of different length, so that
// a mixed or cut file cannot pass for either.
inline void build_crash_list(int which) {
    PC_List_Cleanup();
    const int count = which == 0 ? 12 : 19;
    PROFILE_CFG_LIST.in_use = which == 0 ? 2 : 7;
    for (int i = 0; i < count; ++i) {
        PROFILE_CONFIG_t* e = PC_List_AddNewConfig(i);
        if (e == nullptr)
            return;
        e->type = i % 2;
        std::snprintf(e->humanReadName, sizeof e->humanReadName, "Профиль %d (%s)", i,
                      which == 0 ? "первый" : "второй список");
        e->qetaAddrs[0].type = 1;
        e->qetaAddrs[0].fa_ipaddr = 0x0A000000u + uint32_t(i);
        e->qetaAddrs[1].type = 2;
        std::snprintf(e->qetaAddrs[1].fa_url, sizeof e->qetaAddrs[1].fa_url, "gw%d.example.ru", i);
        for (int k = 0; k < 32; ++k)
            e->uniqId[k] = static_cast<uint8_t>(i * 32 + k);
        std::snprintf(e->certCN, sizeof e->certCN, "Пользователь %d", i);
        std::snprintf(e->userNames[0], sizeof e->userNames[0], "user%d", i);
        std::snprintf(e->tunnelGroup, sizeof e->tunnelGroup, "group%d", i);
        cfgtype header;
        std::memset(&header, 0, sizeof header);
        header.ch_qetaipaddr = 0x0A000000u + uint32_t(i);
        PC_List_Save(e, &header);
    }
}

// The names the fake resolver answers in the conversion crash test.
inline std::map<std::string, uint32_t> crash_resolvable_names() {
    return {{"шлюз.example.ru", 0x5DB8D822}, {"vpn.example.com", 0x0A000009}};
}

}  // namespace zorv_test
