// Parsers of TLS settings (version ranges, groups, signature schemes,
// exporters, pre-shared keys) and the exporter output.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iterator>
#include <string>
#include <vector>

#include <plstr.h>
#include <secerr.h>
#include <secitem.h>
#include <secport.h>
#include <ssl.h>
#include <sslproto.h>

#include "secutil.h"

namespace {

// Sets the error code and yields the failure status, so a caller can do both in one return
// statement.
SECStatus invalid_args() {
    PORT_SetError(SEC_ERROR_INVALID_ARGS);
    return SECFailure;
}

// The non-empty fields of `text` between the separators, split with
// strtok_r on a private copy.
std::vector<std::string> fields(const char* text, const char* separators) {
    std::vector<std::string> out;
    // strtok_r writes into its input, hence the copy, which includes the terminating zero.
    std::vector<char> copy(text, text + strlen(text) + 1);
    char* save = nullptr;
    // Runs of separators count as one, so "P256,,x25519" gives two fields and "," gives none.
    // Callers test for the empty result.
    for (char* f = strtok_r(copy.data(), separators, &save); f != nullptr;
         f = strtok_r(nullptr, separators, &save))
        out.emplace_back(f);
    return out;
}

struct NamedVersion {
    const char* name;
    PRUint16 version;
};

// SECU_GetSSLVersionFromName takes the first entry that matches, so the order matters for
// shortened names: "tls1" gives TLS 1.0.
const NamedVersion kVersions[] = {
    {"ssl3", SSL_LIBRARY_VERSION_3_0},       {"tls1.0", SSL_LIBRARY_VERSION_TLS_1_0},
    {"tls1.1", SSL_LIBRARY_VERSION_TLS_1_1}, {"tls1.2", SSL_LIBRARY_VERSION_TLS_1_2},
    {"tls1.3", SSL_LIBRARY_VERSION_TLS_1_3},
};

struct NamedGroup {
    const char* name;
    SSLNamedGroup group;
};

// The groups are split by the length of their names, four characters here and six in the next
// table. parseGroupList picks the table by that length, so a group with a name of another length
// needs a change there too.
const NamedGroup kShortGroups[] = {
    {"P256", ssl_grp_ec_secp256r1}, {"P384", ssl_grp_ec_secp384r1}, {"P521", ssl_grp_ec_secp521r1}};
const NamedGroup kLongGroups[] = {
    {"x25519", ssl_grp_ec_curve25519}, {"FF2048", ssl_grp_ffdhe_2048},
    {"FF3072", ssl_grp_ffdhe_3072},    {"FF4096", ssl_grp_ffdhe_4096},
    {"FF6144", ssl_grp_ffdhe_6144},    {"FF8192", ssl_grp_ffdhe_8192},
};

struct NamedScheme {
    const char* name;
    SSLSignatureScheme scheme;
};

// schemeNameToScheme compares only as many characters as an entry has. No entry is a prefix of
// another, so the order is free; a new name has to keep that true or stand after the longer one.
const NamedScheme kSchemes[] = {
    {"rsa_pkcs1_sha1", ssl_sig_rsa_pkcs1_sha1},
    {"rsa_pkcs1_sha256", ssl_sig_rsa_pkcs1_sha256},
    {"rsa_pkcs1_sha384", ssl_sig_rsa_pkcs1_sha384},
    {"rsa_pkcs1_sha512", ssl_sig_rsa_pkcs1_sha512},
    {"ecdsa_sha1", ssl_sig_ecdsa_sha1},
    {"ecdsa_secp256r1_sha256", ssl_sig_ecdsa_secp256r1_sha256},
    {"ecdsa_secp384r1_sha384", ssl_sig_ecdsa_secp384r1_sha384},
    {"ecdsa_secp521r1_sha512", ssl_sig_ecdsa_secp521r1_sha512},
    {"rsa_pss_rsae_sha256", ssl_sig_rsa_pss_rsae_sha256},
    {"rsa_pss_rsae_sha384", ssl_sig_rsa_pss_rsae_sha384},
    {"rsa_pss_rsae_sha512", ssl_sig_rsa_pss_rsae_sha512},
    {"ed25519", ssl_sig_ed25519},
    {"ed448", ssl_sig_ed448},
    {"rsa_pss_pss_sha256", ssl_sig_rsa_pss_pss_sha256},
    {"rsa_pss_pss_sha384", ssl_sig_rsa_pss_pss_sha384},
    {"rsa_pss_pss_sha512", ssl_sig_rsa_pss_pss_sha512},
    {"dsa_sha1", ssl_sig_dsa_sha1},
    {"dsa_sha256", ssl_sig_dsa_sha256},
    {"dsa_sha384", ssl_sig_dsa_sha384},
    {"dsa_sha512", ssl_sig_dsa_sha512},
};

bool starts_with_hex_prefix(const std::string& text) {
    return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// A newly allocated item with the text's bytes; hex-converted in place when
// it starts with "0x".
bool text_or_hex_item(const std::string& text, SECItem* item) {
    item->type = siBuffer;
    // One byte more than the text, for the terminating zero copied below; it also keeps the
    // request above zero bytes for an empty text. The length set below leaves that byte out.
    item->data = static_cast<unsigned char*>(PORT_Alloc(text.size() + 1));
    if (item->data == nullptr)
        return false;
    memcpy(item->data, text.c_str(), text.size() + 1);
    item->len = static_cast<unsigned int>(text.size());
    // The text "0x4142" enters as six characters and leaves as the two bytes 41 42. On failure the
    // pointer is cleared after the free, because free_exporters will later free the same field
    // again.
    if (starts_with_hex_prefix(text) && SECU_SECItemHexStringToBinary(item) != SECSuccess) {
        PORT_Free(item->data);
        item->data = nullptr;
        item->len = 0;
        return false;
    }
    return true;
}

// Also works on an array that is only partly filled: parseExporters allocates it zeroed, so
// untouched entries hold null pointers, which PORT_Free accepts.
void free_exporters(secuExporter* exporters, unsigned int count) {
    if (exporters == nullptr)
        return;
    for (unsigned int i = 0; i < count; ++i) {
        PORT_Free(exporters[i].label.data);
        PORT_Free(exporters[i].context.data);
    }
    PORT_Free(exporters);
}

// Parses label[:length[:context]] into an entry that must arrive zeroed. On failure the entry may
// already own a context, which is left for the caller to free through free_exporters.
bool parse_exporter(const std::string& field, secuExporter* e) {
    // The length used when the field is absent or empty, as in "EXP" or "EXP::ctx".
    e->outputLength = 20;
    const size_t first = field.find(':');
    const std::string label = field.substr(0, first);
    if (first != std::string::npos) {
        const size_t second = field.find(':', first + 1);
        // For "EXP:32:0x0102" the colons are at 3 and 6, so the length is the two characters from
        // position 4, "32". Everything after the second colon is the context, further colons
        // included.
        const std::string length = field.substr(first + 1, second == std::string::npos
                                                               ? std::string::npos
                                                               : second - first - 1);
        if (second != std::string::npos) {
            // Set even when the context is empty, as in "EXP:32:", because an empty context and no
            // context are different inputs to the exporter.
            e->hasContext = PR_TRUE;
            if (!text_or_hex_item(field.substr(second + 1), &e->context))
                return false;
        }
        if (!length.empty()) {
            char* end = nullptr;
            errno = 0;
            const unsigned long long value = strtoull(length.c_str(), &end, 10);
            // strtoull accepts a minus sign and wraps the value around, so the sign is checked
            // separately. The upper bound keeps the cast to unsigned int from cutting off bits.
            if (errno != 0 || length[0] == '-' || value < 1 || value > 4294967295ull) {
                PORT_SetError(SEC_ERROR_INVALID_ARGS);
                return false;
            }
            e->outputLength = static_cast<unsigned int>(value);
        }
    }
    return text_or_hex_item(label, &e->label);
}

}  // namespace

// `buf` need not end after the name: at most `bufLen` characters are compared, without regard to
// case. This lets the range parser pass the part before a colon without copying it.
SECStatus SECU_GetSSLVersionFromName(const char* buf, size_t bufLen, PRUint16* version) {
    if (buf == nullptr || version == nullptr)
        return invalid_args();
    for (const NamedVersion& v : kVersions) {
        if (PL_strncasecmp(buf, v.name, static_cast<PRUint32>(bufLen)) == 0) {
            *version = v.version;
            return SECSuccess;
        }
    }
    return invalid_args();
}

// Accepts "min:max" where either side may be left out to keep the default. With a default of TLS
// 1.0 to 1.3, "tls1.2:" gives 1.2 to 1.3 and ":tls1.2" gives 1.0 to 1.2. The colon is required.
// `vrange` is written only on success.
SECStatus SECU_ParseSSLVersionRangeString(const char* input,
                                          const SSLVersionRange defaultVersionRange,
                                          SSLVersionRange* vrange) {
    if (input == nullptr || vrange == nullptr || defaultVersionRange.min < SSL_LIBRARY_VERSION_3_0 ||
        defaultVersionRange.max < SSL_LIBRARY_VERSION_3_0)
        return invalid_args();
    if (strcmp(input, ":") == 0) {
        *vrange = defaultVersionRange;
        return SECSuccess;
    }
    const char* colon = strchr(input, ':');
    if (colon == nullptr)
        return invalid_args();
    SSLVersionRange range = defaultVersionRange;
    const size_t min_len = static_cast<size_t>(colon - input);
    // The length test must come first: a comparison over zero characters would match the first
    // table entry and give SSL 3.0 instead of the default.
    if (min_len > 0 && SECU_GetSSLVersionFromName(input, min_len, &range.min) != SECSuccess)
        return SECFailure;
    const size_t max_len = strlen(colon + 1);
    if (max_len > 0 && SECU_GetSSLVersionFromName(colon + 1, max_len, &range.max) != SECSuccess)
        return SECFailure;
    // Checked after the defaults are merged in, so it also catches a single given bound that lies
    // beyond the default for the other side.
    if (range.min > range.max)
        return invalid_args();
    *vrange = range;
    return SECSuccess;
}

// Turns a comma-separated list into an array that the caller owns and frees with PORT_Free. Names
// are case-sensitive, and order and duplicates are kept. One unknown name rejects the whole list,
// and the outputs stay untouched on failure.
SECStatus parseGroupList(const char* arg, SSLNamedGroup** enabledGroups,
                         unsigned int* enabledGroupsCount) {
    if (arg == nullptr || enabledGroups == nullptr || enabledGroupsCount == nullptr)
        return SECFailure;
    const std::vector<std::string> names = fields(arg, ",");
    if (names.empty())
        return SECFailure;
    std::vector<SSLNamedGroup> groups;
    for (const std::string& name : names) {
        // For a length other than four or six the count is 0, so the table chosen here is never
        // read and the name is rejected.
        const NamedGroup* begin = name.size() == 4 ? kShortGroups : kLongGroups;
        const size_t count = name.size() == 4 ? std::size(kShortGroups)
                             : name.size() == 6 ? std::size(kLongGroups)
                                                : 0;
        const NamedGroup* found = nullptr;
        for (size_t i = 0; i < count && found == nullptr; ++i) {
            if (name == begin[i].name)
                found = &begin[i];
        }
        if (found == nullptr)
            return SECFailure;
        groups.push_back(found->group);
    }
    // The vector dies with this function, so the result moves to a PORT allocation that can be
    // handed out.
    SSLNamedGroup* out = PORT_ZNewArray(SSLNamedGroup, groups.size());
    if (out == nullptr)
        return SECFailure;
    memcpy(out, groups.data(), groups.size() * sizeof(SSLNamedGroup));
    *enabledGroups = out;
    *enabledGroupsCount = static_cast<unsigned int>(groups.size());
    return SECSuccess;
}

// Returns ssl_sig_none for a null or unknown name, which parseSigSchemeList treats as an error.
SSLSignatureScheme schemeNameToScheme(const char* name) {
    if (name == nullptr)
        return ssl_sig_none;
    for (const NamedScheme& s : kSchemes) {
        if (strncmp(name, s.name, strlen(s.name)) == 0)
            return s.scheme;
    }
    return ssl_sig_none;
}

// Works like parseGroupList: the caller owns the array, the given order is kept, and one unknown
// scheme fails the list without touching the outputs.
SECStatus parseSigSchemeList(const char* arg, const SSLSignatureScheme** enabledSigSchemes,
                             unsigned int* enabledSigSchemeCount) {
    if (arg == nullptr || enabledSigSchemes == nullptr || enabledSigSchemeCount == nullptr)
        return SECFailure;
    const std::vector<std::string> names = fields(arg, ",");
    if (names.empty())
        return SECFailure;
    std::vector<SSLSignatureScheme> schemes;
    for (const std::string& name : names) {
        const SSLSignatureScheme scheme = schemeNameToScheme(name.c_str());
        if (scheme == ssl_sig_none)
            return SECFailure;
        schemes.push_back(scheme);
    }
    SSLSignatureScheme* out = PORT_ZNewArray(SSLSignatureScheme, schemes.size());
    if (out == nullptr)
        return SECFailure;
    memcpy(out, schemes.data(), schemes.size() * sizeof(SSLSignatureScheme));
    *enabledSigSchemes = out;
    *enabledSigSchemeCount = static_cast<unsigned int>(schemes.size());
    return SECSuccess;
}

// On success the caller owns the array and the label and context buffers inside it, so freeing the
// array alone is not enough.
SECStatus parseExporters(const char* arg, const secuExporter** enabledExporters,
                         unsigned int* enabledExporterCount) {
    if (arg == nullptr || enabledExporters == nullptr || enabledExporterCount == nullptr)
        return SECFailure;
    const std::vector<std::string> specs = fields(arg, ",");
    if (specs.empty())
        return SECFailure;
    // Zeroing is required: parse_exporter leaves the context unset when none is given, and the
    // cleanup relies on null pointers in entries not yet reached.
    secuExporter* exporters = PORT_ZNewArray(secuExporter, specs.size() + 1);
    if (exporters == nullptr)
        return SECFailure;
    for (size_t i = 0; i < specs.size(); ++i) {
        if (!parse_exporter(specs[i], &exporters[i])) {
            // Passing the full count is fine, as the entries after the failing one are still zero.
            free_exporters(exporters, static_cast<unsigned int>(specs.size()));
            return SECFailure;
        }
    }
    *enabledExporters = exporters;
    *enabledExporterCount = static_cast<unsigned int>(specs.size());
    return SECSuccess;
}

// Stops at the first failure; the output of exporters already handled stays on standard output.
SECStatus exportKeyingMaterials(PRFileDesc* fd, const secuExporter* exporters,
                                unsigned int exporterCount) {
    for (unsigned int i = 0; i < exporterCount; ++i) {
        const secuExporter& e = exporters[i];
        SECItem material = {siBuffer, nullptr, e.outputLength};
        material.data = static_cast<unsigned char*>(PORT_Alloc(e.outputLength));
        if (material.data == nullptr) {
            fprintf(stderr, "Unable to allocate buffer for keying material\n");
            return SECFailure;
        }
        // Label and context go in with explicit lengths since hex input may contain zero bytes.
        // The separate flag tells an empty context from none.
        const SECStatus rv = SSL_ExportKeyingMaterial(
            fd, reinterpret_cast<const char*>(e.label.data), e.label.len, e.hasContext,
            e.context.data, e.context.len, material.data, material.len);
        if (rv != SECSuccess) {
            PORT_Free(material.data);
            return rv;
        }
        fprintf(stdout, "Exported Keying Material:\n");
        secu_PrintRawStringQuotesOptional(stdout, &e.label, "Label", 1, PR_TRUE);
        if (e.hasContext)
            SECU_PrintAsHex(stdout, &e.context, "Context", 1);
        SECU_Indent(stdout, 1);
        fprintf(stdout, "Length: %u\n", e.outputLength);
        SECU_PrintAsHex(stdout, &material, "Keying Material", 1);
        PORT_Free(material.data);
    }
    return SECSuccess;
}

// Parses "0x<key>[:label]". "0x0102:client" gives the key bytes 01 02 and the label "client". On
// success the caller owns both buffers; on failure neither output is written.
SECStatus readPSK(const char* arg, SECItem* psk, SECItem* label) {
    if (arg == nullptr || psk == nullptr || label == nullptr)
        return SECFailure;
    const std::vector<std::string> parts = fields(arg, ":");
    if (parts.empty() || !starts_with_hex_prefix(parts[0]))
        return SECFailure;
    // A key of no bytes is no key.
    SECItem key = {siBuffer, nullptr, 0};
    // Skips the "0x" prefix. The null arena puts the key bytes on the heap, which is why the
    // failure path below frees them with PORT_Free.
    if (parts[0].size() == 2 || SECU_HexString2SECItem(nullptr, &key, parts[0].c_str() + 2) == nullptr)
        return SECFailure;
    SECItem name = {siBuffer, nullptr, 0};
    // A label starting with "0x" is converted from hex too. A trailing colon as in "0x0102:"
    // yields no second field, so the default label applies.
    if (!text_or_hex_item(parts.size() > 1 ? parts[1] : std::string("Client_identity"), &name)) {
        PORT_Free(key.data);
        return SECFailure;
    }
    *psk = key;
    *label = name;
    return SECSuccess;
}
