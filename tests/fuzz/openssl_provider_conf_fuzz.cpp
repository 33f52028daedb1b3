// Arbitrary content of an existing openssl-nss.cnf: the check and repair
// must leave exactly the 18 required lines, whatever it found.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "gui_preservice_linux.h"
#include "provider_conf_text.h"

namespace {

const std::string kModule = "/usr/lib/x86_64-linux-gnu/ossl-modules/pkcs11.so";
const std::string kSoftToken = "/lib/x86_64-linux-gnu/libsoftokn3.so";
const std::string kNssDb = "/home/user/.pki/nssdb";

const std::string& Required() {
    static const std::string text = zorv_test::RequiredProviderConf(kModule, kSoftToken, kNssDb);
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string before(reinterpret_cast<const char*>(data), size);
    const std::string path = zorv_fuzz::write_scratch("openssl-nss.cnf", before);
    FUZZ_CHECK(ValidateAndFixOpenSSLProviderConf(path, kModule, kSoftToken, kNssDb));
    const std::string after = zorv_fuzz::read_all(path);
    // A right file is kept as it is, which may lack the last line end.
    FUZZ_CHECK(after == Required() || (before == after && after + "\n" == Required()));
    return 0;
}
