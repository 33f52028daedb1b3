// The rounds of the kill -9 crash tests, run on several children at once
// where there are cores for them: each lane is a per-user folder of its own
// (lane 0 the test's, the others copies of it made beside it) in which its
// rounds follow each other exactly as they would alone.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zorv_test {

// One lane per core this process may use, at least one and at most four.
int crash_lanes();

// `folder` and lanes - 1 copies of all it holds, as folders
// beside it; empty when a copy fails.
std::vector<std::string> lane_folders(const std::string& folder, int lanes);

// Removes what a killed save left beside cfg.ini in `folder`; true when
// there was any (the kill landed between the start of a new file and its
// rename).
bool remove_leftovers(const std::string& folder);

// Runs round(lane, folder, index) for every index below `rounds`, index i on
// lane i % lanes, the lanes at once. The first failure stops every lane and
// is the result, with its round named.
using CrashRound = std::function<::testing::AssertionResult(int lane, const std::string& folder, int round)>;
::testing::AssertionResult run_crash_rounds(const std::vector<std::string>& folders, int rounds,
                                            const CrashRound& round);

}  // namespace zorv_test
