// Helpers of the certificate tests: fixture paths, hexadecimal texts,
// python helpers and the child program.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pki_test {

// A file of the certificate fixtures (make_certs.sh).
std::string Fixture(const std::string& name);

std::string Hex(const uint8_t* data, size_t length);
std::vector<uint8_t> FromHex(const std::string& hex);

// Single-quoted for the shell.
std::string Quote(const std::string& text);

// The JSON printed by tests/pki/<script> with the arguments (already
// quoted); fails the test when the script fails.
nlohmann::json PythonJson(const std::string& script, const std::string& args);

// Result of a child run: exit status (-1 when it did not exit), standard
// output and standard error.
struct ChildResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Cuts the first "Raw:" dump (its line and the deeper-indented lines after
// it) out of a printer's text and returns its hex bytes.
std::vector<std::string> CutRawDump(std::string* text);

// A shell command's exit status and standard output, its standard error
// discarded.
struct CommandResult {
    int status = -1;
    std::string out;
};
CommandResult RunQuietly(const std::string& command);

// Runs the child program with `args` and the environment changes
// ("NAME=value" sets, "-NAME" removes), without a controlling terminal.
ChildResult RunChild(const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {});

// Runs `body` in a forked child without a controlling terminal, its
// standard output and standard error captured; `body`'s text is returned in
// ChildResult::out after the child's own standard output.
ChildResult InChild(const std::function<std::string()>& body);

// InChild with NSS open read-only on the database folder `db` (under the
// process-wide NSS lock) around `body`; "no NSS" when it does not open.
ChildResult WithNssDb(const std::string& db, const std::function<std::string()>& body);

}  // namespace pki_test
