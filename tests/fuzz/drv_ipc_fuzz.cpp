// The kernel control channel client's handling of what comes back: a family
// lookup and one control request over a scripted transport whose incoming
// messages are fuzzed. An accepted answer fits the caller's buffer; a refused
// one leaves the caller's length as it was.
//
// Input: flags (1 byte), answer buffer size (2 bytes), then messages of a
// 2-byte length and their bytes. flags & 3 messages answer the family lookup
// (flag 0x10: a sound lookup answer instead); the rest answer the request,
// with the request's sequence number (flag 0x04) and family (flag 0x08) put
// in. A message whose length has its top bit set comes from another sender.
#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "drv_ipc_test_util.h"
#include "fuzz_support.h"
#include "utils/utl_drv_ipc_linux.h"

namespace {

using namespace drv_ipc_test;

constexpr uint16_t kFamily = 0x1A2;
constexpr uint16_t kLookupType = 16;

struct Incoming {
    Bytes msg;
    uint32_t from;
};

// What the transport answers and holds.
struct Script {
    std::deque<Incoming> lookup_answers;
    std::deque<Incoming> control_answers;
    std::deque<Incoming> inbox;
    bool patch_seq = false;
    bool patch_family = false;
    std::vector<int> peers;  // the other ends of the socket pairs
};

Script* script = nullptr;

int open_socket() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    script->peers.push_back(pair[1]);
    return pair[0];
}

int bind_port(int, uint32_t) {
    return 0;
}

int bound_port(int, uint32_t* port) {
    *port = 0x5150;
    return 0;
}

ssize_t send_to(int, const void* msg, size_t len, uint32_t) {
    const uint8_t* p = static_cast<const uint8_t*>(msg);
    const Bytes sent(p, p + len);
    const bool lookup = get16(sent, 4) == kLookupType;
    std::deque<Incoming>& answers = lookup ? script->lookup_answers : script->control_answers;
    for (Incoming& a : answers) {
        if (!lookup && a.msg.size() >= 12) {
            if (script->patch_seq)
                memcpy(&a.msg[8], &sent[8], 4);
            if (script->patch_family)
                memcpy(&a.msg[4], &sent[4], 2);
        }
        script->inbox.push_back(a);
    }
    answers.clear();
    return static_cast<ssize_t>(len);
}

ssize_t recv_from(int, void* buf, size_t len, int flags, uint32_t* from) {
    if (script->inbox.empty()) {
        errno = EAGAIN;
        return -1;
    }
    const Incoming& next = script->inbox.front();
    const size_t n = std::min(len, next.msg.size());
    if (n != 0)
        memcpy(buf, next.msg.data(), n);
    *from = next.from;
    const ssize_t result = (flags & MSG_TRUNC) ? static_cast<ssize_t>(next.msg.size())
                                               : static_cast<ssize_t>(n);
    if (!(flags & MSG_PEEK))
        script->inbox.pop_front();
    return result;
}

void sleep_ms(int32_t) {}

const utl_drv_ipc_ops kOps = {open_socket, bind_port, bound_port, send_to, recv_from, sleep_ms};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    Script s;
    script = &s;
    const uint8_t flags = in.byte();
    const uint32_t buffer_size = in.u16();
    s.patch_seq = flags & 0x04;
    s.patch_family = flags & 0x08;
    size_t lookups = flags & 3;
    if (flags & 0x10) {
        s.lookup_answers.push_back({family_answer("zorv", kFamily), 0});
        lookups = 0;
    }
    while (!in.empty()) {
        const uint16_t length = in.u16();
        const std::string_view bytes = in.bytes(length & 0x7FFF);
        Incoming m{Bytes(bytes.begin(), bytes.end()), (length & 0x8000) ? 77u : 0u};
        if (lookups > 0) {
            s.lookup_answers.push_back(std::move(m));
            --lookups;
        } else {
            s.control_answers.push_back(std::move(m));
        }
    }

    utl_drv_ipc_set_ops(&kOps);
    utl_drv_ipc_set_kernel_port(0);
    if (utl_drv_ipc* handle = utl_drv_ipc_device_openex("zorv", 1000)) {
        FUZZ_CHECK(handle->family_id >= 0);
        const uint8_t request[4] = {1, 2, 3, 4};
        Bytes answer(std::max<uint32_t>(buffer_size, 1) + 16, 0xEE);
        uint32_t answer_len = buffer_size;
        const int32_t result =
            utl_drv_ipc_device_iocontrol(handle, request, sizeof request,
                                         buffer_size ? answer.data() : nullptr, &answer_len);
        FUZZ_CHECK(result == 0 || result == 1);
        if (result == 0 && buffer_size != 0)
            FUZZ_CHECK(answer_len <= buffer_size);
        if (result != 0)
            FUZZ_CHECK(answer_len == buffer_size);
        for (size_t i = std::max<uint32_t>(buffer_size, 1); i < answer.size(); ++i)
            FUZZ_CHECK(answer[i] == 0xEE);
        FUZZ_CHECK(utl_drv_ipc_device_close(handle) == 0);
    }
    utl_drv_ipc_set_ops(nullptr);
    for (int fd : s.peers)
        close(fd);
    script = nullptr;
    return 0;
}
