// The guarded-file list: a password-protected list of file names that the
// glue layer's file-system side consults and the service edits through guard
// requests (Zorv_FS_Ioctl).
//
// The list is one little-endian block:
//   0   4 bytes   not used by the core
//   4   uint32    size of the whole block (96 for an empty list)
//   8   2 bytes   not used by the core
//   10  uint16    flags: bit 0 a password is set, bit 1 guarding is enabled
//   12  32 bytes  Streebog-256 hash of the password, zero when none
//   44  uint32    number of entries
//   48  uint32    change counter, increased by every change of the entries
//   52  uint32    packed date-time of the last change (DrvGetCurFtime)
//   56  40 bytes  not used by the core
//   96  entries, one after another:
//       0  uint16  entry size, 32 + the padded name length
//       2  uint16  name length
//       4  uint32  change counter at which the entry was added
//       8  uint32  packed date-time at which it was added
//       12 uint16  kind: 1 added by request, 2 put back after a failed unlink
//       14 18 bytes zero
//       32 name, zero-padded to (name length + 5) rounded down to 4
//
// The part starts inert: its start creates the guard extension and releases
// it again at once, since no list can be loaded, so every guard operation
// answers 1 (or null). The entry points of kern_glue.h implement the list
// once an extension and a list exist; GuardCreateExtension and
// GuardInstallList reach that state (the static archive offers them to the
// tests; the kernel object keeps them local).
#ifndef ZORV_KERNEL_FSFILTER_H
#define ZORV_KERNEL_FSFILTER_H

#include "kcore.h"

// Block and entry layout. GFILE_ names belong to the guarded-file list;
// the tunnel's data protection (cli_guard.h) has its own, TPROT_.
enum : uint32_t {
    GFILE_LIST_SIZE = 4,
    GFILE_LIST_FLAGS = 10,
    GFILE_LIST_HASH = 12,
    GFILE_LIST_COUNT = 44,
    GFILE_LIST_COUNTER = 48,
    GFILE_LIST_TIME = 52,
    GFILE_LIST_HEADER = 96,

    GFILE_ENTRY_SIZE = 0,
    GFILE_ENTRY_NAMELEN = 2,
    GFILE_ENTRY_COUNTER = 4,
    GFILE_ENTRY_TIME = 8,
    GFILE_ENTRY_KIND = 12,
    GFILE_ENTRY_HEADER = 32,

    GFILE_FLAG_PASSWORD = 1u << 0,
    GFILE_FLAG_ENABLED = 1u << 1,

    GFILE_KIND_ADDED = 1,
    GFILE_KIND_PUT_BACK = 2,
};

// Results of the guard operations and requests.
enum : int32_t {
    GFILE_OK = 0,
    GFILE_FAIL = 1,
    GFILE_NO_MEMORY = 2,
    GFILE_LOGIN_NEEDED = 3,
    GFILE_WRONG_PASSWORD = 4,
    GFILE_UNLINK_FAILED = 8,
    GFILE_DAMAGED = 9,
};

// Guard request record: uint32 size (in: record size, at least 8; out: reply
// size), uint32 code (in) / result (out), uint32 value, data from byte 12.
enum : uint32_t {
    GFILE_REQ_SIZE = 0,
    GFILE_REQ_CODE = 4,
    GFILE_REQ_VALUE = 8,
    GFILE_REQ_DATA = 12,
    GFILE_REQ_HEAD = 8,         // size and code: the shortest record, the bare reply
    GFILE_REQ_WITH_VALUE = 12,  // and the value: the reply that carries it
    GFILE_REQ_ENTRY = 8,        // where an entry's copy is answered
    GFILE_REQ_SIZE_KEPT = 16,   // code 14 keeps a size below this
};

// Guard request codes (GFILE_REQ_CODE). Codes 14 and above are refused; 14
// to 17 by the reply size they leave.
enum GuardRequestCode : uint32_t {
    GFILE_REQ_HAS_PASSWORD = 0,
    GFILE_REQ_SET_PASSWORD = 1,
    GFILE_REQ_LOGIN = 2,
    GFILE_REQ_IS_LOGGED_IN = 3,
    GFILE_REQ_LOGOUT = 4,
    GFILE_REQ_GUARD_ENABLED = 5,
    GFILE_REQ_SET_GUARD_ENABLED = 6,
    GFILE_REQ_COUNTER = 7,
    GFILE_REQ_ADD_FILE = 8,
    GFILE_REQ_DELETE_ENTRY = 9,
    GFILE_REQ_DELETE_ALL = 10,
    GFILE_REQ_UNLINK_FILE = 11,
    GFILE_REQ_COUNT = 12,
    GFILE_REQ_ENTRY_AT = 13,
    GFILE_REQ_REFUSED_KEEP_SHORT = 14,  // a record below GFILE_REQ_SIZE_KEPT keeps its size
    GFILE_REQ_REFUSED_KEEP_SIZE = 15,   // the record keeps its size
    GFILE_REQ_REFUSED_GUARDED = 16,     // a change: refused first while locked out, then bare
    GFILE_REQ_REFUSED_VALUE = 17,       // answered with the value word unless short
};

// The guard extension while it exists.
struct GuardExtension {
    int32_t loggedin;        // 1 after a login or after setting a password
    KernLockSlot guardlock;  // guards the list and loggedin
};

extern "C" {

// Size of an entry for a name of `len` bytes; 0 when it does not fit the
// 16-bit size field.
uint32_t GuardEntrySize(uint32_t len);

// Creates the guard extension (zeroed, with its lock), releasing a previous
// one first: 0, or 2 without memory.
int32_t GuardCreateExtension(void);
// Releases the extension (its lock first) and the list.
void GuardReleaseExtension(void);
// Installs a copy of a list block of `size` bytes, replacing any list: 0;
// 1 without an extension, for a null block, a size below 96 or a size field
// that differs from `size`; 2 without memory. The entries are not checked:
// every walk stops at a damaged one.
int32_t GuardInstallList(const void* block, uint32_t size);
// Copies the list block into `out` (up to `capacity` bytes) under the lock
// and returns its size; 0 without a list.
uint32_t GuardCopyList(void* out, uint32_t capacity);

}  // extern "C"

#endif  // ZORV_KERNEL_FSFILTER_H
