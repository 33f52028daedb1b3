// Fixture of the kernel core's unit tests: a fresh glue for every test,
// checked at the end for leaks and misuse, and the parts of the core the
// frame path needs.
#ifndef ZORV_TESTS_KERNEL_KERNEL_TEST_H
#define ZORV_TESTS_KERNEL_KERNEL_TEST_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "DevNotifier.h"
#include "DrvFunctions.h"
#include "cli_filt.h"
#include "kernel_glue.h"

namespace ktest {

using Bytes = std::vector<uint8_t>;

// An Ethernet II frame: destination, source, EtherType, then payload.
Bytes EthernetFrame(const Bytes& dst, const Bytes& src, uint16_t ethertype, const Bytes& payload);

// An IPv4/UDP packet (checksums filled in) with `payload` as its data.
Bytes Ipv4Udp(uint32_t src, uint32_t dst, uint16_t sport, uint16_t dport, const Bytes& payload);

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts what the frame path needs: the module extension, the packet
    // buffer pool, the filter core's started flag and its frame work block.
    void StartFramePath();
    // Removes the test's adapters and stops all of it again.
    void StopFramePath();

    // An adapter entry of a new harness device, bound, accepted and ready
    // the way binding an interface leaves it, at the head of the adapter list.
    AdapterListEntry* AddAdapter(const std::string& name, uint8_t type = AD_TYPE_ETHERNET,
                                 FilterRecvHandler handler = nullptr);
    // Unbinds it: out of the list, no longer accepted, closed, its queues
    // released, freed.
    void RemoveAdapter(AdapterListEntry* entry);

    // A pool frame for entry's adapter with a copy of bytes (null without
    // pool memory). Takes filter lock 0 for the pool.
    FrameBuffer* NewFrame(AdapterListEntry* entry, uint8_t side, const Bytes& bytes);
    // Produces a frame as the filter core does: built and sent under filter
    // lock 0 with DrvSetFrameToSend_checkadapter.
    void Produce(AdapterListEntry* entry, uint8_t side, const Bytes& bytes);

    // Bytes the pool has free.
    uint64_t PoolFree() const;

private:
    bool frame_path_ = false;
    std::vector<AdapterListEntry*> adapters_;
    kglue::MemoryStats base_memory_;
    size_t base_locks_ = 0;
    size_t base_netbufs_ = 0;
};

// Receive handler that answers every frame with a copy whose MAC addresses
// are swapped, sent back the way it came (network frames to the wire, host
// frames to the host), and takes the original.
int32_t ReflectHandler(FilterAdapter* adapter, int32_t direction, KernNetBuf* netbuf, uint32_t len);

}  // namespace ktest

#endif  // ZORV_TESTS_KERNEL_KERNEL_TEST_H
