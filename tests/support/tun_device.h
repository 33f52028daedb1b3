// Opens a TUN or TAP device of this network namespace, without the packet
// information header and not persistent: the device disappears with its
// last descriptor, so nothing of a test outlives its process.
#ifndef ZORV_TESTS_SUPPORT_TUN_DEVICE_H
#define ZORV_TESTS_SUPPORT_TUN_DEVICE_H

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zorv_test {

enum class TunKind { Tun, Tap };

// The descriptor, or -1 with the reason in *error.
inline int OpenTunDevice(const std::string& name, TunKind kind, std::string* error) {
    const int fd = open("/dev/net/tun", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        *error = std::string("/dev/net/tun: ") + std::strerror(errno);
        return -1;
    }
    ifreq ifr{};
    ifr.ifr_flags = static_cast<short>((kind == TunKind::Tap ? IFF_TAP : IFF_TUN) | IFF_NO_PI);
    std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    if (ioctl(fd, TUNSETIFF, &ifr) != 0) {
        *error = "TUNSETIFF " + name + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace zorv_test

#endif  // ZORV_TESTS_SUPPORT_TUN_DEVICE_H
