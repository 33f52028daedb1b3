// Profiles derived from the user's certificates: the profile store kept in
// step with the certificate listing.
#include <cstring>
#include <string>

#include "certificate_module.h"
#include "common/hex_text.h"
#include "common/profileConfig.h"
#include "common/utl_base64.h"
#include "common/zorv_globals.h"
#include "common/zorv_log.h"
#include "template_config.h"

namespace {

void log_text(int line, const char* function, const std::string& text) {
    GetLog()->WriteToLogFL(__FILE__, line, function, text.c_str());
}

// The size test comes first so that memcmp stays inside the vector; a profile without a 32-byte id
// matches no certificate.
bool same_id(const std::vector<unsigned char>& uniqId, const uint8_t* id) {
    return uniqId.size() == 32 && std::memcmp(uniqId.data(), id, 32) == 0;
}

std::string hex_of(const uint8_t* data, size_t length) {
    return Zorv::Hex::Text(data, length, Zorv::Hex::Case::Lower);
}

// The rebuild itself; the caller holds g_mx_ProfileLocker.
int update_locked() {
    int rc = ReadConfigLocked();
    if (rc != 0)
        return rc;
    ProfileConfig& store = *g_ProfileConfigPtr;
    // A version 1 store is left as it was read and still counts as success; only version 2 is
    // rebuilt, and other versions give -1.
    if (store.version == 1)
        return 0;
    if (store.version != 2)
        return -1;
    rc = GetCertificates();
    if (rc != 0)
        return rc;

    std::vector<CERTIFICATE> certs;
    {
        // The copy is made under g_mx_Certificates and the lock ends with this block, so the
        // rebuild and the logging work on a private list. The profile lock is already held here,
        // which fixes the order: profiles first, certificates second.
        std::lock_guard<std::mutex> lock(g_mx_Certificates);
        certs = g_CERTIFICATES;
    }
    // The template is optional. If it cannot be read, RebuildProfiles gets null and new profiles
    // keep their default addresses and tunnel groups.
    TemplateConfig tmpl;
    const bool haveTemplate =
        JSON_Read<TemplateConfig>(std::string(installDir) + "/" + "connection.settings.tmpl",
                                  tmpl) == 0;
    RebuildProfiles(store, certs, haveTemplate ? &tmpl : nullptr);

    log_text(__LINE__, "UpdateProfileConfiguration", "Сертификаты из хранилища --->");
    for (const CERTIFICATE& c : certs)
        log_text(__LINE__, "UpdateProfileConfiguration",
                 "Cert: " + c.cn + "; uniq=" + hex_of(c.id, 32));
    log_text(__LINE__, "UpdateProfileConfiguration", "Сертификаты в Зорвлинке --->");
    for (const Profile& p : store.profiles)
        log_text(__LINE__, "UpdateProfileConfiguration",
                 "Cert: " + p.certificate.cn + "; uniq(b64)=" + p.certificate.strUniqId);
    return 0;
}

}  // namespace

// An empty certificate field leaves the earlier value in info, so a refresh does not wipe known
// text. The binary id is overwritten on each call, while its base64 form is filled only once.
void Certificate2Profile(CERTIFICATE& cert, CertificateInfo& info) {
    auto copy = [](const std::string& from, std::string& to) {
        if (!from.empty())
            to = from;
    };
    copy(cert.nickname, info.alias);
    copy(cert.cn, info.cn);
    copy(cert.GetSubjInfo(), info.certSubjInfo);
    copy(cert.issuerCN, info.issuer);
    copy(cert.notAfterText, info.expire_time);
    copy(cert.upn, info.upn);
    copy(cert.email, info.email);
    info.uniqId.assign(cert.id, cert.id + 32);
    if (info.strUniqId.empty())
        info.strUniqId = b64encode(cert.id, 32);
}

// The first pass keeps, refreshes and renumbers existing profiles, the second appends certificates
// that have none. Ids become 0, 1, 2 and so on in list order. For example, with ids 0, 1, 2 and
// in_use 2, dropping profile 1 turns profile 2 into 1, and in_use becomes 1.
void RebuildProfiles(ProfileConfig& store, std::vector<CERTIFICATE>& certs,
                     const TemplateConfig* tmpl) {
    std::vector<Profile> kept;
    int32_t counter = 0;
    int32_t newActive = -1;
    int32_t oldActive = store.in_use;
    for (Profile& profile : store.profiles) {
        CERTIFICATE* match = nullptr;
        for (CERTIFICATE& c : certs) {
            if (same_id(profile.certificate.uniqId, c.id)) {
                match = &c;
                break;
            }
        }
        // Only a profile of the certificate kind disappears with its certificate; other kinds stay
        // without a match.
        if (match == nullptr && profile.kind() == ProfileKind::Certificate) {
            if (profile.id == oldActive)
                oldActive = -1;
            continue;
        }
        // in_use refers to the old numbering, so the old id has to be read before it is replaced.
        const int32_t oldId = profile.id;
        profile.id = counter++;
        if (oldId == oldActive)
            newActive = profile.id;
        if (match != nullptr)
            Certificate2Profile(*match, profile.certificate);
        kept.push_back(std::move(profile));
    }

    // The search runs over kept, which also holds the profiles appended in this loop, so an id
    // listed twice gets one new profile.
    for (CERTIFICATE& c : certs) {
        bool present = false;
        for (const Profile& p : kept)
            present = present || same_id(p.certificate.uniqId, c.id);
        if (present)
            continue;
        Profile profile;
        profile.id = counter++;
        profile.version = 1;
        profile.type = int32_t(ProfileKind::Certificate);
        profile.humanReadName.clear();
        Certificate2Profile(c, profile.certificate);
        if (tmpl != nullptr) {
            profile.usingQetaAddr = tmpl->usingQetaAddr;
            profile.qetaAddrs = tmpl->qetaAddrs;
            profile.tunnelGroups = tmpl->tunnelGroups;
            // 0 selects the first tunnel group of the template, -1 stands for none.
            profile.usingTunnelGroup = tmpl->tunnelGroups.empty() ? -1 : 0;
        }
        kept.push_back(std::move(profile));
    }

    store.profiles = std::move(kept);
    store.in_use = newActive;
    store.size = static_cast<int32_t>(store.profiles.size());

    // When the active profile is gone or carries no certificate id, the first profile becomes
    // active. With no profiles left, in_use stays -1.
    const Profile* current = FindProfileIn(store, store.in_use);
    if ((current == nullptr || current->certificate.uniqId.empty()) && !store.profiles.empty())
        store.in_use = store.profiles.front().id;
}

// Rebuilds the store in memory under the profile lock, without calling SaveConfigLocked.
int UpdateProfileConfiguration() {
    std::lock_guard<std::mutex> lock(g_mx_ProfileLocker);
    return update_locked();
}

// Rebuilds and saves under a single hold of the lock, so no other holder sees the state between.
// It calls update_locked because UpdateProfileConfiguration would lock the same std::mutex again.
int GetAllCertificatesForClient() {
    std::lock_guard<std::mutex> lock(g_mx_ProfileLocker);
    int rc = update_locked();
    if (rc != 0) {
        log_text(__LINE__, "GetAllCertificatesForClient", "Can't get keys! Error: " + std::to_string(rc));
        return rc;
    }
    // Reached for a version 1 store too, since update_locked returns 0 for it.
    rc = SaveConfigLocked(false);
    if (rc != 0)
        log_text(__LINE__, "GetAllCertificatesForClient", "Can't save CFG! Error: " + std::to_string(rc));
    return rc;
}
