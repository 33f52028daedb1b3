// Wire layouts of the tunnel's messages once a session runs, by name: data
// messages, key change and acknowledgment, out-of-band messages and the
// gateway's notices. Each travels alone in a UDP datagram between the
// client's port and the gateway's; integers are little-endian unless a name
// says otherwise.
#ifndef ZORV_KERNEL_CLI_GUARDWIRE_H
#define ZORV_KERNEL_CLI_GUARDWIRE_H

#include "kcore.h"

// What every message holds at the same place.
inline constexpr uint32_t TUNW_WORD0 = 0;  // uint32: the protocol magic (data messages: a MAC word)
inline constexpr uint32_t TUNW_TYPE = 4;   // uint8, low nibble: the message type
inline constexpr uint32_t TUNW_MODE =
    5;  // uint8: the crypto mode (data messages: the key generation)
inline constexpr uint32_t TUNW_HEAD = 8;  // the shortest datagram read as a message
inline constexpr uint32_t TUNW_TYPE_MASK = 0x0F;
inline constexpr uint32_t TUNW_MAC_WORD = 4;  // one 32-bit half of a 64-bit MAC

// Data message (type 14): the inner packet's payload with the fields of its
// IPv4 header that the gateway cannot derive. Bytes 4 to 17 are the MAC's
// associated data under MGM; the rest from 18 (MGM) or 14 (OFB) is enciphered.
inline constexpr uint32_t DATAW_MAC_A = 0;     // uint32, the first MAC half
inline constexpr uint32_t DATAW_KEY_GEN = 5;   // uint8
inline constexpr uint32_t DATAW_COUNTER = 6;   // uint32, the message counter
inline constexpr uint32_t DATAW_SESSION = 10;  // uint32
inline constexpr uint32_t DATAW_MAC_B = 14;    // uint32, the second MAC half
inline constexpr uint32_t DATAW_ADDR = 18;  // 4 bytes, the inner packet's far end as on the wire:
// its destination sent, its source received
inline constexpr uint32_t DATAW_IP_ID = 22;       // 2 bytes, its identification as on the wire
inline constexpr uint32_t DATAW_SIZE_LIMIT = 24;  // uint8, its size limit in 8-byte units (0: none)
inline constexpr uint32_t DATAW_PROTOCOL = 25;    // uint8, its protocol
inline constexpr uint32_t DATAW_PAYLOAD = 26;
inline constexpr uint32_t DATAW_AUTH = 4;  // the associated data of MGM
inline constexpr uint32_t DATAW_AUTH_LEN = 14;
inline constexpr uint32_t DATAW_SEALED_MGM = 18;  // enciphered from here under MGM
inline constexpr uint32_t DATAW_SEALED_OFB = 14;  // and from here under OFB
inline constexpr uint32_t DATAW_SIZE_UNIT = 8;

// Key change (type 7) and its acknowledgment (type 8): after the head, the
// check word at the end is the high half of a CMAC over bytes 4 to the end
// (computed with the word 0); bytes 12 to the end are then enciphered with
// OFB, bytes 4 to 11 its initial value.
inline constexpr uint32_t KEYW_MAGIC = 0;        // uint32
inline constexpr uint32_t KEYW_ZERO = 6;         // uint16, 0
inline constexpr uint32_t KEYW_SESSION = 8;      // uint32
inline constexpr uint32_t KEYW_NONCE = 12;       // 16 bytes, the sender's nonce
inline constexpr uint32_t KEYW_GENERATION = 28;  // uint8, the key generation
inline constexpr uint32_t KEYW_DATA_KEY = 29;    // 32 bytes, key change only
inline constexpr uint32_t KEYW_IV = 4;           // 8 bytes
inline constexpr uint32_t KEYW_SEALED = 12;
inline constexpr uint32_t KEYW_CHECK = 4;  // the length of the check word behind the message

// Out-of-band message (type 11): head, data, 64-bit MAC.
inline constexpr uint32_t OOBW_MAGIC = 0;     // uint32
inline constexpr uint32_t OOBW_LENGTH = 6;    // uint16, the data's length
inline constexpr uint32_t OOBW_KEY_GEN = 8;   // uint8
inline constexpr uint32_t OOBW_COUNTER = 9;   // uint32
inline constexpr uint32_t OOBW_SESSION = 13;  // uint32
inline constexpr uint32_t OOBW_KIND = 17;     // uint16
inline constexpr uint32_t OOBW_DATA = 19;
inline constexpr uint32_t OOBW_MAC = 8;  // the MAC's length behind the data

// The gateway's notice (type 3): head, elements, CRC-32.
inline constexpr uint32_t NOTW_MAGIC = 0;   // uint32
inline constexpr uint32_t NOTW_LENGTH = 6;  // uint16, the elements' length
inline constexpr uint32_t NOTW_CODE = 8;    // uint32
inline constexpr uint32_t NOTW_CODE_END = 12;
inline constexpr uint32_t NOTW_EXTRA = 20;  // head and CRC around the elements

#endif  // ZORV_KERNEL_CLI_GUARDWIRE_H
