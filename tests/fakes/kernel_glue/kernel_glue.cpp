// The user-space glue layer of the kernel core's tests.
#include "kernel_glue.h"

#include "entropy.h"

#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

struct KernNetDev {
    std::string name;
};

// While a buffer is alive it is listed in State::netbufs, and calls that take one look the pointer
// up there before reading it. KERN_netbuf_alloc sets to_device to 1 or 0; Queue expects 1 on the
// wire path and 0 on the host path.
struct KernNetBuf {
    std::vector<uint8_t> bytes;
    KernNetDev* dev = nullptr;
    int32_t to_device = -1;  // -1: a received frame made by the test
};

namespace kglue {
namespace {

// Set in each GlueLock at construction and compared by LockOf, to tell a lock from other memory a
// slot may point to.
constexpr uint64_t kLockMagic = 0x6b676c75656c6f63ull;
constexpr uint8_t kFreshMemory = 0xA5;  // KERN_kmalloc memory is not zeroed
// Sizes regs, reg_results and kRegNames, which are indexed by the numeric value of Reg. A new Reg
// value needs this raised and a name added at the same position.
constexpr size_t kRegs = 6;

// The lock a slot holds: a mutex of its own, so that ThreadSanitizer sees
// every lock of the core as what it is.
struct GlueLock {
    uint64_t magic = kLockMagic;
    std::mutex mutex;
    // The default id means that no thread holds the lock. Atomic because the lock, unlock and free
    // calls compare it without holding `mutex`.
    std::atomic<std::thread::id> owner{};
    std::atomic<uint64_t> acquisitions{0};
};

// A buffer accepted in Deferred mode and not yet reported complete. The glue owns it: Complete and
// CompleteAll pass it to Finish, which deletes it, and Reset deletes it without telling the core.
struct Pending {
    KernNetBuf* nb;
    KernNetDev* dev;
};

struct State {
    std::mutex mu;  // guards everything below (never held while calling the core)
    std::vector<std::string> violations;

    // Live KERN_kmalloc blocks with their requested sizes; live_bytes is the sum of these sizes.
    std::unordered_map<void*, size_t> blocks;
    size_t live_bytes = 0;
    // The next call number for alloc_rule, from 0 after a Reset. Calls made to fail take a number
    // too, while `allocations` counts successes only.
    uint64_t alloc_calls = 0;
    uint64_t allocations = 0;
    uint64_t alloc_failures = 0;
    AllocFailureRule alloc_rule;
    int fail_next_allocs = 0;

    std::unordered_set<GlueLock*> locks;
    // Stays set after that slot's lock is freed, until the next init or Reset.
    const KernLockSlot* last_init_slot = nullptr;
    // Lock-order graph: after[a] holds every lock taken while a was held.
    std::unordered_map<const GlueLock*, std::unordered_set<const GlueLock*>> after;
    std::vector<LargeAllocation> large_allocations;
    std::unordered_map<const GlueLock*, std::function<void()>> lock_hooks;
    std::vector<std::string> printk;

    std::vector<std::unique_ptr<KernNetDev>> devices;
    std::unordered_set<KernNetBuf*> netbufs;
    int fail_netbuf_allocs = 0;
    bool fail_getdata = false;
    std::vector<Frame> captured;
    bool capture = true;
    Completion completion = Completion::Immediate;
    int refuse_queues = 0;
    std::deque<Pending> pending;
    std::function<void(const Frame&)> on_queue;

    Registration regs[kRegs];
    int32_t reg_results[kRegs] = {};
    uint32_t addinfolen = 32;

    std::vector<Signal> signals;
    bool fail_signals = false;

    int64_t clock_sec = 0;  // seconds since 1970-01-01, UTC taken as local
    int64_t clock_nsec = 0;

    bool simd_allowed = true;
    SimdStats simd;

    std::string file_root;
    std::unordered_set<FILE*> files;
    uint64_t guard_saves = 0;
};

State& S() {
    static State* state = new State;  // never destroyed: core threads may outlive statics
    return *state;
}

// Locks the calling thread holds, in the order taken. Being thread-local, it is read without
// State::mu.
thread_local std::vector<const GlueLock*> t_held;
// Sections open on this thread; SimdStats::open counts those of all threads together.
thread_local int t_simd_open = 0;
thread_local std::vector<Context> t_context;  // declared contexts, innermost last
// Set while a lock hook runs, so that locks taken by the hook do not start hooks again.
thread_local bool t_in_lock_hook = false;

// Only the innermost declared context counts, so a Process scope inside a Softirq one is not
// atomic by itself. A held glue lock or an open SIMD section makes the thread atomic whatever
// context is declared.
bool AtomicHere() {
    return (!t_context.empty() && t_context.back() == Context::Softirq) || !t_held.empty() ||
           t_simd_open > 0;
}

// What makes the calling thread atomic, for misuse texts.
std::string AtomicReason() {
    // Tests in the order of AtomicHere, so the first cause is named when several apply. The final
    // return assumes that AtomicHere is true.
    if (!t_context.empty() && t_context.back() == Context::Softirq) {
        return "softirq context";
    }
    if (!t_held.empty()) {
        return "process context under a spin lock";
    }
    return "a SIMD section";
}

// The caller holds s.mu. Printing at once keeps the text visible even when Fatal aborts before a
// test can read the list.
void ViolationLocked(State& s, const std::string& what) {
    std::fprintf(stderr, "kernel glue: %s\n", what.c_str());
    s.violations.push_back(what);
}

// Locks State::mu itself, so code that already holds it has to call ViolationLocked: one thread
// cannot lock a std::mutex twice.
void Violation(const std::string& what) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    ViolationLocked(s, what);
}

// Glue functions that may sleep in a kernel (file calls, registrations).
void MaySleep(const char* fn) {
    // Has to run before the caller takes State::mu, because Violation locks it. The misuse is only
    // recorded, and the caller carries on.
    if (AtomicHere()) {
        Violation(std::string(fn) + ": may sleep, called in " + AtomicReason());
    }
}

std::string LockName(const GlueLock* lock) {
    char text[32];
    std::snprintf(text, sizeof(text), "%p", static_cast<const void*>(lock));
    return text;
}

// True when `to` is reachable from `from` in the lock-order graph.
bool OrderedBeforeLocked(const State& s, const GlueLock* from, const GlueLock* to) {
    std::vector<const GlueLock*> stack{from};
    // Marking a lock when it is pushed keeps it from being expanded twice, and ends the walk even
    // after a recorded inversion has put a cycle into the graph.
    std::unordered_set<const GlueLock*> seen{from};
    while (!stack.empty()) {
        const GlueLock* cur = stack.back();
        stack.pop_back();
        if (cur == to) {
            return true;
        }
        auto it = s.after.find(cur);
        if (it == s.after.end()) {
            continue;
        }
        for (const GlueLock* next : it->second) {
            if (seen.insert(next).second) {
                stack.push_back(next);
            }
        }
    }
    return false;
}

// Records that `lock` is about to be taken while the calling thread holds
// t_held, as lockdep does: an order that closes a cycle with the orders seen
// before (on any thread) is an inversion, whether or not it deadlocks now.
void RecordLockOrder(const GlueLock* lock) {
    if (t_held.empty()) {
        return;
    }
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    for (const GlueLock* held : t_held) {
        // Example: A then B was recorded as after[A] = {B}. Taking A while holding B finds B
        // reachable from A and is reported. The new edge is stored even then, so the same pair is
        // not reported again.
        auto& next = s.after[held];
        if (next.count(lock)) {
            continue;
        }
        if (OrderedBeforeLocked(s, lock, held)) {
            ViolationLocked(s, "KERN_spin_lock_lock: lock order inversion: " + LockName(lock) +
                                   " taken while holding " + LockName(held) +
                                   ", which was taken while holding it before");
        }
        next.insert(lock);
    }
}

// Removes the lock from both ends of the graph. A later lock may be allocated at the same address
// and would otherwise inherit orders that were never its own.
void ForgetLockLocked(State& s, const GlueLock* lock) {
    s.after.erase(lock);
    for (auto& [from, next] : s.after) {
        next.erase(lock);
    }
}

// For misuse after which going on would follow a bad pointer or lock a mutex twice. Call it
// without State::mu, which Violation takes.
[[noreturn]] void Fatal(const std::string& what) {
    Violation(what);
    std::abort();
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Years are counted from March, so that a leap day comes last and January and February belong
    // to the year before. 2026-03-14 gives era 5, yoe 26, doy 13 and doe 9509, and 5 * 146097 +
    // 9509 - 719468 = 20526.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // gives era -1 and yoe 399, which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int32_t* y, int32_t* m, int32_t* d) {
    // Undoes DaysFromCivil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, which is
    // day 1 of month 1. January belongs to the March-based year before, so the year is 369 + 1600
    // + 1 = 1970.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int32_t>(yoe + era * 400 + (*m <= 2));
}

ClockParts PartsLocked(const State& s) {
    ClockParts p{};
    // Rounds down for times before 1970. A clock_sec of -1 gives days -1 and secs 86399, which is
    // 23:59:59 on 1969-12-31; plain division would give day 0 and a negative time of day.
    const int64_t days = (s.clock_sec >= 0 ? s.clock_sec : s.clock_sec - 86399) / 86400;
    const int64_t secs = s.clock_sec - days * 86400;
    CivilFromDays(days, &p.year, &p.month, &p.day);
    p.hour = static_cast<int32_t>(secs / 3600);
    p.min = static_cast<int32_t>(secs / 60 % 60);
    p.sec = static_cast<int32_t>(secs % 60);
    // Nanoseconds since 1970-01-01, the scale Queue also uses for a frame's time_ns.
    p.time64 = s.clock_sec * 1000000000 + s.clock_nsec;
    return p;
}

// The caller holds s.mu. The time fields are summed without a range check, so minute 90 carries
// into the next hour.
void SetClockLocked(State& s, int32_t year, int32_t month, int32_t day, int32_t hour, int32_t min,
                    int32_t sec) {
    s.clock_sec = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + min * 60 + sec;
    s.clock_nsec = 0;
}

GlueLock* LockOf(const KernLockSlot* slot, const char* fn) {
    if (!slot) {
        Fatal(std::string(fn) + ": null lock slot");
    }
    auto* lock = reinterpret_cast<GlueLock*>(static_cast<uintptr_t>(slot->opaque));
    // Alignment is tested before the magic is read. A slot left in fresh KERN_kmalloc memory has
    // the low byte 0xA5, whose last three bits are 5, so it is rejected without following the
    // pointer. A freed slot holds 0 and stops at the null test.
    if (!lock || (reinterpret_cast<uintptr_t>(lock) & 7) != 0 || lock->magic != kLockMagic) {
        Fatal(std::string(fn) + ": slot holds no lock (never initialised or already freed)");
    }
    return lock;
}

// Looks the pointer up without reading through it. Null counts as unknown, and `fn` names the
// caller in the violation.
bool KnownNetBufLocked(State& s, const KernNetBuf* nb, const char* fn) {
    if (nb && s.netbufs.count(const_cast<KernNetBuf*>(nb))) {
        return true;
    }
    ViolationLocked(s, std::string(fn) + ": unknown packet buffer");
    return false;
}

// Reports a taken buffer finished to the core, then releases it.
void Finish(KernNetBuf* nb, KernNetDev* dev) {
    // Called without State::mu, so that the core can use glue functions from its completion. The
    // buffer stays listed meanwhile and is still recognised. The core must not free it, because it
    // is deleted right below.
    Zorv_net_inputoutput_complete(0, nb, dev);
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.netbufs.erase(nb);
    delete nb;
}

// Works in three stages: under State::mu it checks and records the buffers, then without the lock
// it runs the test's hook, and last, in Immediate mode, it finishes each buffer before returning.
// An answer of 0 means that the glue has taken the buffers and the caller must not free them.
int32_t Queue(KernNetBuf** nbs, int32_t count, KernNetDev* dev, Path path, const char* fn) {
    State& s = S();
    std::vector<Frame> taken;
    std::function<void(const Frame&)> hook;
    Completion mode;
    {
        std::lock_guard<std::mutex> g(s.mu);
        if (!nbs || count <= 0) {
            ViolationLocked(s, std::string(fn) + ": no buffers");
            return 1;
        }
        // One refusal is used up per call, whatever its buffer count. Nothing is captured or
        // pending yet, so the buffers stay with the caller.
        if (s.refuse_queues > 0) {
            --s.refuse_queues;
            return 1;
        }
        const int64_t now = s.clock_sec * 1000000000 + s.clock_nsec;
        for (int32_t i = 0; i < count; ++i) {
            KernNetBuf* nb = nbs[i];
            if (!KnownNetBufLocked(s, nb, fn)) {
                return 1;
            }
            // Reported, but the buffer is still taken. A frame from MakeNetBuf has to_device -1
            // and so matches neither path.
            if (nb->dev != dev || nb->to_device != (path == Path::Wire ? 1 : 0)) {
                ViolationLocked(s, std::string(fn) + ": buffer made for another device or path");
            }
            Frame f;
            f.path = path;
            f.device = dev;
            f.bytes = nb->bytes;
            f.time_ns = now;
            // Finish deletes the buffer, so in a captured frame this pointer may serve only to
            // identify it.
            f.netbuf = nb;
            if (s.capture) {
                s.captured.push_back(f);
            }
            taken.push_back(std::move(f));
            // Listed before the hook runs, so that the hook can already call Complete for this
            // buffer.
            if (s.completion == Completion::Deferred) {
                s.pending.push_back({nb, dev});
            }
        }
        // Copied under the lock: a hook that calls OnQueue or SetCompletion changes later calls,
        // not this one.
        hook = s.on_queue;
        mode = s.completion;
    }
    if (hook) {
        for (const Frame& f : taken) {
            hook(f);
        }
    }
    if (mode == Completion::Immediate) {
        for (int32_t i = 0; i < count; ++i) {
            Finish(nbs[i], dev);
        }
    }
    return 0;
}

const char* const kRegNames[kRegs] = {"hooks", "device notifier", "power notifier",
                                      "control device", "event signal", "timer"};

// The call is counted and `argument` kept even when a scripted failure is returned, but only a
// result of 0 makes the kind active. Success on a kind that is already active is reported and
// still answers 0.
int32_t Register(Reg what, uint32_t argument) {
    MaySleep((std::string("register ") + kRegNames[static_cast<size_t>(what)]).c_str());
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    Registration& r = s.regs[static_cast<size_t>(what)];
    ++r.register_calls;
    r.argument = argument;
    const int32_t result = s.reg_results[static_cast<size_t>(what)];
    if (result == 0) {
        if (r.active) {
            ViolationLocked(
                s, "registered twice (kind " + std::to_string(static_cast<int>(what)) + ")");
        }
        r.active = true;
    }
    return result;
}

// A call without an active registration is reported and counted as well; `active` is false
// afterwards in both cases.
void Unregister(Reg what) {
    MaySleep((std::string("unregister ") + kRegNames[static_cast<size_t>(what)]).c_str());
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    Registration& r = s.regs[static_cast<size_t>(what)];
    ++r.unregister_calls;
    if (!r.active) {
        ViolationLocked(s, "deregistered without a registration (kind " +
                               std::to_string(static_cast<int>(what)) + ")");
    }
    r.active = false;
}

// A call is recorded even if its pid is bad, the event is not registered or it is told to fail, so
// Signals() shows what the core attempted. Zero means success.
int32_t SignalCall(bool send, int32_t pid) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    const char* fn = send ? "KERN_SendEvent" : "KERN_ClearEvent";
    if (pid <= 0) {
        ViolationLocked(s, std::string(fn) + ": pid " + std::to_string(pid));
    }
    if (!s.regs[static_cast<size_t>(Reg::Event)].active) {
        ViolationLocked(s, std::string(fn) + ": event signal not registered");
    }
    s.signals.push_back({send, pid});
    return s.fail_signals ? 1 : 0;
}

// The file folder goes with the process, also when no Reset follows its last
// use. A core thread that still holds the state at exit keeps it.
void RemoveFileRootAtExit() {
    State& s = S();
    std::unique_lock<std::mutex> g(s.mu, std::try_to_lock);
    if (g.owns_lock() && !s.file_root.empty()) {
        // With an error code remove_all reports failures without throwing them; an exception that
        // leaves an exit handler would end in std::terminate.
        std::error_code ec;
        std::filesystem::remove_all(s.file_root, ec);
        s.file_root.clear();
    }
}

std::string FileRootLocked(State& s) {
    // The static is initialised once, so there is one exit handler however often Reset removes the
    // folder and a later call makes a new one.
    static const bool removed_at_exit = std::atexit(RemoveFileRootAtExit) == 0;
    (void)removed_at_exit;
    if (s.file_root.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/kglue-XXXXXX";
        // mkdtemp replaces the X characters in place, so tmpl holds the real path afterwards.
        if (!mkdtemp(tmpl.data())) {
            ViolationLocked(s, "cannot create the file folder");
            return {};
        }
        s.file_root = tmpl;
    }
    return s.file_root;
}

// The path inside the file folder, or empty for a path that would leave it.
std::string ResolveLocked(State& s, const char* path) {
    if (!path || !*path) {
        return {};
    }
    std::string rel = path;
    size_t start = 0;
    // Checks each part between slashes: `a/../b` is refused, while `a/..x` passes because that
    // part is three characters long.
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) {
            end = rel.size();
        }
        if (rel.compare(start, end - start, "..") == 0 && end - start == 2) {
            return {};
        }
        start = end + 1;
    }
    // An absolute path lands inside the folder too: `/etc/x` becomes `etc/x` below the root.
    rel.erase(0, rel.find_first_not_of('/'));
    const std::string root = FileRootLocked(s);
    return root.empty() ? std::string() : root + "/" + rel;
}

std::string Format(const char* format, va_list args) {
    // The first vsnprintf only measures, but it uses up its va_list, so it gets a copy and `args`
    // is left for the second. The extra byte takes the terminating zero and is cut off again.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0) {
        return {};
    }
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

// ------------------------------------------------------------------ API

void Reset() {
    // Runs before State::mu is taken; the entropy state has a mutex of its own.
    ResetEntropy();
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    // Blocks, locks, the lock-order graph and buffers that are not pending are kept, so Memory(),
    // LiveLocks() and LiveNetBufs() still show what the core has not released.
    s.violations.clear();
    s.large_allocations.clear();
    s.lock_hooks.clear();
    s.last_init_slot = nullptr;
    s.alloc_calls = 0;
    s.allocations = 0;
    s.alloc_failures = 0;
    s.alloc_rule = nullptr;
    s.fail_next_allocs = 0;
    s.printk.clear();
    // Deferred buffers belong to the glue, so they are deleted here, and the core gets no
    // completion for them.
    for (const Pending& p : s.pending) {
        s.netbufs.erase(p.nb);
        delete p.nb;
    }
    s.pending.clear();
    // Pointers from MakeDevice are invalid from here on, so nothing may still be using a device.
    s.devices.clear();
    s.fail_netbuf_allocs = 0;
    s.fail_getdata = false;
    s.captured.clear();
    s.capture = true;
    s.completion = Completion::Immediate;
    s.refuse_queues = 0;
    s.on_queue = nullptr;
    for (size_t i = 0; i < kRegs; ++i) {
        s.regs[i] = Registration{};
        s.reg_results[i] = 0;
    }
    s.addinfolen = 32;
    s.signals.clear();
    s.fail_signals = false;
    // Day 20526 at noon: clock_sec becomes 20526 * 86400 + 43200 = 1773489600.
    SetClockLocked(s, 2026, 3, 14, 12, 0, 0);
    s.simd_allowed = true;
    s.simd = SimdStats{};
    // Closes what the core left open before the folder is removed below.
    for (FILE* f : s.files) {
        std::fclose(f);
    }
    s.files.clear();
    if (!s.file_root.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(s.file_root, ec);
        s.file_root.clear();
    }
    s.guard_saves = 0;
}

std::vector<std::string> Violations() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return s.violations;
}

std::vector<std::string> TakeViolations() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    std::vector<std::string> taken;
    // Reads and empties the list in one locked step, so a violation from another thread lands in
    // this result or the next and is not lost between them.
    taken.swap(s.violations);
    return taken;
}

MemoryStats Memory() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    MemoryStats m;
    m.live_blocks = s.blocks.size();
    m.live_bytes = s.live_bytes;
    m.allocations = s.allocations;
    m.failures = s.alloc_failures;
    return m;
}

// KERN_kmalloc runs the rule under State::mu, so the rule must not call glue functions that lock
// it. It gets the size and the call number; an empty function removes it.
void FailAllocations(AllocFailureRule rule) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.alloc_rule = std::move(rule);
}

// Replaces the remaining count instead of adding to it. While the count lasts, the rule is not
// asked.
void FailNextAllocations(int count) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.fail_next_allocs = count;
}

size_t LiveLocks() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return s.locks.size();
}

const KernLockSlot* LastInitialisedSlot() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return s.last_init_slot;
}

size_t LocksHeldByThisThread() {
    return t_held.size();
}

bool HeldByThisThread(const KernLockSlot* slot) {
    if (!slot) {
        return false;
    }
    // Compares addresses only and does not follow the slot's value, so the slot need not hold a
    // live lock.
    const auto* lock = reinterpret_cast<const GlueLock*>(static_cast<uintptr_t>(slot->opaque));
    for (const GlueLock* held : t_held) {
        if (held == lock) {
            return true;
        }
    }
    return false;
}

uint64_t Acquisitions(const KernLockSlot* slot) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    auto* lock = slot ? reinterpret_cast<GlueLock*>(static_cast<uintptr_t>(slot->opaque)) : nullptr;
    // Membership is tested before the pointer is followed, so a freed or uninitialised slot gives
    // 0. Holding State::mu keeps KERN_spin_lock_free from deleting the lock during the read.
    if (!lock || !s.locks.count(lock)) {
        return 0;
    }
    return lock->acquisitions.load(std::memory_order_relaxed);
}

std::vector<std::string> PrintkLines() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return s.printk;
}

// State owns the device until Reset. Its address stays the same while the vector grows, and
// KERN_netbuf_alloc recognises devices by that address.
KernNetDev* MakeDevice(const std::string& name) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.devices.push_back(std::make_unique<KernNetDev>());
    s.devices.back()->name = name;
    return s.devices.back().get();
}

std::string DeviceName(const KernNetDev* dev) {
    return dev ? dev->name : std::string();
}

// Not subject to the scripted allocation failures. to_device stays -1, and the caller releases the
// buffer with KERN_netbuf_free.
KernNetBuf* MakeNetBuf(KernNetDev* dev, const std::vector<uint8_t>& bytes) {
    auto* nb = new KernNetBuf;
    nb->bytes = bytes;
    nb->dev = dev;
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.netbufs.insert(nb);
    return nb;
}

std::vector<uint8_t> NetBufBytes(const KernNetBuf* nb) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return KnownNetBufLocked(s, nb, "NetBufBytes") ? nb->bytes : std::vector<uint8_t>();
}

size_t LiveNetBufs() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return s.netbufs.size();
}

void FailNetBufAllocs(int count) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.fail_netbuf_allocs = count;
}

void FailNetBufGetData(bool fail) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.fail_getdata = fail;
}

// Scopes nest per thread and the destructor pops the innermost, so they must end on the thread
// that made them and in reverse order.
ContextScope::ContextScope(Context context) {
    t_context.push_back(context);
}

ContextScope::~ContextScope() {
    t_context.pop_back();
}

Context CurrentContext() {
    return t_context.empty() ? Context::Process : t_context.back();
}

bool InAtomicContext() {
    return AtomicHere();
}

// The hook belongs to the lock in the slot and goes when that lock is freed. An empty function
// removes it. LockOf comes before State::mu because it may call Fatal.
void OnLock(const KernLockSlot* slot, std::function<void()> before) {
    const GlueLock* lock = LockOf(slot, "OnLock");
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    if (before) {
        s.lock_hooks[lock] = std::move(before);
    } else {
        s.lock_hooks.erase(lock);
    }
}

std::vector<LargeAllocation> LargeAllocations() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return s.large_allocations;
}

int32_t Inject(KernNetDev* dev, int32_t dir, const std::vector<uint8_t>& frame,
               bool run_send_pass) {
    ContextScope softirq(Context::Softirq);  // packet hooks run in softirq context
    KernNetBuf* nb = MakeNetBuf(dev, frame);
    const int32_t verdict = Zorv_net_inputoutputEx(dir, nb, dev, run_send_pass ? 1 : 0);
    // The frame is freed here whatever the verdict, so the core must not free it; if it did, this
    // call would report an unknown packet buffer.
    KERN_netbuf_free(nb);
    return verdict;
}

std::vector<Frame> Captured() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return s.captured;
}

size_t CapturedCount() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return s.captured.size();
}

void ClearCaptured() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.captured.clear();
}

void SetCapture(bool on) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.capture = on;
}

// Applies to later queue calls. Buffers already pending wait for Complete, CompleteAll or Reset.
void SetCompletion(Completion mode) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.completion = mode;
}

void RefuseNextQueues(int count) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.refuse_queues = count;
}

size_t PendingCompletions() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return s.pending.size();
}

bool Complete(const KernNetBuf* netbuf) {
    ContextScope softirq(Context::Softirq);  // as the transmit completion runs
    State& s = S();
    Pending p{};
    {
        // Finding and removing the entry under one lock means that of two threads asking for the
        // same buffer only one finishes it. The lock is dropped again before Finish calls the
        // core.
        std::lock_guard<std::mutex> g(s.mu);
        auto it = s.pending.begin();
        while (it != s.pending.end() && it->nb != netbuf) {
            ++it;
        }
        if (it == s.pending.end()) {
            return false;
        }
        p = *it;
        s.pending.erase(it);
    }
    Finish(p.nb, p.dev);
    return true;
}

size_t CompleteAll() {
    ContextScope softirq(Context::Softirq);
    State& s = S();
    size_t done = 0;
    // Takes one entry per round and drops the lock before Finish, so buffers that the core queues
    // from a completion in Deferred mode are finished and counted by this call too.
    for (;;) {
        Pending p{};
        {
            std::lock_guard<std::mutex> g(s.mu);
            if (s.pending.empty()) {
                return done;
            }
            p = s.pending.front();
            s.pending.pop_front();
        }
        Finish(p.nb, p.dev);
        ++done;
    }
}

void OnQueue(std::function<void(const Frame&)> hook) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.on_queue = std::move(hook);
}

Registration Registered(Reg what) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return s.regs[static_cast<size_t>(what)];
}

// Stays in force until it is set again or Reset runs, unlike the failures that are counted down. A
// result of 0 restores success.
void FailRegistration(Reg what, int32_t result) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.reg_results[static_cast<size_t>(what)] = result;
}

void SetAddInfoLen(uint32_t len) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.addinfolen = len;
}

std::vector<Signal> Signals() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return s.signals;
}

void ClearSignals() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.signals.clear();
}

void FailSignals(bool fail) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.fail_signals = fail;
}

void SetClock(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t min, int32_t sec) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    SetClockLocked(s, year, month, day, hour, min, sec);
}

// The clock stands still between calls, and a negative value moves it back.
void AdvanceClock(int64_t seconds) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.clock_sec += seconds;
}

ClockParts Clock() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return PartsLocked(s);
}

void SetSimdAllowed(bool allowed) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    s.simd_allowed = allowed;
}

SimdStats Simd() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return s.simd;
}

std::string FileRoot() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return FileRootLocked(s);
}

void WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes) {
    // Only the path is resolved under State::mu. The file work runs without it, and Violation can
    // then lock it to report errors.
    std::string full;
    {
        State& s = S();
        std::lock_guard<std::mutex> g(s.mu);
        full = ResolveLocked(s, relative.c_str());
    }
    if (full.empty()) {
        Violation("WriteFile: path outside the file folder: " + relative);
        return;
    }
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    FILE* f = std::fopen(full.c_str(), "wb");
    if (!f) {
        Violation("WriteFile: cannot write " + full);
        return;
    }
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    }
    std::fclose(f);
}

bool FileExists(const std::string& relative) {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    const std::string full = ResolveLocked(s, relative.c_str());
    return !full.empty() && ::access(full.c_str(), F_OK) == 0;
}

size_t OpenFiles() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return s.files.size();
}

uint64_t GuardSaveRequests() {
    State& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return s.guard_saves;
}

}  // namespace kglue

// ---------------------------------------------------------- glue functions

using kglue::Path;
using kglue::Reg;
using kglue::S;

extern "C" {

// Two locked stages surround the real allocation: the first decides whether to fail, the second
// books the block so that KERN_kfree will know it.
void* KERN_kmalloc(size_t size) {
    auto& s = S();
    const bool atomic = kglue::AtomicHere();
    {
        std::lock_guard<std::mutex> g(s.mu);
        // Larger requests are logged in any context but refused only in an atomic one. Such a
        // refusal takes no call number and is not counted in alloc_failures.
        if (size > kglue::kAtomicAllocLimit) {
            s.large_allocations.push_back({size, atomic});
            if (atomic) {
                kglue::ViolationLocked(s, "KERN_kmalloc: " + std::to_string(size) +
                                              " bytes in " + kglue::AtomicReason() +
                                              ", more than the atomic allocator serves");
                return nullptr;
            }
        }
        // Numbered before the failure is decided, so calls failed by FailNextAllocations advance
        // the rule's numbering as well.
        const uint64_t call = s.alloc_calls++;
        bool fail = false;
        if (s.fail_next_allocs > 0) {
            --s.fail_next_allocs;
            fail = true;
        } else if (s.alloc_rule) {
            fail = s.alloc_rule(size, call);
        }
        if (fail) {
            ++s.alloc_failures;
            return nullptr;
        }
    }
    // malloc(0) may return null, which would look like a failure. Asking for one byte gives a
    // zero-size request a pointer of its own, booked with size 0.
    void* p = std::malloc(size ? size : 1);
    if (!p) {
        return nullptr;
    }
    std::memset(p, kglue::kFreshMemory, size);
    std::lock_guard<std::mutex> g(s.mu);
    s.blocks[p] = size;
    s.live_bytes += size;
    ++s.allocations;
    return p;
}

void KERN_kfree(void* p) {
    if (!p) {
        return;
    }
    auto& s = S();
    {
        std::lock_guard<std::mutex> g(s.mu);
        auto it = s.blocks.find(p);
        if (it == s.blocks.end()) {
            kglue::ViolationLocked(s, "KERN_kfree: not a live KERN_kmalloc block");
            return;
        }
        // The entry goes before std::free. Afterwards another thread could get the same address
        // from malloc, and its new entry would be the one erased.
        s.live_bytes -= it->second;
        s.blocks.erase(it);
    }
    std::free(p);
}

void KERN_spin_lock_init(KernLockSlot* slot) {
    if (!slot) {
        kglue::Fatal("KERN_spin_lock_init: null lock slot");
    }
    auto* lock = new kglue::GlueLock;
    auto& s = S();
    {
        std::lock_guard<std::mutex> g(s.mu);
        // A slot may hold anything before its first init, so the old value is only looked up in
        // `locks` and not followed.
        auto* old = reinterpret_cast<kglue::GlueLock*>(static_cast<uintptr_t>(slot->opaque));
        if (s.locks.count(old)) {
            kglue::ViolationLocked(s, "KERN_spin_lock_init: slot already holds a live lock");
        }
        s.locks.insert(lock);
        s.last_init_slot = slot;
    }
    slot->opaque = reinterpret_cast<uintptr_t>(lock);
}

void KERN_spin_lock_free(KernLockSlot* slot) {
    if (!slot) {
        kglue::Fatal("KERN_spin_lock_free: null lock slot");
    }
    auto* lock = reinterpret_cast<kglue::GlueLock*>(static_cast<uintptr_t>(slot->opaque));
    auto& s = S();
    {
        std::lock_guard<std::mutex> g(s.mu);
        // Membership comes first, because only a listed pointer may be followed to read its owner.
        // A held lock is left alone: destroying a locked std::mutex is undefined.
        if (!s.locks.count(lock)) {
            kglue::ViolationLocked(s, "KERN_spin_lock_free: slot holds no live lock");
            return;
        }
        if (lock->owner.load() != std::thread::id()) {
            kglue::ViolationLocked(s, "KERN_spin_lock_free: lock is held");
            return;
        }
        s.locks.erase(lock);
        s.lock_hooks.erase(lock);
        kglue::ForgetLockLocked(s, lock);
    }
    // With 0 in the slot, LockOf ends a later use at its null test.
    slot->opaque = 0;
    delete lock;
}

void KERN_spin_lock_lock(KernLockSlot* slot) {
    kglue::GlueLock* lock = kglue::LockOf(slot, "KERN_spin_lock_lock");
    // Locking a std::mutex again on the same thread is undefined and may simply hang. The check
    // needs no lock, because a thread's id is stored and cleared only by that thread.
    if (lock->owner.load() == std::this_thread::get_id()) {
        kglue::Fatal("KERN_spin_lock_lock: taken again by the thread that holds it");
    }
    if (!kglue::t_in_lock_hook) {
        std::function<void()> hook;
        {
            // The hook is copied out and called without State::mu and before the lock is taken, so
            // a test can run other glue calls at exactly this point.
            auto& s = S();
            std::lock_guard<std::mutex> g(s.mu);
            auto it = s.lock_hooks.find(lock);
            if (it != s.lock_hooks.end()) {
                hook = it->second;
            }
        }
        if (hook) {
            kglue::t_in_lock_hook = true;
            hook();
            kglue::t_in_lock_hook = false;
        }
    }
    // Comes before the blocking call, so that an inversion is reported even if this very
    // acquisition deadlocks.
    kglue::RecordLockOrder(lock);
    lock->mutex.lock();
    lock->owner.store(std::this_thread::get_id());
    lock->acquisitions.fetch_add(1, std::memory_order_relaxed);
    kglue::t_held.push_back(lock);
}

void KERN_spin_lock_unlock(KernLockSlot* slot) {
    kglue::GlueLock* lock = kglue::LockOf(slot, "KERN_spin_lock_unlock");
    if (lock->owner.load() != std::this_thread::get_id()) {
        kglue::Violation("KERN_spin_lock_unlock: lock not held by this thread");
        return;
    }
    auto& held = kglue::t_held;
    // Searches from the most recent lock, but any release order works. std::next(it).base() is the
    // forward iterator to the element `it` names; it.base() would point one past it.
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (*it == lock) {
            held.erase(std::next(it).base());
            break;
        }
    }
    // Cleared while the mutex is still held. After the unlock another thread may already have
    // stored its id, and this store would wipe it.
    lock->owner.store(std::thread::id());
    lock->mutex.unlock();
}

void KERN_printk(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string line = kglue::Format(format, args);
    va_end(args);
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    auto& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    // The core reports its own misuse as the kernel's WARN does.
    if (line.rfind("WARNING:", 0) == 0) {
        kglue::ViolationLocked(s, line);
    }
    s.printk.push_back(std::move(line));
}

uint32_t KERN_netbuf_len(KernNetBuf* nb) {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return kglue::KnownNetBufLocked(s, nb, "KERN_netbuf_len")
               ? static_cast<uint32_t>(nb->bytes.size())
               : 0;
}

int32_t KERN_netbuf_getdata(KernNetBuf* nb, void* dst, uint32_t len) {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    // Only an unknown buffer is a violation. A null dst, the scripted failure or a length beyond
    // the bytes answers 1 and leaves dst untouched.
    if (!kglue::KnownNetBufLocked(s, nb, "KERN_netbuf_getdata") || !dst || s.fail_getdata ||
        len > nb->bytes.size()) {
        return 1;
    }
    std::memcpy(dst, nb->bytes.data(), len);
    return 0;
}

KernNetBuf* KERN_netbuf_alloc(KernNetDev* netdev, const void* data, uint32_t len,
                              int32_t to_device) {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    // Comes before the argument checks, so a call that is told to fail reports no misuse.
    if (s.fail_netbuf_allocs > 0) {
        --s.fail_netbuf_allocs;
        return nullptr;
    }
    bool known_device = false;
    for (const auto& dev : s.devices) {
        known_device = known_device || dev.get() == netdev;
    }
    // Reported, but the buffer is still made; null data with a length below ends the call instead.
    if (!known_device) {
        kglue::ViolationLocked(s, "KERN_netbuf_alloc: not a device of the glue");
    }
    if (!data && len > 0) {
        kglue::ViolationLocked(s, "KERN_netbuf_alloc: null data");
        return nullptr;
    }
    auto* nb = new KernNetBuf;
    if (len > 0) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        nb->bytes.assign(bytes, bytes + len);
    }
    nb->dev = netdev;
    nb->to_device = to_device ? 1 : 0;
    s.netbufs.insert(nb);
    return nb;
}

void KERN_netbuf_free(KernNetBuf* nb) {
    if (!nb) {
        return;
    }
    auto& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    if (!kglue::KnownNetBufLocked(s, nb, "KERN_netbuf_free")) {
        return;
    }
    // Deleting a deferred buffer here would leave a dead pointer in `pending`, which Complete
    // would later hand to the core.
    for (const kglue::Pending& p : s.pending) {
        if (p.nb == nb) {
            kglue::ViolationLocked(s, "KERN_netbuf_free: buffer was taken by the glue");
            return;
        }
    }
    s.netbufs.erase(nb);
    delete nb;
}

int32_t KERN_netbuf_queue_send(KernNetBuf** nbs, int32_t count, KernNetDev* netdev) {
    return kglue::Queue(nbs, count, netdev, Path::Wire, "KERN_netbuf_queue_send");
}

int32_t KERN_netbuf_queue_recv(KernNetBuf** nbs, int32_t count, KernNetDev* netdev) {
    return kglue::Queue(nbs, count, netdev, Path::Host, "KERN_netbuf_queue_recv");
}

int32_t KERN_net_register_hooks(void) {
    return kglue::Register(Reg::Hooks, 0);
}

void KERN_net_unregister_hooks(void) {
    kglue::Unregister(Reg::Hooks);
}

int32_t KERN_register_device_notifier(void) {
    return kglue::Register(Reg::DeviceNotifier, 0);
}

void KERN_unregister_device_notifier(void) {
    kglue::Unregister(Reg::DeviceNotifier);
}

uint32_t KERN_netdev_getaddinfolen(void) {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    return s.addinfolen;
}

int32_t KERN_register_pm_notifier(void) {
    return kglue::Register(Reg::PmNotifier, 0);
}

void KERN_unregister_pm_notifier(void) {
    kglue::Unregister(Reg::PmNotifier);
}

// The flags are kept as the registration's argument, where a test reads them through Registered.
int32_t KERN_RegisterDevice(uint32_t flags) {
    return kglue::Register(Reg::Device, flags);
}

void KERN_DeregisterDevice(void) {
    kglue::Unregister(Reg::Device);
}

int32_t KERN_RegisterEvent(void) {
    return kglue::Register(Reg::Event, 0);
}

void KERN_DeregisterEvent(void) {
    kglue::Unregister(Reg::Event);
}

int32_t KERN_SendEvent(int32_t pid) {
    return kglue::SignalCall(true, pid);
}

int32_t KERN_ClearEvent(int32_t pid) {
    return kglue::SignalCall(false, pid);
}

// Books the registration and keeps the period as its argument; no timer is started here.
int32_t KERN_InitTimer(uint32_t period_ms) {
    return kglue::Register(Reg::Timer, period_ms);
}

void KERN_DestroyTimer(void) {
    kglue::Unregister(Reg::Timer);
}

void KERN_DrvGetCurFtime(int32_t* sec, int32_t* min, int32_t* hour, int32_t* day, int32_t* month,
                         int32_t* year, int64_t* time64) {
    kglue::ClockParts p;
    {
        auto& s = S();
        std::lock_guard<std::mutex> g(s.mu);
        // One reading under the lock serves all outputs, so they describe the same moment even if
        // a test moves the clock meanwhile. Each output pointer may be null.
        p = kglue::PartsLocked(s);
    }
    if (sec)
        *sec = p.sec;
    if (min)
        *min = p.min;
    if (hour)
        *hour = p.hour;
    if (day)
        *day = p.day;
    if (month)
        *month = p.month;
    if (year)
        *year = p.year;
    if (time64)
        *time64 = p.time64;
}

int32_t KERN_fpu_try_begin(void) {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    // A refusal opens nothing, so no KERN_fpu_end may follow an answer of 0.
    if (!s.simd_allowed) {
        ++s.simd.refused;
        return 0;
    }
    if (kglue::t_simd_open > 0) {
        kglue::ViolationLocked(s, "KERN_fpu_try_begin: section already open on this thread");
    }
    // A nested section is reported above but still opened, so each granted begin needs its own
    // end.
    ++kglue::t_simd_open;
    ++s.simd.granted;
    ++s.simd.open;
    return 1;
}

void KERN_fpu_end(void) {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    // Returns before the decrements, so an unmatched end cannot take either count below zero.
    if (kglue::t_simd_open == 0) {
        kglue::ViolationLocked(s, "KERN_fpu_end: no section open on this thread");
        return;
    }
    --kglue::t_simd_open;
    --s.simd.open;
}

int32_t KERN_fopen(const char* path, void** handle, int32_t flags, int32_t mode) {
    (void)flags;
    (void)mode;
    kglue::MaySleep("KERN_fopen");
    auto& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    if (!handle) {
        return 1;
    }
    const std::string full = kglue::ResolveLocked(s, path);
    // Opens for reading whatever flags and mode say, so a missing file answers 1 and is not
    // created.
    FILE* f = full.empty() ? nullptr : std::fopen(full.c_str(), "rb");
    if (!f) {
        return 1;
    }
    s.files.insert(f);
    *handle = f;
    return 0;
}

void KERN_fclose(void* handle) {
    kglue::MaySleep("KERN_fclose");
    auto& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    auto* f = static_cast<FILE*>(handle);
    // Looked up first, because calling fclose on a stream that is already closed is undefined.
    if (!s.files.count(f)) {
        kglue::ViolationLocked(s, "KERN_fclose: not an open file");
        return;
    }
    s.files.erase(f);
    std::fclose(f);
}

int32_t KERN_funlink(const char* path) {
    kglue::MaySleep("KERN_funlink");
    auto& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    const std::string full = kglue::ResolveLocked(s, path);
    // A missing file and a refused path both answer 1, without a violation.
    return !full.empty() && ::unlink(full.c_str()) == 0 ? 0 : 1;
}

// Tells only equal (0) from different (1) and gives no order. Bytes are compared exactly, so names
// that differ in case differ here.
int32_t KERN_fnamecmp(const char* a, uint32_t alen, const char* b, uint32_t blen) {
    if (!a || !b || alen != blen) {
        return 1;
    }
    return std::memcmp(a, b, alen) == 0 ? 0 : 1;
}

// Only counts the request, for GuardSaveRequests; nothing is written.
void KERN_queue_fsguardcfgsave(void) {
    auto& s = S();
    std::lock_guard<std::mutex> g(s.mu);
    ++s.guard_saves;
}

}  // extern "C"
