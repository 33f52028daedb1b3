#include "fake_resolver.h"

#include <mutex>

#include "common/net_helper.h"

namespace {

std::mutex mutex;
std::map<std::string, uint32_t> table;
int calls = 0;

}  // namespace

namespace zorv_test {

void set_resolvable_names(std::map<std::string, uint32_t> names) {
    std::lock_guard<std::mutex> lock(mutex);
    table = std::move(names);
    calls = 0;
}

int resolution_count() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
}

}  // namespace zorv_test

uint32_t resolveDNS_UL(const std::string& host) {
    std::lock_guard<std::mutex> lock(mutex);
    ++calls;
    auto it = table.find(host);
    return it != table.end() ? it->second : 0;
}
