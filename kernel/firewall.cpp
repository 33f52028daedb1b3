// Firewall session table. Until the table is built, every packet passes and
// there are no sessions.
#include "firewall.h"

extern "C" {

int32_t FIREWALL_Initialize(void) {
    return 0;
}

void FIREWALL_DeInitialize(void) {}

void FIREWALL_Enable(int32_t enable) {
    (void)enable;
}

int32_t FIREWALL_CheckPacket(uint8_t kind, FilterAdapter* adapter, uint8_t* frame,
                             uint8_t* ip_data, uint32_t length, int32_t direction,
                             FirewallSession** session) {
    (void)kind;
    (void)adapter;
    (void)frame;
    (void)ip_data;
    (void)length;
    (void)direction;
    if (session) {
        *session = nullptr;
    }
    return 0;
}

void FIREWALL_Timer(void) {}

void FIREWALL_RemoveAllSessionsByAdapter(FilterAdapter* adapter, int32_t how) {
    (void)adapter;
    (void)how;
}

void FIREWALL_EnableTcpVpnCloseOnDisconnect(int32_t enable) {
    (void)enable;
}

void FIREWALL_RejectAllTcpVpnSessionsOnDisconnect(void) {}

void FIREWALL_RemoveAllSessions(int32_t how) {
    (void)how;
}

void FIREWALL_RemoveAllINTCPSessions(void) {}

void FIREWALL_RejectAllINSessions(FilterAdapter* adapter, int32_t exclude) {
    (void)adapter;
    (void)exclude;
}

}  // extern "C"
