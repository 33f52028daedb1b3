/*
 * Brackets a test with setup and cleanup: the start records how many memory blocks, locks and
 * packet buffers are live, and the end stops what is still running and compares against those
 * counts. Adapters added through the fixture sit in a list that both stop methods empty before
 * they take down the layer beneath. Two flags tell the teardown what is still up, so a test may
 * also stop it itself.
 */
#include "kernel_test.h"

#include <algorithm>

#include "Device.h"
#include "Drv_Stub.h"
#include "Event.h"
#include "cli_mask.h"

namespace ktest {

void KernelTest::SetUp() {
    kglue::Reset();
    base_memory_ = kglue::Memory();
    base_locks_ = kglue::LiveLocks();
    base_netbufs_ = kglue::LiveNetBufs();
}

void KernelTest::TearDown() {
    if (frame_path_) {
        StopFramePath();
    }
    if (module_) {
        UnloadModule();
    }
    kglue::CompleteAll();
    // The core's module-wide state goes back to what a fresh load has.
    EVT_CloseEvent();
    ClientCfg.eventcount = 0;
    ServiceProcessPID = 0;
    curtick = 0;
    CLI_MASK_OPEN_DATA_rndinited = 0;

    // The message indexes the first violation although the list is normally empty; that works
    // because gtest evaluates the streamed text only when the check has failed.
    EXPECT_TRUE(kglue::Violations().empty()) << "glue misuse, first: " << kglue::Violations()[0];
    EXPECT_EQ(kglue::LocksHeldByThisThread(), 0u);
    EXPECT_EQ(kglue::Memory().live_blocks, base_memory_.live_blocks) << "KERN_kmalloc leak";
    EXPECT_EQ(kglue::LiveLocks(), base_locks_) << "lock leak";
    EXPECT_EQ(kglue::LiveNetBufs(), base_netbufs_) << "packet buffer leak";
}

void KernelTest::LoadModule() {
    ASSERT_EQ(Zorv_init_module(), 0);
    module_ = true;
}

void KernelTest::UnloadModule() {
    while (!adapters_.empty()) {
        // RemoveAdapter erases the entry from adapters_, which is what ends this loop; the last
        // one added goes first.
        RemoveAdapter(adapters_.back());
    }
    Zorv_cleanup_module();
    module_ = false;
}

void KernelTest::StartFramePath() {
    ASSERT_TRUE(ktest::StartFramePath());
    frame_path_ = true;
}

void KernelTest::StopFramePath() {
    while (!adapters_.empty()) {
        RemoveAdapter(adapters_.back());
    }
    ktest::StopFramePath();
    frame_path_ = false;
}

AdapterListEntry* KernelTest::AddAdapter(const std::string& name, uint8_t type,
                                         FilterRecvHandler handler) {
    AdapterListEntry* entry = BindTestAdapter(name, type, handler);
    EXPECT_NE(entry, nullptr) << "no memory for an adapter entry";
    if (entry) {
        adapters_.push_back(entry);
    }
    return entry;
}

void KernelTest::RemoveAdapter(AdapterListEntry* entry) {
    UnbindTestAdapter(entry);
    std::erase(adapters_, entry);
}

void KernelTest::Produce(AdapterListEntry* entry, uint8_t side, const Bytes& bytes) {
    ASSERT_TRUE(ProduceFrame(entry, side, bytes));
}

}  // namespace ktest
