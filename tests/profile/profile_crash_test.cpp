#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "common/profileConfig.h"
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

    std::mt19937 random(20261217);
    std::uniform_int_distribution<int64_t> delay_us(0, 2 * save_us);
    int rounds_left_mid_save = 0;
    constexpr int kRounds = 300;
    for (int round = 0; round < kRounds; ++round) {
        const pid_t pid = start_saving(userDir);
        ASSERT_GT(pid, 0) << "round " << round;
        ::usleep(useconds_t(delay_us(random)));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "round " << round << ": the helper stopped by itself, status " << status;

        const std::string text = read_file(cfg());
        ASSERT_TRUE(text == texts[0] || text == texts[1])
            << "round " << round << ": a file of " << text.size() << " bytes";
        ProfileConfig read;
        ASSERT_EQ(JSON_Read(cfg(), &read), 0) << "round " << round;

        // A kill during a save leaves its unfinished new file behind.
        bool left = false;
        for (const auto& entry : std::filesystem::directory_iterator(userDir)) {
            if (entry.path().filename() != "cfg.ini") {
                left = true;
                std::filesystem::remove(entry.path());
            }
        }
        rounds_left_mid_save += left ? 1 : 0;
    }
    RecordProperty("rounds_killed_mid_save", rounds_left_mid_save);
    // The test means something only when kills did land inside saves: their
    // unfinished new files show that they did.
    EXPECT_GT(rounds_left_mid_save, 0)
        << "no kill landed between the start of a new file and its rename";
}

}  // namespace
