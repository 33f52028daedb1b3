// The user-space glue itself: what later kernel tests rely on beyond the
// frame path (files, registrations, the SIMD section, the clock, the log)
// and the misuse it reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "DrvFunctions.h"
#include "kernel_test.h"

namespace ktest {
namespace {

// Calls the KERN_ functions directly and compares their results with what kglue recorded about
// them. Failures are arranged beforehand through kglue, such as refused SIMD sections or failing
// allocations, and misuse ends up as text in a list of violations instead of stopping the run.
// That list is shared, so a deliberate violation has to be cleared before the next one is
// expected: ExpectViolation does it with Reset, the table of kernel rules with TakeViolations.
// Execution contexts last as long as their ContextScope object.
class GlueHarnessTest : public KernelTest {
protected:
    // Expects exactly one violation mentioning `what`, then forgets it.
    static void ExpectViolation(const std::string& what) {
        const auto v = kglue::Violations();
        // A failed ASSERT leaves only this helper: the calling test goes on, and the violations
        // stay listed because Reset is skipped.
        ASSERT_EQ(v.size(), 1u);
        EXPECT_NE(v[0].find(what), std::string::npos) << v[0];
        kglue::Reset();
    }
};

TEST_F(GlueHarnessTest, FilesStayInsideTheirFolder) {
    kglue::WriteFile("guard/list.cfg", {1, 2, 3});
    void* h = nullptr;
    EXPECT_EQ(KERN_fopen("guard/list.cfg", &h, 0, 1), 0);
    EXPECT_EQ(kglue::OpenFiles(), 1u);
    char buf[4] = {};
    // Asks for four bytes of a three-byte file, so the count shows that the read stops at its end.
    // The handle is a plain FILE pointer in user space.
    EXPECT_EQ(std::fread(buf, 1, sizeof(buf), static_cast<FILE*>(h)), 3u);
    KERN_fclose(h);
    EXPECT_EQ(kglue::OpenFiles(), 0u);

    // An absolute path is taken inside the folder; ".." never leaves it.
    EXPECT_EQ(KERN_fopen("/guard/list.cfg", &h, 0, 1), 0);
    KERN_fclose(h);
    EXPECT_NE(KERN_fopen("guard/../../etc/passwd", &h, 0, 1), 0);
    EXPECT_NE(KERN_fopen("missing", &h, 0, 1), 0);
    EXPECT_NE(KERN_fopen(nullptr, &h, 0, 1), 0);

    // The refused path must not remove anything: the next unlink succeeds only if the file is
    // still there.
    EXPECT_NE(KERN_funlink("../guard/list.cfg"), 0);
    EXPECT_EQ(KERN_funlink("guard/list.cfg"), 0);
    EXPECT_FALSE(kglue::FileExists("guard/list.cfg"));
    EXPECT_NE(KERN_funlink("guard/list.cfg"), 0);

    // The save is only counted here, which lets a test check that it was requested.
    KERN_queue_fsguardcfgsave();
    EXPECT_EQ(kglue::GuardSaveRequests(), 1u);
}

TEST_F(GlueHarnessTest, FileNamesCompareByLengthAndBytes) {
    EXPECT_EQ(KERN_fnamecmp("a/b", 3, "a/b", 3), 0);
    EXPECT_NE(KERN_fnamecmp("a/b", 3, "a/B", 3), 0);
    EXPECT_NE(KERN_fnamecmp("a/b", 3, "a/bc", 4), 0);
    // Only the first three bytes count, so the differing fourth ones are not compared.
    EXPECT_EQ(KERN_fnamecmp("a/bc", 3, "a/bd", 3), 0);
    // A null name equals nothing, not even an empty name of the same length 0.
    EXPECT_NE(KERN_fnamecmp(nullptr, 0, "", 0), 0);
}

TEST_F(GlueHarnessTest, RegistrationsAreRecordedAndCanFail) {
    EXPECT_EQ(KERN_RegisterDevice(0x20000), 0);
    EXPECT_EQ(KERN_InitTimer(55), 0);
    // Makes the hook registration return 3. The failed attempt still counts in register_calls but
    // does not become active.
    kglue::FailRegistration(kglue::Reg::Hooks, 3);
    EXPECT_EQ(KERN_net_register_hooks(), 3);
    EXPECT_EQ(kglue::Registered(kglue::Reg::Device).argument, 0x20000u);
    EXPECT_EQ(kglue::Registered(kglue::Reg::Timer).argument, 55u);
    EXPECT_TRUE(kglue::Registered(kglue::Reg::Device).active);
    EXPECT_FALSE(kglue::Registered(kglue::Reg::Hooks).active);
    EXPECT_EQ(kglue::Registered(kglue::Reg::Hooks).register_calls, 1);
    KERN_DeregisterDevice();
    KERN_DestroyTimer();
    EXPECT_FALSE(kglue::Registered(kglue::Reg::Device).active);
    EXPECT_EQ(kglue::Registered(kglue::Reg::Timer).unregister_calls, 1);

    // The device and timer above were registered before they were removed; this notifier never
    // was, which makes it the one violation.
    KERN_unregister_pm_notifier();
    ExpectViolation("deregistered without a registration");
}

TEST_F(GlueHarnessTest, SimdSectionAnswersAsToldAndMustBalance) {
    EXPECT_EQ(KERN_fpu_try_begin(), 1);
    EXPECT_EQ(kglue::Simd().open, 1);
    KERN_fpu_end();
    kglue::SetSimdAllowed(false);
    EXPECT_EQ(KERN_fpu_try_begin(), 0);
    // Each attempt is counted by its outcome, and a refused one leaves no section open.
    EXPECT_EQ(kglue::Simd().granted, 1u);
    EXPECT_EQ(kglue::Simd().refused, 1u);
    EXPECT_EQ(kglue::Simd().open, 0);
    // After a refusal there is nothing to end, so code may call KERN_fpu_end only when
    // KERN_fpu_try_begin returned nonzero.
    KERN_fpu_end();
    ExpectViolation("KERN_fpu_end");
}

TEST_F(GlueHarnessTest, ClockParts) {
    kglue::SetClock(2028, 2, 28, 23, 59, 59);
    kglue::AdvanceClock(1);
    kglue::ClockParts c = kglue::Clock();
    EXPECT_EQ(c.year, 2028);
    EXPECT_EQ(c.month, 2);
    EXPECT_EQ(c.day, 29);  // a leap year
    EXPECT_EQ(c.hour, 0);
    EXPECT_EQ(c.min, 0);
    EXPECT_EQ(c.sec, 0);
    // Sixty days back from 29 February: 29 days reach 31 January and 31 more reach 31 December of
    // the year before.
    kglue::AdvanceClock(-86400 * 60);
    c = kglue::Clock();
    EXPECT_EQ(c.year, 2027);
    EXPECT_EQ(c.month, 12);
    EXPECT_EQ(c.day, 31);
    int32_t hour = -1;
    int64_t t = 0;
    // Parts the caller does not want are passed as null; only the hour and the 64-bit time are
    // asked for.
    KERN_DrvGetCurFtime(nullptr, nullptr, &hour, nullptr, nullptr, nullptr, &t);
    EXPECT_EQ(hour, 0);
    EXPECT_EQ(t, c.time64);
}

TEST_F(GlueHarnessTest, PrintkLinesAreCaptured) {
    KERN_printk("ZORVNFFLT: %s %d\n", "loaded", 7);
    KERN_printk("no newline");
    // Each call gives one entry, with the trailing newline removed if there was one.
    EXPECT_EQ(kglue::PrintkLines(),
              (std::vector<std::string>{"ZORVNFFLT: loaded 7", "no newline"}));
    char buf[8];
    // Returns the untruncated length as snprintf does: "AB long text" has 12 characters, of which
    // 7 and the terminator fit into 8 bytes.
    EXPECT_EQ(KERN_snprintf(buf, sizeof(buf), "%02X %s", 0xAB, "long text"), 12);
    EXPECT_STREQ(buf, "AB long");
}

TEST_F(GlueHarnessTest, LockMisuseIsReported) {
    KernLockSlot slot;
    KERN_spin_lock_init(&slot);
    KERN_spin_lock_unlock(&slot);
    ExpectViolation("not held");
    KERN_spin_lock_lock(&slot);
    KERN_spin_lock_free(&slot);
    ExpectViolation("held");
    // The slot is still locked after the reported free, so it is released first and then freed in
    // the proper order.
    KERN_spin_lock_unlock(&slot);
    KERN_spin_lock_free(&slot);
}

TEST_F(GlueHarnessTest, MemoryMisuseIsReportedAndFailuresInjected) {
    int not_from_kmalloc = 0;
    KERN_kfree(&not_from_kmalloc);
    ExpectViolation("KERN_kfree");
    // Every third allocation fails.
    kglue::FailAllocations([](size_t, uint64_t call) { return call % 3 == 2; });
    std::vector<void*> blocks;
    for (int i = 0; i < 6; ++i) {
        blocks.push_back(KERN_kmalloc(16));
    }
    EXPECT_EQ(kglue::Memory().failures, 2u);
    EXPECT_EQ(blocks[2], nullptr);
    EXPECT_EQ(blocks[5], nullptr);
    // The two null entries are passed to KERN_kfree as well.
    for (void* p : blocks) {
        KERN_kfree(p);
    }
}

TEST_F(GlueHarnessTest, PacketBuffers) {
    KernNetDev* dev = kglue::MakeDevice("eth0");
    EXPECT_EQ(kglue::DeviceName(dev), "eth0");
    // Only the next allocation fails; the identical call after it succeeds.
    kglue::FailNetBufAllocs(1);
    EXPECT_EQ(KERN_netbuf_alloc(dev, "abc", 3, 1), nullptr);
    KernNetBuf* nb = KERN_netbuf_alloc(dev, "abc", 3, 1);
    ASSERT_NE(nb, nullptr);
    EXPECT_EQ(KERN_netbuf_len(nb), 3u);
    char out[4];
    EXPECT_EQ(KERN_netbuf_getdata(nb, out, 3), 0);
    // Asking for more than the buffer's 3 bytes fails. out has room for 4, so the request is wrong
    // only for the packet.
    EXPECT_NE(KERN_netbuf_getdata(nb, out, 4), 0);
    // A transmit buffer handed to the host path is the core's mistake.
    EXPECT_EQ(KERN_netbuf_queue_recv(&nb, 1, dev), 0);
    ExpectViolation("another device or path");
}

// Code that would hang or crash a kernel is recorded as misuse, whatever
// it does in user space.
TEST_F(GlueHarnessTest, KernelRulesAreEnforced) {
    struct Case {
        const char* name;
        std::function<void()> act;
        // Text that must occur in the single violation act leaves behind.
        const char* recorded;
    };
    const Case cases[] = {
        {"a sleeping call in softirq context",
         [] {
             kglue::ContextScope softirq(kglue::Context::Softirq);
             void* h = nullptr;
             EXPECT_NE(KERN_fopen("cfg", &h, 0, 1), 0);
         },
         "KERN_fopen: may sleep, called in softirq context"},
        {"a sleeping call under a spin lock",
         [] {
             KernLockSlot slot;
             KERN_spin_lock_init(&slot);
             KERN_spin_lock_lock(&slot);
             // The registration is recorded as misuse but still carried out, so the timer has to
             // be destroyed. That waits until after the unlock, so as not to add a call under the
             // lock.
             EXPECT_EQ(KERN_InitTimer(55), 0);
             KERN_spin_lock_unlock(&slot);
             KERN_DestroyTimer();
             KERN_spin_lock_free(&slot);
         },
         "register timer: may sleep, called in process context under a spin lock"},
        {"a sleeping call inside a SIMD section",
         [] {
             ASSERT_NE(KERN_fpu_try_begin(), 0);
             EXPECT_NE(KERN_funlink("cfg"), 0);
             KERN_fpu_end();
         },
         "KERN_funlink: may sleep, called in a SIMD section"},
        {"two threads taking two locks in opposite orders",
         [] {
             KernLockSlot a, b;
             KERN_spin_lock_init(&a);
             KERN_spin_lock_init(&b);
             // One after the other: a real kernel could deadlock, this run
             // cannot, and the inversion is recorded all the same.
             std::thread([&] {
                 // This thread establishes the order a before b; the second one takes b first,
                 // which contradicts it.
                 KERN_spin_lock_lock(&a);
                 KERN_spin_lock_lock(&b);
                 KERN_spin_lock_unlock(&b);
                 KERN_spin_lock_unlock(&a);
             }).join();
             std::thread([&] {
                 KERN_spin_lock_lock(&b);
                 KERN_spin_lock_lock(&a);
                 KERN_spin_lock_unlock(&a);
                 KERN_spin_lock_unlock(&b);
             }).join();
             KERN_spin_lock_free(&a);
             KERN_spin_lock_free(&b);
         },
         "lock order inversion"},
        {"a 64 KiB allocation in softirq context",
         [] {
             kglue::ContextScope softirq(kglue::Context::Softirq);
             // Here the rule also changes the result: the allocation is refused, not just
             // recorded.
             EXPECT_EQ(KERN_kmalloc(64 * 1024), nullptr);
         },
         "KERN_kmalloc: 65536 bytes in softirq context"},
        {"a filter lock before the module extension exists",
         [] {
             // The case depends on the extension not having been created. The lock call must then
             // return without taking a lock.
             ASSERT_EQ(extension_data, nullptr);
             DrvFilterLock(FILTER_LOCK_PACKET);
             EXPECT_EQ(kglue::LocksHeldByThisThread(), 0u);
         },
         "DrvFilterLock(0) without the module extension"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        // Taking the violations empties the list, so each case is judged on its own and must leave
        // exactly one.
        const auto v = kglue::TakeViolations();
        ASSERT_EQ(v.size(), 1u);
        EXPECT_NE(v[0].find(c.recorded), std::string::npos) << v[0];
    }
}

TEST_F(GlueHarnessTest, WhatProcessContextMayDo) {
    EXPECT_EQ(kglue::CurrentContext(), kglue::Context::Process);
    EXPECT_FALSE(kglue::InAtomicContext());
    // Sleeping calls and large allocations are fine here; the latter are
    // listed all the same.
    EXPECT_EQ(KERN_InitTimer(55), 0);
    KERN_DestroyTimer();
    void* big = KERN_kmalloc(64 * 1024);
    EXPECT_NE(big, nullptr);
    KERN_kfree(big);
    // Allocated in process context at exactly the limit, this block must not appear among the
    // large allocations checked below.
    void* limit = KERN_kmalloc(kglue::kAtomicAllocLimit);
    {
        kglue::ContextScope softirq(kglue::Context::Softirq);
        EXPECT_TRUE(kglue::InAtomicContext());
        // Exactly the limit is still served in atomic context.
        void* atomic = KERN_kmalloc(kglue::kAtomicAllocLimit);
        EXPECT_NE(atomic, nullptr);
        KERN_kfree(atomic);
        {
            // Scopes nest: the innermost one decides the context, even inside a softirq scope.
            kglue::ContextScope process(kglue::Context::Process);
            EXPECT_FALSE(kglue::InAtomicContext());
        }
    }
    KERN_kfree(limit);
    const auto large = kglue::LargeAllocations();
    // Only the 64 KiB block is listed, although it was freed long before; blocks of exactly the
    // limit are not.
    ASSERT_EQ(large.size(), 1u);
    EXPECT_EQ(large[0].size, 64u * 1024);
    EXPECT_FALSE(large[0].atomic);

    // The same two locks taken in one order, again and again, on two
    // threads: no inversion.
    KernLockSlot a, b;
    KERN_spin_lock_init(&a);
    KERN_spin_lock_init(&b);
    // Both threads run this same loop, so they compete for the locks but always take a before b.
    auto in_order = [&] {
        for (int i = 0; i < 100; ++i) {
            KERN_spin_lock_lock(&a);
            KERN_spin_lock_lock(&b);
            KERN_spin_lock_unlock(&b);
            KERN_spin_lock_unlock(&a);
        }
    };
    std::thread t1(in_order), t2(in_order);
    t1.join();
    t2.join();
    KERN_spin_lock_free(&a);
    KERN_spin_lock_free(&b);
    // A lock freed and made anew starts without an order.
    KERN_spin_lock_init(&a);
    KERN_spin_lock_init(&b);
    KERN_spin_lock_lock(&b);
    KERN_spin_lock_lock(&a);
    KERN_spin_lock_unlock(&a);
    KERN_spin_lock_unlock(&b);
    KERN_spin_lock_free(&a);
    KERN_spin_lock_free(&b);
}

}  // namespace
}  // namespace ktest
