// Lists, send lists, completion buckets and the send pass: frames produced
// by the core reach the glue once, and every one of them is released exactly
// when the glue is done with it, also when the glue refuses, completes late,
// runs out of memory or the adapter goes away.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <thread>

#include "Drv_Stub.h"
#include "Queue.h"
#include "cli_vmem.h"
#include "kernel_test.h"

namespace ktest {
namespace {

// ------------------------------------------------------------------ lists

struct Item {
    ZorvListEntry link;
    int id;
};

std::vector<int> Ids(const ZorvList& list) {
    std::vector<int> ids;
    for (ZorvListEntry* e = list.head; e; e = e->next) {
        ids.push_back(KCORE_CONTAINER_OF(e, Item, link)->id);
    }
    return ids;
}

TEST(ZorvListTest, HeadTailAndRemoval) {
    Item items[4] = {{{}, 0}, {{}, 1}, {{}, 2}, {{}, 3}};
    ZorvList list;
    zorvInitializeListHead(&list);
    EXPECT_EQ(zorvRemoveHeadList(&list), nullptr);

    zorvInsertTailList(&list, &items[1].link);
    zorvInsertTailList(&list, &items[2].link);
    zorvInsertHeadList(&list, &items[0].link);
    zorvInsertTailList(&list, &items[3].link);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(list.tail, &items[3].link);

    // The tail follows a removal at the end; a missing element is not found.
    EXPECT_EQ(zorvRemoveEntryList(&list, &items[3].link), &items[3].link);
    EXPECT_EQ(list.tail, &items[2].link);
    EXPECT_EQ(zorvRemoveEntryList(&list, &items[3].link), nullptr);
    EXPECT_EQ(zorvRemoveEntryList(&list, &items[1].link), &items[1].link);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 2}));
    zorvInsertTailList(&list, &items[3].link);
    EXPECT_EQ(Ids(list), (std::vector<int>{0, 2, 3}));

    EXPECT_EQ(zorvRemoveHeadList(&list), &items[0].link);
    EXPECT_EQ(zorvRemoveEntryList(&list, &items[2].link), &items[2].link);
    EXPECT_EQ(list.head, &items[3].link);
    EXPECT_EQ(zorvRemoveHeadList(&list), &items[3].link);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
}

class InterlockedListTest : public KernelTest {};

TEST_F(InterlockedListTest, TakeTheLockAndIgnoreNullArguments) {
    KernLockSlot lock;
    KERN_spin_lock_init(&lock);
    Item a{{}, 1};
    Item b{{}, 2};
    ZorvList list;
    zorvInitializeListHead(&list);

    zorvInterlockedInsertTailList(&list, &a.link, &lock);
    zorvInterlockedInsertHeadList(&list, &b.link, &lock);
    EXPECT_EQ(Ids(list), (std::vector<int>{2, 1}));
    EXPECT_EQ(zorvInterlockedRemoveEntryList(&list, &a.link, &lock), &a.link);
    EXPECT_EQ(zorvInterlockedRemoveHeadList(&list, &lock), &b.link);
    EXPECT_EQ(kglue::Acquisitions(&lock), 4u);

    zorvInterlockedInsertTailList(nullptr, &a.link, &lock);
    zorvInterlockedInsertTailList(&list, nullptr, &lock);
    zorvInterlockedInsertHeadList(&list, &a.link, nullptr);
    EXPECT_EQ(zorvInterlockedRemoveHeadList(&list, nullptr), nullptr);
    EXPECT_EQ(zorvInterlockedRemoveEntryList(&list, nullptr, &lock), nullptr);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(kglue::Acquisitions(&lock), 4u);
    KERN_spin_lock_free(&lock);
}

// ------------------------------------------------------- completion buckets

struct HashCase {
    uint64_t address;
    uint32_t bucket;
};

class QueueHashTest : public ::testing::TestWithParam<HashCase> {};

TEST_P(QueueHashTest, FoldsShiftedAddressBits) {
    EXPECT_EQ(QUEUE_CalcHash(GetParam().address), GetParam().bucket);
}

INSTANTIATE_TEST_SUITE_P(Addresses, QueueHashTest,
                         ::testing::Values(HashCase{0, 0}, HashCase{0x8, 0x01},
                                           HashCase{0x7F8, 0xFF}, HashCase{0x800, 0x01},
                                           HashCase{1ull << 43, 0x01},
                                           HashCase{0xFFFFFFFFFFFFFFFFull, 0x00},
                                           HashCase{0x00007F1234567890ull, 0xFC},
                                           HashCase{0x000055D0C0DE1238ull, 0x36}),
                         [](const auto& info) {
                             char name[32];
                             std::snprintf(name, sizeof(name), "Address%llx",
                                           static_cast<unsigned long long>(info.param.address));
                             return std::string(name);
                         });

class BucketTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        KERN_spin_lock_init(&bucket_.lock);
        zorvInitializeListHead(&bucket_.list);
        bucket_.count = 0;
    }
    void TearDown() override {
        while (bucket_.list.head) {
            auto* node = KCORE_CONTAINER_OF(bucket_.list.head, QueueBucketNode, link);
            QUEUE_PacketFromQueue(&bucket_, node->netbuf, 1);
        }
        KERN_spin_lock_free(&bucket_.lock);
        KernelTest::TearDown();
    }
    QueueBucket bucket_;
    // Stand-ins: the bucket only compares and stores the pointers.
    KernNetBuf* nb(int i) { return reinterpret_cast<KernNetBuf*>(0x1000 + 8 * i); }
    FrameBuffer* fr(int i) { return reinterpret_cast<FrameBuffer*>(0x9000 + 8 * i); }
};

TEST_F(BucketTest, RecordsLooksUpAndRemoves) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(QUEUE_PacketToQueue(&bucket_, nb(i), fr(i)), nullptr);
    }
    EXPECT_EQ(bucket_.count, 3u);
    // remove 0: found, left in place.
    EXPECT_EQ(QUEUE_PacketFromQueue(&bucket_, nb(1), 0), fr(1));
    EXPECT_EQ(bucket_.count, 3u);
    // remove 1: found once, then gone.
    EXPECT_EQ(QUEUE_PacketFromQueue(&bucket_, nb(1), 1), fr(1));
    EXPECT_EQ(QUEUE_PacketFromQueue(&bucket_, nb(1), 1), nullptr);
    EXPECT_EQ(bucket_.count, 2u);
    EXPECT_EQ(QUEUE_PacketFromQueue(&bucket_, nb(2), 1), fr(2));
    EXPECT_EQ(bucket_.list.tail,
              &KCORE_CONTAINER_OF(bucket_.list.head, QueueBucketNode, link)->link);
    EXPECT_EQ(QUEUE_PacketFromQueue(&bucket_, nb(7), 1), nullptr);
    EXPECT_EQ(QUEUE_PacketFromQueue(nullptr, nb(0), 1), nullptr);
    EXPECT_EQ(QUEUE_PacketToQueue(nullptr, nb(0), fr(0)), nullptr);
}

TEST_F(BucketTest, NoNodeWithoutMemory) {
    kglue::FailNextAllocations(1);
    EXPECT_EQ(QUEUE_PacketToQueue(&bucket_, nb(0), fr(0)), nullptr);
    EXPECT_EQ(bucket_.count, 0u);
    EXPECT_EQ(bucket_.list.head, nullptr);
}

// -------------------------------------------------------------- send pass

const Bytes kMacA = {0x02, 0, 0, 0, 0, 0xA1};
const Bytes kMacB = {0x02, 0, 0, 0, 0, 0xB2};

// A test frame whose UDP payload carries `id`.
Bytes TestFrame(uint32_t id, size_t extra = 0) {
    Bytes payload(4 + extra, 0xEE);
    payload[0] = static_cast<uint8_t>(id >> 24);
    payload[1] = static_cast<uint8_t>(id >> 16);
    payload[2] = static_cast<uint8_t>(id >> 8);
    payload[3] = static_cast<uint8_t>(id);
    return EthernetFrame(kMacB, kMacA, ETHERTYPE_IPV4,
                         Ipv4Udp(0x0A000001, 0x0A000002, 4000, 5000, payload));
}

uint32_t IdOf(const Bytes& frame, size_t link_header = ETH_HEADER_LEN) {
    const size_t at = link_header + 28;
    return static_cast<uint32_t>(frame[at] << 24 | frame[at + 1] << 16 | frame[at + 2] << 8 |
                                 frame[at + 3]);
}

class SendPassTest : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        StartFramePath();
        eth0_ = AddAdapter("eth0", AD_TYPE_ETHERNET, ReflectHandler);
        eth1_ = AddAdapter("eth1", AD_TYPE_ETHERNET, nullptr);
    }
    AdapterListEntry* eth0_ = nullptr;
    AdapterListEntry* eth1_ = nullptr;
};

TEST_F(SendPassTest, HookHandsFramesToTheirHandlerAndSendsWhatItProduced) {
    const Bytes frame = TestFrame(7);
    // Glue direction 0: from the network. The answer goes back to the wire.
    EXPECT_EQ(kglue::Inject(eth0_->netdev, 0, frame), RECV_TAKEN);
    // Direction 1: from the host; the answer is delivered to the host.
    EXPECT_EQ(kglue::Inject(eth0_->netdev, 1, frame), RECV_TAKEN);

    const auto captured = kglue::Captured();
    ASSERT_EQ(captured.size(), 2u);
    Bytes answer =
        EthernetFrame(kMacA, kMacB, ETHERTYPE_IPV4, Bytes(frame.begin() + 14, frame.end()));
    EXPECT_EQ(captured[0].path, kglue::Path::Wire);
    EXPECT_EQ(captured[0].device, eth0_->netdev);
    EXPECT_EQ(captured[0].bytes, answer);
    EXPECT_EQ(captured[1].path, kglue::Path::Host);
    EXPECT_EQ(captured[1].bytes, answer);
    // Completed at once: both frames are back in the pool.
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
    EXPECT_EQ(QUEUE_CountPendingForAllFLT(), 0u);
}

TEST_F(SendPassTest, HookVerdictsForUnknownAndUnhandledFrames) {
    KernNetDev* stranger = kglue::MakeDevice("stranger");
    EXPECT_EQ(kglue::Inject(stranger, 0, TestFrame(1)), RECV_PASS);
    EXPECT_EQ(Zorv_net_inputoutput(0, nullptr, eth0_->netdev), RECV_PASS);
    EXPECT_EQ(kglue::Inject(eth1_->netdev, 0, TestFrame(1)), RECV_NOT_HANDLED);  // no handler
    EXPECT_EQ(DRVF_ForwardLanPacketToFilter(nullptr, nullptr, 0), RECV_NOT_HANDLED);
    EXPECT_TRUE(kglue::Captured().empty());
}

TEST_F(SendPassTest, FramesWaitForTheSendPassAndLeaveInOrder) {
    EXPECT_EQ(kglue::Inject(eth0_->netdev, 0, TestFrame(1), /*run_send_pass=*/false), RECV_TAKEN);
    Produce(eth1_, PORT_SIDE_NETWORK, TestFrame(2));
    Produce(eth1_, PORT_SIDE_HOST, TestFrame(3));
    EXPECT_TRUE(kglue::Captured().empty());

    // One pass sends every adapter's frames, each list in order.
    Zorv_net_inputoutput_CheckQueue();
    const auto captured = kglue::Captured();
    ASSERT_EQ(captured.size(), 3u);
    std::vector<std::pair<KernNetDev*, uint32_t>> seen;
    for (const auto& f : captured) {
        seen.emplace_back(f.device, IdOf(f.bytes));
    }
    // The adapter list is walked from its head: eth1 was bound last.
    EXPECT_EQ(seen, (std::vector<std::pair<KernNetDev*, uint32_t>>{
                        {eth1_->netdev, 2}, {eth1_->netdev, 3}, {eth0_->netdev, 1}}));
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
}

TEST_F(SendPassTest, LateCompletionsReleaseFramesAndThePendingCountFollows) {
    kglue::SetCompletion(kglue::Completion::Deferred);
    for (uint32_t id = 0; id < 5; ++id) {
        Produce(id % 2 ? eth0_ : eth1_, PORT_SIDE_NETWORK, TestFrame(id, 100 * id));
    }
    Zorv_net_inputoutput_CheckQueue();
    const auto captured = kglue::Captured();
    ASSERT_EQ(captured.size(), 5u);
    EXPECT_EQ(QUEUE_CountPendingForAllFLT(), 5u);
    EXPECT_LT(PoolFree(), VMEM_POOL_BYTES);

    // The glue finishes them in another order than it got them.
    EXPECT_EQ(QUEUE_FindPacketInQueueForAllFLT(const_cast<KernNetBuf*>(captured[3].netbuf)), eth0_);
    ASSERT_TRUE(kglue::Complete(captured[3].netbuf));
    EXPECT_EQ(QUEUE_FindPacketInQueueForAllFLT(const_cast<KernNetBuf*>(captured[3].netbuf)),
              nullptr);
    ASSERT_TRUE(kglue::Complete(captured[0].netbuf));
    EXPECT_EQ(QUEUE_CountPendingForAllFLT(), 3u);
    EXPECT_EQ(kglue::CompleteAll(), 3u);
    EXPECT_EQ(QUEUE_CountPendingForAllFLT(), 0u);
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
}

TEST_F(SendPassTest, CompletionOfAnUnknownBufferDoesNothing) {
    kglue::SetCompletion(kglue::Completion::Deferred);
    Produce(eth0_, PORT_SIDE_NETWORK, TestFrame(1));
    Zorv_net_inputoutput_CheckQueue();
    KernNetBuf* other = kglue::MakeNetBuf(eth0_->netdev, {1, 2, 3});
    Zorv_net_inputoutput_complete(0, other, eth0_->netdev);
    Zorv_net_inputoutput_complete(0, other, kglue::MakeDevice("none"));
    DRVF_SendRecvLanFilterPacketComplete(nullptr, other);
    KERN_netbuf_free(other);
    EXPECT_EQ(QUEUE_CountPendingForAllFLT(), 1u);
}

TEST_F(SendPassTest, RefusedBuffersAreCompletedAtOnceAndFreed) {
    kglue::SetCompletion(kglue::Completion::Deferred);
    kglue::RefuseNextQueues(2);
    for (uint32_t id = 1; id <= 3; ++id) {
        Produce(eth0_, id == 2 ? PORT_SIDE_HOST : PORT_SIDE_NETWORK, TestFrame(id));
    }
    Zorv_net_inputoutput_CheckQueue();
    const auto captured = kglue::Captured();
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_EQ(IdOf(captured[0].bytes), 3u);
    EXPECT_EQ(QUEUE_CountPendingForAllFLT(), 1u);
    EXPECT_EQ(kglue::LiveNetBufs(), 1u);  // only the taken one
    kglue::CompleteAll();
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
}

TEST_F(SendPassTest, FramesThatCannotBeHandedOverAreReleased) {
    kglue::FailNetBufAllocs(1);
    Produce(eth0_, PORT_SIDE_NETWORK, TestFrame(1));
    FrameBuffer* empty = NewFrame(eth0_, PORT_SIDE_HOST, TestFrame(2));
    empty->framelen = 0;
    DrvFilterLock(FILTER_LOCK_PACKET);
    DrvSetFrameToSend(empty);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    Zorv_net_inputoutput_CheckQueue();
    EXPECT_TRUE(kglue::Captured().empty());
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
}

TEST_F(SendPassTest, NoPassForAnEntryThatIsNotAccepted) {
    EXPECT_EQ(DRVF_LanSendRecvPacketFromFilterFromQueue(nullptr), 1);
    Produce(eth0_, PORT_SIDE_NETWORK, TestFrame(1));
    eth0_->accepted = 0;
    EXPECT_EQ(DRVF_LanSendRecvPacketFromFilterFromQueue(eth0_), 1);
    EXPECT_TRUE(kglue::Captured().empty());
    eth0_->accepted = 1;
    EXPECT_EQ(DRVF_LanSendRecvPacketFromFilterFromQueue(eth0_), 0);
    EXPECT_EQ(kglue::Captured().size(), 1u);
}

// Without a send node a frame used to be neither queued nor released.
TEST_F(SendPassTest, FrameIsReleasedWhenItsSendNodeCannotBeAllocated) {
    FrameBuffer* frame = NewFrame(eth0_, PORT_SIDE_NETWORK, TestFrame(1));
    kglue::FailNextAllocations(1);
    DrvFilterLock(FILTER_LOCK_PACKET);
    DrvSetFrameToSend_checkadapter(frame);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    EXPECT_EQ(kglue::Memory().failures, 1u);
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
    Zorv_net_inputoutput_CheckQueue();
    EXPECT_TRUE(kglue::Captured().empty());
}

// Without a bucket node the buffer went out but its frame was never
// released: now it still goes out and the frame is released right away.
TEST_F(SendPassTest, FrameIsReleasedWhenItsCompletionRecordCannotBeAllocated) {
    kglue::SetCompletion(kglue::Completion::Deferred);
    Produce(eth0_, PORT_SIDE_NETWORK, TestFrame(1));
    Produce(eth0_, PORT_SIDE_NETWORK, TestFrame(2));
    const uint64_t two_frames = VMEM_POOL_BYTES - PoolFree();
    // The send nodes exist; the first allocation of the pass is the first
    // bucket node.
    kglue::FailNextAllocations(1);
    Zorv_net_inputoutput_CheckQueue();
    EXPECT_EQ(kglue::Memory().failures, 1u);
    const auto captured = kglue::Captured();
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(QUEUE_CountPendingForAllFLT(), 1u);
    EXPECT_EQ(VMEM_POOL_BYTES - PoolFree(), two_frames / 2);
    // Only the recorded frame is still out; its late completion, and that of
    // the unrecorded buffer, release nothing twice.
    EXPECT_EQ(kglue::CompleteAll(), 2u);
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
    EXPECT_TRUE(kglue::Violations().empty());
}

// Frames still queued or in flight for an adapter that is unbound used to
// leak: the unbind now releases them.
TEST_F(SendPassTest, UnbindReleasesQueuedAndInFlightFrames) {
    kglue::SetCompletion(kglue::Completion::Deferred);
    Produce(eth0_, PORT_SIDE_NETWORK, TestFrame(1));
    Produce(eth0_, PORT_SIDE_HOST, TestFrame(2));
    Zorv_net_inputoutput_CheckQueue();  // both in flight
    Produce(eth0_, PORT_SIDE_NETWORK, TestFrame(3));
    Produce(eth0_, PORT_SIDE_HOST, TestFrame(4));  // both still queued
    Produce(eth1_, PORT_SIDE_NETWORK, TestFrame(5));
    ASSERT_EQ(kglue::PendingCompletions(), 2u);
    const uint64_t five_frames = VMEM_POOL_BYTES - PoolFree();

    const size_t blocks_before = kglue::Memory().live_blocks;
    RemoveAdapter(eth0_);
    // Four frames back in the pool, eth1's still out; the four nodes, the
    // entry and its port block are freed.
    EXPECT_EQ((VMEM_POOL_BYTES - PoolFree()) * 5, five_frames);
    EXPECT_EQ(kglue::Memory().live_blocks, blocks_before - 6);
    // The glue finishes the in-flight buffers of the gone device later.
    EXPECT_EQ(kglue::CompleteAll(), 2u);
    Zorv_net_inputoutput_CheckQueue();
    EXPECT_EQ(kglue::CompleteAll(), 1u);
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
}

TEST_F(SendPassTest, PassStartedDuringAPassLeavesTheWorkToTheRunningOne) {
    std::vector<int32_t> nested;
    kglue::OnQueue([&](const kglue::Frame&) {
        nested.push_back(DRVF_LanSendRecvPacketFromFilterFromQueue(eth0_));
    });
    Produce(eth0_, PORT_SIDE_NETWORK, TestFrame(1));
    Produce(eth0_, PORT_SIDE_NETWORK, TestFrame(2));
    Zorv_net_inputoutput_CheckQueue();
    EXPECT_EQ(nested, (std::vector<int32_t>{0, 0}));
    const auto captured = kglue::Captured();
    ASSERT_EQ(captured.size(), 2u);
    EXPECT_EQ(IdOf(captured[0].bytes), 1u);
    EXPECT_EQ(IdOf(captured[1].bytes), 2u);
}

TEST_F(SendPassTest, FrameQueuedWhileThePassRunsIsNotStranded) {
    bool produced = false;
    kglue::OnQueue([&](const kglue::Frame&) {
        if (!produced) {
            produced = true;
            Produce(eth0_, PORT_SIDE_HOST, TestFrame(2));
        }
    });
    Produce(eth0_, PORT_SIDE_NETWORK, TestFrame(1));
    Zorv_net_inputoutput_CheckQueue();
    ASSERT_EQ(kglue::Captured().size(), 2u);
    EXPECT_EQ(eth0_->sending, 0);
    EXPECT_EQ(eth0_->sendlist.head, nullptr);
}

// Producers, send passes and completions on several threads at once: every
// frame reaches the glue exactly once and comes back to the pool.
TEST_F(SendPassTest, FrameQueuedAsThePassEndsIsSentByThatPass) {
    // A producer queues a frame right after the running pass found the send
    // list empty, and its own pass leaves the frame to the running one: that
    // pass must look once more under the lock before it ends.
    FrameBuffer* first = NewFrame(eth1_, PORT_SIDE_NETWORK, TestFrame(1));
    FrameBuffer* late = NewFrame(eth1_, PORT_SIDE_NETWORK, TestFrame(2));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(late, nullptr);
    int empty_looks = 0;
    kglue::OnLock(&eth1_->sendlock, [&] {
        // The pass takes the send lock with the list empty twice at its
        // end: to take the next frame, then to look once more.
        if (eth1_->sending && !eth1_->sendlist.head && ++empty_looks == 2) {
            DrvFilterLock(FILTER_LOCK_PACKET);
            DrvSetFrameToSend_checkadapter(late);
            DrvFilterUnLock(FILTER_LOCK_PACKET);
            EXPECT_EQ(DRVF_LanSendRecvPacketFromFilterFromQueue(eth1_), 0);
        }
    });
    DrvFilterLock(FILTER_LOCK_PACKET);
    DrvSetFrameToSend_checkadapter(first);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    EXPECT_EQ(DRVF_LanSendRecvPacketFromFilterFromQueue(eth1_), 0);
    kglue::OnLock(&eth1_->sendlock, nullptr);

    ASSERT_GE(empty_looks, 2);
    std::vector<uint32_t> ids;
    for (const auto& f : kglue::Captured()) {
        ids.push_back(IdOf(f.bytes));
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(eth1_->sending, 0);
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
}

TEST_F(SendPassTest, ConcurrentProducersPassesAndCompletions) {
    kglue::SetCompletion(kglue::Completion::Deferred);
    constexpr int kThreads = 4;
    constexpr uint32_t kPerThread = 300;
    std::atomic<bool> done{false};
    std::thread completer([&] {
        while (!done.load()) {
            kglue::CompleteAll();
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            for (uint32_t i = 0; i < kPerThread; ++i) {
                const uint32_t id = static_cast<uint32_t>(t) * kPerThread + i;
                AdapterListEntry* entry = id % 3 ? eth0_ : eth1_;
                FrameBuffer* f = NewFrame(entry, static_cast<uint8_t>(id % 2), TestFrame(id));
                ASSERT_NE(f, nullptr);
                DrvFilterLock(FILTER_LOCK_PACKET);
                DrvSetFrameToSend_checkadapter(f);
                DrvFilterUnLock(FILTER_LOCK_PACKET);
                Zorv_net_inputoutput_CheckQueue();
            }
        });
    }
    for (auto& p : producers) {
        p.join();
    }
    Zorv_net_inputoutput_CheckQueue();
    done = true;
    completer.join();
    kglue::CompleteAll();

    std::set<uint32_t> ids;
    for (const auto& f : kglue::Captured()) {
        EXPECT_TRUE(ids.insert(IdOf(f.bytes)).second) << "frame sent twice";
    }
    EXPECT_EQ(ids.size(), kThreads * kPerThread);
    EXPECT_EQ(QUEUE_CountPendingForAllFLT(), 0u);
    EXPECT_EQ(PoolFree(), VMEM_POOL_BYTES);
}

}  // namespace
}  // namespace ktest
