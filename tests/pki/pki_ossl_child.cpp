// Child program of the OpenSSL-side certificate tests, run with a user
// database of the test's (nss_wrapper):
//   listuser <ca db> <log folder>   ListUserCertificates into a list that
//                                   holds one record "stale"; prints the
//                                   result, then one line per record:
//                                   nickname|cn|ou|dc|upn|email|issuerCN|
//                                   serial|issuerDer|subjectKeyId|
//                                   authIssuerDer|authSerial|authKeyId|der|
//                                   notAfterText
//                                   (byte fields in hexadecimal)
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "certificate_module.h"
#include "common/zorv_log.h"
#include "openssl_certificates.h"

namespace {

std::string Hex(const uint8_t* data, uint32_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint32_t i = 0; i < length; ++i) {
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0x0F];
    }
    return text;
}

int ListUser(char** argv) {
    GetLog()->CreateLogFileInDir(argv[3], "ClientLog.csv");
    std::vector<CERTIFICATE> out(1);
    out[0].nickname = "stale";
    const int rc = ListUserCertificates(out, argv[2]);
    printf("%d\n", rc);
    for (const CERTIFICATE& c : out) {
        printf("%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s\n", c.nickname.c_str(), c.cn.c_str(),
               c.ou.c_str(), c.dc.c_str(), c.upn.c_str(), c.email.c_str(), c.issuerCN.c_str(),
               Hex(c.serial, c.serialLen).c_str(), Hex(c.issuerDer, c.issuerDerLen).c_str(),
               Hex(c.subjectKeyId, c.subjectKeyIdLen).c_str(),
               Hex(c.authIssuerDer, c.authIssuerDerLen).c_str(),
               Hex(c.authSerial, c.authSerialLen).c_str(), Hex(c.authKeyId, c.authKeyIdLen).c_str(),
               Hex(c.der, c.derLen).c_str(), c.notAfterText.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "listuser") == 0)
        return ListUser(argv);
    fprintf(stderr, "usage: pki_ossl_child listuser <ca db> <log folder>\n");
    return 64;
}
