// Child program of the certificate tests: runs one operation of the
// certificate layer in a process of its own (own environment, own
// terminal or none) and prints what it got.
//
//   configdir <base|-> <base|->   SECU_ConfigDirectory twice
//   getcerts <installDir>         GetCertificates twice; count and nicknames
//   auth <db> <prompt 0|1> <file> PK11_Authenticate with the password
//                                 callback and no password; result to <file>
//   list <db> <n>                 ListAllCertsFromDefaultStore n times
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <nss.h>
#include <pk11pub.h>

#include "certificate_module.h"
#include "common/zorv_globals.h"
#include "nss/zorv_nss/nss/nss_lock.h"
#include "nss/zorv_nss/nss/secutil.h"

namespace {

const char* arg_or_null(const char* text) {
    return strcmp(text, "-") == 0 ? nullptr : text;
}

int config_dir(char** argv) {
    const std::string first = SECU_ConfigDirectory(arg_or_null(argv[2]));
    const std::string second = SECU_ConfigDirectory(arg_or_null(argv[3]));
    printf("%s\n%s\n", first.c_str(), second.c_str());
    return 0;
}

int get_certs(char** argv) {
    snprintf(installDir, sizeof installDir, "%s", argv[2]);
    for (int round = 0; round < 2; ++round) {
        const int rc = GetCertificates();
        std::lock_guard<std::mutex> lock(g_mx_Certificates);
        printf("%d %zu", rc, g_CERTIFICATES.size());
        for (const CERTIFICATE& c : g_CERTIFICATES)
            printf(" %s", c.nickname.c_str());
        printf("\n");
    }
    printf("%s\n", NSS_CERTSTORE_PATH);
    return 0;
}

int authenticate(char** argv) {
    SECU_SetTerminalPromptAllowed(atoi(argv[3]) != 0);
    FILE* result = fopen(argv[4], "w");
    if (result == nullptr)
        return 2;
    std::lock_guard<std::mutex> lock(NssProcessMutex());
    NssInitNsprOnce();
    if (NSS_Initialize(argv[2], "", "", "secmod.db", 0) != SECSuccess) {
        fprintf(result, "init failed\n");
        fclose(result);
        return 3;
    }
    PK11_SetPasswordFunc(SECU_GetModulePassword);
    PK11SlotInfo* slot = PK11_GetInternalKeySlot();
    const SECStatus rv = PK11_Authenticate(slot, PR_TRUE, nullptr);
    const bool loggedIn = PK11_IsLoggedIn(slot, nullptr);
    PK11_FreeSlot(slot);
    const SECStatus shut = NSS_Shutdown();
    fprintf(result, "%d %d %d\n", static_cast<int>(rv), loggedIn ? 1 : 0, static_cast<int>(shut));
    fclose(result);
    return 0;
}

int list(char** argv) {
    const int rounds = atoi(argv[3]);
    for (int i = 0; i < rounds; ++i) {
        std::vector<CERTIFICATE> out;
        const int rc = ListAllCertsFromDefaultStore(argv[2], out);
        printf("%d %zu\n", rc, out.size());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && strcmp(argv[1], "configdir") == 0)
        return config_dir(argv);
    if (argc >= 3 && strcmp(argv[1], "getcerts") == 0)
        return get_certs(argv);
    if (argc >= 5 && strcmp(argv[1], "auth") == 0)
        return authenticate(argv);
    if (argc >= 4 && strcmp(argv[1], "list") == 0)
        return list(argv);
    fprintf(stderr, "usage: pki_child configdir|getcerts|auth|list ...\n");
    return 64;
}
