#include "utils/utl_timer.h"

#include <sys/select.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace {

struct TimerEntry {
    uint64_t id;  // 0: free
    uint32_t period;
    utl_tmr_callback callback;
    uint64_t user_arg;
    int32_t remaining;  // 0: next firing is the last; < 0: for ever
    int32_t suspend;
    uint64_t due;  // on the clock of due times
};
static_assert(sizeof(TimerEntry) == 48, "table size is reported as capacity * 48");

constexpr uint32_t kGrowBy = 16;
constexpr uint32_t kMinPeriod = 10;

uint64_t monotonic_ms() {
    struct timespec ts;
    if (::clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

struct TimerService {
    // Recursive, so that a holder of utl_tmr_LockTimer may use the service.
    std::recursive_mutex mutex;
    std::condition_variable_any wake;  // the worker waits here
    std::condition_variable_any idle;  // utl_tmr_WaitIdle waits here
    std::vector<TimerEntry> table;     // size() is the capacity
    uint64_t last_id = 0;
    bool inited = false;
    // Each start of the service gets a new generation; a worker serves only
    // its own and ends as soon as the service moves on.
    uint64_t generation = 0;
    std::thread worker;
    uint64_t idle_rounds = 0;
    // The thread holding the mutex through utl_tmr_LockTimer, and how often.
    std::atomic<std::thread::id> holder{};
    uint32_t holds = 0;
    std::atomic<utl_tmr_clock> clock{monotonic_ms};
};

// Never destroyed: a worker may outlive static destruction at exit.
TimerService& service() {
    static TimerService* s = new TimerService;
    return *s;
}

uint64_t now_ms(TimerService& s) {
    return s.clock.load()();
}

TimerEntry* find_entry(TimerService& s, uint64_t id) {
    if (id == 0)
        return nullptr;
    for (TimerEntry& e : s.table) {
        if (e.id == id)
            return &e;
    }
    return nullptr;
}

// The timer with that id while the service runs; null otherwise.
TimerEntry* live_entry(TimerService& s, uint64_t id) {
    return s.inited ? find_entry(s, id) : nullptr;
}

void worker_main(TimerService& s, uint64_t generation) {
    std::unique_lock lock(s.mutex);
    while (s.inited && s.generation == generation) {
        const uint64_t now = now_ms(s);

        // The earliest due timer; on equal due times the later entry wins.
        TimerEntry* next = nullptr;
        for (TimerEntry& e : s.table) {
            if (e.id != 0 && e.suspend == 0 && (next == nullptr || e.due <= next->due))
                next = &e;
        }

        if (next != nullptr && next->due < now) {
            const utl_tmr_callback callback = next->callback;
            const uint64_t user_arg = next->user_arg;
            const uint64_t id = next->id;
            if (next->remaining == 0) {
                *next = TimerEntry{};
                lock.unlock();
                callback(user_arg, 0);
                lock.lock();
                continue;
            }
            if (next->remaining > 0)
                --next->remaining;
            next->due = now + next->period;
            lock.unlock();
            const int32_t result = callback(user_arg, id);
            lock.lock();
            if (result != 0 && s.generation == generation) {
                if (TimerEntry* e = find_entry(s, id))
                    *e = TimerEntry{};
            }
            continue;
        }

        ++s.idle_rounds;
        s.idle.notify_all();
        if (next != nullptr) {
            // Due once the clock has passed the due time.
            const auto wait = std::chrono::milliseconds(next->due + 1 - now);
            s.wake.wait_until(lock, std::chrono::steady_clock::now() + wait);
        } else {
            s.wake.wait(lock);
        }
    }
}

}  // namespace

uint64_t utl_CurrentTimeMs() {
    struct timespec ts;
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0)
        return 0;
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

void utl_SleepMs(int32_t ms) {
    struct timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    ::select(0, nullptr, nullptr, nullptr, &tv);
}

int32_t utl_tmr_InitTimer() {
    TimerService& s = service();
    std::lock_guard lock(s.mutex);
    if (s.inited)
        return 0;
    if (now_ms(s) == 0)
        return 1;
    try {
        s.table.assign(kGrowBy, TimerEntry{});
        s.last_id = 0;
        const uint64_t generation = ++s.generation;
        s.inited = true;
        // The worker starts serving once this function releases the mutex.
        s.worker = std::thread(worker_main, std::ref(s), generation);
    } catch (const std::exception&) {
        s.inited = false;
        std::vector<TimerEntry>().swap(s.table);
        return 1;
    }
    return 0;
}

int32_t utl_tmr_DestroyTimer() {
    TimerService& s = service();
    std::thread worker;
    {
        std::lock_guard lock(s.mutex);
        if (!s.inited)
            return 1;
        s.inited = false;
        ++s.generation;
        std::vector<TimerEntry>().swap(s.table);
        worker = std::move(s.worker);
        s.wake.notify_all();
        s.idle.notify_all();
    }
    if (worker.joinable()) {
        // From a callback the worker cannot wait for itself: it ends on its own
        // once the callback returns.
        if (worker.get_id() == std::this_thread::get_id())
            worker.detach();
        else
            worker.join();
    }
    return 0;
}

uint64_t utl_tmr_AddTimerEx(uint32_t period_ms, utl_tmr_callback callback, uint64_t user_arg,
                            int32_t repeat, int32_t start_now) {
    if (callback == nullptr)
        return 0;
    TimerService& s = service();
    std::lock_guard lock(s.mutex);
    if (!s.inited)
        return 0;
    TimerEntry* slot = nullptr;
    for (TimerEntry& e : s.table) {
        if (e.id == 0) {
            slot = &e;
            break;
        }
    }
    if (slot == nullptr) {
        const size_t old_size = s.table.size();
        try {
            s.table.resize(old_size + kGrowBy, TimerEntry{});
        } catch (const std::bad_alloc&) {
            return 0;
        }
        slot = &s.table[old_size];
    }
    const uint64_t now = now_ms(s);
    *slot = TimerEntry{
        .id = ++s.last_id,
        .period = std::max(period_ms, kMinPeriod),
        .callback = callback,
        .user_arg = user_arg,
        .remaining = repeat,
        .suspend = 0,
        .due = start_now != 0 ? now : now + period_ms,
    };
    s.wake.notify_all();
    return slot->id;
}

int32_t utl_tmr_FindTimerEx(uint64_t id, int32_t remove) {
    TimerService& s = service();
    std::lock_guard lock(s.mutex);
    if (remove != 0) {
        if (TimerEntry* e = live_entry(s, id))
            *e = TimerEntry{};
    }
    return 1;
}

int32_t utl_tmr_SuspendTimer(uint64_t id) {
    TimerService& s = service();
    std::lock_guard lock(s.mutex);
    TimerEntry* e = live_entry(s, id);
    if (e == nullptr)
        return 1;
    ++e->suspend;
    return 0;
}

int32_t utl_tmr_ResumeTimer(uint64_t id) {
    TimerService& s = service();
    std::lock_guard lock(s.mutex);
    TimerEntry* e = live_entry(s, id);
    if (e == nullptr)
        return 1;
    if (e->suspend != 0) {
        e->suspend = 0;
        e->due = now_ms(s) + e->period;
        s.wake.notify_all();
    }
    return 0;
}

int32_t utl_tmr_GetTimersInfo(uint32_t* active, uint32_t* capacity, uint32_t* bytes) {
    if (active == nullptr && capacity == nullptr && bytes == nullptr)
        return 1;
    TimerService& s = service();
    std::lock_guard lock(s.mutex);
    if (!s.inited)
        return 1;
    if (active != nullptr) {
        *active = static_cast<uint32_t>(std::count_if(
            s.table.begin(), s.table.end(), [](const TimerEntry& e) { return e.id != 0; }));
    }
    if (capacity != nullptr)
        *capacity = static_cast<uint32_t>(s.table.size());
    if (bytes != nullptr)
        *bytes = static_cast<uint32_t>(s.table.size() * sizeof(TimerEntry));
    return 0;
}

int32_t utl_tmr_LockTimer() {
    TimerService& s = service();
    s.mutex.lock();
    if (!s.inited) {
        s.mutex.unlock();
        return 1;
    }
    s.holder.store(std::this_thread::get_id());
    ++s.holds;
    return 0;
}

int32_t utl_tmr_UnlockTimer() {
    TimerService& s = service();
    // Only the holder may release it.
    if (s.holder.load() != std::this_thread::get_id() || s.holds == 0)
        return 1;
    const bool inited = s.inited;
    if (--s.holds == 0)
        s.holder.store(std::thread::id());
    s.mutex.unlock();
    return inited ? 0 : 1;
}

void utl_tmr_SetClock(utl_tmr_clock clock) {
    service().clock.store(clock != nullptr ? clock : monotonic_ms);
}

uint64_t utl_tmr_NowMs() {
    return now_ms(service());
}

int32_t utl_tmr_WaitIdle(int32_t timeout_ms) {
    TimerService& s = service();
    std::unique_lock lock(s.mutex);
    if (!s.inited)
        return 1;
    // Every idle round counted after this point began with a fresh reading of
    // the clock, since the worker evaluates and goes idle under the mutex.
    const uint64_t start = s.idle_rounds;
    const uint64_t generation = s.generation;
    s.wake.notify_all();
    const bool settled = s.idle.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        return s.idle_rounds != start || !s.inited || s.generation != generation;
    });
    return settled && s.inited && s.generation == generation ? 0 : 1;
}
