// Certificate ids against an independent Streebog (rhash) over the issuer
// name, serial number and subject key identifier that Python cuts from the
// certificate's DER.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "certificate_module.h"
#include "common/utl_base64.h"
#include "pki_test_util.h"
#include "test_support.h"

namespace {

// Compares CalcUniqCertId with the hash that rhash computes over the same bytes. The main test
// loads the fields from the Python script into a record with Put and hands their concatenation to
// Rhash; the others cover an empty record, a null one, a change in the last serial byte and the
// Base64 form. Rhash passes its input through a file and asks for the bare digest, so its output
// can be compared directly with IdHex.
std::string Rhash(const std::vector<uint8_t>& input) {
    zorv_test::TempDir dir;
    zorv_test::write_file(dir.file("in"), std::string(input.begin(), input.end()));
    int status = -1;
    std::string out = zorv_test::command_output(
        "rhash --printf='%{gost12-256}' " + pki_test::Quote(dir.file("in")), &status);
    EXPECT_EQ(status, 0);
    return out;
}

std::string IdHex(CERTIFICATE& c) {
    uint8_t id[32];
    EXPECT_EQ(CalcUniqCertId(&c, id), 0);
    return pki_test::Hex(id, 32);
}

// The empty case skips the copy, because data() of an empty vector may be null, which memcpy does
// not allow even for zero bytes. The buffer must be large enough for the bytes.
void Put(uint8_t* buffer, uint32_t& length, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty())
        std::memcpy(buffer, bytes.data(), bytes.size());
    length = static_cast<uint32_t>(bytes.size());
}

TEST(CertId, EqualsRhashOverFieldsCutFromTheDer) {
    std::string files;
    const std::vector<std::string> names = {"rsa", "ec", "nocn", "noski", "serial30", "oddc", "gostuser"};
    for (const std::string& n : names)
        files += " " + pki_test::Quote(pki_test::Fixture(n + ".der"));
    const nlohmann::json all = pki_test::PythonJson("cert_fields.py", files);
    // The loop pairs results with names by index, so the counts must agree first.
    ASSERT_EQ(all.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const auto issuer = pki_test::FromHex(all[i]["issuerDer"]);
        const auto serial = pki_test::FromHex(all[i]["serial"]);
        const auto ski = pki_test::FromHex(all[i]["subjectKeyId"]);
        CERTIFICATE c;
        Put(c.issuerDer, c.issuerDerLen, issuer);
        Put(c.serial, c.serialLen, serial);
        Put(c.subjectKeyId, c.subjectKeyIdLen, ski);
        // The hash input is issuer, serial and key identifier in this order, with no lengths or
        // separators between them.
        std::vector<uint8_t> input = issuer;
        input.insert(input.end(), serial.begin(), serial.end());
        input.insert(input.end(), ski.begin(), ski.end());
        EXPECT_EQ(IdHex(c), Rhash(input)) << names[i];
        if (names[i] == "noski") {
            // Makes sure that this fixture really tests the hash with an empty third field.
            EXPECT_EQ(c.subjectKeyIdLen, 0u);
        }
        if (names[i] == "serial30") {
            EXPECT_EQ(c.serialLen, 25u);
        }
    }
}

TEST(CertId, EmptyRecordIsTheHashOfNothing) {
    CERTIFICATE c;
    EXPECT_EQ(IdHex(c), Rhash({}));
    uint8_t id[32];
    // The pattern lets the loop below tell an untouched buffer from a written one.
    std::memset(id, 0xAA, sizeof id);
    EXPECT_EQ(CalcUniqCertId(nullptr, id), -1);
    for (uint8_t b : id)
        EXPECT_EQ(b, 0xAA);  // not written on failure
}

TEST(CertId, SerialsDifferingPastByte25ShareAnId) {
    CERTIFICATE a, b;
    std::vector<uint8_t> issuer = {0x30, 0x03, 0x31, 0x01, 0x00};
    Put(a.issuerDer, a.issuerDerLen, issuer);
    Put(b.issuerDer, b.issuerDerLen, issuer);
    // What the listing keeps of two 30-byte serials equal in their first 25.
    std::vector<uint8_t> serial(25, 0x42);
    Put(a.serial, a.serialLen, serial);
    Put(b.serial, b.serialLen, serial);
    EXPECT_EQ(IdHex(a), IdHex(b));
    // Index 24 is the last of the 25 bytes, so a single changed bit there shows that the serial is
    // hashed to its end.
    b.serial[24] ^= 1;
    EXPECT_NE(IdHex(a), IdHex(b));
}

// 32 bytes are ten groups of three and two bytes over: 40 characters, then three more and one pad,
// 44 in all. Index 42 is thus the last character that is not a pad.
TEST(CertId, Base64IsFortyFourCharactersWithOnePad) {
    CERTIFICATE c;
    uint8_t id[32];
    ASSERT_EQ(CalcUniqCertId(&c, id), 0);
    const std::string text = b64encode(id, 32);
    EXPECT_EQ(text.size(), 44u);
    EXPECT_EQ(text.back(), '=');
    EXPECT_NE(text[42], '=');
}

}  // namespace
