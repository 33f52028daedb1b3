// Fixture of the kernel core's unit tests: a fresh glue for every test,
// checked at the end for leaks and misuse.
#ifndef ZORV_TESTS_KERNEL_KERNEL_TEST_H
#define ZORV_TESTS_KERNEL_KERNEL_TEST_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_glue.h"
#include "kernel_support.h"

namespace ktest {

// An adapter entry for a new harness device named `name` (see kernel_support.h).
inline AdapterListEntry* BindTestAdapter(const std::string& name, uint8_t type,
                                         FilterRecvHandler handler = &RecvHandler,
                                         const Bytes& hwaddr = {}, int32_t mtu = 1500) {
    return BindTestAdapter(kglue::MakeDevice(name), name, type, handler, hwaddr, mtu);
}

// The glue's private block of the adapter the core reports as the one whose
// frame it handles (FltGetCurrentPMSFilter), or null when it reports none.
inline void* CurrentAdapterBlock() {
    void* block = nullptr;
    return FltGetCurrentPMSFilter(&block) == 0 ? block : nullptr;
}

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The frame path of kernel_support.h, stopped again at the end of the
    // test; adapters added here are unbound first.
    void StartFramePath();
    void StopFramePath();
    AdapterListEntry* AddAdapter(const std::string& name, uint8_t type = AD_TYPE_ETHERNET,
                                 FilterRecvHandler handler = &RecvHandler);
    void RemoveAdapter(AdapterListEntry* entry);
    void Produce(AdapterListEntry* entry, uint8_t side, const Bytes& bytes);

    // Loads the whole module through Zorv_init_module (unloaded again at the
    // end of the test, after the adapters added here are unbound).
    void LoadModule();
    void UnloadModule();

private:
    bool frame_path_ = false;
    bool module_ = false;
    std::vector<AdapterListEntry*> adapters_;
    kglue::MemoryStats base_memory_;
    size_t base_locks_ = 0;
    size_t base_netbufs_ = 0;
};

}  // namespace ktest

#endif  // ZORV_TESTS_KERNEL_KERNEL_TEST_H
