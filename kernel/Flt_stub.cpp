// The tunnel adapter by name and the adapter text.
#include "Flt_stub.h"

#include "DevNotifier.h"
#include "DrvFunctions.h"
#include "cli_ctlrec.h"
#include "cli_client.h"
#include "cli_filt.h"

namespace {

// A name taken from a request: NUL-terminated within size bytes and short
// enough for ad_name. False otherwise (no adapter can have that name).
bool RequestName(const char* buf, uint32_t size, char (&out)[128]) {
    // The scan stops at the smaller of size and 128, and succeeds only if a NUL turns up before
    // that, so the longest name taken has 127 characters. "eth0" needs size 5: with size 4 the
    // loop ends unterminated and out must not be used.
    for (uint32_t i = 0; i < size && i < sizeof(out); ++i) {
        out[i] = buf[i];
        if (buf[i] == '\0') {
            return true;
        }
    }
    return false;
}

// Writes a name back into a request buffer of size bytes, NUL-terminated.
void WriteName(char* buf, uint32_t size, const char* name) {
    if (size == 0) {
        return;
    }
    KERN_strncpy(buf, name, size);
    // A name of size characters or more is cut to size - 1: "eth0" into 4 bytes becomes "eth".
    buf[size - 1] = '\0';
}

// The tunnel adapter, read under filter lock 0.
FilterAdapter* TunnelAdapter() {
    // The lock covers just the pointer read. Callers already hold adapterlistlock, so the order is
    // adapterlistlock first, then this lock.
    DrvFilterLock(FILTER_LOCK_PACKET);
    FilterAdapter* adapter = client.cur_adapter;
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    return adapter;
}

// Caller holds adapterlistlock while it uses the result, which points into the list. The first
// entry with the name decides: if it is not accepted, the answer is null and later entries are not
// tried.
AdapterListEntry* AcceptedEntryNamed(DrvExtension* ext, const char* name) {
    for (AdapterListEntry* e = ext->adapterlist_head; e; e = e->next) {
        if (KERN_strcmp(e->filter.ad_name, name) == 0) {
            return e->accepted ? e : nullptr;
        }
    }
    return nullptr;
}

// The text, written into a buffer of cap bytes (or only counted).
struct TextOut {
    char* buf;
    uint32_t cap;
    // Counts every character put, including those that did not fit, so one WriteText pass serves
    // both for measuring and for writing.
    uint32_t len;

    void Put(const char* s) {
        for (; *s; ++s, ++len) {
            // Keeps the last byte free for End's NUL: with cap 4, only indexes 0 to 2 are filled.
            if (buf && len + 1 < cap) {
                buf[len] = *s;
            }
        }
    }
    void Number(const char* format, int32_t value) {
        char piece[FLTS_NUMBER_BUF];
        KERN_snprintf(piece, sizeof(piece), format, value);
        Put(piece);
    }
    void End() {
        if (buf && cap > 0) {
            buf[len < cap ? len : cap - 1] = '\0';
        }
    }
};

// The adapter text; caller holds adapterlistlock.
void WriteText(DrvExtension* ext, TextOut* out) {
    out->Put("Binded adapters\n{");
    for (AdapterListEntry* e = ext->adapterlist_head; e; e = e->next) {
        const FilterAdapter* a = &e->filter;
        out->Put("\n Adapter\n {");
        out->Put("\n  ad_name: ");
        out->Put(a->ad_name);
        out->Put("\n  ad_descr: ");
        out->Put(a->ad_descr);
        out->Number("\n  ad_type: %d", a->ad_type);
        out->Number("\n  ad_filterstate: %d", a->ad_filterstate);
        out->Number("\n  ad_maxframelen: %d", a->ad_maxframelen);
        out->Number("\n  ad_hardaddrlen: %d", static_cast<int32_t>(a->ad_hardaddrlen));
        out->Put("\n  ad_hardaddr: ");
        // The length is printed above as stored, but the loop is clamped to the array so that a
        // larger value cannot read past it.
        const uint32_t n = a->ad_hardaddrlen < sizeof(a->ad_hardaddr) ? a->ad_hardaddrlen
                                                                       : sizeof(a->ad_hardaddr);
        for (uint32_t i = 0; i < n; ++i) {
            out->Number("%02X ", a->ad_hardaddr[i]);
        }
        out->Number("\n  MTU: %d", e->MTU);
        out->Number("\n  Accepted: %d", e->accepted);
        out->Put("\n }");
    }
    out->Put("\n}\n\n");
    out->End();
}

}  // namespace

extern "C" {

// name is both input and output. If a tunnel adapter is already set, its name is returned with 0,
// whatever was asked for, even an unterminated name. On -1 and -2 the buffer stays as it was.
int32_t FLTS_SetVpnAdapter(char* name, uint32_t size) {
    DrvExtension* ext = extension_data;
    if (!name || !ext) {
        return -1;
    }
    char wanted[128];
    const bool valid = RequestName(name, size, wanted);
    KERN_spin_lock_lock(&ext->adapterlistlock);
    int32_t result = 0;
    if (FilterAdapter* chosen = TunnelAdapter()) {
        WriteName(name, size, chosen->ad_name);
    } else {
        AdapterListEntry* entry = valid ? AcceptedEntryNamed(ext, wanted) : nullptr;
        FilterAdapter* out = nullptr;
        if (!entry || FilterSetVpnAdapter(&entry->filter, &out) != 0) {
            result = -1;
        } else if (!out) {
            result = -2;
        } else {
            WriteName(name, size, out->ad_name);
        }
    }
    KERN_spin_lock_unlock(&ext->adapterlistlock);
    return result;
}

// Answers 1 when a tunnel adapter is already set, 0 when the named accepted adapter passes the
// check, otherwise -1. Non-positive lengths are refused before the cast, which would turn -1 into
// 4294967295.
int32_t FLTS_CheckVpnAdapter(const char* name, int32_t len) {
    DrvExtension* ext = extension_data;
    if (!name || len <= 0 || !ext) {
        return -1;
    }
    char wanted[128];
    const bool valid = RequestName(name, static_cast<uint32_t>(len), wanted);
    KERN_spin_lock_lock(&ext->adapterlistlock);
    int32_t result;
    if (TunnelAdapter()) {
        result = 1;
    } else {
        AdapterListEntry* entry = valid ? AcceptedEntryNamed(ext, wanted) : nullptr;
        result = entry && FilterCheckVpnAdapter(&entry->filter) == 0 ? 0 : -1;
    }
    KERN_spin_lock_unlock(&ext->adapterlistlock);
    return result;
}

void FLTS_GetDData(char* buffer, uint32_t buflen) {
    DrvExtension* ext = extension_data;
    if (!buffer || buflen == 0 || !ext) {
        return;
    }
    TextOut out{buffer, buflen, 0};
    KERN_spin_lock_lock(&ext->adapterlistlock);
    WriteText(ext, &out);
    KERN_spin_lock_unlock(&ext->adapterlistlock);
}

// The length excludes the NUL, so FLTS_GetDData needs one byte more for the whole text. The lock
// is dropped between the two calls; if the list grows meanwhile, the text is cut to the buffer.
// Without an extension the length is 0 and the call still succeeds.
int32_t FLTS_GetDDataLen(uint8_t* buffer, uint32_t buflen) {
    DrvExtension* ext = extension_data;
    if (!buffer || buflen < 8) {
        return 1;
    }
    TextOut out{nullptr, 0, 0};
    if (ext) {
        KERN_spin_lock_lock(&ext->adapterlistlock);
        WriteText(ext, &out);
        KERN_spin_lock_unlock(&ext->adapterlistlock);
    }
    StoreLE32(buffer + CTLB_WORD0, 0);
    StoreLE32(buffer + CTLB_WORD1, out.len);
    return 0;
}

}  // extern "C"
