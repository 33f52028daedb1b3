// Prints DER files with the NSS tool library's printers, for comparison
// with NSS's own command-line tools.
//
//   nss_print [-w] [-u] name FILE               the DER name, labelled "Name"
//   nss_print list DB                           nickname lines of every token
//   nss_print show DB NICK [-a|-r|--ext OID]    certificates by nickname
//   nss_print email DB ADDRESS [-a|-r|--ext OID]  by e-mail address
//   nss_print verify DB FILE USAGE [-v]         the problems of the chain of a
//                                               DER certificate for a usage
//                                               (vfychain's numbers)
//   nss_print [-w] [-u] any FILE LABEL LEVEL    any DER or BER value; a LABEL
//                                               of "-" prints without label
//   nss_print [-w] [-u] TYPE FILE               TYPE as NSS's pretty printer
//                                               takes it: c (certificate), ci
//                                               (its identity), cr (request),
//                                               pk (public key), sk (encrypted
//                                               private key), p7, p12, crl
//   nss_print [-w] [-u] crlinfo FILE            a DER CRL as "CRL file contents"
//   nss_print [-w] [-u] attributes FILE         the attributes of a DER request
//                                               through SECU_PrintCertAttributes,
//                                               each at the depth the request
//                                               printer gives it
//   nss_print [-w] [-u] batch MARK              the file commands above (name,
//                                               any, TYPE, crlinfo, attributes),
//                                               one a line on standard input,
//                                               their words split by tabs; after
//                                               each one's output a newline and
//                                               "MARK STATUS" (its exit status)
//                                               on a line
//
// -w turns line wrapping off, -u shows text bytes as UTF-8.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <cert.h>
#include <certdb.h>
#include <nss.h>
#include <prerror.h>
#include <secasn1.h>
#include <secport.h>

#include "certificate_module.h"
#include "nss/zorv_nss/nss/nss_lock.h"
#include "nss/zorv_nss/nss/secutil.h"

namespace {

const char kProgram[] = "nss_print";

int usage() {
    fprintf(stderr,
            "usage: %s [-w] [-u] name FILE\n"
            "       %s [-w] [-u] any FILE LABEL LEVEL\n"
            "       %s list DB\n"
            "       %s show|email DB NAME [-a|-r|--ext OID]\n"
            "       %s verify DB FILE USAGE [-v]\n"
            "       %s [-w] [-u] c|ci|cr|pk|sk|p7|p12|crl|crlinfo|attributes FILE\n"
            "       %s [-w] [-u] batch MARK\n",
            kProgram, kProgram, kProgram, kProgram, kProgram, kProgram, kProgram);
    return 2;
}

bool read_file(const char* path, std::vector<unsigned char>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// The printers of NSS's pretty printer's types, each as that tool calls it.
struct Printer {
    const char* type;
    const char* what;
    int (*print)(SECItem* der);
};

const Printer kPrinters[] = {
    {"c", "certificate",
     [](SECItem* der) { return SECU_PrintSignedData(stdout, der, "Certificate", 0, SECU_PrintCertificate); }},
    {"ci", "certificate identity",
     [](SECItem* der) {
         return SECU_PrintSignedContent(stdout, der, nullptr, 0, SECU_PrintDumpDerIssuerAndSerial);
     }},
    {"cr", "certificate request",
     [](SECItem* der) {
         return SECU_PrintSignedData(stdout, der, "Certificate Request", 0, SECU_PrintCertificateRequest);
     }},
    {"pk", "public key", [](SECItem* der) { return SECU_PrintSubjectPublicKeyInfo(stdout, der, "Public Key", 0); }},
    {"sk", "private key", [](SECItem* der) { return SECU_PrintPrivateKey(stdout, der, "Private Key", 0); }},
    {"p7", "PKCS #7", [](SECItem* der) { return SECU_PrintPKCS7ContentInfo(stdout, der, "PKCS #7 Content Info", 0); }},
    {"p12", "PKCS #12", [](SECItem* der) { return SECU_PrintPKCS12(stdout, der, "PKCS #12 File", 0); }},
    {"crl", "CRL", [](SECItem* der) { return SECU_PrintSignedData(stdout, der, "CRL", 0, SECU_PrintCrl); }},
};

const Printer* find_printer(const std::string& type) {
    for (const Printer& p : kPrinters)
        if (type == p.type)
            return &p;
    return nullptr;
}

// The listing printers on the database in `db`: "list" prints the
// nickname lines, "show" and "email" the certificates named by the next
// argument, in full or as the options ask (-a, -r, --ext OID).
int list_or_show(const std::string& command, const char* name, int argc, char** argv) {
    int raw = 0;
    int ascii = 0;
    PLArenaPool* arena = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
    SECItem extension = {siBuffer, nullptr, 0};
    for (int i = 0; i < argc; ++i) {
        if (strcmp(argv[i], "-a") == 0) {
            ascii = 1;
        } else if (strcmp(argv[i], "-r") == 0) {
            raw = 1;
        } else if (strcmp(argv[i], "--ext") == 0 && i + 1 < argc) {
            if (SEC_StringToOID(arena, &extension, argv[++i], 0) != SECSuccess) {
                SECU_PrintError(kProgram, "bad OID %s", argv[i]);
                return 2;
            }
        } else {
            return usage();
        }
    }
    secuPWData pwdata = {secuPWData::PW_NONE, nullptr};
    std::vector<CERTIFICATE> unused;
    CERTCertDBHandle* handle = CERT_GetDefaultCertDB();
    int rv = 0;
    if (command == "list")
        rv = ListCerts(handle, nullptr, nullptr, nullptr, 0, 0, &extension, &pwdata, unused);
    else if (command == "show")
        rv = ListCerts(handle, name, nullptr, nullptr, raw, ascii, &extension, &pwdata, unused);
    else
        rv = ListCerts(handle, nullptr, name, nullptr, raw, ascii, &extension, &pwdata, unused);
    PORT_FreeArena(arena, PR_FALSE);
    return rv == 0 ? 0 : 1;
}

// Verifies the certificate in `file` for the usage numbered as vfychain
// numbers them (0 SSL client, 1 SSL server, 3 SSL CA, 4 e-mail signer ...)
// and prints the problems: the log on standard output (unbuffered, so that
// it interleaves with the explanations on standard error).
int verify(const char* file, const char* usage, bool verbose) {
    std::vector<unsigned char> bytes;
    if (!read_file(file, &bytes)) {
        fprintf(stderr, "%s: cannot read %s\n", kProgram, file);
        return 1;
    }
    setvbuf(stdout, nullptr, _IONBF, 0);
    CERTCertDBHandle* handle = CERT_GetDefaultCertDB();
    SECItem der = {siBuffer, bytes.data(), static_cast<unsigned int>(bytes.size())};
    CERTCertificate* cert = CERT_NewTempCertificate(handle, &der, nullptr, PR_FALSE, PR_TRUE);
    if (cert == nullptr) {
        SECU_PrintError(kProgram, "problem decoding certificate");
        return 1;
    }
    const SECCertificateUsage usages = static_cast<SECCertificateUsage>(1) << atoi(usage);
    SECU_printCertProblems(stdout, handle, cert, PR_TRUE, usages, nullptr, verbose ? PR_TRUE : PR_FALSE);
    CERT_DestroyCertificate(cert);
    return 0;
}

// The attributes of the signed request in `der`, printed by
// SECU_PrintCertAttributes one level below where the request printer puts
// its "Data" section, so each attribute lands at the depth it has there.
int print_attributes(SECItem* der) {
    PLArenaPool* arena = PORT_NewArena(DER_DEFAULT_CHUNKSIZE);
    if (arena == nullptr)
        return 1;
    CERTSignedData signed_data = {};
    CERTCertificateRequest* request = PORT_ArenaZNew(arena, CERTCertificateRequest);
    int status = 1;
    if (request != nullptr &&
        SEC_QuickDERDecodeItem(arena, &signed_data, SEC_ASN1_GET(CERT_SignedDataTemplate), der) == SECSuccess &&
        SEC_QuickDERDecodeItem(arena, request, SEC_ASN1_GET(CERT_CertificateRequestTemplate),
                               &signed_data.data) == SECSuccess) {
        request->arena = arena;
        status = SECU_PrintCertAttributes(stdout, request->attributes, "Attributes", 2);
    }
    PORT_FreeArena(arena, PR_FALSE);
    return status;
}

// One file command, `words` from the command on: prints the file as the
// command asks and returns the exit status (2 for a command it does not know).
int print_file(const std::vector<std::string>& words) {
    if (words.size() < 2)
        return usage();
    const std::string& command = words[0];
    std::vector<unsigned char> bytes;
    if (!read_file(words[1].c_str(), &bytes)) {
        fprintf(stderr, "%s: cannot read %s\n", kProgram, words[1].c_str());
        return 1;
    }
    SECItem der = {siBuffer, bytes.data(), static_cast<unsigned int>(bytes.size())};
    int status = 0;
    if (command == "name" && words.size() == 2) {
        if (SECU_PrintDERName(stdout, &der, "Name", 0) != SECSuccess) {
            SECU_PrintError(kProgram, "problem converting name");
            status = 1;
        }
    } else if (const Printer* printer = find_printer(command); printer != nullptr && words.size() == 2) {
        if (printer->print(&der) != 0) {
            SECU_PrintError(kProgram, "problem printing %s", printer->what);
            status = 1;
        }
    } else if (command == "crlinfo" && words.size() == 2) {
        CERTSignedCrl* crl =
            CERT_DecodeDERCrlWithFlags(nullptr, &der, SEC_CRL_TYPE, CRL_DECODE_DEFAULT_OPTIONS);
        if (crl == nullptr) {
            SECU_PrintError(kProgram, "problem decoding CRL");
            status = 1;
        } else {
            SECU_PrintCRLInfo(stdout, &crl->crl, "CRL file contents", 0);
            SEC_DestroyCrl(crl);
        }
    } else if (command == "attributes" && words.size() == 2) {
        if (print_attributes(&der) != 0) {
            SECU_PrintError(kProgram, "problem printing attributes");
            status = 1;
        }
    } else if (command == "any" && words.size() == 4) {
        const char* label = words[2] == "-" ? nullptr : words[2].c_str();
        SECU_PrintAny(stdout, &der, label, atoi(words[3].c_str()));
    } else {
        status = usage();
    }
    return status;
}

// The file commands on standard input, one a line with tab-separated words,
// each followed by a newline and a line "MARK STATUS" once its output is
// out: one process, one NSS start, for many files.
int print_batch(const std::string& mark) {
    for (std::string line; std::getline(std::cin, line);) {
        std::vector<std::string> words;
        for (size_t from = 0;;) {
            const size_t tab = line.find('\t', from);
            words.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
            if (tab == std::string::npos)
                break;
            from = tab + 1;
        }
        const int status = print_file(words);
        printf("\n%s %d\n", mark.c_str(), status);
        fflush(stdout);
    }
    return 0;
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
    const bool verifying = command == "verify" && (argc - arg == 4 || argc - arg == 5);
    if (command == "list" || verifying ||
        ((command == "show" || command == "email") && argc - arg >= 3)) {
        NssInitNsprOnce();
        const std::string db = std::string("sql:") + argv[arg + 1];
        if (NSS_Initialize(db.c_str(), "", "", "secmod.db", NSS_INIT_READONLY) != SECSuccess) {
            SECU_PrintPRandOSError(kProgram);
            return 1;
        }
        const int first = command == "list" ? arg + 2 : arg + 3;
        const int status = verifying
                               ? verify(argv[arg + 2], argv[arg + 3],
                                        argc - arg == 5 && strcmp(argv[arg + 4], "-v") == 0)
                               : list_or_show(command, command == "list" ? nullptr : argv[arg + 2],
                                        argc - first, argv + first);
        fflush(stdout);
        if (NSS_Shutdown() != SECSuccess)
            SECU_PrintError(kProgram, "NSS shutdown:");
        return status;
    }
    NssInitNsprOnce();
    if (NSS_NoDB_Init(nullptr) != SECSuccess) {
        SECU_PrintPRandOSError(kProgram);
        return 1;
    }
    const int status = command == "batch" && argc - arg == 2
                           ? print_batch(argv[arg + 1])
                           : print_file(std::vector<std::string>(argv + arg, argv + argc));
    fflush(stdout);
    if (NSS_Shutdown() != SECSuccess)
        SECU_PrintError(kProgram, "NSS shutdown:");
    return status;
}
