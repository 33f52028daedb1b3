/*
 * Answers name lookups from a table that the test fills, and can make early lookups fail or hold
 * all of them back. One mutex guards the whole state. The condition variable announces both an
 * arriving lookup and the end of a hold, so each wait checks a condition of its own.
 */
#include "fake_resolver.h"

#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "common/net_helper.h"

namespace {

std::mutex mutex;
std::condition_variable changed;
std::map<std::string, uint32_t> table;
int calls = 0;
int answersFrom = 1;
bool held = false;
int waiting = 0;
pid_t lastThread = 0;

}  // namespace

namespace zorv_test {

void set_resolvable_names(std::map<std::string, uint32_t> names) {
    std::lock_guard<std::mutex> lock(mutex);
    table = std::move(names);
    calls = 0;
    answersFrom = 1;
    held = false;
    changed.notify_all();
}

int resolution_count() {
    std::lock_guard<std::mutex> lock(mutex);
    return calls;
}

void answer_from_call(int call) {
    std::lock_guard<std::mutex> lock(mutex);
    answersFrom = call;
}

int held_count() {
    std::lock_guard<std::mutex> lock(mutex);
    return waiting;
}

pid_t last_resolving_thread() {
    std::lock_guard<std::mutex> lock(mutex);
    return lastThread;
}

void hold_answers() {
    std::lock_guard<std::mutex> lock(mutex);
    held = true;
}

void release_answers() {
    std::lock_guard<std::mutex> lock(mutex);
    held = false;
    changed.notify_all();
}

bool wait_for_held(int count, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, limit, [count] { return waiting >= count; });
}

}  // namespace zorv_test

uint32_t resolveDNS_UL(const std::string& host) {
    std::unique_lock<std::mutex> lock(mutex);
    const int call = ++calls;
    lastThread = ::gettid();
    // Without a hold the mutex isn't given up before the decrement, so held_count never sees such
    // a lookup.
    ++waiting;
    changed.notify_all();
    changed.wait(lock, [] { return !held; });
    --waiting;
    // The number was taken on arrival, before the hold: with answersFrom at 3, calls 1 and 2 give
    // 0 and call 3 reads the table.
    if (call < answersFrom)
        return 0;
    auto it = table.find(host);
    return it != table.end() ? it->second : 0;
}
