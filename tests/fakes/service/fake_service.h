// Starts the fake system service (fake_service.py) for one test, on sockets in
// a fresh temporary folder, and reads what it journals.
//
//   zorv_test::FakeService service;               // listening when constructed
//   IPC_SetSocketDir(service.socketDir());
//   service.command("reg_status srv_cl 3");       // returns once carried out
//   ... RegisterInService(0) ...
//   auto in = service.records("in", "cl_srv");    // what the client sent
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.h"

namespace zorv_test {

class FakeService {
public:
    // Starts the service; with a scenario, it runs that file's commands on a
    // thread of its own beside the commands given here. The sockets go to
    // `socketDir` (an existing folder) when given, else to a fresh one.
    explicit FakeService(const std::string& scenario = "", const std::string& socketDir = "");
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& socketDir() const { return socketDir_; }
    const std::string& journalPath() const { return journal_; }

    // Sends one command line and waits until the service acknowledges it.
    bool command(const std::string& line, int timeout_ms = 10000);
    // Ends the service (quit, then a kill if it lingers). Idempotent.
    void stop();

    // Every journal line so far.
    const std::vector<nlohmann::json>& journal() const;
    // Waits until `ready` holds for the journal; false after the timeout.
    bool waitFor(const std::function<bool(const std::vector<nlohmann::json>&)>& ready,
                 int timeout_ms = 10000) const;
    // Records of one direction ("in": sent by the client, "out": by the
    // service), socket ("cl_srv", "srv_cl", "connection", or "" for any) and
    // kind ("message" or "registration"), in journal order.
    std::vector<nlohmann::json> records(const std::string& dir, const std::string& socket,
                                        const std::string& kind = "message") const;
    // Waits until there are at least `count` such records.
    bool waitForRecords(const std::string& dir, const std::string& socket, size_t count,
                        const std::string& kind = "message", int timeout_ms = 10000) const;
    // Events of the given name ("closed", "road_done", "road_step", ...).
    std::vector<nlohmann::json> events(const std::string& name) const;

    // The raw bytes of a journalled record.
    static std::vector<unsigned char> bytes(const nlohmann::json& record);

private:
    TempDir dir_;
    std::string socketDir_;
    std::string journal_;
    pid_t pid_ = -1;
    int input_ = -1;
    int commands_ = 0;
    mutable size_t journalRead_ = 0;
    mutable std::vector<nlohmann::json> journalLines_;
};

}  // namespace zorv_test
