// Running a program as a child of the client and capturing what it prints.
// No shell takes part: every string reaches the program as one argument.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandResult {
    // -1 when the program was not started; else bits 8 to 15 of the child's
    // wait status (its exit status, 0 when a signal ended it).
    int32_t code = -1;
    // "stdout: " + standard output + "\nstderr: " + standard error; the
    // failure text when the program was not started.
    std::string output;
};

// Runs args[0] (looked up in PATH) with `args`, its standard output and error
// on pipes, and waits for it. A program that cannot be executed gives code 1
// and empty output. Returns within about 100 ms after the child ended, even
// when a process it started still holds the pipes.
CommandResult startProcess(const std::vector<std::string>& args);

namespace Zorv::Process {

// Starts args[0] (looked up in PATH) with `args` and the client's
// environment. The child gets the client's standard input, `out` and `err` as
// its standard output and error (-1 keeps the client's), and no other
// descriptor. The child's process id, or -1 with errno set (the error of the
// fork or of the exec).
int Spawn(const std::vector<std::string>& args, int out, int err);

// Waits for the child, again after a signal; its wait status, or -1.
int WaitFor(int pid);

}  // namespace Zorv::Process
