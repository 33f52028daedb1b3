// The password-file reader over arbitrary file contents, with and without a
// token name: the answer is a line of the file (or the part after
// "<token>:"), never longer than the file, without CR or LF.
//
// Input: one byte choosing whether a token is named, then the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nss.h>
#include <pk11pub.h>
#include <secport.h>

#include "nss/zorv_nss/nss/nss_lock.h"
#include "nss/zorv_nss/nss/secutil.h"

namespace {

void check(bool condition) {
    if (!condition)
        abort();
}

PK11SlotInfo* g_slot = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    NssInitNsprOnce();
    if (NSS_NoDB_Init(nullptr) != SECSuccess)
        return 1;
    g_slot = PK11_GetInternalKeySlot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    PK11SlotInfo* slot = (data[0] & 1) ? g_slot : nullptr;
    ++data;
    --size;
    const int fd = memfd_create("pw", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    // Keep the reader's messages out of the fuzzer's output.
    FILE* saved = stderr;
    stderr = fopen("/dev/null", "w");
    char* pw = SECU_FilePasswd(slot, PR_FALSE, path);
    fclose(stderr);
    stderr = saved;
    close(fd);
    if (size == 0) {
        check(pw == nullptr);
        return 0;
    }
    if (pw != nullptr) {
        const size_t n = strlen(pw);
        check(n <= size && n <= 4096);
        check(strchr(pw, '\r') == nullptr && strchr(pw, '\n') == nullptr);
        PORT_Free(pw);
    }
    return 0;
}
