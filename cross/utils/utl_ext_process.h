// Runs a program without a shell, feeds it a text on its standard input and
// collects its standard output and standard error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ProcessResult {
    // The exit status of a program that exited, 128 + the signal number of one
    // that a signal ended, -1 otherwise.
    int32_t exit_code = -1;
    std::string stdout_text;
    std::string stderr_text;
};

// Runs argv[0] (looked up on PATH) with the other strings as its arguments;
// they reach the program exactly as given. When stdin_text is given it is the
// program's whole standard input, otherwise the program shares the caller's.
// Both outputs and the input are served together, so a program may write any
// amount to either output while it reads its input. With a timeout_ms other
// than 0, a program still running after that many milliseconds gets SIGTERM,
// and SIGKILL 2 s later if it is still there, and the call throws
// "process timeout: " followed by argv[0]. `flag` is not used.
//
// A program that closes its input before reading all of it is not a failure:
// the rest of the input is dropped.
//
// A program that cannot be started ends with exit code 127. Every other
// failure throws std::runtime_error naming the failed operation and the
// system's error text. Whether the call returns or throws, every descriptor it
// opened is closed and the program has ended and been reaped. The program
// inherits no descriptor besides its standard input, output and error, and the
// caller never receives SIGPIPE from the input pipe.
ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::optional<std::string>& stdin_text, uint32_t timeout_ms,
                         bool flag);
