// The frame handler of every filter adapter (registered with the adapters
// through FilterHooks) and its receive buffers.
#ifndef ZORV_KERNEL_CLI_RECV_H
#define ZORV_KERNEL_CLI_RECV_H

#include "cli_filt.h"
#include "kcore.h"

extern "C" {

extern uint8_t framePORTTERM[FILTER_RECV_BUF_SIZE];  // frames from the host
extern uint8_t framePORTNET[FILTER_RECV_BUF_SIZE];   // frames from the network

// Receive handler of every filter adapter. direction 0: from the host, 1:
// from the network. RECV_PASS, RECV_TAKEN or RECV_NOT_HANDLED.
int32_t RecvHandler(FilterAdapter* adapter, int32_t direction, KernNetBuf* netbuf, uint32_t len);

// The policy for frames that are neither IPv4 nor settled otherwise; called
// with filter lock 0 held and releases it. RECV_PASS or RECV_TAKEN.
int32_t checkNonIp(FilterAdapter* adapter, int32_t direction, uint8_t* frame, uint32_t len,
                   uint32_t hdrlen);
// Scrubs the copy of a taken host frame and releases filter lock 0; the
// verdict.
int32_t retFromRecvHandler(int32_t verdict, int32_t direction, uint8_t* frame, uint32_t len);

}  // extern "C"

#endif  // ZORV_KERNEL_CLI_RECV_H
