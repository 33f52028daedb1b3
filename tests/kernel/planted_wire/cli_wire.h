// The layout header may hold numbers: it is where they get their names.
#include "kcore.h"
inline constexpr unsigned UDP_HEADER = 8;
inline constexpr unsigned UDP_LENGTH = 4;
static inline unsigned UdpLength(const unsigned char* udp) { return LoadBE16(udp + 4); }
inline constexpr unsigned ETH_SRC = 6;
enum : unsigned char { TAG_NONCE_MAC = 0x43 };
enum : unsigned { REQ_INFORMATION = 0 };
inline constexpr unsigned ETH_ADDR_LEN = 6;
inline constexpr unsigned short IPV4_FRAG_MF = 0x2000;
inline constexpr unsigned short IPV4_FRAG_OFFSET = 0x1FFF;
