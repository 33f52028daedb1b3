/*
 * Builds profile store entries from the legacy list. ConvertConfig_v1_To_v2 follows the chain from
 * its head, profile_of turns each fixed-size entry into a Profile, and the resulting vector then
 * takes the place of the store's own. The list is only read, so its entries and their memory stay
 * with it.
 */
#include "common/profileConvert.h"

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "common/fixed_text.h"
#include "common/net_helper.h"
#include "common/profileConfig.h"
#include "common/profileList.h"
#include "common/utl_base64.h"

namespace {

// A tunnel group name keeps at most this many bytes.
constexpr size_t kTunnelGroupLength = sizeof(PROFILE_CONFIG_t::tunnelGroup) - 1;

// The first 21 bytes of the group name, without a cut character.
std::string tunnel_group(const PROFILE_CONFIG_t& entry) {
    std::string name = fixed_text(entry.tunnelGroup);
    // The field is 22 bytes wide and may lack a terminator, so up to 22 bytes can arrive here; 21
    // remain, or fewer when the cut would split a character.
    name.resize(utf8_prefix_length(name, kTunnelGroupLength));
    return name;
}

Profile profile_of(const PROFILE_CONFIG_t& entry) {
    Profile p;  // version 1 and type_ext 1 stay
    p.id = entry.id;
    p.humanReadName = fixed_text(entry.humanReadName);
    p.status = entry.status;
    for (const PC_ADDR_t& slot : entry.qetaAddrs) {
        if (AddressKind(slot.type) == AddressKind::Unset)
            continue;
        QETAAddress address;
        address.type = slot.type;
        if (AddressKind(slot.type) == AddressKind::IPv4) {
            address.fa_ipaddr = slot.fa_ipaddr;
        } else if (AddressKind(slot.type) == AddressKind::DomainName) {
            address.fa_url = fixed_text(slot.fa_url);
            address.fa_ipaddr = resolveDNS_UL(address.fa_url);
        }
        p.qetaAddrs.push_back(std::move(address));
    }
    p.usingQetaAddr = entry.usingQetaAddr;
    p.type = entry.type;
    if (ProfileKind(entry.type) == ProfileKind::Certificate) {
        CertificateInfo& c = p.certificate;
        // The raw id and its Base64 text are set together. Of the certificate's fields cfg.ini
        // holds only strUniqId, from which ReadConfig decodes uniqId again; the names below live
        // in memory only.
        c.uniqId.assign(entry.uniqId, entry.uniqId + sizeof entry.uniqId);
        c.strUniqId = b64encode(entry.uniqId, sizeof entry.uniqId);
        c.cn = fixed_text(entry.certCN);
        c.alias = fixed_text(entry.alias);
        c.upn = fixed_text(entry.upn);
        c.certSubjInfo = fixed_text(entry.certSubjInfo);
    }
    p.cryptoAlg = entry.cryptoAlg;
    for (const auto& name : entry.userNames) {
        if (name[0] != '\0')
            p.userNames.push_back(fixed_text(name));
    }
    if (entry.tunnelGroup[0] != '\0') {
        p.tunnelGroups.push_back(tunnel_group(entry));
        p.usingTunnelGroup = 0;
    }
    return p;
}

}  // namespace

int ConvertConfig_v1_To_v2() {
    std::lock_guard<std::mutex> lock(g_mx_ProfileLocker);
    ProfileConfig* store = g_ProfileConfigPtr.get();
    if (store == nullptr)
        return 0;
    std::vector<Profile> profiles;
    profiles.reserve(size_t(PROFILE_CFG_LIST.count > 0 ? PROFILE_CFG_LIST.count : 0));
    for (const PROFILE_CONFIG_t* entry = PROFILE_CFG_LIST.head; entry; entry = entry->next)
        profiles.push_back(profile_of(*entry));
    // The vector is complete before the store is touched, so an exception during the conversion
    // leaves the old profiles, in_use and size together.
    store->profiles = std::move(profiles);
    store->in_use = PROFILE_CFG_LIST.in_use;
    store->size = int32_t(store->profiles.size());
    return 0;
}
