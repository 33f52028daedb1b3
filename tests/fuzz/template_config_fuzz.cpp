// The connection template reader over arbitrary file contents: any result
// from 0 to -3, and on failure the caller's template is left as it was.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "template_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("tmpl", MFD_CLOEXEC);
    if (fd < 0)
        return 0;
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    TemplateConfig config;
    config.usingQetaAddr = 77;
    config.tunnelGroups = {"sentinel"};
    const int rc = JSON_Read<TemplateConfig>(path, config);
    close(fd);
    if (rc < -3 || rc > 0 || rc == -1)
        abort();  // the file exists: never -1
    if (rc != 0 && (config.usingQetaAddr != 77 || config.tunnelGroups.size() != 1 ||
                    !config.qetaAddrs.empty()))
        abort();
    return 0;
}
