// UpdateFilterRules: the active profile's rule flags sent to the service.
#include <cstring>
#include <string>

#include "common/profileConfig.h"
#include "common/zorv_log.h"
#include "gost/fcs32cc.h"
#include "gui_common_helpers.h"
#include "rules.h"
#include "utils/utl_ipc_af_client.h"

namespace {

constexpr uint32_t kRulesWord0 = 0x11000;

// Writes the low byte first whatever the host's byte order: 0x11000 becomes 00 10 01 00.
void StoreLe32(unsigned char* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// The check word after the sealed bytes: the standard CRC-32 of them.
void Seal(unsigned char* image, size_t checkAt) {
    // Covers the bytes before checkAt only, so everything there must be written before sealing.
    StoreLe32(image + checkAt, ~FCS32(image, static_cast<int32_t>(checkAt)));
}

}  // namespace

int32_t UpdateFilterRules() {
    using namespace Zorv::Rules;
    // Any nonzero profile value sets its flag. The flags are gathered before g_mx_Rules is taken,
    // so the two accesses don't nest.
    const uint32_t word1 = WithCurrentProfile([](Profile& profile) {
        return (profile.rulesFlag6 != 0 ? kFlag6 : 0u) | (profile.rulesFlag8 != 0 ? kFlag8 : 0u);
    });

    Zorv::IPC::FilterRulesImages images;
    {
        // RULES and ATABLE are shared buffers: the lock spans clearing, filling, sealing and
        // copying, and the send then works on the copies.
        std::lock_guard<std::mutex> lock(g_mx_Rules);
        std::memset(ATABLE, 0, sizeof ATABLE);
        std::memset(RULES, 0, sizeof RULES);
        StoreLe32(RULES, kRulesWord0);
        StoreLe32(RULES + 4, word1);
        Seal(RULES, kRulesCheck);
        Seal(ATABLE, kATableCheck);
        // The explicit length keeps the zero bytes, at which a plain C-string copy would stop.
        images.rules.assign(reinterpret_cast<const char*>(RULES), sizeof RULES);
        images.atable.assign(reinterpret_cast<const char*>(ATABLE), sizeof ATABLE);
    }

    ServiceMessageBuffer request(Request_SetFilterRules);
    Zorv::IPC::WriteFilterRules(*request, images);
    if (!IPC_SendToService(request.get())) {
        GetLog()->WriteToLogFL(__FILE__, __LINE__, __func__, "----- Can't connect to Service! -----");
        return -1;
    }
    // Read from the request's own buffer after the send succeeded.
    return request->Ret1;
}
