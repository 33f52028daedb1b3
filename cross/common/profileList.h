// The legacy profile list: fixed-size profile entries, each with a binary
// configuration header, chained in one global list, and its save and load
// through the version-1 document (acConfig.h) to the file cfg.ini or to a
// caller's buffer. Nothing else in the client uses the list; the conversion
// in profileConvert.h turns it into the profiles of the profile store.
//
// Text fields hold NUL-terminated UTF-8 text, except that a text filling its
// field completely has no terminator: every reader takes at most the field's
// width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

// The binary configuration header: 128 bytes in host byte order
// (little-endian on every target), the last word a CRC-32 of the first 124.
struct cfgtype {
    uint16_t ch_cfgver;  // 0x0103 once stored by PC_List_Save
    uint8_t ch_features;
    uint8_t ch_flags;
    uint8_t ch_vpncard_packdisable;
    uint8_t ch_othercard_packdisable;
    uint16_t ch_align;
    uint32_t ch_qetaipaddr;  // the one gateway address, 0 none
    uint32_t ch_serveripaddr[28];
    uint32_t ch_fcs32;  // standard CRC-32 of bytes 0 to 123 (~FCS32)
};
static_assert(sizeof(cfgtype) == 128);
static_assert(offsetof(cfgtype, ch_align) == 6);
static_assert(offsetof(cfgtype, ch_qetaipaddr) == 8);
static_assert(offsetof(cfgtype, ch_serveripaddr) == 12);
static_assert(offsetof(cfgtype, ch_fcs32) == 124);

constexpr uint16_t kCfgHeaderVersion = 0x0103;

// One gateway address slot.
struct PC_ADDR_t {
    int32_t type;  // 0 empty, 1 IPv4 address, 2 domain name
    union {
        uint32_t fa_ipaddr;  // type 1, host byte order
        char fa_url[256];    // type 2
    };
};

struct PROFILE_CONFIG_t {
    uint8_t version;
    char humanReadName[64];
    int32_t id;  // the key of the list
    cfgtype cfg;
    int32_t status;
    PC_ADDR_t qetaAddrs[4];
    int32_t usingQetaAddr;
    int32_t type;  // 0 certificate profile, 1 single-factor profile
    uint8_t uniqId[32];
    char certCN[256];
    char alias[256];
    char upn[64];
    char certSubjInfo[512];
    int32_t cryptoAlg;
    char userNames[8][64];  // an empty slot starts with NUL
    char tunnelGroup[22];   // at most 21 bytes and a NUL
    PROFILE_CONFIG_t* next;
};

// The list head. count always equals the number of entries.
struct PROFILE_CFG_LIST_t {
    int32_t in_use = -1;  // id of the profile in use, -1 none
    int32_t count = 0;
    PROFILE_CONFIG_t* head = nullptr;
};

extern PROFILE_CFG_LIST_t PROFILE_CFG_LIST;

// Held by the save and load operations for their whole run; the other list
// operations take no lock, their callers serialise them with those.
extern std::mutex mx_cfgwork_guard;

// in_use -1, count 0, the list emptied without freeing its entries.
void PC_List_Init();
// Frees every entry, then as PC_List_Init.
void PC_List_Cleanup();
// Frees every entry; in_use stays.
void PC_List_DeleteAllConfigs();

// The entry with that id when id is not -1 and one exists; otherwise a new
// zero-filled entry with that id appended at the end. Null when no memory can
// be had (the list unchanged).
PROFILE_CONFIG_t* PC_List_AddNewConfig(int32_t id);
// The first entry with that id; null for id -1 or when there is none.
PROFILE_CONFIG_t* PC_List_FindConfigByID(int32_t id);
// The first single-factor entry (type 1) whose header has no gateway address.
PROFILE_CONFIG_t* PC_List_FindEmptyOneFactorConfig();
// Unlinks and frees the entry when it is in the list; otherwise nothing.
void PC_List_DeleteConfig(PROFILE_CONFIG_t* entry);
// Copies every field but `next` of src into dst: 0; 1 when either is null.
int PC_List_CloneConfig(PROFILE_CONFIG_t* dst, const PROFILE_CONFIG_t* src);
// Sets the header's version to 0x0103 and its check word, then copies it into
// the entry: 0; 1 when either is null.
int PC_List_Save(PROFILE_CONFIG_t* entry, cfgtype* header);

// Saves the whole list as a version-1 document with the caller's
// currentSchema. Mode 0 writes the per-user cfg.ini (the install-directory
// copy for PC_List_SaveCfgForService) through a new file renamed over the old
// one: 0, or -1 when it could not be written. Mode 1 puts the text into
// `buffer`: 0 with *bufferSize set to the text's length and the rest of the
// buffer NUL; -3 when buffer or bufferSize is null; -4 when the text is not
// shorter than *bufferSize (buffer and *bufferSize untouched). Other modes
// -5. A text that cannot be built (not valid UTF-8) gives -1, logged.
int PC_List_SaveCfg(int mode, char* buffer, uint32_t* bufferSize, int32_t currentSchema);
int PC_List_SaveCfgForService(int mode, char* buffer, uint32_t* bufferSize,
                              int32_t currentSchema);

// Replaces the list by the profiles of a version-1 document: the first
// `length` bytes of `text` when text is given and length > 0, else the
// per-user cfg.ini. 0 loaded; -2 loaded, but the entry count differs from the
// document's "size". Reading the file fails with JSON_Read's -1, -2 or -3; a
// document of version 2 or more is refused with -3 (logged); running out of
// memory for an entry stops the load with -3 (logged). In those cases the
// list is left as it was, except that an allocation failure leaves the
// entries loaded so far. Parse and type errors of a given text are thrown as
// the JSON library's exceptions, the list unchanged.
int PC_List_ReadCfg(char* text, int32_t length);

// settingsDir + "/cfg.ini" and installDir + "/cfg.ini".
std::string MakeCfgFilePath();
std::string MakeCfgFilePathForService();

// The four parts of a dotted address, each read as a decimal integer
// (leading blanks and a sign allowed, anything after the digits ignored),
// combined as ((a * 256 + b) * 256 + c) * 256 + d modulo 2^32. 0 when any
// part is null.
uint32_t IP_STR_TO_UINT(const char* const parts[4]);
// "a.b.c.d" of the address, most significant byte first; "" for 0.
void IP_UINT_TO_STR(uint32_t address, char text[16]);

// Test seam: the allocator of new entries (null restores the default). An
// allocator returning null stands for exhausted memory.
void PC_List_SetEntryAllocator(void* (*allocate)(size_t size));
