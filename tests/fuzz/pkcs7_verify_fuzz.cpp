// Both PKCS#7 verifiers over arbitrary bytes against an NSS database: the
// certificate fixtures' database when ZORV_FUZZ_NSSDB names it, else an
// empty one made in the scratch folder. No crash, no leak of ours, a result
// of 0 or -1, and the attached form never writes past the capacity it is
// given.
//
// Input: one byte of output capacity, then the PKCS#7 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "nss/zorv_nss/nss/p7sign.h"

namespace {

std::string g_db;

}  // namespace

// NSS 3.87's PKCS#7 decoder leaves a digest context behind on some
// malformed inputs, inside SEC_PKCS7DecodeItem and out of the caller's reach.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:PK11_CreateDigestContext\n";
}

// NSS is built without frame pointers: only the slow unwinder sees past it
// to the frame the suppression names.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* db = getenv("ZORV_FUZZ_NSSDB");
    if (db != nullptr) {
        g_db = db;
        return 0;
    }
    g_db = zorv_fuzz::scratch_dir() + "/nssdb";
    const std::string make = "mkdir -p '" + g_db + "' && certutil -N -d 'sql:" + g_db +
                             "' --empty-password >/dev/null 2>&1";
    return std::system(make.c_str()) == 0 ? 0 : 1;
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
    FUZZ_CHECK(a == 0 || a == -1);
    for (size_t i = capacity; i < out.size(); ++i)
        FUZZ_CHECK(out[i] == '\x5A');
    char content[] = "fixed detached content";
    const int d = VerifyDetachedPKCS7(g_db.c_str(), content, sizeof content - 1, pkcs7.data(),
                                      static_cast<unsigned>(pkcs7.size()));
    FUZZ_CHECK(d == 0 || d == -1);
    return 0;
}
