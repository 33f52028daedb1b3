// The service's side of the handshake requests.
#include "service_driver.h"

#include <algorithm>
#include <random>

#include "gost/mtell2012_256.h"
#include "gost/paramsets.h"
#include "kern_glue.h"

namespace svcdrv {

using ktest::FilterRequest;
using ktest::PutLe16;
using ktest::PutLe32;

Config::Config() {
    b[290] = 1;  // variant C
    // The same word that Gateway() overwrites.
    PutLe32(b, 8, 0xC0A80001);
    PutLe32(b, 264, 0xb0ca0010);
}

// Clears the whole field first, so a shorter text leaves nothing of a longer one behind. A text of
// `size` bytes or more is cut and has no terminating zero. The caller keeps at + size within the
// 692 bytes; 420 with 128 ends at 548.
Config& Config::Text(size_t at, const std::string& s, size_t size) {
    std::fill(b.begin() + at, b.begin() + at + size, 0);
    std::copy_n(s.begin(), std::min(s.size(), size), b.begin() + at);
    return *this;
}

Config& Config::Gateway(uint32_t address) {
    PutLe32(b, 8, address);
    return *this;
}

AuxInfo::AuxInfo() {
    PutLe32(b, 0, 2);
    String(1, "client-one");
    String(2, "client-two");
    String(3, "client-three");
    String(4, "client-four-is-thirty-two-bytes!");
    // The tail starts where the fourth string ends, 8 + 4 * 32 = 136. Each byte holds its own
    // offset, so a shifted or cut copy can be told from a correct one.
    for (size_t i = 136; i < 172; ++i) {
        b[i] = static_cast<uint8_t>(i);
    }
}

// Slots of 32 bytes follow an 8-byte head: n = 3 starts at 8 + 32 * 2 = 72. A text of 32 bytes,
// like the default fourth one, fills its slot without a terminating zero.
AuxInfo& AuxInfo::String(int n, const std::string& s) {
    const size_t at = 8 + 32 * static_cast<size_t>(n - 1);
    std::fill(b.begin() + at, b.begin() + at + 32, 0);
    std::copy_n(s.begin(), std::min<size_t>(s.size(), 32), b.begin() + at);
    return *this;
}

ServiceDriver::ServiceDriver() {
    NewKeyPair();
}

void ServiceDriver::NewKeyPair() {
    std::random_device device;
    private_.resize(32);
    for (auto& v : private_) {
        v = static_cast<uint8_t>(device());
    }
    // Read with the lowest byte first, the key becomes odd, hence not zero, and less than 2^254,
    // which is below the group order of this curve.
    private_[31] &= 0x3F;
    private_[0] |= 1;
    // Sized before the call, because the key is written through a bare pointer to 64 bytes.
    public_.assign(64, 0);
    R3410_256_PubKey(&tc26_gost_3410_2012_256_paramSetA, public_.data(), private_.data());
}

int32_t ServiceDriver::Register(uint32_t pid) {
    Bytes buffer(8, 0);
    PutLe32(buffer, 4, pid);
    return ktest::FrameRequest(0x33, buffer);
}

FilterAnswer ServiceDriver::Configure(const Config& c) {
    return FilterRequest(3, c.b);
}

FilterAnswer ServiceDriver::StoreAuxInfo(const AuxInfo& a) {
    return FilterRequest(25, a.b);
}

FilterAnswer ServiceDriver::CryptoMode(uint8_t mode) {
    return FilterRequest(34, ktest::Le32Bytes({mode}));
}

// The field is always 21 bytes: shorter names are padded with zeros and longer ones cut.
FilterAnswer ServiceDriver::TunnelGroup(const std::string& group) {
    Bytes g(21, 0);
    std::copy_n(group.begin(), std::min<size_t>(group.size(), 21), g.begin());
    return FilterRequest(35, g);
}

FilterAnswer ServiceDriver::AuthMode(uint8_t mode) {
    return FilterRequest(39, Bytes{mode});
}

FilterAnswer ServiceDriver::NextCounter() {
    return FilterRequest(32, {}, 1, 0);
}

// A 28-byte head holds the part lengths at 0, 4, 8, 12 and 16, in the order in which the parts
// follow it. With the default dummies the whole is 28 + 48 + 64 + 64 + 32 + 20 = 256 bytes.
Bytes ServiceDriver::Material(bool certless) const {
    Bytes m(28, 0);
    auto add = [&m](const Bytes& part) { m.insert(m.end(), part.begin(), part.end()); };
    // The absent parts keep length 0 in the head, so only the two keys follow: 28 + 64 + 32 = 124
    // bytes.
    if (certless) {
        PutLe32(m, 4, static_cast<uint32_t>(public_.size()));
        PutLe32(m, 12, static_cast<uint32_t>(private_.size()));
        add(public_);
        add(private_);
        return m;
    }
    PutLe32(m, 0, static_cast<uint32_t>(certificate.size()));
    PutLe32(m, 4, static_cast<uint32_t>(public_.size()));
    PutLe32(m, 8, static_cast<uint32_t>(signature.size()));
    PutLe32(m, 12, static_cast<uint32_t>(private_.size()));
    PutLe32(m, 16, static_cast<uint32_t>(aux_data.size()));
    add(certificate);
    add(public_);
    add(signature);
    add(private_);
    add(aux_data);
    return m;
}

// The capacity is raised to the size of the material when `capacity` is smaller, so a low setting
// never falls below the input.
FilterAnswer ServiceDriver::SynRequest(bool caught, bool certless) {
    const Bytes m = Material(certless);
    return FilterRequest(caught ? 7 : 6, m, std::max<uint32_t>(capacity, static_cast<uint32_t>(m.size())));
}

FilterAnswer ServiceDriver::DirectTransport() {
    Bytes d(14, 0);
    return FilterRequest(18, d);
}

// The payload's size is passed as well as the capacity, because the record may be larger than the
// datagram in it.
FilterAnswer ServiceDriver::Datagram(const Bytes& payload) {
    return FilterRequest(5, payload, std::max<uint32_t>(capacity, static_cast<uint32_t>(payload.size())),
                         static_cast<uint32_t>(payload.size()));
}

FilterAnswer ServiceDriver::MasterKey(const Bytes& gateway_key) {
    return FilterRequest(31, gateway_key);
}

FilterAnswer ServiceDriver::SynOk() {
    return FilterRequest(9, {}, capacity, 0);
}

// The keys go to 16 and 48 and are copied at their full length, so each must be 32 bytes; the last
// four bytes then stay zero.
FilterAnswer ServiceDriver::ConnectKeys(const Bytes& send, const Bytes& receive, uint32_t addr,
                                        uint16_t port) {
    Bytes d(84, 0);
    PutLe32(d, 4, addr);
    // High byte first: 40000 is 0x9C40, stored as 0x9C, 0x40.
    d[12] = static_cast<uint8_t>(port >> 8);  // as on the wire
    d[13] = static_cast<uint8_t>(port);
    std::copy(send.begin(), send.end(), d.begin() + 16);
    std::copy(receive.begin(), receive.end(), d.begin() + 48);
    return FilterRequest(10, d);
}

FilterAnswer ServiceDriver::Disconnect(bool forget) {
    return FilterRequest(11, ktest::Le32Bytes({0, forget ? 1u : 0u}));
}

// Asks for one code at a time and relies on the core answering 0 once nothing is queued; the
// confirmation goes out only after that.
std::vector<int32_t> ServiceDriver::Events() {
    std::vector<int32_t> codes;
    for (;;) {
        Bytes buffer(8, 0);
        ktest::FrameRequest(0x31, buffer);
        const int32_t code = static_cast<int32_t>(ktest::Le32(buffer, 4));
        if (code == 0) {
            break;
        }
        codes.push_back(code);
    }
    Bytes confirm(8, 0);
    ktest::FrameRequest(0x32, confirm);
    return codes;
}

}  // namespace svcdrv
