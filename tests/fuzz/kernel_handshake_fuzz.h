// Shared set-up of the handshake's fuzz targets: the module loaded on the
// user-space glue with one adapter, a handshake run against the gateway
// simulator up to the state a parser needs (crypto mode 0x10, the layout
// whose trailer is a CRC the targets can repair), and the client record
// saved there so every input starts from the same point.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "Drv_Stub.h"
#include "cli_client.h"
#include "cli_syn.h"
#include "cli_vmem.h"
#include "fuzz_support.h"
#include "gateway_sim.h"
#include "gost/mtell2012_256.h"
#include "gost/paramsets.h"
#include "kernel_glue.h"
#include "kernel_support.h"

namespace hsfuzz {

using Bytes = std::vector<uint8_t>;

// A filter request; the record after it (header, then the data area) and the
// dispatcher's answer in `ret`.
inline Bytes Request(uint32_t code, const Bytes& data, uint32_t capacity, int32_t* ret = nullptr) {
    if (capacity < data.size()) {
        capacity = static_cast<uint32_t>(data.size());
    }
    Bytes buf(4 + 24 + capacity, 0);
    const uint32_t whole = static_cast<uint32_t>(buf.size());
    std::memcpy(buf.data(), &whole, 4);
    buf[4] = 0x09;
    buf[5] = 0x02;
    const uint32_t len = static_cast<uint32_t>(data.size());
    std::memcpy(buf.data() + 24, &len, 4);
    if (!data.empty()) {
        std::memcpy(buf.data() + 28, data.data(), data.size());
    }
    uint32_t length = whole;
    Zorv_Filter_DRV_IoControl_Function(code, buf.data(), &length);
    if (ret) {
        std::memcpy(ret, buf.data(), 4);
    }
    return Bytes(buf.begin() + 4, buf.end());
}

inline Bytes DataOf(const Bytes& record) {
    uint32_t len = 0;
    std::memcpy(&len, record.data() + 20, 4);
    return Bytes(record.begin() + 24, record.begin() + 24 + len);
}

struct Session {
    gwsim::Gateway gw;
    ClientRecord* saved = nullptr;
};

inline Session* session = nullptr;

// Loads the module and runs the handshake until `state` (2 to 6).
inline bool Start(uint8_t state) {
    kglue::Reset();
    if (Zorv_init_module() != 0) {
        return false;
    }
    if (!ktest::BindTestAdapter(kglue::MakeDevice("eth0"), "eth0", AD_TYPE_ETHERNET)) {
        return false;
    }
    session = new Session;
    session->gw.options().mode = 0x10;
    Bytes config(692, 0);
    config[290] = 1;
    config[264] = 0x10;
    config[266] = 0xca;
    config[267] = 0xb0;
    Request(3, config, 692);
    Bytes aux(172, 0);
    aux[0] = 2;
    for (int s = 0; s < 4; ++s) {
        aux[8 + 32 * s] = static_cast<uint8_t>('a' + s);
    }
    Request(25, aux, 172);
    Request(34, Bytes{0x10, 0, 0, 0}, 4);
    Request(39, Bytes{0x83}, 1);
    // Material: certificate, public key, signature, private key, auxiliary data.
    Bytes priv(32, 7), pub(64);
    R3410_256_PubKey(&tc26_gost_3410_2012_256_paramSetA, pub.data(), priv.data());
    Bytes material(28, 0);
    material[4] = 64;
    material[8] = 16;
    material[12] = 32;
    material.insert(material.end(), pub.begin(), pub.end());
    material.insert(material.end(), 16, 0x51);
    material.insert(material.end(), priv.begin(), priv.end());
    if (state >= CLIENT_STATE_WAIT_SYNRR) {
        const Bytes request = DataOf(Request(6, material, 4096));
        if (!session->gw.ReadSynRequest(request)) {
            return false;
        }
        Request(18, Bytes(14, 0), 14);
    }
    if (state >= CLIENT_STATE_SYNRR_OK) {
        Request(5, session->gw.SynReply(), 4096);
        Request(31, session->gw.public_key(), 64);
    }
    if (state >= CLIENT_STATE_SYNOK_BUILT) {
        session->gw.ReadSynOk(DataOf(Request(9, {}, 4096)));
    }
    if (state >= CLIENT_STATE_SYNOKF_OK) {
        Request(5, session->gw.SynConfirm(), 4096);
    }
    if (client.state != state) {
        return false;
    }
    session->saved = new ClientRecord;
    std::memcpy(session->saved, &client, sizeof(client));
    return true;
}

// Back to the saved record; pool blocks the input left are returned.
inline void Restore() {
    DrvFilterLock(FILTER_LOCK_PACKET);
    ClientFreeSynBundle();
    if (client.server_text && client.server_text != session->saved->server_text) {
        MVFree(client.server_text);
    }
    if (client.oob_pending && client.oob_pending != session->saved->oob_pending) {
        MVFree(client.oob_pending);
    }
    std::memcpy(&client, session->saved, sizeof(client));
    DrvFilterUnLock(FILTER_LOCK_PACKET);
}

// Repairs the CRC trailer of a message when asked.
inline void Reseal(Bytes& m, bool repair) {
    if (repair && m.size() >= 8) {
        session->gw.Reseal(m);
    }
}

inline void CheckClean() {
    FUZZ_CHECK(kglue::Violations().empty());
    FUZZ_CHECK(kglue::LocksHeldByThisThread() == 0);
}

}  // namespace hsfuzz
