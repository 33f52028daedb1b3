// Control dispatcher: the control record of filter requests and the codes
// the dispatcher answers itself.
#ifndef ZORV_KERNEL_CLI_CTL_H
#define ZORV_KERNEL_CLI_CTL_H

#include "cli_ctlrec.h"
#include "kcore.h"

enum : uint32_t {
    CTL_ALLOWED_HOSTS = 32,
    CTL_ALLOWED_HOST_MAX = 255,  // bytes kept of a name
    CTL_ALLOWED_IPS = 256,
    CTL_UPDATE_ANSWER_ROOM = 2048,
    CTL_BUILD_TEXT_SIZE = 32,
};

// The pending update answer of code 13.
struct UpdateWaitAnswer {
    uint8_t flags;  // bit 1: an answer is pending
    uint8_t value_a;
    uint16_t value_b;
    uint32_t value_c;
    uint32_t length;
    uint32_t unused;
    uint8_t answer[CTL_UPDATE_ANSWER_ROOM];
};

enum : uint8_t {
    UPDWAIT_PENDING = 0x02,
};

extern "C" {

extern UpdateWaitAnswer updwaitans;
extern char* allowed_hosts[CTL_ALLOWED_HOSTS];  // pool blocks, NUL-terminated
extern uint32_t allowed_ips[CTL_ALLOWED_IPS];
extern const char driverversionstr[];

// The dispatcher under filter lock 1: the reply length or a negative code.
int32_t FilterGetInformation(uint32_t code, void* record, uint32_t length);

// Copies a NUL-terminated text into a field of size bytes: at most size - 1
// characters, the rest of the field zero. Size 0 writes nothing.
void CopyStr(char* dst, const char* src, uint32_t size);

// The allowed-address table. Contains: 1 when the address is in it (0 for
// address 0). Set/Append: the number entered, -1 for a negative count or
// null addresses with a positive count. Filter lock 0 held.
int32_t AllowedIPsContains(uint32_t address);
int32_t SetAllowedIPs(const uint32_t* addresses, int32_t count);
int32_t AppendAllowedIPs(const uint32_t* addresses, int32_t count);

// The filter core stops: the dispatcher's pool blocks go with the pool.
// Filter lock 0 held.
void FilterControlForget(void);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_CTL_H
