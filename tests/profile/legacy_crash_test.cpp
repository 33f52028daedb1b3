// Processes killed at random moments of a legacy save, or of a load,
// conversion and save of the profile store, leave cfg.ini whole: the old or
// the new text, never a cut or mixed one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/profileConvert.h"
#include "crash_rounds.h"
#include "fake_resolver.h"
#include "legacy_samples.h"
#include "legacy_test_util.h"

#ifndef ZORV_LEGACY_HELPER
#error "ZORV_LEGACY_HELPER names the helper program of the legacy crash tests"
#endif

namespace {

using zorv_test::read_file;
using zorv_test::write_file;

// The total over all lanes, not for each: with four lanes every lane runs 75 rounds.
constexpr int kRounds = 300;

// Runs a helper program that saves into a given folder and kills it part way. A test first puts
// its starting file into userDir, then calls lanes() to copy that folder, and then runs its
// rounds.
class LegacyCrash : public zorv_test::LegacyListTest {
protected:
    void TearDown() override {
        zorv_test::set_resolvable_names({});
        LegacyListTest::TearDown();
    }

    // Starts the helper on `folder`, kills it after a random delay and reaps
    // it. False when something else than the kill or a normal end stopped it.
    ::testing::AssertionResult run_and_kill(const char* work, const std::string& folder, int max_delay_us,
                                            std::mt19937& random) {
        const pid_t pid = zorv_test::start_and_await({ZORV_LEGACY_HELPER, work, folder}, 1);
        if (pid <= 0)
            return ::testing::AssertionFailure() << "the helper did not start";
        ::usleep(useconds_t(std::uniform_int_distribution<int>(0, max_delay_us)(random)));
        ::kill(pid, SIGKILL);
        // A helper that has already ended stays a zombie until this waitpid, so its process number
        // can't have passed to another process when the kill above was sent.
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid)
            return ::testing::AssertionFailure() << "waitpid failed";
        // Both outcomes are valid, as the delay may outlast the helper's work. A non-zero exit or
        // another signal means that the helper itself failed.
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        const bool done = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (!killed && !done)
            return ::testing::AssertionFailure() << "the helper stopped with status " << status;
        return ::testing::AssertionSuccess();
    }

    // The rounds run on several helpers at once, each lane in a folder of its
    // own holding what userDir holds now, with a random source of its own.
    std::vector<std::string> lanes() {
        std::vector<std::string> folders = zorv_test::lane_folders(userDir, zorv_test::crash_lanes());
        // Fixed seeds give every lane the same series of delays on each run. Where a kill lands
        // still depends on the timing of the machine.
        randoms_.clear();
        for (size_t lane = 0; lane < folders.size(); ++lane)
            randoms_.emplace_back(std::mt19937::result_type(20261217 + lane));
        return folders;
    }

    // Indexed by lane. A generator isn't safe to share between threads, and the vector must not
    // grow while rounds are running.
    std::vector<std::mt19937> randoms_;
};

TEST_F(LegacyCrash, KilledListSaveLeavesTheOldOrTheNewText) {
    std::string texts[2];
    for (int which = 0; which < 2; ++which) {
        zorv_test::build_crash_list(which);
        // Each list is saved once without a kill, which gives the only two texts that a round may
        // find later.
        ASSERT_EQ(PC_List_SaveCfg(0, nullptr, nullptr, 0), 0);
        texts[which] = read_file(cfg());
    }
    // If the two texts were equal, the rounds could not show which save a file came from.
    ASSERT_NE(texts[0].size(), texts[1].size());

    // The lanes are copied after the second save, so each of them starts from texts[1].
    const std::vector<std::string> folders = lanes();
    ASSERT_FALSE(folders.empty());
    std::atomic<int> left_mid_save{0};
    ASSERT_TRUE(zorv_test::run_crash_rounds(
        folders, kRounds, [&](int lane, const std::string& folder, int) -> ::testing::AssertionResult {
            ::testing::AssertionResult run = run_and_kill("save", folder, 4000, randoms_[size_t(lane)]);
            if (!run)
                return run;
            const std::string text = read_file(folder + "/cfg.ini");
            if (text != texts[0] && text != texts[1])
                return ::testing::AssertionFailure() << "a file of " << text.size() << " bytes";
            // Clearing the folder after each round matters for the count: a file left here would
            // be counted again in the next round.
            left_mid_save += zorv_test::remove_leftovers(folder) ? 1 : 0;
            return ::testing::AssertionSuccess();
        }));
    RecordProperty("rounds_killed_mid_save", left_mid_save.load());
    // The number is reported and not checked, since no run can promise that a kill falls inside a
    // save.
    std::printf("%d of %d kills landed between the start of a new file and its rename\n",
                left_mid_save.load(), kRounds);
}

TEST_F(LegacyCrash, KilledConversionLeavesTheLegacyFileOrTheWholeStore) {
    const std::string legacy = fixture("legacy_full.json");
    // The converted store contains resolved addresses, so the text made here matches the helper's
    // only if both resolve names alike.
    zorv_test::set_resolvable_names(zorv_test::crash_resolvable_names());
    ASSERT_TRUE(write_file(cfg(), legacy));
    ASSERT_EQ(PC_List_ReadCfg(nullptr, 0), 0);
    ASSERT_EQ(ConvertConfig_v1_To_v2(), 0);
    ASSERT_EQ(SaveConfig(false), 0);
    // The reference for a finished conversion. It is compared byte for byte, so the conversion has
    // to give the same output in every process.
    const std::string converted = read_file(cfg());
    ASSERT_NE(converted, legacy);

    const std::vector<std::string> folders = lanes();
    ASSERT_FALSE(folders.empty());
    std::atomic<int> kept{0};
    std::atomic<int> left_mid_save{0};
    ASSERT_TRUE(zorv_test::run_crash_rounds(
        folders, kRounds, [&](int lane, const std::string& folder, int) -> ::testing::AssertionResult {
            // The round before may have left the converted store here, which the legacy load
            // refuses. Each round therefore starts by writing the legacy file again.
            const std::string file = folder + "/cfg.ini";
            if (!write_file(file, legacy))
                return ::testing::AssertionFailure() << "cannot write " << file;
            ::testing::AssertionResult run = run_and_kill("convert", folder, 3000, randoms_[size_t(lane)]);
            if (!run)
                return run;
            const std::string text = read_file(file);
            if (text != legacy && text != converted)
                return ::testing::AssertionFailure() << "a file of " << text.size() << " bytes";
            // A file that still has the legacy text means that the kill came before the new file
            // took its place.
            kept += text == legacy ? 1 : 0;
            left_mid_save += zorv_test::remove_leftovers(folder) ? 1 : 0;
            return ::testing::AssertionSuccess();
        }));
    RecordProperty("rounds_legacy_file_kept", kept.load());
    RecordProperty("rounds_killed_mid_save", left_mid_save.load());
    std::printf("%d of %d rounds ended before the store was in place, %d inside its save\n", kept.load(),
                kRounds, left_mid_save.load());
}

}  // namespace
