// Connection profiles: which certificate of the user logs in, at which gateway
// addresses, in which tunnel group and by which authentication method.
//
// The records are plain data. The profiles of the client live in the profile
// store (profileConfig.h), whose lock g_mx_ProfileLocker guards them; nothing
// here takes a lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a gateway address holds. The stored records and the service's carry
// the kind as this number.
enum class AddressKind : int32_t {
    Unset = 0,
    IPv4 = 1,
    DomainName = 2,
};

// How a profile logs in; stored as this number.
enum class ProfileKind : int32_t {
    Certificate = 0,  // with a certificate of the user
    OneFactor = 1,    // without a certificate
};

// How far the connection of a profile has come, as the connection code
// records it in the profile's status.
enum class ProfileStatus : int32_t {
    Idle = 0,
    Connecting = 1,
    Connected = 2,
};

// One gateway address: an IPv4 address or a domain name.
struct QETAAddress {
    int32_t type = 0;        // an AddressKind: 1 IPv4 address, 2 domain name, 0 not set
    uint32_t fa_ipaddr = 0;  // host byte order; for a name the address it resolved to
    std::string fa_url;      // the domain name (type 2)

    AddressKind kind() const { return AddressKind(type); }

    // The domain name for type 2, else the dotted form of fa_ipaddr.
    std::string toString() const;

    // A dotted IPv4 text sets type 1 and fa_ipaddr (fa_url stays) and gives
    // true. A domain name sets type 2 and fa_url, and fa_ipaddr when the name
    // resolves now (true); when it does not, fa_ipaddr stays and the result is
    // false. Any other text gives false and leaves the address unchanged.
    bool fromString(const std::string& text);

    // Whole-text tests; they do not look at the address's fields.
    // Labels of letters, digits and hyphens, each followed by a dot, then a
    // last label of at least two letters and an optional final dot.
    static bool isDomainName(std::string_view text);
    // Four dot-separated groups of 1 to 3 digits, or eight colon-separated
    // groups of 1 to 4 hex digits.
    static bool isIPAddress(std::string_view text);
};

// The certificate a profile logs in with. Only strUniqId is kept in the store
// file; the other fields are filled from the certificate store.
struct CertificateInfo {
    std::vector<unsigned char> uniqId;  // 32-byte certificate id; empty while unbound
    std::string strUniqId;              // Base64 of uniqId
    std::string cn;
    std::string alias;
    std::string upn;
    std::string email;
    std::string certSubjInfo;
    std::string issuer;
    std::string expire_time;  // day.month.year hours:minutes
};

struct Profile {
    int32_t id = -1;  // -1 marks the empty profile
    uint8_t version = 1;
    std::string humanReadName;
    int32_t status = 0;  // a ProfileStatus
    std::vector<QETAAddress> qetaAddrs;
    int32_t usingQetaAddr = -1;  // index into qetaAddrs, -1 none
    int32_t type = 0;            // a ProfileKind: 0 = derived from a certificate of the user
    uint8_t type_ext = 1;        // authentication method
    CertificateInfo certificate;
    int32_t cryptoAlg = 0;
    std::vector<std::string> userNames;
    std::vector<std::string> tunnelGroups;
    int32_t usingTunnelGroup = -1;  // index into tunnelGroups, -1 none
    // Copies of bits 6, 7 and 8 of the filter-rules header the service sent
    // last. They belong to the running process and are never saved.
    int32_t rulesFlag6 = 0;
    int32_t rulesFlag7 = 1;
    int32_t rulesFlag8 = 0;

    Profile() { qetaAddrs.reserve(4); }

    ProfileKind kind() const { return ProfileKind(type); }

    // The IPv4 address in use (host byte order), 0 when there is none or it
    // does not resolve. Only indexes 0 to 3 count; a domain name without a
    // resolved address is resolved again on every call.
    uint32_t getQETAAddr() const;
    // As above without the four-index limit; a name's fresh resolution is
    // stored into its fa_ipaddr.
    uint32_t getQETAAddr();

    // id is -1 or no certificate id is bound.
    bool isEmpty() const;
    // usingQetaAddr is negative or greater than the number of addresses, or
    // isEmpty().
    bool isEmptyNoAddr() const;
};
