// What the tests expect of openssl-nss.cnf, written out here from the table of
// its 18 lines, and where ldconfig's cache puts a library.
#pragma once

#include <sstream>
#include <string>

#include "test_support.h"

namespace zorv_test {

inline std::string RequiredProviderConf(const std::string& module, const std::string& softToken,
                                        const std::string& nssDb) {
    return "openssl_conf = openssl_init\n\n[openssl_init]\nproviders = providers_sect\n\n[providers_sect]\n"
           "default = default_sect\npkcs11  = pkcs11_sect\n\n[default_sect]\nactivate = 1\n\n[pkcs11_sect]\n"
           "activate = 1\nmodule = " +
           module + "\n\npkcs11-module-path = " + softToken + "\npkcs11-module-init-args = configDir=sql:" + nssDb +
           "\n";
}

// The path that `ldconfig -p` lists for a library name; "" when none.
inline std::string LdconfigPath(const std::string& name) {
    std::istringstream lines(command_output("ldconfig -p"));
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(name + " (");
        const size_t arrow = line.find("=> ");
        if (at != std::string::npos && at == line.find_first_not_of(" \t") && arrow != std::string::npos)
            return line.substr(arrow + 3);
    }
    return {};
}

}  // namespace zorv_test
