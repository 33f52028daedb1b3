// Child program of the key-agreement tests: answers 58s through the
// dispatcher in a process of its own, so that a test can run it under a
// frozen clock or with a pseudo-terminal as its controlling terminal.
//
//   service_child keys <db> <nickname>           two 58s; prints "rc key rc key frozen"
//   service_child sign <db> <nickname> <result>  one 58 with no key password while a
//                                                connect runs; writes
//                                                "Ret1 stop-requested" to <result>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "certificate_module.h"
#include "common/profileConfig.h"
#include "gui_context.h"
#include "gui_service.h"
#include "session_state.h"

namespace {

bool UseDatabase(const char* db, const char* nickname) {
    std::call_once(onceFlag, [db] {
        std::snprintf(NSS_CERTSTORE_PATH, sizeof NSS_CERTSTORE_PATH, "%s", db);
        NSS_LOAD_RESULT = 0;
    });
    if (GetCertificates() != 0)
        return false;
    std::vector<unsigned char> id;
    {
        std::lock_guard<std::mutex> lock(g_mx_Certificates);
        for (const CERTIFICATE& c : g_CERTIFICATES)
            if (c.nickname == nickname)
                id.assign(c.id, c.id + 32);
    }
    if (id.empty())
        return false;
    WithProfileConfig([&](ProfileConfig& store) {
        Profile p;
        p.id = 0;
        p.certificate.uniqId = id;
        store.profiles = {p};
        store.size = 1;
        store.in_use = 0;
    });
    return true;
}

std::string PrivateKeyHex(const ServicePipeMessage_t& msg) {
    Zorv::IPC::PkiData data;
    if (msg.Ret1 != 0 || !Zorv::IPC::ReadPkiData(msg, data))
        return "-";
    std::string hex;
    char byte[3];
    for (unsigned char c : data.privateKey) {
        std::snprintf(byte, sizeof byte, "%02x", c);
        hex += byte;
    }
    return hex;
}

ServicePipeMessage_t Create() {
    ServicePipeMessage_t msg{};
    msg.code = Request_SrvCreatePKIData;
    msg.Ret2 = 0;
    GettingMessagesFromServiceThreadFunctionRequest(&msg);
    return msg;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "keys") == 0) {
        if (!UseDatabase(argv[2], argv[3]))
            return 2;
        struct timeval before, after;
        ::gettimeofday(&before, nullptr);
        const ServicePipeMessage_t first = Create();
        const ServicePipeMessage_t second = Create();
        ::usleep(20000);
        ::gettimeofday(&after, nullptr);
        const bool frozen = before.tv_sec == after.tv_sec && before.tv_usec == after.tv_usec;
        std::printf("%d %s %d %s %d\n", first.Ret1, PrivateKeyHex(first).c_str(), second.Ret1,
                    PrivateKeyHex(second).c_str(), frozen ? 1 : 0);
        return 0;
    }
    if (argc >= 5 && std::strcmp(argv[1], "sign") == 0) {
        if (!UseDatabase(argv[2], argv[3]))
            return 2;
        g_GuiContext.nssPassword.clear();
        zorv_test::SetThreadRunning(true);  // as while the service connects
        const ServicePipeMessage_t msg = Create();
        FILE* out = std::fopen(argv[4], "w");
        if (out == nullptr)
            return 3;
        std::fprintf(out, "%d %d\n", msg.Ret1, zorv_test::StopFlag() ? 1 : 0);
        std::fclose(out);
        return 0;
    }
    std::fprintf(stderr, "usage: service_child keys <db> <nickname> | sign <db> <nickname> <result>\n");
    return 1;
}
