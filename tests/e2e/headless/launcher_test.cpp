// The launcher's hand-over in-process, against the fake service, on the test
// clock: what it prints, its exit code, its pauses and what the service sees.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fake_service.h"
#include "gui_app.h"
#include "test_clock.h"
#include "test_support.h"
#include "utils/utl_ipc_af_client.h"

namespace {

using zorv_test::FakeService;

constexpr const char* kTry = "Try to register launcher in service...\n";
constexpr const char* kRegistered = "OK! Launcher succesfully registered!\n";

struct LauncherRun {
    int code = 1;
    std::string err;
    std::vector<int64_t> pauses;
};

// Runs the launcher on a thread of its own while the test clock is moved to
// every pause's end.
LauncherRun RunOnTestClock() {
    zorv_test::TestClock clock;
    LauncherRun run;
    std::atomic<bool> done{false};
    testing::internal::CaptureStderr();
    std::thread launcher([&] {
        run.code = Zorv::App::LauncherHandOver();
        done = true;
    });
    while (!done)
        clock.advanceToNextEnd(50);
    launcher.join();
    run.err = testing::internal::GetCapturedStderr();
    run.pauses = clock.pauses();
    return run;
}

// Registrations of client kind 2 and requests 40 the service saw, and its
// unregister events of kind 2.
struct Seen {
    size_t registrations = 0;
    size_t activations = 0;
    size_t unregisters = 0;
};

Seen SeenBy(const FakeService& service) {
    Seen seen;
    for (const auto& r : service.records("in", "cl_srv", "registration"))
        seen.registrations += r["decoded"]["kind"] == 2 ? 1 : 0;
    for (const auto& r : service.records("in", "cl_srv"))
        seen.activations += r["decoded"]["code"] == 40 ? 1 : 0;
    for (const auto& e : service.events("unregister"))
        seen.unregisters += e["clientKind"] == 2 && e["restZero"] == true ? 1 : 0;
    return seen;
}

class Launcher : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(service.started());
        IPC_SetSocketDir(service.socketDir());
        IPC_SetServiceUid(::getuid());
    }
    void TearDown() override { IPC_SetServiceUid(0); }

    FakeService service;
};

TEST_F(Launcher, RepliesOfTheServiceDecideTheExitAndTheLines) {
    const struct Row {
        const char* name;
        std::vector<std::string> commands;
        int code;
        std::string tail;  // after the two first lines
        size_t polls;      // pauses of 250 ms
        size_t activations;
    } rows[] = {
        {"handed over", {}, 0, "", 0, 1},
        {"another reply than not-registered", {"set launcher_ret1 1", "set launcher_ret2 1"}, 0, "", 0, 1},
        {"not registered three times", {"launcher_wait 3"}, 0, "", 3, 4},
        {"closed at 40", {"close_on 40"}, -3, "Can't connect to Service!\n", 0, 1},
        {"never registered", {"launcher_wait 1000"}, 0, "Running instance did not register in service\n", 79, 80},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FakeService fresh;
        ASSERT_TRUE(fresh.started());
        IPC_SetSocketDir(fresh.socketDir());
        for (const std::string& command : row.commands)
            ASSERT_TRUE(fresh.command(command));
        const LauncherRun run = RunOnTestClock();
        EXPECT_EQ(run.code, row.code);
        EXPECT_EQ(run.err, std::string(kTry) + kRegistered + row.tail);
        EXPECT_EQ(run.pauses, std::vector<int64_t>(row.polls, 250));
        ASSERT_TRUE(fresh.waitFor([&](const auto&) { return SeenBy(fresh).activations >= row.activations; }));
        const Seen seen = SeenBy(fresh);
        EXPECT_EQ(seen.activations, row.activations);
        EXPECT_EQ(seen.registrations, row.activations);
        // Unregistered after every send, whatever its outcome; a closed link
        // has no one left to read the unregister record.
        if (row.code == 0) {
            EXPECT_TRUE(fresh.waitFor([&](const auto&) { return SeenBy(fresh).unregisters == row.activations; }))
                << SeenBy(fresh).unregisters;
        }
    }
}

TEST_F(Launcher, AServiceThatIsDownIsTriedFiveTimesASecondApart) {
    zorv_test::TempDir nowhere;
    IPC_SetSocketDir(nowhere.path());
    const LauncherRun run = RunOnTestClock();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, std::string(kTry) + "Unable to connecto the service!\n");
    EXPECT_EQ(run.pauses, std::vector<int64_t>(5, 1000));
}

TEST_F(Launcher, ARegistrationRefusedOnceIsRetriedAfterASecond) {
    ASSERT_TRUE(service.command("reg_status cl_srv 1"));
    zorv_test::TestClock clock;
    std::atomic<bool> done{false};
    int code = 1;
    testing::internal::CaptureStderr();
    std::thread launcher([&] {
        code = Zorv::App::LauncherHandOver();
        done = true;
    });
    ASSERT_TRUE(clock.awaitBlocked());
    ASSERT_TRUE(service.command("reg_status cl_srv 0"));
    while (!done)
        clock.advanceToNextEnd(50);
    launcher.join();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(err, std::string(kTry) + kRegistered);
    EXPECT_EQ(clock.pauses(), std::vector<int64_t>{1000});
}

// Without the test clock the waits are real ones. Three are enough to show it;
// the table above counts all 79 of a launcher that is never registered.
TEST_F(Launcher, ItsWaitsAreOnTheRealClockWithoutTheTestOne) {
    ASSERT_TRUE(service.command("launcher_wait 3"));
    testing::internal::CaptureStderr();
    const uint64_t started = zorv_test::monotonic_ms();
    const int code = Zorv::App::LauncherHandOver();
    const uint64_t took = zorv_test::monotonic_ms() - started;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(err, std::string(kTry) + kRegistered);
    EXPECT_GE(took, 3u * 250u);
    EXPECT_LT(took, 3u * 250u + 20000u);
}

}  // namespace
