// Both PKCS#7 verifiers over arbitrary bytes against the fixture database
// (ZORV_FUZZ_NSSDB, default the build tree's tests/certs/db): no crash, no
// leak, a result of 0 or -1, and the attached form never writes past the
// capacity it is given.
//
// Input: one byte of output capacity, then the PKCS#7 bytes.
//
// NSS 3.87's PKCS#7 decoder leaks a digest context on some malformed
// inputs, out of the caller's reach: run with
// LSAN_OPTIONS=suppressions=tests/fuzz/pkcs7_verify_fuzz.lsan.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nss/zorv_nss/nss/p7sign.h"

namespace {

std::string g_db;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* db = getenv("ZORV_FUZZ_NSSDB");
    g_db = db != nullptr ? db : "build/tests/certs/db";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const unsigned capacity = data[0];
    std::vector<char> pkcs7(data + 1, data + size);
    std::vector<char> out(capacity + 16, '\x5A');
    unsigned outLen = capacity;
    const int a = VerifyAttachedPKCS7(g_db.c_str(), pkcs7.data(),
                                      static_cast<unsigned>(pkcs7.size()), out.data(), &outLen);
    if (a != 0 && a != -1)
        abort();
    for (size_t i = capacity; i < out.size(); ++i)
        if (out[i] != '\x5A')
            abort();
    char content[] = "fixed detached content";
    const int d = VerifyDetachedPKCS7(g_db.c_str(), content, sizeof content - 1, pkcs7.data(),
                                      static_cast<unsigned>(pkcs7.size()));
    if (d != 0 && d != -1)
        abort();
    return 0;
}
