// The certificate aux-info writer under arbitrary field lengths, contents
// and capacities: it never writes past the capacity, and what it writes
// reads back as items in the order 1, 6, 4 or 5, 3 with the record's values.
//
// Input: capacity (u16 LE), six lengths (u16 LE each: serial, authority
// issuer, authority key id, issuer, and two unused), then value bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "auxinfo_reader.h"
#include "certauxinfo.h"
#include "certificate_module.h"

namespace {

uint16_t take16(const uint8_t*& data, size_t& size) {
    if (size < 2) {
        size = 0;
        return 0;
    }
    const uint16_t v = static_cast<uint16_t>(data[0] | (data[1] << 8));
    data += 2;
    size -= 2;
    return v;
}

template <size_t N>
void fill(uint8_t (&buffer)[N], uint32_t& length, uint16_t asked, const uint8_t*& data,
          size_t& size) {
    // Lengths beyond the buffer stand for a damaged record: the writer caps them.
    length = asked % (N + 8);
    const size_t n = length < N ? length : N;
    for (size_t i = 0; i < n; ++i)
        buffer[i] = size > 0 ? data[i % size] : static_cast<uint8_t>(i);
}

void check(bool condition) {
    if (!condition)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t capacity = take16(data, size) % 1100;
    const uint16_t serial = take16(data, size), authIssuer = take16(data, size),
                   authKeyId = take16(data, size), issuer = take16(data, size);

    static CERTIFICATE record;
    record.Wipe();
    fill(record.serial, record.serialLen, serial, data, size);
    fill(record.authIssuerDer, record.authIssuerDerLen, authIssuer, data, size);
    fill(record.authKeyId, record.authKeyIdLen, authKeyId, data, size);
    fill(record.issuerDer, record.issuerDerLen, issuer, data, size);

    std::vector<uint8_t> buffer(capacity + 32, 0xA5);
    TCertAUXInfoStream_t stream = {capacity, nullptr, buffer.data()};
    const int n = buildCertAUXInfo(&record, &stream);
    if (capacity == 0) {
        check(n == -2);
        return 0;
    }
    check(n >= 0 && static_cast<uint32_t>(n) <= capacity);
    for (size_t i = capacity; i < buffer.size(); ++i)
        check(buffer[i] == 0xA5);

    std::vector<zorv_test::AuxItem> items;
    check(zorv_test::ReadAuxInfo(buffer.data(), static_cast<size_t>(n), items));
    const uint8_t order[] = {1, 6, 4, 5, 3};
    size_t at = 0;
    for (const auto& item : items) {
        while (at < sizeof order && order[at] != item.tag)
            ++at;
        check(at < sizeof order);  // known tag, in order, at most once
        ++at;
        const uint8_t* expected = nullptr;
        uint32_t length = 0;
        switch (item.tag) {
        case 1: {
            static const uint8_t two = 2;
            expected = &two;
            length = 1;
            break;
        }
        case 6: expected = record.serial; length = record.serialLen < 25 ? record.serialLen : 25; break;
        case 4: expected = record.authIssuerDer; length = record.authIssuerDerLen < 256 ? record.authIssuerDerLen : 256; break;
        case 5:
            check(record.authIssuerDerLen == 0);
            expected = record.authKeyId;
            length = record.authKeyIdLen < 100 ? record.authKeyIdLen : 100;
            break;
        case 3: expected = record.issuerDer; length = record.issuerDerLen < 512 ? record.issuerDerLen : 512; break;
        }
        check(item.value.size() == length);
        check(length == 0 || std::memcmp(item.value.data(), expected, length) == 0);
    }
    return 0;
}
