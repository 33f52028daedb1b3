// The backend driver (backend_driver.cpp) as a child process of a test: its
// standard input and output on pipes, its standard error kept in a file, an
// environment of the test's choosing.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"

namespace zorv_test {

class DriverProcess {
public:
    // Starts the driver with `args` (after the program); `env` sets (value)
    // or removes (nullopt) variables of the test's environment.
    explicit DriverProcess(const std::vector<std::string>& args,
                           const std::map<std::string, std::optional<std::string>>& env = {});
    ~DriverProcess();
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // One command line to the driver.
    bool send(const std::string& line);
    // The next output line that starts with `prefix` (earlier lines are
    // passed over); nullopt when none came within the time.
    std::optional<std::string> line(const std::string& prefix, int timeout_ms = 10000);
    // Waits for the driver's end: its wait status, or nullopt (the driver is
    // killed) when it did not end within the time.
    std::optional<int> wait(int timeout_ms = 10000);
    // Everything the driver wrote to its standard error.
    std::string err() const { return read_file(errPath_); }

    // The driver's program file.
    static std::string program();

private:
    TempDir dir_;
    std::string errPath_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string pending_;
};

// Bytes from the driver's hex form ("-" is empty).
std::string FromHex(const std::string& hex);

}  // namespace zorv_test
