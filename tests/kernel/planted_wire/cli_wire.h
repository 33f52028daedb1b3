// The layout header may hold numbers: it is where they get their names.
#include "kcore.h"
inline constexpr unsigned UDP_HEADER = 8;
inline constexpr unsigned UDP_LENGTH = 4;
static inline unsigned UdpLength(const unsigned char* udp) { return LoadBE16(udp + 4); }
