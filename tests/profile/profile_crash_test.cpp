#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "common/profileConfig.h"
#include "crash_rounds.h"
#include "profile_samples.h"
#include "profile_test_util.h"

#ifndef ZORV_SAVE_LOOP
#error "ZORV_SAVE_LOOP names the helper program that saves in a loop"
#endif

namespace {

using zorv_test::ProfileStoreTest;
using zorv_test::read_file;

// Starts the helper with its standard output on a pipe and waits until its
// first save is done, so that a kill soon after lands among saves at their
// usual pace (the first one's one-time costs can outlast the whole delay,
// under the sanitizers). Returns its process id, or -1.
pid_t start_saving(const std::string& folder) {
    return zorv_test::start_and_await({ZORV_SAVE_LOOP, folder}, 2);
}

using ProfileCrash = ProfileStoreTest;

// A process killed at any moment of a save leaves cfg.ini holding the old or
// the new store, never a cut or mixed file.
TEST_F(ProfileCrash, KilledSaveLeavesTheOldOrTheNewFile) {
    // The two texts the helper writes in turn, and how long a save takes in
    // this build on this machine (the sanitizers make it several times
    // slower): the kills fall anywhere in two such periods.
    std::string texts[2];
    int64_t save_us = 2000;
    for (int which = 0; which < 2; ++which) {
        *g_ProfileConfigPtr = zorv_test::crash_store(which);
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(SaveConfig(false), 0);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::steady_clock::now() - start);
        save_us = std::max<int64_t>(save_us, took.count());
        texts[which] = read_file(cfg());
    }
    ASSERT_NE(texts[0].size(), texts[1].size());

    // The rounds run on several helpers at once, each lane in a folder of
    // its own holding what userDir holds now.
    const std::vector<std::string> folders = zorv_test::lane_folders(userDir, zorv_test::crash_lanes());
    ASSERT_FALSE(folders.empty());
    std::vector<std::mt19937> randoms;
    for (size_t lane = 0; lane < folders.size(); ++lane)
        randoms.emplace_back(std::mt19937::result_type(20261217 + lane));
    std::mutex reading;  // the store's reader is used by one thread at a time
    std::atomic<int> rounds_left_mid_save{0};
    constexpr int kRounds = 300;
    const auto round = [&](int lane, const std::string& folder, int) -> ::testing::AssertionResult {
        const pid_t pid = start_saving(folder);
        if (pid <= 0)
            return ::testing::AssertionFailure() << "the helper did not start";
        ::usleep(useconds_t(std::uniform_int_distribution<int64_t>(0, 2 * save_us)(randoms[size_t(lane)])));
        if (::kill(pid, SIGKILL) != 0)
            return ::testing::AssertionFailure() << "kill failed";
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid)
            return ::testing::AssertionFailure() << "waitpid failed";
        if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL))
            return ::testing::AssertionFailure() << "the helper stopped by itself, status " << status;

        const std::string file = folder + "/cfg.ini";
        const std::string text = read_file(file);
        if (text != texts[0] && text != texts[1])
            return ::testing::AssertionFailure() << "a file of " << text.size() << " bytes";
        {
            const std::lock_guard<std::mutex> hold(reading);
            ProfileConfig read;
            if (JSON_Read(file, &read) != 0)
                return ::testing::AssertionFailure() << "JSON_Read failed";
        }

        // A kill during a save leaves its unfinished new file behind.
        const bool left = zorv_test::remove_leftovers(folder);
        rounds_left_mid_save += left ? 1 : 0;
        return ::testing::AssertionSuccess();
    };
    ASSERT_TRUE(zorv_test::run_crash_rounds(folders, kRounds, round));
    RecordProperty("rounds_killed_mid_save", rounds_left_mid_save.load());
    // The test means something only when kills did land inside saves: their
    // unfinished new files show that they did.
    EXPECT_GT(rounds_left_mid_save.load(), 0)
        << "no kill landed between the start of a new file and its rename";
}

}  // namespace
