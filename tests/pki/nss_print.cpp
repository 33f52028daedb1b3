// Prints DER files with the NSS tool library's printers, for comparison
// with NSS's own command-line tools.
//
//   nss_print [-w] [-u] name FILE               the DER name, labelled "Name"
//   nss_print [-w] [-u] any FILE LABEL LEVEL    any DER or BER value; a LABEL
//                                               of "-" prints without label
//   nss_print [-w] [-u] c FILE                  a DER certificate
//   nss_print [-w] [-u] crl FILE                a DER CRL
//   nss_print [-w] [-u] crlinfo FILE            a DER CRL as "CRL file contents"
//
// -w turns line wrapping off, -u shows text bytes as UTF-8.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <cert.h>
#include <certdb.h>
#include <nss.h>
#include <prerror.h>
#include <secport.h>

#include "nss/zorv_nss/nss/nss_lock.h"
#include "nss/zorv_nss/nss/secutil.h"

namespace {

const char kProgram[] = "nss_print";

int usage() {
    fprintf(stderr,
            "usage: %s [-w] [-u] name FILE\n"
            "       %s [-w] [-u] any FILE LABEL LEVEL\n"
            "       %s [-w] [-u] c|crl|crlinfo FILE\n",
            kProgram, kProgram, kProgram);
    return 2;
}

bool read_file(const char* path, std::vector<unsigned char>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-' && argv[arg][1] != '\0'; ++arg) {
        if (strcmp(argv[arg], "-w") == 0)
            SECU_EnableWrap(PR_FALSE);
        else if (strcmp(argv[arg], "-u") == 0)
            SECU_EnableUtf8Display(PR_TRUE);
        else
            return usage();
    }
    if (argc - arg < 2)
        return usage();
    const std::string command = argv[arg];
    std::vector<unsigned char> bytes;
    if (!read_file(argv[arg + 1], &bytes)) {
        fprintf(stderr, "%s: cannot read %s\n", kProgram, argv[arg + 1]);
        return 1;
    }
    NssInitNsprOnce();
    if (NSS_NoDB_Init(nullptr) != SECSuccess) {
        SECU_PrintPRandOSError(kProgram);
        return 1;
    }
    SECItem der = {siBuffer, bytes.data(), static_cast<unsigned int>(bytes.size())};
    int status = 0;
    if (command == "name" && argc - arg == 2) {
        if (SECU_PrintDERName(stdout, &der, "Name", 0) != SECSuccess) {
            SECU_PrintError(kProgram, "problem converting name");
            status = 1;
        }
    } else if (command == "c" && argc - arg == 2) {
        if (SECU_PrintSignedData(stdout, &der, "Certificate", 0, SECU_PrintCertificate) != 0) {
            SECU_PrintError(kProgram, "problem printing certificate");
            status = 1;
        }
    } else if (command == "crl" && argc - arg == 2) {
        if (SECU_PrintSignedData(stdout, &der, "CRL", 0, SECU_PrintCrl) != 0) {
            SECU_PrintError(kProgram, "problem printing CRL");
            status = 1;
        }
    } else if (command == "crlinfo" && argc - arg == 2) {
        CERTSignedCrl* crl =
            CERT_DecodeDERCrlWithFlags(nullptr, &der, SEC_CRL_TYPE, CRL_DECODE_DEFAULT_OPTIONS);
        if (crl == nullptr) {
            SECU_PrintError(kProgram, "problem decoding CRL");
            status = 1;
        } else {
            SECU_PrintCRLInfo(stdout, &crl->crl, "CRL file contents", 0);
            SEC_DestroyCrl(crl);
        }
    } else if (command == "any" && argc - arg == 4) {
        const char* label = strcmp(argv[arg + 2], "-") == 0 ? nullptr : argv[arg + 2];
        SECU_PrintAny(stdout, &der, label, atoi(argv[arg + 3]));
    } else {
        status = usage();
    }
    fflush(stdout);
    if (NSS_Shutdown() != SECSuccess)
        SECU_PrintError(kProgram, "NSS shutdown:");
    return status;
}
