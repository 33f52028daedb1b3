// The firewall's module-wide settings and counters as a fresh load has them
// (they live as long as the module's data, not its load): tests that change
// them put them back with RestoreFirewallDefaults.
#ifndef ZORV_TESTS_KERNEL_FIREWALL_DEFAULTS_H
#define ZORV_TESTS_KERNEL_FIREWALL_DEFAULTS_H

#include "cli_ip.h"
#include "firewall.h"
#include "fw_ip.h"

namespace ktest {

inline void RestoreFirewallDefaults() {
    // In minutes; the first-SYN timeout starts below a whole minute.
    const uint32_t minutes[5] = {2, 1, 1, 60, 10};
    FW_IP_SetFirewallParams(minutes);
    f_FW_TCP_SESSION_AFTERFIRSTSYN_TIMEOUT = 810;
    FLT_IPH_TOS = 0;
    FLT_IPH_DEFTTL = 64;
    fw_datalen = fw_worktime = fw_TUNdatalen = fw_TUNworktime = 0;
}

}  // namespace ktest

#endif  // ZORV_TESTS_KERNEL_FIREWALL_DEFAULTS_H
