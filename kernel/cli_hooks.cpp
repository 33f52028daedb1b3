// What the lower floors reach above them by: the filter adapters' frame
// handler and what their events mean to the firewall and the tunnel, and the
// tunnel's asks of the firewall, the proxy and FTP translation, DNS
// inspection, the local filter, the control dispatcher and its own control
// messages.
#include "cli_client.h"
#include "cli_core.h"
#include "cli_ctl.h"
#include "cli_dns.h"
#include "cli_filt.h"
#include "cli_guard.h"
#include "cli_ip.h"
#include "cli_lcfg.h"
#include "cli_prox.h"
#include "cli_recv.h"
#include "cli_tcpn.h"
#include "firewall.h"

namespace {

// ------------------------------------------------------------ filter adapters

void AdapterClosing(FilterAdapter* adapter) {
    FIREWALL_RemoveAllSessionsByAdapter(adapter, 2);
}

void TunnelAdapterLost() {
    ClientDisconnect(0);
}

void AdapterClosed(FilterAdapter* adapter) {
    CheckAdapterForGuardServers(adapter);
}

void TunnelAdapterReady() {
    FIREWALL_EnableTcpVpnCloseOnDisconnect(1);
    ClientDisconnect(0);
}

constexpr FilterHooks kFilterHooks = {
    .recvhandler = &RecvHandler,
    .ipstate = {&ipinfo[PORT_SIDE_HOST], &ipinfo[PORT_SIDE_NETWORK]},
    .adapter_closing = &AdapterClosing,
    .tunnel_adapter_lost = &TunnelAdapterLost,
    .adapter_closed = &AdapterClosed,
    .tunnel_adapter_ready = &TunnelAdapterReady,
};

// ---------------------------------------------------------------- the tunnel

void SessionsReset() {
    TCPNAT_FreeActiveSessions();
    FIREWALL_RemoveAllSessions(1);
}

void ProxyOff() {
    p_UseProxy = 0;
}

int32_t IsProxyAddress(uint32_t address) {
    return ProxyCheckIsProxyIP(address);
}

int32_t LocalFilterBlocksNonIp() {
    return (LCFGFlags() & LCFG_FORCE_NONIP_BLOCK) ? 1 : 0;
}

void ControlFrameOut(FrameBuffer* frame) {
    ChangeProxyPacketSD(frame, PORT_SIDE_HOST);
}

void TunnelTcpClose(int32_t enable) {
    FIREWALL_EnableTcpVpnCloseOnDisconnect(enable);
}

void Connected() {
    updwaitans.flags = 0;
    if (client.filter_mode_out & FILTER_MODE_CLOSE_IN) {
        FIREWALL_RejectAllINSessions(client.cur_adapter, 0);
    }
    if (client.filter_mode_in & FILTER_MODE_CLOSE_IN) {
        FIREWALL_RejectAllINSessions(client.cur_adapter, 1);
    }
    FIREWALL_EnableTcpVpnCloseOnDisconnect(0);
}

void ConnectedDns() {
    DNS_FindAliveDnsServers(0);
}

int32_t DisconnectNotice() {
    static const uint8_t kNotice[2] = {0, 0};
    return GuardSendOOBData(1, kNotice, sizeof(kNotice)) == 0 ? 1 : 0;
}

constexpr ClientHooks kClientHooks = {
    .sessions_reset = &SessionsReset,
    .proxy_off = &ProxyOff,
    .is_proxy_address = &IsProxyAddress,
    .local_filter_blocks_nonip = &LocalFilterBlocksNonIp,
    .local_filter_apply = &LCFGApplyGatewayValue,
    .control_frame_out = &ControlFrameOut,
    .tunnel_tcp_close = &TunnelTcpClose,
    .connected = &Connected,
    .connected_dns = &ConnectedDns,
    .disconnect_notice = &DisconnectNotice,
};

}  // namespace

extern "C" {

void FilterInstallHooks(void) {
    FilterSetHooks(&kFilterHooks);
    ClientSetHooks(&kClientHooks);
}

}  // extern "C"
