/*
 * Splits the rounds of a crash test over threads, one for each lane folder. lane_folders prepares
 * the folders, and run_crash_rounds gives every thread its share of the round numbers and joins
 * them all before it returns. The threads share a stop flag and one result behind a mutex. The
 * caller's round function runs on several threads at once, so what it touches outside its own
 * folder must be per lane or atomic.
 */
#include "crash_rounds.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

namespace zorv_test {

int crash_lanes() {
    // The cores this process may run on (as taskset limits them),
    // not all those of the machine.
    cpu_set_t cores;
    const int count = ::sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    return std::clamp(count, 1, 4);
}

std::vector<std::string> lane_folders(const std::string& folder, int lanes) {
    namespace fs = std::filesystem;
    std::vector<std::string> folders{folder};
    for (int lane = 1; lane < lanes; ++lane) {
        const std::string copy = folder + ".lane" + std::to_string(lane);
        std::error_code error;
        fs::create_directory(copy, error);
        if (!error)
            fs::copy(folder, copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing, error);
        if (error)
            return {};
        folders.push_back(copy);
    }
    return folders;
}

bool remove_leftovers(const std::string& folder) {
    bool left = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename() != "cfg.ini") {
            left = true;
            // This overload throws when it can't delete, for example on a subfolder that isn't
            // empty.
            std::filesystem::remove(entry.path());
        }
    }
    return left;
}

::testing::AssertionResult run_crash_rounds(const std::vector<std::string>& folders, int rounds,
                                            const CrashRound& round) {
    const int lanes = int(folders.size());
    std::atomic<bool> failed{false};
    std::mutex mutex;
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    std::vector<std::thread> threads;
    for (int lane = 0; lane < lanes; ++lane) {
        threads.emplace_back([&, lane] {
            // With 4 lanes and 10 rounds, lane 1 runs rounds 1, 5 and 9. The flag is read between
            // rounds only, so a round already running on another lane still finishes.
            for (int index = lane; index < rounds && !failed; index += lanes) {
                ::testing::AssertionResult one = round(lane, folders[size_t(lane)], index);
                if (!one) {
                    const std::lock_guard<std::mutex> hold(mutex);
                    if (!failed.exchange(true))
                        result = ::testing::AssertionFailure() << "round " << index << ": " << one.message();
                    return;
                }
            }
        });
    }
    // The threads refer to locals of this function, so none may outlive it.
    for (std::thread& thread : threads)
        thread.join();
    return result;
}

}  // namespace zorv_test
