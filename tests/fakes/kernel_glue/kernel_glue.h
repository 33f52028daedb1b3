// A user-space glue layer for the kernel core's tests.
//
// It implements every KERN_ function of kern_glue.h on top of the C library
// and records what the core does with it, so that a test can drive the core
// through its Zorv_ entry points and look at the results:
//
//   contexts     every call runs in a declared kernel context: process
//                (the default of a thread), softirq (packet hooks and
//                completions the harness drives, or a ContextScope), and
//                atomic while a spin lock is held or a SIMD section is open;
//                a call that may sleep (file calls, registrations) in atomic
//                context is recorded as a violation
//   memory       malloc with leak accounting and injectable failures; in
//                atomic context more than the kernel's atomic allocator
//                serves (order 3, 32 KiB) is refused and recorded
//   locks        each lock slot backed by its own mutex (ThreadSanitizer sees
//                the real lock rules); misuse is recorded as a violation, and
//                the orders in which threads take locks feed a lock-order
//                graph that records an inversion, as lockdep does
//   printk       lines captured; a line starting "WARNING:" (the core's own
//                report of misuse) is also a violation
//   net buffers  {bytes, device, direction}; the buffers the core hands over
//                are captured as wire (transmitted) or host (delivered)
//                frames and completed at once or when the test says so;
//                refusals and allocation failures are injectable
//   notifiers    registrations recorded, failures injectable
//   events       KERN_SendEvent / KERN_ClearEvent calls recorded
//   timer        recorded only: there is no timer thread, tests call the
//                timer entry themselves
//   clock        settable
//   SIMD         the section answers yes or no, as the test says
//   files        confined to a temporary folder of their own
//
// The harness only calls the core's exported Zorv_ entry points, so it links
// with the core's static archive as well as with the relocatable object.
#ifndef ZORV_TESTS_FAKES_KERNEL_GLUE_H
#define ZORV_TESTS_FAKES_KERNEL_GLUE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kern_glue.h"

namespace kglue {

// Forgets everything recorded and every harness-owned object (devices,
// deferred buffers, the file folder) and restores the defaults: no
// injected failures, immediate completion, SIMD allowed, the clock at
// 2026-03-14 12:00:00. Memory, locks and buffers the core still holds stay
// counted, so leaks show up in the next check.
void Reset();

// Misuse of the glue seen since the last Reset: freeing unknown memory,
// unlocking a lock that is not held, destroying a held lock, an unbalanced
// SIMD section and the like. Each text names the function.
std::vector<std::string> Violations();
// The same, forgetting them: for tests that cause misuse on purpose.
std::vector<std::string> TakeViolations();

// -------------------------------------------------------------- contexts
enum class Context {
    Process,  // may sleep unless a spin lock is held or a SIMD section open
    Softirq,  // never sleeps
};

// Runs the calling thread in `context` for the scope's lifetime (scopes
// nest). The timer entry, for instance, runs as
//   { kglue::ContextScope softirq(kglue::Context::Softirq); Zorv_DEV_NetTimerCallback(); }
class ContextScope {
public:
    explicit ContextScope(Context context);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;
};

Context CurrentContext();
// Softirq context, a spin lock held or a SIMD section open.
bool InAtomicContext();

// ---------------------------------------------------------------- memory
// The largest block the kernel's atomic allocator serves (order 3).
constexpr size_t kAtomicAllocLimit = 32768;

// KERN_kmalloc calls above kAtomicAllocLimit since Reset, granted (process
// context) or refused (atomic).
struct LargeAllocation {
    size_t size = 0;
    bool atomic = false;
};
std::vector<LargeAllocation> LargeAllocations();

struct MemoryStats {
    size_t live_blocks = 0;  // KERN_kmalloc blocks not yet freed
    size_t live_bytes = 0;
    uint64_t allocations = 0;  // successful KERN_kmalloc calls since Reset
    uint64_t failures = 0;     // injected failures since Reset
};
MemoryStats Memory();

// Decides for each KERN_kmalloc call (size, number of the call since Reset,
// from 0) whether it fails. An empty function: no failures.
using AllocFailureRule = std::function<bool(size_t size, uint64_t call)>;
void FailAllocations(AllocFailureRule rule);
// The next `count` KERN_kmalloc calls fail.
void FailNextAllocations(int count);

// ------------------------------------------------------------------ locks
size_t LiveLocks();  // slots initialised and not yet freed
// The slot the core initialised a lock in last (null before any), so that a
// test can find the lock an object of the core made for itself.
const KernLockSlot* LastInitialisedSlot();
size_t LocksHeldByThisThread();
bool HeldByThisThread(const KernLockSlot* slot);
uint64_t Acquisitions(const KernLockSlot* slot);  // of the lock now in slot
// Runs `before` each time a thread is about to take the lock now in slot,
// with no harness lock held, so that a test can act at an exact point of the
// core's locking (a hook's own lock calls do not run hooks). An empty
// function removes the hook; Reset and freeing the lock remove it too.
void OnLock(const KernLockSlot* slot, std::function<void()> before);

// ------------------------------------------------------------------- log
std::vector<std::string> PrintkLines();  // without their line breaks

// ------------------------------------------------------ devices, buffers
// A network device of the harness, alive until Reset.
KernNetDev* MakeDevice(const std::string& name);
std::string DeviceName(const KernNetDev* dev);

// A received frame as the glue would hand it to a packet hook. The caller
// owns it (KERN_netbuf_free).
KernNetBuf* MakeNetBuf(KernNetDev* dev, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> NetBufBytes(const KernNetBuf* nb);
// Packet buffers that exist: received frames not yet freed, buffers the core
// allocated and still owns, buffers handed over and not yet completed.
size_t LiveNetBufs();

// The next `count` KERN_netbuf_alloc calls fail; KERN_netbuf_getdata fails
// while `fail` is set.
void FailNetBufAllocs(int count);
void FailNetBufGetData(bool fail);

// Hands a received frame to the core as the packet hook does (dir 0 from the
// network, 1 from the host), in softirq context, and frees it afterwards,
// whatever the verdict (the glue drops a frame the core has taken). The
// verdict.
int32_t Inject(KernNetDev* dev, int32_t dir, const std::vector<uint8_t>& frame,
               bool run_send_pass = true);

// ----------------------------------------------- frames the core hands over
enum class Path {
    Wire,  // KERN_netbuf_queue_send: transmitted on the device
    Host,  // KERN_netbuf_queue_recv: delivered to the host stack
};

struct Frame {
    Path path = Path::Wire;
    KernNetDev* device = nullptr;
    std::vector<uint8_t> bytes;
    int64_t time_ns = 0;                 // harness clock at the hand-over
    const KernNetBuf* netbuf = nullptr;  // identity only; may be gone
};

// Every frame the glue has taken, in hand-over order.
std::vector<Frame> Captured();
size_t CapturedCount();
void ClearCaptured();
// Whether queue calls keep a copy of each frame for Captured() (on after
// Reset). Long-running harnesses that pass traffic switch it off.
void SetCapture(bool on);

enum class Completion {
    Immediate,  // finished inside the queue call
    Deferred,   // finished when the test calls Complete / CompleteAll
};
void SetCompletion(Completion mode);

// The next `count` queue calls refuse their buffers.
void RefuseNextQueues(int count);

size_t PendingCompletions();
// Finishes a deferred buffer in softirq context:
// Zorv_net_inputoutput_complete, then the buffer is freed. False when netbuf
// is not pending.
bool Complete(const KernNetBuf* netbuf);
// Finishes every deferred buffer, oldest first; the number finished.
size_t CompleteAll();

// Runs inside every accepted queue call, before a completion, with no
// harness lock held (it may call back into the core).
void OnQueue(std::function<void(const Frame&)> hook);

// ------------------------------------------------------------ registrations
enum class Reg {
    Hooks,
    DeviceNotifier,
    PmNotifier,
    Device,
    Event,
    Timer,
};

struct Registration {
    bool active = false;  // registered and not yet deregistered
    int register_calls = 0;
    int unregister_calls = 0;
    uint32_t argument = 0;  // device flags or timer period of the last call
};
Registration Registered(Reg what);

// The result of the next register calls of `what` (0 = success).
void FailRegistration(Reg what, int32_t result);

void SetAddInfoLen(uint32_t len);  // KERN_netdev_getaddinfolen

// ------------------------------------------------------------ event signal
struct Signal {
    bool send = true;  // KERN_SendEvent, else KERN_ClearEvent
    int32_t pid = 0;
};
std::vector<Signal> Signals();
void ClearSignals();
// KERN_SendEvent and KERN_ClearEvent answer non-zero while set.
void FailSignals(bool fail);

// ------------------------------------------------------------------- clock
struct ClockParts {
    int32_t sec, min, hour, day, month, year;
    int64_t time64;  // nanoseconds since 1970-01-01 00:00:00
};
void SetClock(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t min, int32_t sec);
void AdvanceClock(int64_t seconds);
ClockParts Clock();

// ------------------------------------------------------------- SIMD section
void SetSimdAllowed(bool allowed);
struct SimdStats {
    uint64_t granted = 0;
    uint64_t refused = 0;
    int open = 0;  // sections begun and not yet ended
};
SimdStats Simd();

// ------------------------------------------------------------------- files
// The folder every KERN_ file call is confined to (created on first use).
std::string FileRoot();
void WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes);
bool FileExists(const std::string& relative);
size_t OpenFiles();
uint64_t GuardSaveRequests();  // KERN_queue_fsguardcfgsave calls

// -------------------------------------------------------------------- pcap
enum : uint32_t {
    kLinkEthernet = 1,
    kLinkPpp = 9,
    kLinkRawIp = 101,
};
// Writes the frames to a pcap file (nanosecond timestamps) with one link
// type for all of them. False when the file cannot be written.
bool WritePcap(const std::string& path, const std::vector<Frame>& frames,
               uint32_t linktype = kLinkEthernet);

}  // namespace kglue

#endif  // ZORV_TESTS_FAKES_KERNEL_GLUE_H
