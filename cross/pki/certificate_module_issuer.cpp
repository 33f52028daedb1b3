// The preferred certificate authority and the marker of the issuer warning:
// whether an issuer common name is "MirtCA Ext MacOS" (letter case and
// white space aside), and the one key for which the warning was last marked
// as shown, kept in settingsDir + "/cert_issuer_warning.shown".
#include <cstdio>
#include <fstream>

#include "certificate_module.h"
#include "common/hex_text.h"
#include "common/zorv_globals.h"

namespace {

bool IsAsciiSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::string CertIssuerWarningMarkerPath() {
    return std::string(settingsDir) + "/cert_issuer_warning.shown";
}

std::string NormalizeIssuerCN(const std::string& name) {
    std::string normalised;
    normalised.reserve(name.size());
    bool pendingSpace = false;
    for (const char c : name) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (IsAsciiSpace(b)) {
            pendingSpace = !normalised.empty();
            continue;
        }
        if (pendingSpace)
            normalised += ' ';
        pendingSpace = false;
        normalised += (b >= 'a' && b <= 'z') ? static_cast<char>(b - 'a' + 'A') : c;
    }
    return normalised;
}

bool IsPreferredCertIssuer(const std::string& name) {
    const std::string preferred = NormalizeIssuerCN(kPreferredCertIssuer);
    const std::string normalised = NormalizeIssuerCN(name);
    if (normalised.compare(0, preferred.size(), preferred) != 0)
        return false;
    return normalised.size() == preferred.size() || normalised[preferred.size()] == ' ';
}

bool IsProfileShownInSettings(const std::string& issuerCN, int first, int second) {
    return first == second || IsPreferredCertIssuer(issuerCN);
}

void MarkCertIssuerWarningShown(const std::string& key) {
    if (key.empty())
        return;
    std::ofstream out(CertIssuerWarningMarkerPath(), std::ios::binary | std::ios::trunc);
    if (out)
        out << key << '\n';
}

bool IsCertIssuerWarningShown(const std::string& key) {
    if (key.empty())
        return false;
    std::ifstream in(CertIssuerWarningMarkerPath(), std::ios::binary);
    std::string line;
    return in && std::getline(in, line) && line == key;
}

std::string hexStr(const unsigned char* data, size_t length) {
    return Zorv::Hex::Text(data, length, Zorv::Hex::Case::Lower);
}
