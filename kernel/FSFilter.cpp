// The guarded-file list, its password and the guard requests.
//
// guardlock is a spin lock: nothing that may sleep runs under it. Files are
// opened and deleted without it, and a grown list block is allocated before
// the lock is taken (the list is checked again afterwards).
#include "FSFilter.h"

#include "DrvFunctions.h"
#include "cli_span.h"
#include "gost/hash3411.h"

namespace {

GuardExtension* g_ext = nullptr;
uint8_t* g_list = nullptr;  // the list block; under guardlock
uint32_t g_capacity = 0;    // bytes allocated for g_list
int32_t g_saving = 0;       // re-entry flag of Zorv_FS_SaveGuardCfg

// Attempts to grow the list when it keeps changing between the allocation
// and the lock.
constexpr int kGrowAttempts = 8;
// Room beyond half the list's size that a snapshot leaves for entries added
// while it is being allocated.
constexpr uint32_t kSnapshotSlack = 512;

void Lock() {
    KERN_spin_lock_lock(&g_ext->guardlock);
}
void Unlock() {
    KERN_spin_lock_unlock(&g_ext->guardlock);
}

// Takes guardlock when there is a list: true with the lock held; false, and
// the lock not held, without an extension or a list.
bool LockList() {
    if (!g_ext) {
        return false;
    }
    Lock();
    if (g_list) {
        return true;
    }
    Unlock();
    return false;
}

// ---- The list block (guardlock held) ------------------------------------------

uint32_t ListSize() {
    return LoadLE32(g_list + GFILE_LIST_SIZE);
}
uint32_t ListFlags() {
    return LoadLE16(g_list + GFILE_LIST_FLAGS);
}
uint32_t ListCount() {
    return LoadLE32(g_list + GFILE_LIST_COUNT);
}
uint32_t ListCounter() {
    return LoadLE32(g_list + GFILE_LIST_COUNTER);
}

// Marks a change of the entries.
void Changed(uint32_t now) {
    StoreLE32(g_list + GFILE_LIST_COUNTER, ListCounter() + 1);
    StoreLE32(g_list + GFILE_LIST_TIME, now);
}

// One entry of a list block met by a walk.
struct ListEntry {
    uint32_t off;
    uint32_t namelen;
    const char* name;
};

// The entries of a list block of `size` bytes, one after another through one
// span: each is whole, its header and name within the block and its size
// covering both; the first that is not ends the walk as damaged.
class EntryWalk {
public:
    EntryWalk(const uint8_t* list, uint32_t size) : block_(list), r_(list, size) {
        r_.seek(GFILE_LIST_HEADER);
    }

    bool Next(ListEntry* e) {
        if (!r_.has(GFILE_ENTRY_HEADER)) {
            return false;
        }
        const uint32_t off = r_.pos();
        WireReader head = r_;
        const uint32_t esize = head.u16le();
        const uint32_t namelen = head.u16le();
        if (esize < GFILE_ENTRY_HEADER + namelen || !r_.skip(esize)) {
            return false;
        }
        e->off = off;
        e->namelen = namelen;
        e->name = reinterpret_cast<const char*>(block_ + off + GFILE_ENTRY_HEADER);
        return true;
    }

private:
    const uint8_t* block_;
    WireReader r_;
};

// The offset of entry n: GFILE_OK, GFILE_FAIL when there are not that many
// entries, GFILE_DAMAGED when the walk meets a damaged entry first.
int32_t EntryAt(uint32_t n, uint32_t* offset) {
    if (n >= ListCount()) {
        return GFILE_FAIL;
    }
    EntryWalk walk(g_list, ListSize());
    ListEntry e;
    for (uint32_t i = 0;; ++i) {
        if (!walk.Next(&e)) {
            return GFILE_DAMAGED;
        }
        if (i == n) {
            *offset = e.off;
            return GFILE_OK;
        }
    }
}

// The offset of the first entry with that name, 0 when none is found before
// the count is reached or a damaged entry ends the walk.
uint32_t FindEntry(const char* name, uint32_t len) {
    const uint32_t count = ListCount();
    EntryWalk walk(g_list, ListSize());
    ListEntry e;
    for (uint32_t i = 0; i < count && walk.Next(&e); ++i) {
        if (KERN_fnamecmp(name, len, e.name, e.namelen) == 0) {
            return e.off;
        }
    }
    return 0;
}

// Removes the entry at `off`, moving the later entries down.
void RemoveEntry(uint32_t off, uint32_t now) {
    const uint32_t size = ListSize();
    const uint32_t esize = LoadLE16(g_list + off + GFILE_ENTRY_SIZE);
    kmemmove(g_list + off, g_list + off + esize, size - off - esize);
    kmemset(g_list + size - esize, 0, esize);
    StoreLE32(g_list + GFILE_LIST_SIZE, size - esize);
    const uint32_t count = ListCount();
    StoreLE32(g_list + GFILE_LIST_COUNT, count > 0 ? count - 1 : 0);
    Changed(now);
}

// Appends an entry of `esize` bytes at the end of the block, which has room.
void AppendEntry(const char* name, uint32_t len, uint32_t esize, uint32_t kind, uint32_t now) {
    const uint32_t size = ListSize();
    uint8_t* entry = g_list + size;
    kmemset(entry, 0, esize);
    StoreLE16(entry + GFILE_ENTRY_SIZE, static_cast<uint16_t>(esize));
    StoreLE16(entry + GFILE_ENTRY_NAMELEN, static_cast<uint16_t>(len));
    StoreLE32(entry + GFILE_ENTRY_COUNTER, ListCounter() + 1);
    StoreLE32(entry + GFILE_ENTRY_TIME, now);
    StoreLE16(entry + GFILE_ENTRY_KIND, static_cast<uint16_t>(kind));
    kmemcpy(entry + GFILE_ENTRY_HEADER, name, len);
    StoreLE32(g_list + GFILE_LIST_SIZE, size + esize);
    StoreLE32(g_list + GFILE_LIST_COUNT, ListCount() + 1);
    Changed(now);
}

// ---- Operations ------------------------------------------------------------------

// 1 when the two hashes are equal, else 0; every byte is compared and the
// result is formed without a branch on the data.
uint32_t SameHash(const uint8_t* a, const uint8_t* b) {
    uint32_t diff = 0;
    for (uint32_t i = 0; i < 32; ++i) {
        diff |= static_cast<uint32_t>(a[i] ^ b[i]);
    }
    return (diff - 1) >> 31;
}

// Deletes the entry of that name without requesting a save: 0, or 1 when
// there is no list or no such entry.
int32_t DeleteEntry(const char* name, uint32_t len) {
    const uint32_t now = DrvGetCurFtime(nullptr);
    Lock();
    const uint32_t off = g_list ? FindEntry(name, len) : 0;
    if (off == 0) {
        Unlock();
        return GFILE_FAIL;
    }
    RemoveEntry(off, now);
    Unlock();
    return GFILE_OK;
}

// A NUL-terminated copy of a name, or null without memory.
char* NameCopy(const char* name, uint32_t len) {
    char* copy = static_cast<char*>(DrvMemAlloc(len + 1));
    if (copy) {
        kmemcpy(copy, name, len);
        copy[len] = '\0';
    }
    return copy;
}

// A copy of the list block taken under the lock, allocated outside it; null
// without a list or memory. Other threads edit the list between the measuring
// and the copying, so the copy has room for the list to grow meanwhile: a list
// that shrank or grew a little is copied at once, not measured again.
uint8_t* ListSnapshot() {
    for (int attempt = 0; attempt < kGrowAttempts; ++attempt) {
        Lock();
        const uint32_t size = g_list ? ListSize() : 0;
        Unlock();
        if (size == 0) {
            return nullptr;
        }
        const uint32_t growth = size / 2 + kSnapshotSlack;
        const uint32_t room = size <= 0xFFFFFFFFu - growth ? size + growth : 0xFFFFFFFFu;
        uint8_t* copy = static_cast<uint8_t*>(DrvMemAlloc(room));
        if (!copy) {
            return nullptr;
        }
        Lock();
        const uint32_t now = g_list ? ListSize() : 0;
        if (now != 0 && now <= room) {
            kmemcpy(copy, g_list, now);
            Unlock();
            return copy;
        }
        Unlock();
        DrvFreeMem(copy);
    }
    return nullptr;
}

// One flag bit of the list into *out (0 or 1).
int32_t ReadFlag(int32_t* out, uint32_t bit) {
    if (!out || !LockList()) {
        return GFILE_FAIL;
    }
    *out = (ListFlags() & bit) ? 1 : 0;
    Unlock();
    return GFILE_OK;
}

bool ValidName(const char* name, uint32_t len) {
    return g_ext && name && len > 0;
}

// Runs the guard start: 1 started without a list, 2 no memory.
int32_t GuardStart() {
    if (GuardCreateExtension() != GFILE_OK) {
        return GFILE_NO_MEMORY;
    }
    // No loader exists yet, so no list can be had: the part stays inert.
    if (Zorv_FS_LoadGuardCfg() != GFILE_OK) {
        GuardReleaseExtension();
    }
    return GFILE_FAIL;
}

}  // namespace

extern "C" {

uint32_t GuardEntrySize(uint32_t len) {
    if (len > 0xFFFF) {
        return 0;
    }
    const uint32_t esize = GFILE_ENTRY_HEADER + ((len + 5) & ~3u);
    return esize <= 0xFFFF ? esize : 0;
}

int32_t GuardCreateExtension(void) {
    GuardReleaseExtension();
    auto* ext = static_cast<GuardExtension*>(DrvMemAlloc(sizeof(GuardExtension)));
    if (!ext) {
        return GFILE_NO_MEMORY;
    }
    kmemset(ext, 0, sizeof *ext);
    KERN_spin_lock_init(&ext->guardlock);
    g_ext = ext;
    return GFILE_OK;
}

void GuardReleaseExtension(void) {
    if (g_ext) {
        KERN_spin_lock_free(&g_ext->guardlock);
        DrvFreeMem(g_ext);
        g_ext = nullptr;
    }
    DrvFreeMem(g_list);
    g_list = nullptr;
    g_capacity = 0;
}

int32_t GuardInstallList(const void* block, uint32_t size) {
    // Fixed head, checked once; the entries are walked through the span reader.
    if (!g_ext || !block || size < GFILE_LIST_HEADER ||
        LoadLE32(static_cast<const uint8_t*>(block) + GFILE_LIST_SIZE) != size) {
        return GFILE_FAIL;
    }
    auto* copy = static_cast<uint8_t*>(DrvMemAlloc(size));
    if (!copy) {
        return GFILE_NO_MEMORY;
    }
    kmemcpy(copy, block, size);
    Lock();
    uint8_t* old = g_list;
    g_list = copy;
    g_capacity = size;
    Unlock();
    DrvFreeMem(old);
    return GFILE_OK;
}

uint32_t GuardCopyList(void* out, uint32_t capacity) {
    if (!g_ext) {
        return 0;
    }
    Lock();
    const uint32_t size = g_list ? ListSize() : 0;
    if (out) {
        kmemcpy(out, g_list, size < capacity ? size : capacity);
    }
    Unlock();
    return size;
}

// ---- Start and unload ---------------------------------------------------------

int32_t Zorv_FS_init_module(void) {
    KERN_printk("ZORVFSFLT: init_module: Filter driver loading...\n");
    const int32_t result = GuardStart();
    KERN_printk("ZORVFSFLT: init_module: Filter driver loaded\n");
    return result;
}

int32_t Zorv_FS_DriverEntry(void) {
    return GuardStart();
}

void Zorv_FS_cleanup_module(void) {
    KERN_printk("ZORVFSFLT: cleanup_module: Filter driver unloading...\n");
    GuardReleaseExtension();
    KERN_printk("ZORVFSFLT: cleanup_module: Filter driver unloaded\n");
}

void Zorv_FS_DriverUnload(void) {
    GuardReleaseExtension();
}

// ---- Lock, flags, password and login ------------------------------------------

int32_t Zorv_FS_GuardLock(void) {
    if (!g_ext) {
        return GFILE_FAIL;
    }
    Lock();
    return GFILE_OK;
}

int32_t Zorv_FS_GuardUnlock(void) {
    if (!g_ext) {
        return GFILE_FAIL;
    }
    Unlock();
    return GFILE_OK;
}

int32_t Zorv_FS_HasPassword(int32_t* flag) {
    return ReadFlag(flag, GFILE_FLAG_PASSWORD);
}

int32_t Zorv_FS_GetGuardEnabled(int32_t* flag) {
    return ReadFlag(flag, GFILE_FLAG_ENABLED);
}

int32_t Zorv_FS_SetGuardEnabled(int32_t flag) {
    if (!LockList()) {
        return GFILE_FAIL;
    }
    const uint32_t flags = ListFlags();
    const uint32_t enabled = static_cast<uint32_t>(GFILE_FLAG_ENABLED);
    StoreLE16(g_list + GFILE_LIST_FLAGS,
              static_cast<uint16_t>(flag ? flags | enabled : flags & ~enabled));
    Unlock();
    KERN_queue_fsguardcfgsave();
    return GFILE_OK;
}

int32_t Zorv_FS_SetPassword(const uint8_t* password, uint32_t len) {
    if (!g_ext || (!password && len != 0)) {
        return GFILE_FAIL;
    }
    uint8_t hash[32] = {};
    if (len != 0) {
        Zorv_FS_Hash32(password, len, hash);
    }
    if (!LockList()) {
        return GFILE_FAIL;
    }
    const uint32_t flags = ListFlags();
    kmemcpy(g_list + GFILE_LIST_HASH, hash, sizeof hash);
    if (len == 0) {
        StoreLE16(g_list + GFILE_LIST_FLAGS,
                  static_cast<uint16_t>(flags & ~static_cast<uint32_t>(GFILE_FLAG_PASSWORD)));
    } else {
        StoreLE16(g_list + GFILE_LIST_FLAGS, static_cast<uint16_t>(flags | GFILE_FLAG_PASSWORD));
        g_ext->loggedin = 1;
    }
    Unlock();
    kmemset(hash, 0, sizeof hash);
    KERN_queue_fsguardcfgsave();
    return GFILE_OK;
}

int32_t Zorv_FS_Login(const uint8_t* password, uint32_t len) {
    if (!g_ext || (!password) != (len == 0)) {
        return GFILE_FAIL;
    }
    uint8_t hash[32] = {};
    if (password) {
        Zorv_FS_Hash32(password, len, hash);
    }
    if (!LockList()) {
        return GFILE_FAIL;
    }
    const bool set = (ListFlags() & GFILE_FLAG_PASSWORD) != 0;
    const bool granted = password ? set && SameHash(hash, g_list + GFILE_LIST_HASH) : !set;
    if (granted) {
        g_ext->loggedin = 1;
    }
    Unlock();
    kmemset(hash, 0, sizeof hash);
    return granted ? GFILE_OK : GFILE_WRONG_PASSWORD;
}

int32_t Zorv_FS_IsLoged(int32_t* flag) {
    if (!flag || !LockList()) {
        return GFILE_FAIL;
    }
    *flag = (ListFlags() & GFILE_FLAG_PASSWORD) ? g_ext->loggedin : 1;
    Unlock();
    return GFILE_OK;
}

int32_t Zorv_FS_Logout(void) {
    if (!LockList()) {
        return GFILE_FAIL;
    }
    g_ext->loggedin = 0;
    Unlock();
    return GFILE_OK;
}

// ---- The entries -------------------------------------------------------------------

void* Zorv_FS_FindGuardFile(const char* name, uint32_t len) {
    if (!ValidName(name, len) || !g_list) {
        return nullptr;
    }
    const uint32_t off = FindEntry(name, len);
    return off ? g_list + off : nullptr;
}

int32_t Zorv_FS_AddGuardFile(const char* name, uint32_t len, uint32_t kind) {
    if (!ValidName(name, len)) {
        return GFILE_FAIL;
    }
    const uint32_t esize = GuardEntrySize(len);
    if (esize == 0) {
        return GFILE_FAIL;  // the entry would not fit its 16-bit size field
    }
    const uint32_t now = DrvGetCurFtime(nullptr);
    for (int attempt = 0; attempt < kGrowAttempts; ++attempt) {
        Lock();
        if (!g_list) {
            Unlock();
            return GFILE_FAIL;
        }
        if (FindEntry(name, len)) {
            Unlock();
            return GFILE_OK;
        }
        const uint32_t size = ListSize();
        if (size > 0xFFFFFFFFu - esize) {
            Unlock();
            return GFILE_NO_MEMORY;
        }
        const uint32_t need = size + esize;
        if (need <= g_capacity) {
            AppendEntry(name, len, esize, kind, now);
            Unlock();
            KERN_queue_fsguardcfgsave();
            return GFILE_OK;
        }
        Unlock();

        auto* block = static_cast<uint8_t*>(DrvMemAlloc(need));
        if (!block) {
            return GFILE_NO_MEMORY;
        }
        Lock();
        if (!g_list || FindEntry(name, len) || ListSize() != size) {
            // Changed meanwhile: look again.
            Unlock();
            DrvFreeMem(block);
            continue;
        }
        kmemcpy(block, g_list, size);
        uint8_t* old = g_list;
        g_list = block;
        g_capacity = need;
        AppendEntry(name, len, esize, kind, now);
        Unlock();
        DrvFreeMem(old);
        KERN_queue_fsguardcfgsave();
        return GFILE_OK;
    }
    return GFILE_NO_MEMORY;
}

int32_t Zorv_FS_DeleteGuardFile(const char* name, uint32_t len) {
    if (!ValidName(name, len)) {
        return GFILE_FAIL;
    }
    const int32_t result = DeleteEntry(name, len);
    if (result == GFILE_OK) {
        KERN_queue_fsguardcfgsave();
    }
    return result;
}

int32_t Zorv_FS_RenameGuardFile(const char* oldname, uint32_t oldlen, const char* newname,
                                uint32_t newlen) {
    if (!ValidName(oldname, oldlen) || !ValidName(newname, newlen)) {
        return GFILE_FAIL;
    }
    Lock();
    const uint32_t off = g_list ? FindEntry(oldname, oldlen) : 0;
    const uint32_t kind = off ? LoadLE16(g_list + off + GFILE_ENTRY_KIND) : 0;
    Unlock();
    const int32_t deleted = Zorv_FS_DeleteGuardFile(oldname, oldlen);
    if (deleted != GFILE_OK) {
        return deleted;
    }
    return Zorv_FS_AddGuardFile(newname, newlen, kind);
}

int32_t Zorv_FS_DeleteAllGuardFiles(void) {
    if (!g_ext) {
        return GFILE_FAIL;
    }
    const uint32_t now = DrvGetCurFtime(nullptr);
    if (!LockList()) {
        return GFILE_FAIL;
    }
    const uint32_t size = ListSize();
    kmemset(g_list + GFILE_LIST_HEADER, 0, size - GFILE_LIST_HEADER);
    StoreLE32(g_list + GFILE_LIST_SIZE, GFILE_LIST_HEADER);
    StoreLE32(g_list + GFILE_LIST_COUNT, 0);
    Changed(now);
    Unlock();
    KERN_queue_fsguardcfgsave();
    return GFILE_OK;
}

// The names are copied under the lock and their files opened without it;
// the vanished ones are then removed by name, so that entries added or
// removed meanwhile are respected.
int32_t Zorv_FS_DeleteNotExistGuardFiles(void) {
    if (!LockList()) {
        return GFILE_FAIL;
    }
    const uint32_t counter_before = ListCounter();
    Unlock();

    uint8_t* snapshot = ListSnapshot();
    if (!snapshot) {
        return GFILE_NO_MEMORY;
    }
    const uint32_t size = LoadLE32(snapshot + GFILE_LIST_SIZE);
    const uint32_t count = LoadLE32(snapshot + GFILE_LIST_COUNT);
    EntryWalk walk(snapshot, size);
    ListEntry e;
    for (uint32_t i = 0; i < count && walk.Next(&e); ++i) {
        char* path = NameCopy(e.name, e.namelen);
        if (path) {
            void* handle = nullptr;
            if (KERN_fopen(path, &handle, 0, 1) != 0) {
                DeleteEntry(e.name, e.namelen);
            } else {
                KERN_fclose(handle);
            }
            DrvFreeMem(path);
        }
    }
    DrvFreeMem(snapshot);

    Lock();
    const uint32_t counter_after = g_list ? ListCounter() : counter_before;
    Unlock();
    if (counter_before == 0 || counter_after != counter_before) {
        KERN_queue_fsguardcfgsave();
    }
    return GFILE_OK;
}

// Only a listed file is deleted. Its entry is taken out first, so that the
// guard lets the deletion through, and put back with kind 2 when the file
// could not be deleted.
int32_t Zorv_FS_UnlinkGuardFile(const char* name, uint32_t len) {
    if (!ValidName(name, len)) {
        return GFILE_FAIL;
    }
    Zorv_FS_DeleteNotExistGuardFiles();
    Lock();
    const uint32_t listed = g_list ? FindEntry(name, len) : 0;
    Unlock();
    if (!listed) {
        return GFILE_FAIL;
    }
    char* path = NameCopy(name, len);
    if (!path) {
        return GFILE_NO_MEMORY;
    }
    const bool had_entry = DeleteEntry(name, len) == GFILE_OK;
    const int32_t unlinked = KERN_funlink(path);
    DrvFreeMem(path);
    if (unlinked == 0) {
        KERN_queue_fsguardcfgsave();
        return GFILE_OK;
    }
    if (had_entry) {
        Zorv_FS_AddGuardFile(name, len, GFILE_KIND_PUT_BACK);
    }
    return GFILE_UNLINK_FAILED;
}

// ---- Requests --------------------------------------------------------------------

int32_t Zorv_FS_Ioctl(void* record) {
    if (!record || !g_ext) {
        return GFILE_FAIL;
    }
    auto* rec = static_cast<uint8_t*>(record);
    const uint32_t size = LoadLE32(rec + GFILE_REQ_SIZE);
    // Fixed layout: the record's own size is checked once for the head and once for
    // the value word; announced data is checked against it before it is read.
    if (size < GFILE_REQ_HEAD) {
        return GFILE_FAIL;
    }
    Lock();
    const bool have_list = g_list != nullptr;
    const bool locked_out =
        have_list && (ListFlags() & GFILE_FLAG_PASSWORD) && g_ext->loggedin == 0;
    Unlock();
    if (!have_list) {
        return GFILE_FAIL;
    }

    const uint32_t code = LoadLE32(rec + GFILE_REQ_CODE);
    const bool has_value = size >= GFILE_REQ_WITH_VALUE;
    const uint32_t value = has_value ? LoadLE32(rec + GFILE_REQ_VALUE) : 0;
    // The data that the value word announces lies within the record.
    const bool data_fits = has_value && value <= size - GFILE_REQ_DATA;
    const uint8_t* data = rec + GFILE_REQ_DATA;
    const char* name = reinterpret_cast<const char*>(data);

    auto answer = [rec](int32_t result, uint32_t reply_size) {
        StoreLE32(rec + GFILE_REQ_SIZE, reply_size);
        StoreLE32(rec + GFILE_REQ_CODE, static_cast<uint32_t>(result));
        return result;
    };
    auto answer_value = [rec, &answer](int32_t result, int32_t flag) {
        StoreLE32(rec + GFILE_REQ_VALUE, static_cast<uint32_t>(flag));
        return answer(result, GFILE_REQ_WITH_VALUE);
    };

    switch (code) {
    case GFILE_REQ_SET_PASSWORD:
    case GFILE_REQ_SET_GUARD_ENABLED:
    case GFILE_REQ_ADD_FILE:
    case GFILE_REQ_DELETE_ENTRY:
    case GFILE_REQ_DELETE_ALL:
    case GFILE_REQ_UNLINK_FILE:
    case GFILE_REQ_REFUSED_GUARDED:
        if (locked_out) {
            return answer(GFILE_LOGIN_NEEDED, GFILE_REQ_HEAD);
        }
        break;
    default:
        break;
    }

    switch (code) {
    case GFILE_REQ_HAS_PASSWORD:
    case GFILE_REQ_IS_LOGGED_IN:
    case GFILE_REQ_GUARD_ENABLED:
    case GFILE_REQ_COUNTER:
    case GFILE_REQ_COUNT: {
        if (!has_value) {
            return answer(GFILE_FAIL, GFILE_REQ_HEAD);
        }
        int32_t flag = 0;
        int32_t result = GFILE_OK;
        if (code == GFILE_REQ_HAS_PASSWORD) {
            result = Zorv_FS_HasPassword(&flag);
        } else if (code == GFILE_REQ_IS_LOGGED_IN) {
            result = Zorv_FS_IsLoged(&flag);
        } else if (code == GFILE_REQ_GUARD_ENABLED) {
            result = Zorv_FS_GetGuardEnabled(&flag);
        } else {
            Lock();
            if (g_list) {
                flag = static_cast<int32_t>(code == GFILE_REQ_COUNTER ? ListCounter()
                                                                      : ListCount());
            }
            result = g_list ? GFILE_OK : GFILE_FAIL;
            Unlock();
        }
        return result == GFILE_OK ? answer_value(GFILE_OK, flag) : answer(result, GFILE_REQ_HEAD);
    }
    case GFILE_REQ_SET_PASSWORD:
        if (!data_fits) {
            return answer(GFILE_FAIL, GFILE_REQ_HEAD);
        }
        return answer(Zorv_FS_SetPassword(data, value), GFILE_REQ_HEAD);
    case GFILE_REQ_LOGIN:
        if (!data_fits) {
            return answer(GFILE_FAIL, GFILE_REQ_HEAD);
        }
        return answer(Zorv_FS_Login(value ? data : nullptr, value), GFILE_REQ_HEAD);
    case GFILE_REQ_LOGOUT:
        return answer(Zorv_FS_Logout(), GFILE_REQ_HEAD);
    case GFILE_REQ_SET_GUARD_ENABLED:
        if (!has_value) {
            return answer(GFILE_FAIL, GFILE_REQ_HEAD);
        }
        return answer(Zorv_FS_SetGuardEnabled(value != 0), GFILE_REQ_WITH_VALUE);
    case GFILE_REQ_ADD_FILE:
        if (!data_fits || value == 0) {
            return answer(GFILE_FAIL, GFILE_REQ_HEAD);
        }
        return answer(Zorv_FS_AddGuardFile(name, value, GFILE_KIND_ADDED), GFILE_REQ_HEAD);
    case GFILE_REQ_DELETE_ENTRY:
        if (!data_fits) {
            return answer(GFILE_FAIL, GFILE_REQ_HEAD);
        }
        return answer(Zorv_FS_DeleteGuardFile(name, value), GFILE_REQ_HEAD);
    case GFILE_REQ_DELETE_ALL:
        return answer(Zorv_FS_DeleteAllGuardFiles(), GFILE_REQ_HEAD);
    case GFILE_REQ_UNLINK_FILE:
        if (!data_fits) {
            return answer(GFILE_FAIL, GFILE_REQ_HEAD);
        }
        return answer(Zorv_FS_UnlinkGuardFile(name, value), GFILE_REQ_HEAD);
    case GFILE_REQ_ENTRY_AT: {
        if (!has_value) {
            return answer(GFILE_FAIL, GFILE_REQ_HEAD);
        }
        Lock();
        uint32_t off = 0;
        const int32_t found = g_list ? EntryAt(value, &off) : GFILE_FAIL;
        if (found != GFILE_OK) {
            Unlock();
            return answer(found, GFILE_REQ_HEAD);
        }
        const uint32_t esize = LoadLE16(g_list + off + GFILE_ENTRY_SIZE);
        if (esize > size - GFILE_REQ_ENTRY) {
            Unlock();
            return answer(GFILE_FAIL, GFILE_REQ_HEAD);
        }
        kmemcpy(rec + GFILE_REQ_ENTRY, g_list + off, esize);
        Unlock();
        return answer(GFILE_OK, GFILE_REQ_ENTRY + esize);
    }
    case GFILE_REQ_REFUSED_KEEP_SHORT:
        return answer(GFILE_FAIL, size < GFILE_REQ_SIZE_KEPT ? size : GFILE_REQ_HEAD);
    case GFILE_REQ_REFUSED_KEEP_SIZE:
        return answer(GFILE_FAIL, size);
    case GFILE_REQ_REFUSED_VALUE:
        return answer(GFILE_FAIL, has_value ? GFILE_REQ_WITH_VALUE : size);
    default:
        return answer(GFILE_FAIL, GFILE_REQ_HEAD);
    }
}

// ---- Storage and log stubs, hash -----------------------------------------------

int32_t Zorv_FS_SaveGuardCfg(void) {
    if (g_saving) {
        return GFILE_OK;
    }
    g_saving = 1;
    // The core saves nothing itself; the glue saves on KERN_queue_fsguardcfgsave.
    g_saving = 0;
    return GFILE_FAIL;
}

int32_t Zorv_FS_LoadGuardCfg(void) {
    return GFILE_FAIL;
}

int32_t Zorv_FS_AddToLog(void) {
    return GFILE_FAIL;
}

int32_t Zorv_FS_GetFromLog(void) {
    return GFILE_FAIL;
}

int32_t Zorv_FS_ClearLog(void) {
    return GFILE_FAIL;
}

int32_t Zorv_FS_GetLogSize(void) {
    return GFILE_FAIL;
}

void Zorv_FS_Hash32(const void* data, uint32_t len, uint8_t* out32) {
    if (!out32) {
        return;
    }
    Hash3411Context ctx;
    Hash3411Open(&ctx);
    const auto* p = static_cast<const uint8_t*>(data);
    while (p && len > 0) {
        const uint32_t part = len < 0x40000000u ? len : 0x40000000u;
        Hash3411(&ctx, p, static_cast<int32_t>(part));
        p += part;
        len -= part;
    }
    Hash3411Close(&ctx, out32);
    kmemset(&ctx, 0, sizeof ctx);
}

}  // extern "C"
