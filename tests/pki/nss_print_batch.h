// Runs many of nss_print's file commands in one nss_print: a process under
// the sanitizers spends most of its time starting, so the comparisons with
// the outside printers start one per flag set, not one per file.
#pragma once

#include <string>
#include <vector>

#include "pki_test_util.h"

namespace pki_test {

// Each command's exit status and standard output (as one nss_print run
// with `flags` would give them), in the order of `commands`; every command
// is its words, unquoted: {"any", file, "Data", "3"}. Fails the test when
// nss_print does not answer every command.
std::vector<CommandResult> NssPrintBatch(const std::string& flags,
                                         const std::vector<std::vector<std::string>>& commands);

}  // namespace pki_test
