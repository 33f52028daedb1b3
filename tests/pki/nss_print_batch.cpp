/*
 * Packs the commands into one tab-separated input file, has a single nss_print run read it, and
 * cuts the combined output back into one result per command. nss_print gets a marker as an
 * argument and is expected to end each answer with that marker and the command's status. A word
 * containing a tab or newline would break this framing.
 */
#include "nss_print_batch.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace pki_test {

std::vector<CommandResult> NssPrintBatch(const std::string& flags,
                                         const std::vector<std::vector<std::string>>& commands) {
    static const std::string kMark = "--nss-print-batch-end--";
    zorv_test::TempDir dir;
    std::string input;
    for (const std::vector<std::string>& words : commands) {
        for (size_t i = 0; i < words.size(); ++i)
            input += (i == 0 ? "" : "\t") + words[i];
        input += "\n";
    }
    const std::string file = dir.file("commands");
    EXPECT_TRUE(zorv_test::write_file(file, input));
    int status = -1;
    const std::string out = zorv_test::command_output(
        std::string(ZORV_NSS_PRINT) + " " + flags + " batch " + kMark + " <" + Quote(file) + " 2>/dev/null",
        &status);
    EXPECT_EQ(status, 0) << "nss_print " << flags << " batch";
    std::vector<CommandResult> results;
    // The newline before the marker counts as separator: "abc\n--nss-print-batch-end-- 0\n" gives
    // output "abc" and status 0.
    const std::string end = "\n" + kMark + " ";
    for (size_t from = 0; results.size() < commands.size();) {
        const size_t at = out.find(end, from);
        const size_t line_end = at == std::string::npos ? at : out.find('\n', at + end.size());
        if (line_end == std::string::npos)
            break;
        CommandResult run;
        run.out = out.substr(from, at - from);
        run.status = std::stoi(out.substr(at + end.size(), line_end - at - end.size()));
        results.push_back(run);
        from = line_end + 1;
    }
    EXPECT_EQ(results.size(), commands.size()) << "nss_print " << flags << " batch answered only "
                                               << results.size() << " commands";
    // Missing answers become default results, so callers can still index by command.
    results.resize(commands.size());
    return results;
}

}  // namespace pki_test
