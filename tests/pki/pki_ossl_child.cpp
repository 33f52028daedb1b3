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
//   tpp <serial> <PIN> <key id hex> <data file> <CMS file> [preinit]
//                                   TPP_CreateCMS over the data file's bytes;
//                                   prints "code=<n> output=<null|set>
//                                   length=<n>" and, with 0, writes the CMS
//                                   and frees it (a failure's buffer is the
//                                   function's to free). preinit: the soft
//                                   HSM is initialised here first.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "certificate_module.h"
#include "common/zorv_log.h"
#include "openssl_certificates.h"
#include "tpm2_openssl_pkcs11.h"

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

// Initialises the soft HSM as another user of it in the process would.
bool InitialiseSoftHsm() {
    void* module = dlopen("/usr/lib/softhsm/libsofthsm2.so", RTLD_NOW | RTLD_NODELETE);
    auto initialize = module != nullptr ? reinterpret_cast<unsigned long (*)(void*)>(
                                              dlsym(module, "C_Initialize"))
                                        : nullptr;
    return initialize != nullptr && initialize(nullptr) == 0;
}

int Tpp(int argc, char** argv) {
    if (argc == 8 && (strcmp(argv[7], "preinit") != 0 || !InitialiseSoftHsm())) {
        fprintf(stderr, "pki_ossl_child: the soft HSM cannot be initialised\n");
        return 1;
    }
    std::string id;
    for (const char* h = argv[4]; h[0] != '\0' && h[1] != '\0'; h += 2)
        id += static_cast<char>(std::stoi(std::string(h, 2), nullptr, 16));
    std::ifstream in(argv[5], std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    unsigned char* output = reinterpret_cast<unsigned char*>(&output);  // not null before the call
    unsigned long length = 12345;
    const int code =
        TPP_CreateCMS(argv[2], argv[3], id, data.data(), data.size(), &output, &length);
    printf("code=%d output=%s length=%lu\n", code, output == nullptr ? "null" : "set", length);
    if (code == 0) {
        std::ofstream(argv[6], std::ios::binary)
            .write(reinterpret_cast<const char*>(output), static_cast<std::streamsize>(length));
        free(output);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && strcmp(argv[1], "listuser") == 0)
        return ListUser(argv);
    if ((argc == 7 || argc == 8) && strcmp(argv[1], "tpp") == 0)
        return Tpp(argc, argv);
    fprintf(stderr, "usage: pki_ossl_child listuser <ca db> <log folder>\n"
                    "       pki_ossl_child tpp <serial> <PIN> <key id hex> <data> <CMS> [preinit]\n");
    return 64;
}
