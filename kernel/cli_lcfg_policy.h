// The packet policy of open traffic (everything that does not go through
// the tunnel): the IP path's checks against the local filter configuration
// in force (cli_lcfg.h), the tunnel state and the filter mode bytes, ending
// in the firewall. Every check runs under filter lock 0 and takes the
// packet's side and adapter from its record.
#ifndef ZORV_KERNEL_CLI_LCFG_POLICY_H
#define ZORV_KERNEL_CLI_LCFG_POLICY_H

#include "kcore.h"

struct IPPacket;

extern "C" {

// IPCheckFilter: 0 pass, 1 refuse, -1 a short TCP header that had to be
// inspected; counted as open or refused traffic of the packet's side.
int32_t IPCheckFilter(const IPPacket* packet);
// 0 for an always-open protocol (counted as open traffic), else 1.
int32_t IPCheckNonGuardPacket(const IPPacket* packet);
// The rule list: 0 pass, 1 refuse, -1 no rule matched.
int32_t CheckLocalFilter(const IPPacket* packet);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_LCFG_POLICY_H
