// The preferred-issuer check over arbitrary names: normalising is
// idempotent, never lengthens a name, leaves no white space at either end
// and no two blanks in a row, and the check reads the normalised name as it
// reads the name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "certificate_module.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string name(reinterpret_cast<const char*>(data), size);
    const std::string normalised = NormalizeIssuerCN(name);
    FUZZ_CHECK(normalised.size() <= name.size());
    FUZZ_CHECK(NormalizeIssuerCN(normalised) == normalised);
    FUZZ_CHECK(normalised.empty() || (normalised.front() != ' ' && normalised.back() != ' '));
    FUZZ_CHECK(normalised.find("  ") == std::string::npos);
    FUZZ_CHECK(IsPreferredCertIssuer(name) == IsPreferredCertIssuer(normalised));
    return 0;
}
