// A connection driven to any handshake state as the service drives it
// (service driver) against the gateway's half (gateway simulator), on the
// fake glue.
#ifndef ZORV_TESTS_KERNEL_HANDSHAKE_FIXTURE_H
#define ZORV_TESTS_KERNEL_HANDSHAKE_FIXTURE_H

#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "cli_client.h"
#include "cli_syn.h"
#include "gateway_sim.h"
#include "kernel_test.h"
#include "service_driver.h"

namespace ktest {

using gwsim::Gateway;
using svcdrv::AuxInfo;
using svcdrv::Config;
using svcdrv::ServiceDriver;

inline constexpr uint32_t kHandshakeAdapterIp = 0x0A000005;
inline const Bytes kAdapterMac = {0x02, 0, 0x5E, 0, 0, 0x05};

inline Bytes Part(const Bytes& b, size_t at, size_t n) {
    return Bytes(b.begin() + at, b.begin() + at + n);
}

inline void Flip(Bytes& m, size_t at) {
    m.at(at) ^= 0x01;
}

inline Bytes Hex(const std::string& h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) {
        b.push_back(static_cast<uint8_t>(std::stoi(h.substr(i, 2), nullptr, 16)));
    }
    return b;
}

// A point of small order on the curve of the key agreement, x then y.
inline const std::string kSmallOrderPoint =
    "aa4aa1e7dc7530a67ec42a195cfe448758d978d4444b978e15ff95f573fe0001"
    "0000000000000000000000000000000000000000000000000000000000000000";

// The elements of a message (kind 2 from 32, kind 5 by layout): the offset
// of the first element of a type.
inline size_t ElementAt(const Bytes& m, uint8_t type) {
    const size_t head = (m[4] & 0x0F) == 2 ? 32 : (m[5] <= 0x10 ? 84 : 48);
    const size_t end = head + Le16(m, 6);
    for (size_t pos = head; pos + 4 <= end; pos += 4 + Le16(m, pos + 2)) {
        if (m[pos] == type) {
            return pos;
        }
    }
    ADD_FAILURE() << "no element " << int(type);
    return 0;
}

// How a test sets the connection up.
struct Road {
    uint8_t mode = 0x11;
    uint8_t auth = 0x83;
    bool fast = true;
    uint32_t flags = 0x103;
    std::string login = "alice", secret = "s3cret";
    bool variant_b = false, variant_c = true;  // the variants configured
};

class HandshakeTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        LoadModule();
        eth0_ = AddAdapter("eth0");
    }

    // Configuration, auxiliary information, crypto and authentication mode,
    // counter: state 2.
    void Prepare(const Road& s = {}) {
        road_ = s;
        cli_fast_mgm = s.fast ? 1 : 0;
        gw_.options().mode = s.mode;
        gw_.options().flags = s.flags;
        ASSERT_EQ(driver_.Register(4242), 0);
        Config c;
        c.Login(s.login).Secret(s.secret).Text(420, "string-a", 128);
        c.b[289] = s.variant_b ? 1 : 0;
        c.b[290] = s.variant_c ? 1 : 0;
        ASSERT_EQ(driver_.Configure(c).result, 0);
        ASSERT_EQ(driver_.StoreAuxInfo(AuxInfo()).result, 0);
        ASSERT_EQ(driver_.CryptoMode(s.mode).state, CLIENT_STATE_CONFIGURED);
        ASSERT_EQ(driver_.TunnelGroup("group-7").ret, 24);
        ASSERT_EQ(driver_.AuthMode(s.auth).ret, 24);
        ASSERT_EQ(driver_.NextCounter().ret, 25);
        DrvFilterLock(FILTER_LOCK_PACKET);
        client.adapter_ip = kHandshakeAdapterIp;
        std::memcpy(client.adapter_mac, kAdapterMac.data(), 6);
        DrvFilterUnLock(FILTER_LOCK_PACKET);
    }

    // How the service reaches the gateway (code 18, and 19 for a relay):
    // state 3.
    virtual FilterAnswer Transport() { return driver_.DirectTransport(); }

    // SYN request (code 6), read by the gateway; then the transport: state 3.
    Bytes Request() {
        const FilterAnswer a = driver_.SynRequest(false);
        EXPECT_EQ(a.ret, static_cast<int32_t>(24 + a.datalen));
        EXPECT_EQ(a.result, 0);
        EXPECT_EQ(a.state, CLIENT_STATE_SYN_BUILT);
        Bytes msg = Part(a.data, 0, a.datalen);
        EXPECT_TRUE(gw_.ReadSynRequest(msg)) << gw_.error();
        EXPECT_EQ(Transport().state, CLIENT_STATE_WAIT_SYNRR);
        Record("request", msg);
        return msg;
    }

    // The SYN RR in one datagram: state 4; the gateway's public key from
    // the answer goes to code 31.
    void Reply() {
        const Bytes reply = gw_.SynReply();
        Record("reply", reply);
        const FilterAnswer a = driver_.Datagram(reply);
        ASSERT_EQ(a.result, 0);
        ASSERT_EQ(a.state, CLIENT_STATE_SYNRR_OK);
        reply_answer_ = Part(a.data, 0, a.datalen);
        const uint32_t l42 = Le32(reply_answer_, 8);
        ASSERT_EQ(Le32(reply_answer_, 4), 64u);
        ASSERT_EQ(driver_.MasterKey(Part(reply_answer_, 28 + l42, 64)).result, 0);
    }

    // SYN OK (code 9), read by the gateway: state 5.
    void Ok() {
        const FilterAnswer a = driver_.SynOk();
        ASSERT_GT(a.ret, 24);
        ASSERT_EQ(a.state, CLIENT_STATE_SYNOK_BUILT);
        ASSERT_EQ(a.status, 10);
        syn_ok_ = Part(a.data, 0, a.datalen);
        Record("ok", syn_ok_);
        ASSERT_TRUE(gw_.ReadSynOk(syn_ok_)) << gw_.error();
    }

    // SYN OKF: state 6, the session keys in the answer.
    void Confirm() {
        const Bytes confirm = gw_.SynConfirm();
        Record("confirm", confirm);
        const FilterAnswer a = driver_.Datagram(confirm);
        ASSERT_EQ(a.result, 0);
        ASSERT_EQ(a.state, CLIENT_STATE_SYNOKF_OK);
        confirm_answer_ = Part(a.data, 0, a.datalen);
    }

    // The data of a connection-key request with the gateway's session keys.
    Bytes KeyRequest() {
        Bytes d(84, 0);
        const Bytes send = gw_.client_session_key(), recv = gw_.gateway_session_key();
        std::copy(send.begin(), send.end(), d.begin() + 16);
        std::copy(recv.begin(), recv.end(), d.begin() + 48);
        return d;
    }

    FilterAnswer Connect() {
        return driver_.ConnectKeys(gw_.client_session_key(), gw_.gateway_session_key());
    }

    void UpTo(uint8_t state, const Road& s = {}) {
        Prepare(s);
        if (state >= CLIENT_STATE_WAIT_SYNRR) {
            Request();
        }
        if (state >= CLIENT_STATE_SYNRR_OK) {
            Reply();
        }
        if (state >= CLIENT_STATE_SYNOK_BUILT) {
            Ok();
        }
        if (state >= CLIENT_STATE_SYNOKF_OK) {
            Confirm();
        }
        if (state >= CLIENT_STATE_CONNECTED) {
            ASSERT_EQ(Connect().ret, 26);
        }
        ASSERT_EQ(client.state, state);
    }

    void Record(const std::string& kind, const Bytes& msg) {
        messages_.push_back({{"kind", kind}, {"mode", road_.mode}, {"bytes", msg}});
    }

    AdapterListEntry* eth0_ = nullptr;
    ServiceDriver driver_;
    Gateway gw_;
    Road road_;
    Bytes reply_answer_, syn_ok_, confirm_answer_;
    nlohmann::json messages_ = nlohmann::json::array();
};

}  // namespace ktest

#endif  // ZORV_TESTS_KERNEL_HANDSHAKE_FIXTURE_H
