// What the handshake's units share (cli_syn.cpp, its option walker
// cli_synopt.cpp and its key derivations cli_synkeys.cpp); not for the rest
// of the core. Everything here runs under the dispatcher's filter lock 1.
#ifndef ZORV_KERNEL_CLI_SYN_INT_H
#define ZORV_KERNEL_CLI_SYN_INT_H

#include "cli_client.h"
#include "cli_dyncfg.h"
#include "cli_synwire.h"
#include "kcore.h"

namespace syn {

enum : uint32_t {
    MSG = CLIENT_MSG_BUF_SIZE,
    DERIVED = 64,
    CTR_KEY = TLV_KEY_LEN,
    PARAMSET_A = 1148,
    CONNECT_KEEPALIVE_TICKS = 90,
    CONNECT_HEARD_TICKS = 6,
    KEYCHANGE_ATTEMPTS = 5,
    MODE_NONCE = 0x11,
    MODE_WRAPPED_KEY = 0x10,
    FLT_MODE_BOTH_ONLY = 0x20,
    AUX_CERTLESS = 0x10,
    AUX_KIND_NO_SERVER_BITS = 0x80,
    DYNCFG_TYPE_TRIM = 2,
    RESULT_TEXT_EMPTY = 1,
    TUNNEL_FLAG_KEYCHANGE = 0x02,
    TLV_MUST_UNDERSTAND = 0x01,
    TLV_VALUE_MAX = 0xFFFF,
};

struct Label {
    const char* text;
    uint8_t len;
};
constexpr Label kSynRRAdd = {"SynRRAddData", 12};
constexpr Label kSynOKImit = {"SynOKImit", 9};
constexpr Label kSynOKAdd = {"SynOKAddData", 12};
constexpr Label kSynOKFImit = {"SynOKFImit", 10};
constexpr Label kSynOKFAdd = {"SynOKFAddData", 13};
constexpr Label kGatewaySession = {"qeta seskey", 11};
constexpr Label kClientSession = {"client seskey", 13};
constexpr uint8_t kSessionSeed = 0x01;

struct Tlv {
    uint8_t* head;  // the element, null when absent
    uint8_t* value;
    uint32_t len;
    bool encrypted;
};

// Appends an element to the message being built in g_out; encrypted under
// g_ctr_key when flagged.
struct Writer {
    uint32_t pos;

    void Put(uint8_t type, uint8_t flags, const void* value, uint32_t len);
};

// Static work areas (filter lock 1 serialises every user).
extern uint8_t g_out[MSG];          // a message being built, or a result
extern uint8_t g_derived[DERIVED];  // one derivation's output
extern uint8_t g_ctr_key[CTR_KEY];  // counter-mode key of a derivation
extern uint8_t g_agreed[32];        // a key agreement's result

// cli_syn.cpp
void Wipe(void* p, uint32_t n);
uint32_t ConfiguredMagic();
uint32_t Now();
void ClearTicket();

// cli_synopt.cpp: the option walker.
// The first element of a type, walked as every reader walks: stop at the
// first element that does not fit. Nothing is decrypted or consumed.
Tlv Find(uint8_t* area, uint32_t length, uint8_t type);
// The element decrypted in place under g_ctr_key and consumed.
Tlv Take(uint8_t* area, uint32_t length, uint8_t type);
// True when an element of the stored SYN OKF that the connection step does
// not handle must be understood.
bool UnknownMustUnderstand();
// Entries of type 2 of the dynamic configuration block that repeat, at their
// end, the words that follow them up to the block's end lose those words.
void TrimRepeatedWords();
// The options of the stored SYN OKF read at connection.
void ReadConfirmOptions();

// cli_synkeys.cpp: derivations from the master key, or from the key given.
// The 64- or 32-byte derivation of a label.
void Derive(const Label& label, const uint8_t* seed, uint8_t seed_len, uint8_t blocks,
            uint8_t* out, const uint8_t* key = client.master_key);
// g_ctr_key from a 64-byte derivation: initial-value word, then the key.
void DeriveCtrKey(const Label& label, const uint8_t* key = client.master_key);
void WipeDerived();
uint32_t CmacHigh(const uint8_t* key, const uint8_t* data, uint32_t len);

}  // namespace syn

#endif  // ZORV_KERNEL_CLI_SYN_INT_H
