// SECU_ReadDERFromFile over arbitrary file contents through a memfd, as DER
// and as ASCII (with the private-key warning): DER input comes back as it
// is; ASCII input decodes to at most three quarters of its length.
//
// Input: one byte (bit 0: ASCII), then the file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <nss.h>
#include <prio.h>
#include <secitem.h>

#include "fuzz_support.h"
#include "nss/zorv_nss/nss/nss_lock.h"
#include "nss/zorv_nss/nss/secutil.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    NssInitNsprOnce();
    return NSS_NoDB_Init(nullptr) == SECSuccess ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    const bool ascii = (in.byte() & 1) != 0;
    const std::string_view file = in.rest();
    const int fd = memfd_create("der", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (!file.empty() && write(fd, file.data(), file.size()) != static_cast<ssize_t>(file.size())) {
        close(fd);
        return 0;
    }
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    PRFileDesc* pr = PR_Open(path, PR_RDONLY, 0);
    close(fd);
    if (pr == nullptr)
        return 0;
    FILE* saved = stderr;
    stderr = fopen("/dev/null", "w");
    SECItem der = {siBuffer, nullptr, 0};
    const SECStatus rv = SECU_ReadDERFromFile(&der, pr, ascii ? PR_TRUE : PR_FALSE, PR_TRUE);
    fclose(stderr);
    stderr = saved;
    PR_Close(pr);
    if (rv == SECSuccess) {
        if (!ascii)
            FUZZ_CHECK(der.len == file.size() && (der.len == 0 || memcmp(der.data, file.data(), der.len) == 0));
        else
            FUZZ_CHECK(der.len <= file.size() * 3 / 4 + 3);
    }
    SECITEM_FreeItem(&der, PR_FALSE);
    return 0;
}
