/*
 * Keeps the legacy profiles as a singly linked chain of zero-filled heap entries and carries them
 * to and from the version-1 JSON document. Both save functions go through save_list, which copies
 * each entry with profile_of and then writes a file or fills a buffer. PC_List_ReadCfg goes the
 * other way: it parses the whole document, empties the chain, and rebuilds it with
 * PC_List_AddNewConfig and fill_entry. Saving and loading lock mx_cfgwork_guard, which is not
 * recursive, so neither may be started by a thread that holds it.
 */
#include "common/profileList.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string_view>
#include <vector>

#include "common/acConfig.h"
#include "common/fixed_text.h"
#include "common/profileConfig.h"
#include "common/utl_base64.h"
#include "common/zorv_lng.h"
#include "common/zorv_log.h"
#include "gost/fcs32cc.h"

PROFILE_CFG_LIST_t PROFILE_CFG_LIST;
std::mutex mx_cfgwork_guard;

namespace {

// Row of the message table naming every single-factor profile.
constexpr int32_t kOneFactorNameRow = 100;

// Entries are released with std::free whichever allocator made them, so a replacement must return
// memory that std::free accepts.
void* (*entry_allocator)(size_t) = nullptr;

void log_line(int line, const char* function, const std::string& message) {
    GetLog()->WriteToLogFL(__FILE__, line, function, message.c_str());
}

// ---- Entry and document profile ---------------------------------------------

json_Profile profile_of(const PROFILE_CONFIG_t& entry) {
    json_Profile p;
    p.version = entry.version;
    p.id = entry.id;
    p.status = entry.status;
    p.humanReadName = fixed_text(entry.humanReadName);

    const cfgtype& h = entry.cfg;
    p.cfg.ch_cfgver = h.ch_cfgver;
    p.cfg.ch_features = h.ch_features;
    p.cfg.ch_flags = h.ch_flags;
    p.cfg.ch_vpncard_packdisable = h.ch_vpncard_packdisable;
    p.cfg.ch_othercard_packdisable = h.ch_othercard_packdisable;
    p.cfg.ch_align = h.ch_align;
    // In the document this address is the first element of an array; fill_entry reads back that
    // element alone.
    p.cfg.ch_qetaipaddr[0] = h.ch_qetaipaddr;
    std::memcpy(p.cfg.ch_serveripaddr, h.ch_serveripaddr, sizeof h.ch_serveripaddr);
    p.cfg.ch_fcs32 = h.ch_fcs32;

    for (const PC_ADDR_t& slot : entry.qetaAddrs) {
        if (AddressKind(slot.type) == AddressKind::Unset)
            continue;
        json_QETA_ADDR_t address;
        address.type = slot.type;
        if (AddressKind(slot.type) == AddressKind::IPv4)
            address.fa_ipaddr = slot.fa_ipaddr;
        else if (AddressKind(slot.type) == AddressKind::DomainName)
            address.fa_url = fixed_text(slot.fa_url);
        p.qetaAddrs.push_back(std::move(address));
    }
    p.usingQetaAddr = entry.usingQetaAddr;
    p.type = entry.type;

    json_certificate& c = p.certificate;
    if (ProfileKind(entry.type) == ProfileKind::Certificate) {
        c.uniqId = b64encode(entry.uniqId, sizeof entry.uniqId);
        c.certCN = fixed_text(entry.certCN);
        c.alias = fixed_text(entry.alias);
        c.certSubjInfo = fixed_text(entry.certSubjInfo);
    } else if (ProfileKind(entry.type) == ProfileKind::OneFactor) {
        // For this type the entry's own certCN is not saved; the table's text takes its place and
        // lands in certCN at the next load.
        c.certCN = LNGS(kOneFactorNameRow);
    }
    c.upn = fixed_text(entry.upn);

    p.cryptoAlg = entry.cryptoAlg;
    for (const auto& name : entry.userNames) {
        if (name[0] != '\0')
            p.userNames.push_back(fixed_text(name));
    }
    p.tunnelGroup = fixed_text(entry.tunnelGroup);
    return p;
}

// Sets every field the document gives; the id and the chain stay. For a type
// other than 0 the certificate id and alias keep what the entry held.
void fill_entry(PROFILE_CONFIG_t& entry, const json_Profile& p) {
    entry.version = p.version;
    entry.status = p.status;
    entry.usingQetaAddr = p.usingQetaAddr;
    entry.type = p.type;
    entry.cryptoAlg = p.cryptoAlg;
    put_fixed_text(entry.humanReadName, p.humanReadName);

    cfgtype& h = entry.cfg;
    h.ch_cfgver = p.cfg.ch_cfgver;
    h.ch_features = p.cfg.ch_features;
    h.ch_flags = p.cfg.ch_flags;
    h.ch_vpncard_packdisable = p.cfg.ch_vpncard_packdisable;
    h.ch_othercard_packdisable = p.cfg.ch_othercard_packdisable;
    h.ch_align = p.cfg.ch_align;
    h.ch_qetaipaddr = p.cfg.ch_qetaipaddr[0];
    std::memcpy(h.ch_serveripaddr, p.cfg.ch_serveripaddr, sizeof h.ch_serveripaddr);
    h.ch_fcs32 = p.cfg.ch_fcs32;

    // When a document repeats an id, the entry still holds the earlier profile's slots. Clearing
    // them keeps old addresses from surviving behind a shorter list.
    std::memset(entry.qetaAddrs, 0, sizeof entry.qetaAddrs);
    for (size_t i = 0; i < 4 && i < p.qetaAddrs.size(); ++i) {
        const json_QETA_ADDR_t& address = p.qetaAddrs[i];
        PC_ADDR_t& slot = entry.qetaAddrs[i];
        slot.type = address.type;
        if (AddressKind(address.type) == AddressKind::IPv4)
            slot.fa_ipaddr = address.fa_ipaddr;
        else if (AddressKind(address.type) == AddressKind::DomainName)
            put_fixed_text(slot.fa_url, address.fa_url);
    }

    const json_certificate& c = p.certificate;
    if (ProfileKind(p.type) == ProfileKind::Certificate) {
        const std::vector<unsigned char> id = b64decode(c.uniqId);
        // A short id is padded with zeros and a long one cut: 20 decoded bytes leave uniqId[20] to
        // uniqId[31] zero.
        std::memset(entry.uniqId, 0, sizeof entry.uniqId);
        std::memcpy(entry.uniqId, id.data(), std::min(id.size(), sizeof entry.uniqId));
        put_fixed_text(entry.alias, c.alias);
    }
    put_fixed_text(entry.certCN, c.certCN);
    put_fixed_text(entry.certSubjInfo, c.certSubjInfo);
    put_fixed_text(entry.upn, c.upn);
    // The explicit limit of 21 keeps the last byte of the 22-byte field for its NUL.
    put_fixed_text(entry.tunnelGroup, p.tunnelGroup, sizeof entry.tunnelGroup - 1);

    // A certificate profile offers its common name as the first login name.
    // Names are compared as their slots hold them, so that a long common name
    // saved and loaded again is found among the names and not put in front
    // once more.
    auto stored = [](std::string_view name) {
        // A login name slot is 64 bytes wide, so an ASCII common name of 70 bytes is compared by
        // its first 64, just what a save and load would have left of it.
        return name.substr(0, utf8_prefix_length(name, sizeof entry.userNames[0]));
    };
    // The views point into p, which outlives them; no text is copied before it reaches its slot.
    std::vector<std::string_view> names;
    if (ProfileKind(p.type) == ProfileKind::Certificate && !c.certCN.empty() &&
        std::none_of(p.userNames.begin(), p.userNames.end(),
                     [&](const std::string& name) { return stored(name) == stored(c.certCN); }))
        names.push_back(c.certCN);
    names.insert(names.end(), p.userNames.begin(), p.userNames.end());
    std::memset(entry.userNames, 0, sizeof entry.userNames);
    // A common name put in front takes one of the eight slots: with eight names in the document
    // there are nine here, and the last is dropped.
    for (size_t i = 0; i < 8 && i < names.size(); ++i)
        put_fixed_text(entry.userNames[i], names[i]);
}

// ---- Save ---------------------------------------------------------------------

int save_list(const char* function, const std::string& path, int mode, char* buffer,
              uint32_t* bufferSize, int32_t currentSchema) {
    std::lock_guard<std::mutex> lock(mx_cfgwork_guard);
    if (mode != 0 && mode != 1)
        return -5;
    // Only mode 1 uses the two pointers, so callers of mode 0 may pass null for both.
    if (mode == 1 && (buffer == nullptr || bufferSize == nullptr))
        return -3;

    AC_Config config;
    config.version = 1;
    // PC_List_ReadCfg compares this number with the entries it has built and returns -2 when they
    // differ.
    config.size = PROFILE_CFG_LIST.count;
    config.in_use = PROFILE_CFG_LIST.in_use;
    config.current_schema = currentSchema;
    config.profiles.reserve(size_t(PROFILE_CFG_LIST.count));
    for (const PROFILE_CONFIG_t* entry = PROFILE_CFG_LIST.head; entry; entry = entry->next)
        config.profiles.push_back(profile_of(*entry));

    if (mode == 0)
        return JSON_Write<AC_Config>(path, config);

    std::string text;
    try {
        text = JSON_WriteToString(config);
    } catch (const std::exception& e) {
        log_line(__LINE__, function, std::string("Profiles not saved: ") + e.what());
        return -1;
    }
    // Equality is refused too, because one byte must remain for a NUL: a text of 100 bytes needs a
    // buffer of at least 101.
    if (text.size() >= *bufferSize)
        return -4;
    std::memcpy(buffer, text.data(), text.size());
    // The fill needs the buffer's full size, so it has to run before *bufferSize is overwritten
    // with the text's length.
    std::memset(buffer + text.size(), 0, *bufferSize - text.size());
    *bufferSize = uint32_t(text.size());
    return 0;
}

// A part of a dotted address as atoi reads it, but modulo 2^32.
uint32_t read_part(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    // Unsigned arithmetic wraps where a signed integer would overflow, which is undefined:
    // "4294967297" gives 1, and "-1" gives 4294967295.
    uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10u + uint32_t(*text - '0');
    return negative ? 0u - value : value;
}

}  // namespace

void PC_List_Init() {
    PROFILE_CFG_LIST.in_use = -1;
    PROFILE_CFG_LIST.count = 0;
    PROFILE_CFG_LIST.head = nullptr;
}

void PC_List_Cleanup() {
    // Freeing comes first, since PC_List_Init clears the head, through which the entries are
    // reached.
    PC_List_DeleteAllConfigs();
    PC_List_Init();
}

void PC_List_DeleteAllConfigs() {
    while (PROFILE_CONFIG_t* entry = PROFILE_CFG_LIST.head) {
        // The successor is read before the entry is freed; afterwards entry->next would be gone.
        PROFILE_CFG_LIST.head = entry->next;
        std::free(entry);
    }
    PROFILE_CFG_LIST.count = 0;
}

PROFILE_CONFIG_t* PC_List_AddNewConfig(int32_t id) {
    // The search finds nothing for -1, so each call with that id appends another entry, while any
    // other id is held at most once by entries added here.
    if (PROFILE_CONFIG_t* existing = PC_List_FindConfigByID(id))
        return existing;
    void* memory = entry_allocator ? entry_allocator(sizeof(PROFILE_CONFIG_t))
                                   : std::malloc(sizeof(PROFILE_CONFIG_t));
    if (memory == nullptr)
        return nullptr;
    // Zero bytes make a valid empty entry: type 0 (a certificate profile), unset address slots,
    // empty texts and a null next, which ends the chain.
    std::memset(memory, 0, sizeof(PROFILE_CONFIG_t));
    auto* entry = static_cast<PROFILE_CONFIG_t*>(memory);
    entry->id = id;
    // Walking the links instead of the entries lets the empty list need no special case, as the
    // first link is the head itself. Appending keeps the document's order.
    PROFILE_CONFIG_t** end = &PROFILE_CFG_LIST.head;
    while (*end != nullptr)
        end = &(*end)->next;
    *end = entry;
    ++PROFILE_CFG_LIST.count;
    return entry;
}

PROFILE_CONFIG_t* PC_List_FindConfigByID(int32_t id) {
    if (id == -1)
        return nullptr;
    for (PROFILE_CONFIG_t* entry = PROFILE_CFG_LIST.head; entry; entry = entry->next) {
        if (entry->id == id)
            return entry;
    }
    return nullptr;
}

PROFILE_CONFIG_t* PC_List_FindEmptyOneFactorConfig() {
    for (PROFILE_CONFIG_t* entry = PROFILE_CFG_LIST.head; entry; entry = entry->next) {
        // Only the header's address counts here; the slots in qetaAddrs are not looked at.
        if (ProfileKind(entry->type) == ProfileKind::OneFactor && entry->cfg.ch_qetaipaddr == 0)
            return entry;
    }
    return nullptr;
}

void PC_List_DeleteConfig(PROFILE_CONFIG_t* entry) {
    if (entry == nullptr)
        return;
    // The pointer is compared before anything is read through it, so an entry outside the list is
    // neither touched nor freed. in_use stays even when it names the deleted entry.
    for (PROFILE_CONFIG_t** link = &PROFILE_CFG_LIST.head; *link; link = &(*link)->next) {
        if (*link == entry) {
            *link = entry->next;
            std::free(entry);
            --PROFILE_CFG_LIST.count;
            return;
        }
    }
}

int PC_List_CloneConfig(PROFILE_CONFIG_t* dst, const PROFILE_CONFIG_t* src) {
    if (dst == nullptr || src == nullptr)
        return 1;
    if (dst != src) {
        // dst keeps its own place in the chain, but takes over the id of src. If both are in the
        // list, a search by that id returns the earlier one.
        PROFILE_CONFIG_t* const next = dst->next;
        std::memcpy(dst, src, sizeof *dst);
        dst->next = next;
    }
    return 0;
}

int PC_List_Save(PROFILE_CONFIG_t* entry, cfgtype* header) {
    if (entry == nullptr || header == nullptr)
        return 1;
    // The version lies within the 124 bytes the check word covers, so it must be set first. The
    // caller's header is changed too, not just the entry's copy.
    header->ch_cfgver = kCfgHeaderVersion;
    header->ch_fcs32 = ~FCS32(header, offsetof(cfgtype, ch_fcs32));
    std::memcpy(&entry->cfg, header, sizeof *header);
    return 0;
}

int PC_List_SaveCfg(int mode, char* buffer, uint32_t* bufferSize, int32_t currentSchema) {
    return save_list("PC_List_SaveCfg", MakeCfgFilePath(), mode, buffer, bufferSize,
                     currentSchema);
}

int PC_List_SaveCfgForService(int mode, char* buffer, uint32_t* bufferSize,
                              int32_t currentSchema) {
    return save_list("PC_List_SaveCfgForService", MakeCfgFilePathForService(), mode, buffer,
                     bufferSize, currentSchema);
}

int PC_List_ReadCfg(char* text, int32_t length) {
    std::lock_guard<std::mutex> lock(mx_cfgwork_guard);
    AC_Config document;
    // The length bounds the copy, so the given text needs no terminator.
    const int read = text != nullptr && length > 0
                         ? JSON_ReadFromString(std::string(text, size_t(length)), &document)
                         : JSON_Read<AC_Config>(MakeCfgFilePath(), document);
    if (read != 0)
        return read;

    // A converted store has the same file name; its profiles would lose their
    // certificate ids and tunnel groups on the way through the list.
    if (document.version >= 2) {
        log_line(__LINE__, "PC_List_ReadCfg",
                 "Profile list not loaded: the document is of version " +
                     std::to_string(document.version));
        return -3;
    }

    // Reading and the version check are over, so their failures have left the old list intact;
    // from here on it is gone.
    PC_List_DeleteAllConfigs();
    PROFILE_CFG_LIST.in_use = document.in_use;
    for (const json_Profile& profile : document.profiles) {
        PROFILE_CONFIG_t* entry = PC_List_AddNewConfig(profile.id);
        if (entry == nullptr) {
            log_line(__LINE__, "PC_List_ReadCfg",
                     "Profile list load stopped: no memory for profile " +
                         std::to_string(profile.id));
            return -3;
        }
        fill_entry(*entry, profile);
    }
    // A repeated id refills its first entry instead of adding one: a document of size 3 with ids
    // 5, 7 and 7 gives two entries and -2, and the list stays loaded.
    return PROFILE_CFG_LIST.count != document.size ? -2 : 0;
}

// The same files as the profile store's two copies.
std::string MakeCfgFilePath() {
    return MakeConfigFPath();
}

std::string MakeCfgFilePathForService() {
    return MakeConfigFPathService();
}

uint32_t IP_STR_TO_UINT(const char* const parts[4]) {
    if (parts == nullptr)
        return 0;
    uint32_t address = 0;
    for (int i = 0; i < 4; ++i) {
        if (parts[i] == nullptr)
            return 0;
        // Parts are not limited to 255, so a larger one carries to the left: "0", "0", "1", "256"
        // gives 512, the same as 0.0.2.0.
        address = address * 256u + read_part(parts[i]);
    }
    return address;
}

void IP_UINT_TO_STR(uint32_t address, char text[16]) {
    if (address == 0) {
        text[0] = '\0';
        return;
    }
    std::snprintf(text, 16, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF,
                  (address >> 8) & 0xFF, address & 0xFF);
}

void PC_List_SetEntryAllocator(void* (*allocate)(size_t size)) {
    entry_allocator = allocate;
}
