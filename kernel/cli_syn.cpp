// Tunnel handshake: SYN request, SYN RR reassembly and checks, notices, SYN
// OK and SYN OKF. The option walker is cli_synopt.cpp's, the key
// derivations, the master key and the connection keys cli_synkeys.cpp's.
//
// The handlers run one at a time under the dispatcher's filter lock 1 and
// take filter lock 0 for everything the packet path shares with them (the
// client record, the pool, random slot 0). Key material and message
// buffers live in static storage: nothing large goes on the stack. A
// message that is refused changes neither the state nor any key; a refused
// SYN RR changes nothing in the client record but the reassembly's message.
#include "cli_syn.h"

#include "cli_syn_int.h"
#include "Device.h"
#include "DrvFunctions.h"
#include "DrvSettings.h"
#include "Drv_Stub.h"
#include "cli_client.h"
#include "cli_ctlrec.h"
#include "cli_guard.h"
#include "cli_ip.h"
#include "cli_mask.h"
#include "cli_vmem.h"
#include "gost/fcs32cc.h"
#include "gost/hash3411.h"
#include "gost/magma_common.h"
#include "gost/msk_drv.h"
#include "gost/mtell2012_256.h"
#include "gost/paramsets.h"
#include "gost/zorvrand.h"

namespace syn {

constexpr char kSynOkVersion[] = "1.18.3011";
// Stands in for both login and secret in the SYN OK when certificate authentication is used; sent
// as four characters without the zero byte.
constexpr char kNone[] = "none";


// One reassembly buffer of the SYN RR, from the pool.
struct SynRRBuffer {
    // The counter byte of the fragments collected here; a fragment with another value makes
    // AddFragment drop this buffer.
    int32_t counter;
    uint8_t message[MSG];
    // Bytes counted so far: the fragment at offset 0 counts whole, the others without their
    // repeated head.
    int32_t received;
    // Offsets already taken, so that a fragment sent twice is not counted twice.
    int32_t offsets[SYN_MAX_FRAGMENT_OFFSETS];
    int32_t noffsets;
    SynRRBuffer* next;
};

struct SynRRBundle {
    SynRRBuffer* head;
};

// Static work areas (filter lock 1 serialises every user).
uint8_t g_out[MSG];
uint8_t g_session_client[32];
uint8_t g_session_gateway[32];

void Wipe(void* p, uint32_t n) {
    CLI_MASK_OPEN_DATA(p, n, 0);
}

// Every handshake step compares this word with SYN_MAGIC, so the stored configuration decides
// whether the handshake runs at all.
uint32_t ConfiguredMagic() {
    return LoadLE32(client.config + CFG_MAGIC);
}

uint32_t Now() {
    return static_cast<uint32_t>(CurTick());
}

// Length of a text field that is zero-terminated unless it fills the field.
uint32_t FieldLen(const uint8_t* field, uint32_t size) {
    // A field without a zero byte gives its full size, so the result can be used as a copy length
    // but the text must not be treated as terminated.
    uint32_t n = 0;
    while (n < size && field[n] != 0) {
        ++n;
    }
    return n;
}

bool Mode10() {
    return client.crypto_mode == MODE_WRAPPED_KEY;
}

// Stores the complement of the checksum behind the body. A checksum run over body and trailer
// together then ends at the fixed residue that CrcResidueHolds looks for, so a receiver need not
// split the trailer off.
void AppendTrailerCrc(uint8_t* msg, uint32_t body) {
    StoreLE32(msg + body, ~FCS32(msg, static_cast<int32_t>(body)));
}

bool CrcResidueHolds(const uint8_t* msg, uint32_t len) {
    return FCS32(msg, static_cast<int32_t>(len)) == kFcs32Residue;
}

// The zero fill after Wipe matters: CredentialsMissing and FieldLen read a zero first byte as "no
// value", so the fields must end up zero whatever Wipe leaves in them.
void ClearCredentials() {
    Wipe(client.config + CFG_LOGIN, CFG_CREDENTIAL_SIZE);
    kmemset(client.config + CFG_LOGIN, 0, CFG_CREDENTIAL_SIZE);
    Wipe(client.config + CFG_SECRET, CFG_CREDENTIAL_SIZE);
    kmemset(client.config + CFG_SECRET, 0, CFG_CREDENTIAL_SIZE);
}

void ClearTicket() {
    kmemset(client.ticket, 0, sizeof(client.ticket));
    client.ticket_set = 0;
}

// One empty field is enough, since login and secret are only of use together.
bool CredentialsMissing() {
    return client.config[CFG_LOGIN] == 0 || client.config[CFG_SECRET] == 0;
}

// ---- SYN request

struct Material {
    // Lengths of the parts that follow the material head, in this order in the buffer.
    // ClientMakeSynRq finds each part by adding up the lengths before it.
    uint32_t cert, pub, sig, priv, aux;
};

// Checks the material of codes 6 and 7 against the request length n; the
// TLV length of the message it gives, or -1.
int32_t CheckMaterial(const uint8_t* data, uint32_t n, bool certless, Material* m) {
    WireReader in(data, n);
    m->cert = in.u32le();
    m->pub = in.u32le();
    m->sig = in.u32le();
    m->priv = in.u32le();
    m->aux = in.u32le();
    // A request too short for the five lengths has already failed the reader, and seek fails with
    // it, so this one test covers the reads above. Each length is bounded here before the lengths
    // are added together below.
    if (!in.seek(SYN_MATERIAL_HEAD) || m->cert > TLV_VALUE_MAX || m->pub > TLV_VALUE_MAX ||
        m->sig > TLV_VALUE_MAX || m->priv != SYN_PRIVATE_KEY_LEN || m->aux > CLIENT_AUX_DATA_SIZE) {
        return -1;
    }
    const uint32_t room = in.left();
    // Without a certificate only the public and private key are taken from the buffer, so only
    // they have to fit in it.
    const uint32_t used = certless ? m->pub + m->priv : m->cert + m->pub + m->sig + m->priv + m->aux;
    if (used > room) {
        return -1;
    }
    // Counts the elements that ClientMakeSynRq will put, under the same conditions. The two must
    // change together: the put there has no bounds check, and the trailer is placed from this sum.
    uint32_t tlv = m->pub ? TLV_HEAD + m->pub : 0;
    if (certless) {
        tlv += TLV_HEAD + uint32_t{AUXW_REQ_A_LEN} + TLV_HEAD + uint32_t{AUXW_REQ_B_LEN};
    } else {
        if (Mode10() && m->cert) {
            tlv += TLV_HEAD + m->cert;
        }
        if (m->sig) {
            tlv += TLV_HEAD + m->sig;
        }
    }
    tlv += TLV_HEAD + sizeof(client.auth_mode);
    // The head in front of the elements depends on the crypto mode. A message larger than MSG is
    // refused here, before anything is written to client.syn_buf.
    const uint32_t total = tlv + (Mode10() ? SYNRQ_TLV_MODE10 : SYNRQ_TLV_MODE11) + SYNW_TRAILER;
    return total > MSG ? -1 : static_cast<int32_t>(tlv);
}

// ---- SYN RR reassembly

void FreeBuffer(SynRRBuffer* b) {
    // The message is wiped before the memory goes back to the pool, where another user may get it.
    Wipe(b->message, sizeof(b->message));
    MVFree(b);
}

void FreeBundle() {
    auto* bundle = static_cast<SynRRBundle*>(SYNRR_PACK_BUNDLE);
    if (!bundle) {
        return;
    }
    for (SynRRBuffer* b = bundle->head; b;) {
        // The link is read before the buffer is freed, as it lies inside the buffer.
        SynRRBuffer* next = b->next;
        FreeBuffer(b);
        b = next;
    }
    MVFree(bundle);
    // Without this the next fragment would be added to freed memory; with null, AddFragment
    // allocates a new bundle.
    SYNRR_PACK_BUNDLE = nullptr;
}

void Unlink(SynRRBundle* bundle, SynRRBuffer* victim) {
    // Walks the links rather than the buffers, so the head and a later buffer are unlinked the
    // same way. A victim that is not in the list is left alone.
    for (SynRRBuffer** link = &bundle->head; *link; link = &(*link)->next) {
        if (*link == victim) {
            *link = victim->next;
            FreeBuffer(victim);
            return;
        }
    }
}

// Adds one fragment. 1 when the message is complete in client.synrr_buf,
// 0 when more is needed, or a negative answer.
int32_t AddFragment(const uint8_t* frag, uint32_t length) {
    // Fixed layout: this one check covers the head every fragment repeats.
    if (length < SYNRR_FRAGMENT_HEAD) {
        client.synrr_len = 0;
        return SYN_BAD_FRAGMENT;
    }
    const uint32_t offset = LoadLE16(frag + SYNRR_FRAGMENT_OFFSET);
    // The length field counts the elements only; SYNRR_EXTRA adds the fixed parts around them.
    // Both values come from 16-bit fields and are widened, so the sum does not wrap.
    const uint32_t total = LoadLE16(frag + SYNW_TLV_LEN) + SYNRR_EXTRA;
    // The announced message must fit the reassembly buffer: fragments at
    // different offsets could otherwise add up to more bytes than it holds.
    if (total > MSG || length + offset > MSG || length + offset > total) {
        client.synrr_len = 0;
        return SYN_BAD_FRAGMENT;
    }
    auto* bundle = static_cast<SynRRBundle*>(SYNRR_PACK_BUNDLE);
    if (!bundle) {
        bundle = static_cast<SynRRBundle*>(MVAlloc(sizeof(SynRRBundle)));
        if (!bundle) {
            return SYN_BAD_FRAGMENT;
        }
        bundle->head = nullptr;
        SYNRR_PACK_BUNDLE = bundle;
    }
    // One reply is collected at a time: buffers with another counter are freed in the loop.
    // Afterwards buffer is the matching one or null, and tail is the link where a new buffer is
    // attached.
    const int32_t counter = frag[SYNW_COUNTER];
    SynRRBuffer* buffer = nullptr;
    SynRRBuffer** tail = &bundle->head;
    for (SynRRBuffer** link = &bundle->head; *link;) {
        SynRRBuffer* b = *link;
        if (b->counter != counter) {
            *link = b->next;
            FreeBuffer(b);
            continue;
        }
        buffer = b;
        link = &b->next;
        tail = link;
    }
    if (!buffer) {
        buffer = static_cast<SynRRBuffer*>(MVAlloc(sizeof(SynRRBuffer)));
        if (!buffer) {
            return SYN_BAD_FRAGMENT;
        }
        // Zeroing sets received, noffsets and next to their starting values as well as clearing
        // the message.
        kmemset(buffer, 0, sizeof(*buffer));
        buffer->counter = counter;
        *tail = buffer;
    }
    // A repeat must return before the count below; otherwise the same bytes received twice could
    // make an incomplete message look complete.
    for (int32_t i = 0; i < buffer->noffsets; ++i) {
        if (buffer->offsets[i] == static_cast<int32_t>(offset)) {
            return 0;  // a repeated fragment
        }
    }
    if (buffer->noffsets < static_cast<int32_t>(SYN_MAX_FRAGMENT_OFFSETS)) {
        buffer->offsets[buffer->noffsets++] = static_cast<int32_t>(offset);
    }
    // Offsets count from the end of the repeated head. With a head of H bytes and a message of
    // 1000, a first fragment of 600 counts 600; the next has offset 600 - H and length 400 + H, is
    // written from byte 600 on and counts 400, which makes 1000. Its write ends at offset +
    // length, the sum bounded at the top.
    if (offset == 0) {
        kmemcpy(buffer->message, frag, length);
        buffer->received += static_cast<int32_t>(length);
    } else {
        kmemcpy(buffer->message + SYNRR_FRAGMENT_HEAD + offset, frag + SYNRR_FRAGMENT_HEAD,
                length - SYNRR_FRAGMENT_HEAD);
        buffer->received += static_cast<int32_t>(length - SYNRR_FRAGMENT_HEAD);
    }
    const uint32_t received = static_cast<uint32_t>(buffer->received);
    if (received < total) {
        return 0;
    }
    if (received > total || total > MSG) {
        // More bytes than the message holds: it can never complete.
        client.synrr_len = 0;
        // Only the buffer goes. The bundle stays, empty, and the next fragment starts a new buffer
        // in it.
        Unlink(bundle, buffer);
        return SYN_BAD_FRAGMENT;
    }
    // The copy has to come before FreeBundle, which wipes and frees the buffer it is made from.
    kmemcpy(client.synrr_buf, buffer->message, MSG);
    client.synrr_len = total;
    FreeBundle();
    return 1;
}

// The temporary key agreement of authentication mode 0x83 with the gateway
// key of the reply, and the values it opens: 0, 53 or -9. The client's keys
// are only read: the agreement and its derivation stay in the work areas,
// which are wiped on every return.
int32_t OpenReplyValues(uint8_t* area, uint32_t tlv_len, uint32_t* out, uint32_t l42, uint32_t l41,
                        const uint8_t* gw_key) {
    int32_t result = 0;
    // The agreement takes the client's private key from client.master_key and the gateway's public
    // key from gw_key. A missing parameter set and a failed agreement give the same answer.
    const R3410ParamSet* params = R34101_SelectParams(PARAMSET_A);
    if (!params || R3410_256_ECDHE(params, g_agreed, client.master_key, gw_key) != 0) {
        result = SYN_BAD_REPLY;
    } else {
        // The key is derived from the agreed secret, so this follows the agreement and comes
        // before the elements are taken.
        DeriveCtrKey(kSynRRAdd, g_agreed);
        const Tlv a = Take(area, tlv_len, SYNT_REPLY_A);
        const Tlv b = Find(area, tlv_len, SYNT_REPLY_B);
        // Value B has a slot of fixed size, so its length is checked before either value is copied
        // into g_out. A missing A or B is no error: its place in the result stays zero from the
        // caller's fill.
        if (b.head && b.len > SYNRR_OUT_B_LEN) {
            result = SYN_BAD_FRAGMENT;
        } else {
            uint8_t* o = g_out;
            if (a.head) {
                // A goes behind the signature (l42 bytes) and the key (l41 bytes). With lengths
                // 64, 64 and 10 it starts 128 bytes into the values and the total grows by 10.
                kmemcpy(o + SYNRR_OUT_VALUES + l42 + l41, a.value, a.len);
                StoreLE32(o + SYNRR_OUT_A_LEN, a.len);
                *out += a.len;
            }
            if (b.head) {
                const Tlv v = Take(area, tlv_len, SYNT_REPLY_B);
                kmemcpy(o + SYNRR_OUT_B, v.value, v.len);
            }
        }
    }
    Wipe(g_agreed, sizeof(g_agreed));
    WipeDerived();
    return result;
}

// The SYN RR. Everything it decides (credentials, the gateway's flags, the
// session reason, the nonce, variant and protocol flags, crypto mode, the
// gateway's nonce) is held in locals until every check has passed, and the
// client record takes it all at once on acceptance. A reply refused for any
// reason leaves the record as it was, but for the assembled message and its
// length, which are the reassembly's. No road of this step ends the
// handshake on purpose before acceptance: the credential stop (-15, -16)
// hands the gateway's flags to the service in its result and keeps nothing,
// as every other refusal; the service starts over with what the user gives.
int32_t TreatReply(uint8_t* message, uint32_t length, uint32_t capacity, uint32_t* out_length) {
    // Checked before AddFragment, so a late or stray reply cannot disturb the reassembly.
    if (client.state != CLIENT_STATE_WAIT_SYNRR) {
        return SYN_WRONG_STATE;
    }
    if (ConfiguredMagic() != SYN_MAGIC) {
        return SYN_NOT_HANDSHAKE;
    }
    const int32_t added = AddFragment(message, length);
    // 0 means that fragments are still to come; the caller then sees an output length of 0. A
    // negative answer is passed on as it is.
    if (added <= 0) {
        return added;
    }
    uint8_t* msg = client.synrr_buf;
    const uint32_t total = client.synrr_len;
    if (total < SYNRR_EXTRA || total > sizeof(client.synrr_buf)) {
        client.synrr_len = 0;
        return SYN_BAD_FRAGMENT;
    }
    // The fragments are already freed at this point, so after a bad checksum the whole reply has
    // to arrive again.
    if (!CrcResidueHolds(msg, total)) {
        return SYN_BAD_CHECKSUM;
    }
    const uint8_t mode = msg[SYNW_MODE];
    const uint32_t flags = LoadLE32(msg + SYNRR_FLAGS);

    // A ticket may replace the credentials but none is stored: they are
    // cleared once the reply is accepted (the SYN OK then sends neither, and
    // the gateway's notice 37 asks for them).
    const bool clear_credentials = (flags & GW_FLAG_TICKET) && !client.ticket_set;
    if (!(flags & GW_FLAG_TICKET) && (flags & GW_FLAG_CREDENTIALS) &&
        client.auth_mode != SYN_AUTH_CERTIFICATE && CredentialsMissing()) {
        // The flags are written only if there is room for them. The result code is the same either
        // way, and an output length of 0 tells the caller that no flags were given.
        if (capacity >= SYNRR_OUT_FLAGS + sizeof(flags)) {
            StoreLE32(message + SYNRR_OUT_FLAGS, flags);
            *out_length = SYNRR_OUT_FLAGS + sizeof(flags);
        }
        return (flags & GW_FLAG_DOMAIN) ? SYN_NO_DOMAIN_CREDENTIALS : SYN_NO_CREDENTIALS;
    }

    const uint32_t tlv_len = total - SYNRR_EXTRA;
    uint8_t* area = msg + SYNRR_TLV;
    if (tlv_len == 0) {
        return SYN_BAD_REPLY;
    }
    const Tlv reason = Find(area, tlv_len, SYNT_SESSION_REASON);
    // An element that is missing, encrypted or of the wrong size falls back to the default; it is
    // no ground for refusal.
    const uint32_t session_reason =
        reason.head && reason.len == sizeof(client.session_reason) && !reason.encrypted
            ? LoadLE32(reason.value)
            : SESSION_REASON_DEFAULT;

    const Tlv sig = Find(area, tlv_len, SYNT_SIGNATURE);
    if (!sig.head || sig.encrypted) {
        return SYN_BAD_REPLY;
    }
    Tlv key = Find(area, tlv_len, SYNT_CLIENT_PUBKEY);
    // An encrypted key is treated as absent. The length is cleared as well, because it goes into
    // the result's layout and the sums below.
    if (key.encrypted) {
        key.head = nullptr;
        key.len = 0;
    }
    const bool certificate = client.auth_mode == SYN_AUTH_CERTIFICATE;
    // OpenReplyValues uses this value as the gateway's public key, so certificate mode needs it at
    // full length.
    if (certificate && (!key.head || key.len < SYN_PUBLIC_KEY_LEN)) {
        return SYN_BAD_REPLY;
    }
    // The result is put together in g_out, not in message, so that a later refusal leaves the
    // caller's buffer unchanged. The zero fill makes the length fields of absent values read as 0.
    kmemset(g_out, 0, SYNRR_OUT_VALUES);
    StoreLE32(g_out + SYNRR_OUT_SIG_LEN, sig.len);
    kmemcpy(g_out + SYNRR_OUT_VALUES, sig.value, sig.len);
    StoreLE32(g_out + SYNRR_OUT_KEY_LEN, key.len);
    if (key.head) {
        kmemcpy(g_out + SYNRR_OUT_VALUES + sig.len, key.value, key.len);
    }
    // The values follow each other without gaps: a signature of 64 and a key of 64 bytes give
    // SYNRR_OUT_VALUES + 128.
    uint32_t out = SYNRR_OUT_VALUES + sig.len + key.len;
    if (certificate) {
        const int32_t r = OpenReplyValues(area, tlv_len, &out, sig.len, key.len, key.value);
        if (r != 0) {
            return r;
        }
    }
    // Tested after OpenReplyValues because value A may have lengthened the result, and before
    // acceptance because nothing may fail after it.
    if (out > capacity) {
        return CTL_NO_ROOM;
    }

    // In wrapped-key mode the request carried no nonce, so the client's nonce is made here. It
    // stays in a local until acceptance, as the random source can fail; in the other mode the one
    // made for the request remains in use.
    uint8_t nonce[SYNW_NONCE_LEN];
    if (mode == MODE_WRAPPED_KEY && GetRandomEx(nonce, SYNW_NONCE_LEN, 0) != 0) {
        return SYN_NO_NONCE_REPLY;
    }
    // Choices left from an earlier attempt are cleared first, so the decision below rests only on
    // the client's B and C bits and on this reply.
    uint8_t proto = static_cast<uint8_t>(client.proto_flags & ~(PROTO_VARIANT_CHOSEN | PROTO_MGM));
    const bool b = (proto & PROTO_VARIANT_B) != 0;
    const bool c = (proto & PROTO_VARIANT_C) != 0;
    // With neither flag the client must have B, and VARIANT_CHOSEN is set. With MGM alone it is
    // set only if the client has B. With variant B alone the client must have C, and it stays
    // clear. Any other combination sets it unless the client has C.
    switch (flags & GW_FLAG_VARIANTS) {
        case GW_VARIANTS_NONE:
            if (!b) {
                return SYN_NOT_HANDSHAKE;
            }
            proto |= PROTO_VARIANT_CHOSEN;
            break;
        case GW_FLAG_MGM:
            proto |= b ? PROTO_VARIANT_CHOSEN : 0;
            break;
        case GW_FLAG_VARIANT_B:
            if (!c) {
                return SYN_NOT_HANDSHAKE;
            }
            break;
        default:
            proto |= c ? 0 : PROTO_VARIANT_CHOSEN;
            break;
    }
    // MGM needs the local switch, the gateway's flag and VARIANT_CHOSEN left clear. For example, a
    // gateway offering MGM alone gets it from a client without B, while a client with B has set
    // VARIANT_CHOSEN above and does not use it.
    if (cli_fast_mgm && !(proto & PROTO_VARIANT_CHOSEN) && (flags & GW_FLAG_MGM)) {
        proto |= PROTO_MGM;
    }

    // Accepted: from here on nothing refuses.
    if (clear_credentials) {
        ClearCredentials();
        client.creds_cleared = 1;
    }
    client.session_reason = session_reason;
    if (mode == MODE_WRAPPED_KEY) {
        kmemcpy(client.client_nonce, nonce, SYNW_NONCE_LEN);
    }
    client.proto_flags = proto;
    client.crypto_mode = mode;
    client.gw_flags = flags;
    kmemcpy(client.gw_nonce, msg + SYNRR_NONCE, SYNW_NONCE_LEN);
    kmemcpy(message, g_out, out);
    *out_length = out;
    // From here a further reply is refused as out of state until a new attempt is waiting for one.
    client.state = CLIENT_STATE_SYNRR_OK;
    return 0;
}

// ---- notices

int32_t TreatNotice(uint8_t* message, uint32_t length, uint32_t* out_length) {
    // Fixed layout around the elements: the length must be exactly both (below);
    // the elements are walked through the span reader.
    if (length < SYNNT_EXTRA || !CrcResidueHolds(message, length)) {
        return SYN_BAD_CHECKSUM;
    }
    if (client.state != CLIENT_STATE_WAIT_SYNRR && client.state != CLIENT_STATE_SYNOK_BUILT) {
        return SYN_WRONG_STATE;
    }
    if (ConfiguredMagic() != SYN_MAGIC) {
        return SYN_NOT_HANDSHAKE;
    }
    const uint32_t tlv_len = LoadLE16(message + SYNW_TLV_LEN);
    if (length != tlv_len + SYNNT_EXTRA) {
        return SYN_BAD_CHECKSUM;
    }
    // A notice that passed the checks also discards the length of any assembled reply.
    client.synrr_len = 0;
    if (message[SYNW_MODE] != client.crypto_mode) {
        return SYN_NO_NONCE;
    }
    uint8_t* area = message + SYNNT_TLV;
    const uint32_t code = LoadLE32(message + SYNNT_CODE);
    switch (code) {
        case SYNNT_ENDED:
            // The gateway ended the attempt: the session ends as every session
            // does, without a key left behind.
            ClientDisconnect(0);
            return SYN_NOTICE_ENDED;
        case SYNNT_REFUSED_LOGIN: {
            // Both ways of logging in are dropped, so neither the refused credentials nor a ticket
            // can go into the next attempt.
            ClearCredentials();
            ClearTicket();
            const Tlv text = Find(area, tlv_len, SYNT_NOTICE_TEXT_19);
            if (text.head && !text.encrypted) {
                // The text lies inside the same message it is moved to the front of, so the ranges
                // can overlap and a plain copy would not do.
                kmemmove(message, text.value, text.len);
                *out_length = text.len;
            } else {
                message[0] = 0;
                *out_length = RESULT_TEXT_EMPTY;
            }
            return SYN_NOTICE_LOGIN_REFUSED;
        }
        case SYNNT_WITH_TEXT: {
            const Tlv text = Find(area, tlv_len, SYNT_NOTICE_TEXT_24);
            // Without a usable text the output length stays 0 and the result code alone carries
            // the notice.
            if (text.head && !text.encrypted && text.len) {
                kmemmove(message, text.value, text.len);
                *out_length = text.len;
            }
            return SYN_NOTICE_TEXT;
        }
        case SYNNT_TICKET_REFUSED:
            ClearTicket();
            return SYN_NOTICE_TICKET_REFUSED;
        case SYNNT_CREDENTIALS:
            // creds_cleared tells that TreatReply removed the credentials itself when it accepted
            // a ticket reply. The gateway's request for them is then answered like any missing
            // credentials; otherwise it is reported as a notice of its own.
            return client.creds_cleared ? SYN_NO_CREDENTIALS : SYN_NOTICE_CREDENTIALS;
        default:
            // Code n up to SYNNT_CODE_LAST becomes SYN_NOTICE_BASE + n. The limit keeps unknown
            // large codes out of the sum; they share one answer.
            return code <= SYNNT_CODE_LAST ? static_cast<int32_t>(code) + SYN_NOTICE_BASE
                                           : SYN_NOTICE_OTHER;
    }
}

// ---- SYN OKF

int32_t TreatConfirm(uint8_t* message, uint32_t length, uint32_t capacity, uint32_t* out_length) {
    if (client.state != CLIENT_STATE_SYNOK_BUILT) {
        return SYN_WRONG_STATE;
    }
    if (ConfiguredMagic() != SYN_MAGIC) {
        return SYN_BAD_VERSION;
    }
    // The mode byte and the element length lie in the head, so it must be present before they are
    // read.
    if (length < SYNW_HEAD) {
        return SYN_BAD_CHECKSUM;
    }
    // The message's own mode byte picks the layout. The long head carries the base key, its check
    // word and the session id; the short one carries the session id only.
    const bool wrapped = message[SYNW_MODE] <= MODE_WRAPPED_KEY;
    const uint32_t head = wrapped ? SYNOKF_TLV_LONG : SYNOKF_TLV_SHORT;
    const uint32_t tlv_len = LoadLE16(message + SYNW_TLV_LEN);
    // Fixed layout around the elements: the length must be exactly both, checked
    // once; the elements are walked through the span reader.
    if (length != tlv_len + head + SYNW_TRAILER || length > MSG) {
        return SYN_BAD_CHECKSUM;
    }
    const uint32_t body = tlv_len + head;
    // The wrapped form ends in a plain checksum, the other in a MAC under a key derived for this
    // message alone. A mismatch of either gives the same answer.
    if (wrapped) {
        if (~FCS32(message, static_cast<int32_t>(body)) != LoadLE32(message + body)) {
            return SYN_BAD_MAC;
        }
    } else {
        Derive(kSynOKFImit, nullptr, 0, 1, g_derived);
        const uint32_t mac = CmacHigh(g_derived, message, body);
        Wipe(g_derived, sizeof(g_derived));
        if (mac != LoadLE32(message + body)) {
            return SYN_BAD_MAC;
        }
    }

    // The configuration block, checked before anything is kept.
    uint8_t* area = message + head;
    if (tlv_len == 0 || !Find(area, tlv_len, SYNT_CONFIG_BLOCK).head) {
        return SYN_BAD_CONFIG_BLOCK;
    }
    const uint32_t block_len = Find(area, tlv_len, SYNT_CONFIG_BLOCK).len;
    // The upper limit keeps the block within client.dyncfg. The lower one ensures that the MAC,
    // size and version fields read below are really there.
    if (block_len > CLIENT_DYNCFG_SIZE || block_len < CLIENT_DYNCFG_HEAD) {
        return SYN_BAD_CONFIG_BLOCK;
    }
    DeriveCtrKey(kSynOKFAdd);
    const Tlv block = Take(area, tlv_len, SYNT_CONFIG_BLOCK);
    // The MAC was made with its own field zero, so the received value is saved and the field
    // cleared before computing. The field stays zero in the copy kept in client.dyncfg.
    const uint32_t expected = LoadLE32(block.value + DYNCFG_MAC);
    StoreLE32(block.value + DYNCFG_MAC, 0);
    if (CmacHigh(g_ctr_key + TLV_KEY, block.value, block.len) != expected) {
        WipeDerived();
        return SYN_BAD_MAC;
    }
    if (LoadLE16(block.value + DYNCFG_SIZE) != block.len) {
        WipeDerived();
        return SYN_BAD_CONFIG_BLOCK;
    }
    if (LoadLE16(block.value + DYNCFG_VERSION) != DYNCFG_VERSION_ELEMENTS) {
        WipeDerived();
        return SYN_BAD_VERSION;
    }
    // The keys and the address are returned through message, so the room is checked while a
    // refusal still changes nothing in the client record.
    if (capacity < SYN_RESULT_KEYS_LEN) {
        WipeDerived();
        return CTL_NO_ROOM;
    }
    const Tlv text = Take(area, tlv_len, SYNT_SERVER_TEXT);
    char* server_text = nullptr;
    if (text.head) {
        // Allocated before acceptance because the pool can be exhausted; this is the last step
        // that can refuse. The extra byte holds the terminating zero, and an older text stays in
        // place until the new one is ready.
        server_text = static_cast<char*>(MVAlloc(text.len + 1));
        if (!server_text) {
            WipeDerived();
            return SYN_NO_MEMORY_TEXT;
        }
        kmemcpy(server_text, text.value, text.len);
        server_text[text.len] = '\0';
    }

    // Accepted.
    Derive(kGatewaySession, &kSessionSeed, 1, 1, g_session_gateway);
    Derive(kClientSession, &kSessionSeed, 1, 1, g_session_client);
    if (wrapped) {
        kmemcpy(client.base_key, message + SYNOKF_BASE_KEY, CLIENT_KEY_LEN);
        client.wrap_check = LoadLE32(message + SYNOKF_WRAP_CHECK);
        client.session_id = LoadLE32(message + SYNOKF_SESSION_ID_LONG);
    } else {
        kmemcpy(client.base_key, DrvSettings.base_key, CLIENT_KEY_LEN);
        client.session_id = LoadLE32(message + SYNOKF_SESSION_ID);
    }
    // A block shorter than the previous one would otherwise leave old settings behind it.
    kmemset(client.dyncfg, 0, sizeof(client.dyncfg));
    kmemcpy(client.dyncfg, block.value, block.len);
    client.dyncfg_len = block.len;
    // A ticket does not outlive this message: either a new one of exactly the right size replaces
    // it, or none is stored.
    client.ticket_set = 0;
    const Tlv ticket = Take(area, tlv_len, SYNT_TICKET);
    if (ticket.head && ticket.len == sizeof(client.ticket)) {
        kmemcpy(client.ticket, ticket.value, sizeof(client.ticket));
        client.ticket_set = 1;
    }
    // Overrides the reason taken from the SYN RR; without a valid element that one is kept.
    const Tlv reason = Take(area, tlv_len, SYNT_SESSION_REASON);
    if (reason.head && reason.len == sizeof(client.session_reason)) {
        client.session_reason = LoadLE32(reason.value);
    }
    // client.server_text owns its memory, so the old text is freed before the pointer changes. A
    // message without a text leaves the old one in place.
    if (server_text) {
        if (client.server_text) {
            MVFree(client.server_text);
        }
        client.server_text = server_text;
    }
    WipeDerived();
    // The message is saved before the results are written over its start below.
    kmemset(client.synokf_buf, 0, sizeof(client.synokf_buf));
    kmemcpy(client.synokf_buf, message, length);
    client.synokf_len = length;

    kmemcpy(message + SYNOKF_OUT_CLIENT_KEY, g_session_client, CLIENT_KEY_LEN);
    kmemcpy(message + SYNOKF_OUT_GW_KEY, g_session_gateway, CLIENT_KEY_LEN);
    // Taken from the record's copy, since the block inside message may already be overwritten by
    // the two keys.
    kmemcpy(message + SYNOKF_OUT_ADDRESS, client.dyncfg + DYNCFG_TUNNEL_ADDRESS, IPV4_ADDR_LEN);
    *out_length = SYN_RESULT_KEYS_LEN;
    Wipe(g_session_client, sizeof(g_session_client));
    Wipe(g_session_gateway, sizeof(g_session_gateway));
    // The gateway has accepted the login, so the credentials are no longer needed in memory.
    if (client.gw_flags & GW_FLAG_CREDENTIALS) {
        ClearCredentials();
    }
    client.state = CLIENT_STATE_SYNOKF_OK;
    return 0;
}

// ---- auxiliary information

// The identity block: strings 1 to 3 each with a zero byte, a descriptor,
// two decimal strings, string 4.
void BuildIdentity() {
    static constexpr uint8_t kDescriptor[4] = {0x01, 0x00, 0x02, 0x00};
    static constexpr uint32_t kSixDigits = 101830;
    static constexpr uint32_t kFourDigits = 3011;
    // One-character strings 1 to 4 give 6 bytes of strings, 4 of descriptor, 7 for "101830" and 5
    // for "3011" with their zero bytes, and 1 for string 4, which has none: 23 in all. With full
    // strings it is 99 + 4 + 12 + 32 = 147, which still fits the one-byte length.
    uint8_t* o = client.identity;
    uint32_t n = 0;
    for (uint32_t s = 0; s < 3; ++s) {
        const uint8_t* text = client.aux_info + AUXW_STRINGS + AUXW_STRING * s;
        const uint32_t len = FieldLen(text, 32);
        kmemcpy(o + n, text, len);
        n += len;
        o[n++] = 0;
    }
    kmemcpy(o + n, kDescriptor, sizeof(kDescriptor));
    n += sizeof(kDescriptor);
    const uint32_t numbers[2] = {kSixDigits, kFourDigits};
    const uint32_t digits[2] = {6, 4};
    for (uint32_t k = 0; k < 2; ++k) {
        uint32_t v = numbers[k];
        // Fills a fixed width from the last digit backwards, so 3011 is written as 1, 1, 0, 3 from
        // right to left.
        for (uint32_t d = digits[k]; d > 0; --d) {
            o[n + d - 1] = static_cast<uint8_t>('0' + v % 10);
            v /= 10;
        }
        n += digits[k];
        o[n++] = 0;
    }
    const uint32_t len = FieldLen(client.aux_info + AUXW_STRING4, 32);
    kmemcpy(o + n, client.aux_info + AUXW_STRING4, len);
    n += len;
    client.identity_len = static_cast<uint8_t>(n);
}

// The UDP payload and its length, or null. IP headers with options are not accepted, and len is
// written only on success.
const uint8_t* UdpPayload(const IPPacket* p, uint32_t* len) {
    if (!p || !p->ip_header || p->protocol != IP_PROTO_UDP || p->header_len != IPV4_HEADER ||
        p->payload_len < UDP_HEADER) {
        return nullptr;
    }
    const uint8_t* udp = p->ip_header + p->header_len;
    const uint32_t udp_len = LoadBE16(udp + UDP_LENGTH);
    // The datagram may be shorter than the IP payload, but not longer: a UDP length of 100 in a
    // payload of 108 gives 92 bytes of data, and the 8 left over are ignored.
    if (udp_len < UDP_HEADER || udp_len > p->payload_len) {
        return nullptr;
    }
    *len = udp_len - UDP_HEADER;
    return udp + UDP_HEADER;
}

}  // namespace syn

using namespace syn;

extern "C" {

// The SynRRBundle being collected, or null when no fragment is held.
void* SYNRR_PACK_BUNDLE;
int32_t cli_fast_mgm;
const char cliqetaidstr[8] = {'Z', 'V', 'L', 'C', 'L', 'I', '0', '1'};

// Drops the pointer without freeing anything, unlike ClientFreeSynBundle. The buffers cannot be
// reached afterwards, so this is only for when their memory is no longer to be returned to the
// pool.
void ClientForgetSynBundle(void) {
    SYNRR_PACK_BUNDLE = nullptr;
}

void ClientFreeSynBundle(void) {
    FreeBundle();
}

// Turns the material behind the control header into a SYN request in the same place. n is the
// length of the material and capacity the room there, both without the header. Returns 0 or a
// refusal.
int32_t ClientMakeSynRq(uint8_t* record, uint32_t n, uint32_t capacity, int32_t caught) {
    if (!record || n > capacity) {
        return SYN_BAD_FRAGMENT;
    }
    uint8_t* data = record + CTL_HEADER;
    PacketLock lock;
    const bool certless = (client.aux_info[AUXW_FLAGS] & AUX_CERTLESS) != 0;
    Material m;
    // Done under the lock, as the sizes depend on the crypto mode in the client record.
    const int32_t tlv = CheckMaterial(data, n, certless, &m);
    if (tlv < 0) {
        return SYN_BAD_FRAGMENT;
    }
    client.creds_cleared = 0;
    // Building a request while connected ends the running session, so its end time is noted here
    // unless the caller says it was caught already.
    if (!caught && client.state == CLIENT_STATE_CONNECTED) {
        client.disconnect_time = DrvGetCurFtime(nullptr);
    }
    if (ConfiguredMagic() != SYN_MAGIC) {
        return SYN_NOT_HANDSHAKE;
    }
    const uint32_t head = Mode10() ? SYNRQ_TLV_MODE10 : SYNRQ_TLV_MODE11;
    const uint32_t total = static_cast<uint32_t>(tlv) + head + SYNW_TRAILER;
    if (total > capacity) {
        return CTL_NO_ROOM;
    }
    uint8_t* msg = client.syn_buf;
    kmemset(msg, 0, sizeof(client.syn_buf));
    StoreLE32(msg, SYN_MAGIC);
    msg[SYNW_KIND] = SYN_KIND_REQUEST;
    msg[SYNW_MODE] = client.crypto_mode;
    msg[SYNW_COUNTER] = client.syn_counter;
    // Only this mode sends a nonce in the request; for wrapped-key mode TreatReply makes it later.
    if (!Mode10()) {
        if (GetRandomEx(client.client_nonce, 16, 0) != 0) {
            return SYN_NO_NONCE;
        }
        kmemcpy(msg + SYNRQ_NONCE, client.client_nonce, SYNW_NONCE_LEN);
    }
    // Built in client.syn_buf, then copied over the material.
    const uint8_t* material = data + SYN_MATERIAL_HEAD;
    uint32_t pos = head;
    // Appends one unencrypted element at pos. It checks no bounds and relies on CheckMaterial
    // having counted every element put below.
    auto put = [&](uint8_t type, const uint8_t* value, uint32_t len) {
        uint8_t* e = msg + pos;
        e[TLV_TYPE] = type;
        e[TLV_FLAGS] = 0;
        StoreLE16(e + TLV_LENGTH, static_cast<uint16_t>(len));
        kmemcpy(e + TLV_HEAD, value, len);
        pos += TLV_HEAD + len;
    };
    if (!certless) {
        const uint8_t* cert = material;
        const uint8_t* pub = cert + m.cert;
        const uint8_t* sig = pub + m.pub;
        const uint8_t* priv = sig + m.sig;
        const uint8_t* aux = priv + m.priv;
        // The private key and the auxiliary data go into the client record only and are not put
        // into the message.
        kmemcpy(client.master_key, priv, SYN_PRIVATE_KEY_LEN);
        client.aux_data_len = m.aux;
        kmemcpy(client.aux_data, aux, m.aux);
        if (m.pub) {
            put(SYNT_CLIENT_PUBKEY, pub, m.pub);
        }
        if (Mode10() && m.cert) {
            put(SYNT_CERT, cert, m.cert);
        }
        if (m.sig) {
            put(SYNT_SIGNATURE, sig, m.sig);
        }
    } else {
        const uint8_t* pub = material;
        if (m.pub) {
            put(SYNT_CLIENT_PUBKEY, pub, m.pub);
        }
        // In this form the private key directly follows the public key, as the certificate and
        // signature lengths are not used.
        kmemcpy(client.master_key, pub + m.pub, SYN_PRIVATE_KEY_LEN);
        put(SYNT_REQ_AUX_A, client.aux_info + AUXW_REQ_A, AUXW_REQ_A_LEN);
        put(SYNT_REQ_AUX_B, client.aux_info + AUXW_REQ_B, AUXW_REQ_B_LEN);
    }
    put(SYNT_AUTH_MODE, &client.auth_mode, sizeof(client.auth_mode));
    // The element length must be in place before the checksum, which covers the head as well.
    StoreLE16(msg + SYNW_TLV_LEN, static_cast<uint16_t>(pos - head));
    AppendTrailerCrc(msg, total - SYNW_TRAILER);
    // ClientIsSendInitVPNPack compares outgoing packets with syn_buf over exactly this length.
    client.syn_len = total;
    kmemcpy(data, msg, total);
    StoreLE32(record + CTL_OFF_DATALEN, total);
    StoreLE32(record + CTL_OFF_SYN_MARK, CTL_SYN_MARK_REQUEST);
    client.synrr_len = 0;
    client.state = CLIENT_STATE_SYN_BUILT;
    return 0;
}

// Sorts a handshake message by its kind and hands it to its handler with the lock held. message is
// input and output at once: length bytes come in, and up to capacity bytes of result may replace
// them.
int32_t ClientTreatSynPacketIn(uint8_t* message, uint32_t length, uint32_t capacity,
                               uint32_t* out_length) {
    if (!message || !out_length) {
        return SYN_WRONG_STATE;
    }
    *out_length = 0;
    if (length <= SYNW_KIND) {
        return SYN_NOT_HANDSHAKE;
    }
    const uint8_t kind = message[SYNW_KIND] & SYNW_KIND_MASK;
    PacketLock lock;
    // With a foreign magic only the three gateway kinds are reported as an error; any other kind
    // gives 0.
    if (LoadLE32(message + SYNW_MAGIC) != ConfiguredMagic()) {
        const bool ours = kind == SYN_KIND_REPLY || kind == SYN_KIND_NOTICE || kind == SYN_KIND_CONFIRM;
        return ours ? SYN_NOT_HANDSHAKE : 0;
    }
    switch (kind) {
        case SYN_KIND_REPLY:
            return TreatReply(message, length, capacity, out_length);
        case SYN_KIND_NOTICE:
            return TreatNotice(message, length, out_length);
        case SYN_KIND_CONFIRM:
            return TreatConfirm(message, length, capacity, out_length);
        case SYN_KIND_PROBE_A:
        case SYN_KIND_PROBE_B:
            // The minimum length makes sure that the nonce compared below is present. A probe with
            // the current gateway nonce gets SYN_WRONG_STATE, any other probe 0.
            if (length < SYN_PROBE_MIN) {
                return 0;
            }
            return _MemCmp(message + SYNRR_NONCE, client.gw_nonce, SYNW_NONCE_LEN) == 0 ? SYN_WRONG_STATE
                                                                                   : 0;
        default:
            return SYN_WRONG_STATE;
    }
}

int32_t ClientTreatSynPacket(uint8_t* message, uint32_t length, uint32_t* out_length,
                             int32_t check_only) {
    if (check_only) {
        if (out_length) {
            *out_length = 0;
        }
        // Only reads the configuration: the packet path asks this too.
        return message && length >= SYNW_MAGIC_LEN &&
                       LoadLE32(message + SYNW_MAGIC) == ConfiguredMagic()
                   ? 0
                   : SYN_NOT_HANDSHAKE;
    }
    // The length serves as the capacity too, so a result longer than the message received is
    // answered with CTL_NO_ROOM.
    return ClientTreatSynPacketIn(message, length, length, out_length);
}

// Builds the SYN OK in g_out and copies it to data; returns its length or a refusal. The client
// record changes only after the last check, so a failed call can be repeated.
int32_t ClientMakeSynOk(uint8_t* data, uint32_t capacity) {
    if (!data) {
        return SYN_NOT_HANDSHAKE;
    }
    PacketLock lock;
    if (ConfiguredMagic() != SYN_MAGIC) {
        return SYN_NOT_HANDSHAKE;
    }
    const uint32_t flags = client.gw_flags;
    const bool ticket = (flags & GW_FLAG_TICKET) != 0;
    // A ticket takes precedence: if the gateway sets both flags, no login or secret is sent.
    const bool credentials = !ticket && (flags & GW_FLAG_CREDENTIALS);
    const bool certificate = client.auth_mode == SYN_AUTH_CERTIFICATE;
    if (credentials && !certificate && CredentialsMissing()) {
        return (flags & GW_FLAG_DOMAIN) ? SYN_NO_DOMAIN_CREDENTIALS : SYN_NO_CREDENTIALS;
    }
    uint8_t* msg = g_out;
    kmemset(msg, 0, SYNOK_TLV);
    StoreLE32(msg, SYN_MAGIC);
    msg[SYNW_KIND] = SYN_KIND_OK;
    msg[SYNW_MODE] = client.crypto_mode;
    // Read from data before the result overwrites it, so data must still hold the message whose
    // counter is to be repeated. A buffer too short for the field gives 0.
    msg[SYNW_COUNTER] = capacity > SYNW_COUNTER ? data[SYNW_COUNTER] : 0;
    kmemcpy(msg + SYNOK_CLIENT_NONCE, client.client_nonce, SYNW_NONCE_LEN);
    kmemcpy(msg + SYNOK_GW_NONCE, client.gw_nonce, SYNW_NONCE_LEN);
    // Requires the variant agreed in TreatReply and also a cipher that is enabled on this machine.
    const bool mgm = (client.proto_flags & PROTO_MGM) && !(client.proto_flags & PROTO_VARIANT_CHOSEN) &&
                     magma_enabled != 0;
    StoreLE32(msg + SYNOK_MGM, mgm ? 1 : 0);

    uint8_t nonces[32];
    // The client's nonce comes first, then the gateway's. The HMAC over these 32 bytes is keyed
    // with the master key, and 16 of its 32 bytes are sent.
    kmemcpy(nonces, client.client_nonce, SYNW_NONCE_LEN);
    kmemcpy(nonces + SYNW_NONCE_LEN, client.gw_nonce, SYNW_NONCE_LEN);
    uint8_t mac[32];
    HMAC_GOSTR3411_2012_256(client.master_key, nonces, sizeof(nonces), mac);
    DeriveCtrKey(kSynOKAdd);
    Writer w{SYNOK_TLV};
    const uint8_t enc = TLV_ENCRYPTED;
    w.Put(SYNT_NONCE_MAC, 0, mac, 16);
    Wipe(mac, sizeof(mac));
    const uint8_t* s3 = client.aux_info + AUXW_STRING3;
    if (FieldLen(s3, 32)) {
        w.Put(SYNT_AUX_STRING3, enc, s3, FieldLen(s3, 32));
    }
    w.Put(SYNT_VERSION, enc, kSynOkVersion, sizeof(kSynOkVersion) - 1);
    uint8_t word[4];
    StoreLE32(word, GetBuildUnixTime());
    w.Put(SYNT_BUILD_TIME, enc, word, 4);
    // If the gateway takes tickets but none is stored, neither a ticket nor credentials go out.
    if (ticket && client.ticket_set) {
        w.Put(SYNT_TICKET, enc, client.ticket, sizeof(client.ticket));
    }
    if (credentials) {
        if (certificate) {
            w.Put(SYNT_LOGIN, enc, kNone, 4);
            w.Put(SYNT_SECRET, enc, kNone, 4);
        } else {
            const uint8_t* login = client.config + CFG_LOGIN;
            const uint8_t* secret = client.config + CFG_SECRET;
            w.Put(SYNT_LOGIN, enc, login, FieldLen(login, CFG_CREDENTIAL_SIZE));
            w.Put(SYNT_SECRET, enc, secret, FieldLen(secret, CFG_CREDENTIAL_SIZE));
        }
    }
    const uint8_t two = 2;
    w.Put(SYNT_PROTOCOL, 0, &two, 1);
    w.Put(SYNT_ADAPTER_MAC, enc, client.adapter_mac, 6);
    StoreLE32(word, client.adapter_ip);
    w.Put(SYNT_ADAPTER_IP, enc, word, 4);
    const uint8_t* a = client.config + CFG_PARAMS_A;
    if (FieldLen(a, CFG_PARAMS_TEXT)) {
        w.Put(SYNT_CONFIG_TEXT_A, enc, a, FieldLen(a, CFG_PARAMS_TEXT));
    }
    const uint8_t* b = client.config + CFG_PARAMS_B;
    if (FieldLen(b, CFG_PARAMS_TEXT)) {
        w.Put(SYNT_CONFIG_TEXT_B, enc, b, FieldLen(b, CFG_PARAMS_TEXT));
    }
    const uint8_t* v16 = client.config + CFG_PARAMS_VALUE;
    // A value of all zero bytes counts as not configured and is left out.
    bool any = false;
    for (uint32_t i = 0; i < CFG_PARAMS_VALUE_LEN; ++i) {
        any = any || v16[i] != 0;
    }
    if (any) {
        w.Put(SYNT_CONFIG_VALUE, enc, v16, CFG_PARAMS_VALUE_LEN);
    }
    // Sent at its full 32 bytes, padding included, unlike string 3, which goes out at its text
    // length or not at all.
    w.Put(SYNT_AUX_STRING4, enc, client.aux_info + AUXW_STRING4, 32);
    const uint32_t group = FieldLen(client.tunnel_group, sizeof(client.tunnel_group));
    if (group) {
        w.Put(SYNT_TUNNEL_GROUP, enc, client.tunnel_group, group);
    }
    w.Put(SYNT_AUTH_MODE, enc, &client.auth_mode, 1);
    WipeDerived();

    const uint32_t body = w.pos;
    const uint32_t total = body + SYNW_TRAILER;
    // Stored before the trailer is computed, because the checksum or MAC covers the head too.
    StoreLE16(msg + SYNW_TLV_LEN, static_cast<uint16_t>(body - SYNOK_TLV));
    if (Mode10()) {
        AppendTrailerCrc(msg, body);
    } else {
        Derive(kSynOKImit, nullptr, 0, 1, g_derived);
        StoreLE32(msg + body, CmacHigh(g_derived, msg, body));
        Wipe(g_derived, sizeof(g_derived));
    }
    // The size is known only once the message is built. On refusal the work area is wiped and the
    // credentials are kept for another try with more room.
    if (total > capacity) {
        Wipe(msg, total);
        return CTL_NO_ROOM;
    }
    // The message now carries the credentials. A second call in the same attempt would find them
    // missing unless the service supplies them again.
    if (credentials) {
        ClearCredentials();
    }
    kmemset(client.key_mask, 0, sizeof(client.key_mask));
    kmemcpy(data, msg, total);
    // Kept so that ClientIsSendInitVPNPack can recognise this message when it leaves, as it does
    // the request.
    kmemcpy(client.syn_buf, msg, total);
    client.syn_len = total;
    Wipe(msg, total);
    client.state = CLIENT_STATE_SYNOK_BUILT;
    return static_cast<int32_t>(total);
}

int32_t ClientStoreAuxInfo(const uint8_t* data) {
    if (!data) {
        return SYN_BAD_KIND_WORD;
    }
    PacketLock lock;
    kmemcpy(client.aux_info, data, SYN_AUX_INFO_LEN);
    const uint32_t kind = LoadLE32(data + AUXW_KIND);
    const uint32_t magic = ConfiguredMagic();
    // For these two magics the masked bits must equal AUXW_KIND_TUNNEL; for any other magic they
    // must be zero.
    const uint32_t allowed =
        magic == SYN_MAGIC_EARLIER || magic == SYN_MAGIC ? uint32_t{AUXW_KIND_TUNNEL} : 0;
    if ((kind & AUXW_KIND_MASK) != allowed) {
        return SYN_BAD_KIND_WORD;
    }
    for (uint32_t s = 0; s < 4; ++s) {
        if (client.aux_info[AUXW_STRINGS + AUXW_STRING * s] == 0) {
            return SYN_EMPTY_STRING;
        }
    }
    BuildIdentity();
    if (kind & AUX_KIND_NO_SERVER_BITS) {
        client.config[CFG_SERVER_LIST_BYTE] &= static_cast<uint8_t>(~CFG_SERVER_LIST_BITS);
    }
    return 0;
}

// 1 if the packet carries exactly the handshake message built last. Its source port is then
// remembered as the port on which ClientIsRecvInitVPNPack expects the answers.
int32_t ClientIsSendInitVPNPack(const IPPacket* packet) {
    uint32_t len = 0;
    const uint8_t* payload = UdpPayload(packet, &len);
    if (!payload || packet->dst_port != TPROT_PORT || client.syn_len == 0 ||
        len != client.syn_len || _MemCmp(payload, client.syn_buf, len) != 0) {
        return 0;
    }
    client.local_port = packet->src_port;
    return 1;
}

// 1 for a gateway message that the current state is waiting for, 0 for other packets, and
// SYN_NOT_HANDSHAKE when the handshake is not configured. Callers must compare with 1 and not test
// for non-zero.
int32_t ClientIsRecvInitVPNPack(const IPPacket* packet) {
    if (ConfiguredMagic() != SYN_MAGIC) {
        return SYN_NOT_HANDSHAKE;
    }
    uint32_t len = 0;
    const uint8_t* p = UdpPayload(packet, &len);
    if (!p || packet->src_port != TPROT_PORT || packet->dst_port != client.local_port ||
        len < SYNW_HEAD || LoadLE32(p + SYNW_MAGIC) != SYN_MAGIC) {
        return 0;
    }
    const uint8_t kind = p[SYNW_KIND] & SYNW_KIND_MASK;
    const uint32_t tlv_len = LoadLE16(p + SYNW_TLV_LEN);
    switch (kind) {
        case SYN_KIND_REPLY:
            // No checksum here: a reply may be a single fragment, and TreatReply checks the
            // assembled message.
            return client.state == CLIENT_STATE_WAIT_SYNRR ? 1 : 0;
        case SYN_KIND_NOTICE:
            // The same two states and the same checksum as in TreatNotice, so a damaged notice is
            // not picked out of the traffic.
            return (client.state == CLIENT_STATE_WAIT_SYNRR ||
                    client.state == CLIENT_STATE_SYNOK_BUILT) &&
                           len >= SYNNT_EXTRA && CrcResidueHolds(p, len)
                       ? 1
                       : 0;
        case SYN_KIND_CONFIRM:
            return client.state == CLIENT_STATE_SYNOK_BUILT &&
                           len == tlv_len + SYNOKF_TLV_SHORT + SYNW_TRAILER &&
                           CrcResidueHolds(p, len)
                       ? 1
                       : 0;
        default:
            return 0;
    }
}

}  // extern "C"
