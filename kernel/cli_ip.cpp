// IP path: the per-side path state and the header defaults of the packets the
// core builds. The decision on each packet is cli_ipdecide.cpp's;
// reassembly, sending and fragmenting are cli_reasm.cpp's and
// cli_ipsend.cpp's.
#include "cli_ip.h"

extern "C" {

uint8_t FLT_IPH_TOS = 0;
uint8_t FLT_IPH_DEFTTL = 64;
IPInfo ipinfo[2];

}  // extern "C"
