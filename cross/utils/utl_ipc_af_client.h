// Client end of the link to the local system service: three local stream
// sockets, registered once each; whole-record exchanges under one lock per
// request socket; a receive thread that hands every service message to the
// handler the program installs and answers 58 and 59; unregistering and
// closing.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "utils/utl_ipc_af_common.h"

// Default paths of the three sockets.
extern const char* const ipc_socket_path_cl_srv;
extern const char* const ipc_socket_path_srv_cl;
extern const char* const ipc_socket_path_connection;

// --- State of the link -------------------------------------------------------
// The three sockets (-1 when not open), the client id of the registration (-1
// none) and the stop flag of the receive thread. The link alone writes them;
// they are atomic so that a reader on another thread never sees a torn or
// stale-forever value.
struct ServiceLinkState {
    std::atomic<int32_t> sock_cl_srv{-1};
    std::atomic<int32_t> sock_srv_cl{-1};
    std::atomic<int32_t> sock_connection{-1};
    std::atomic<int32_t> clientId{-1};
    std::atomic<bool> stopReceiving{false};
    // The client-to-service socket was given up (IPC_BreakServiceLink) and
    // the link must be registered again; cleared by a registration.
    std::atomic<bool> broken{false};
};
extern ServiceLinkState g_ServiceLink;

// --- Settings of the link (set by the program before registering) ----------
// Folder of the three sockets; "/var/run/zorvlink" by default.
void IPC_SetSocketDir(const std::string& dir);
std::string IPC_SocketDir();
// The three socket paths in the current folder.
std::string IPC_SocketPathClSrv();
std::string IPC_SocketPathSrvCl();
std::string IPC_SocketPathConnection();
// The user id the service must run as: every connected socket's peer is
// checked against it before anything is written. 0 by default.
void IPC_SetServiceUid(uid_t uid);
uid_t IPC_ServiceUid();

// Login name of a user id from the user database; false when there is no
// entry. The registration asks it for the real user id.
using IPC_UserNameLookup = bool (*)(uid_t uid, std::string& name);
// Replaces the look-up (nullptr restores the user-database one); returns the
// previous one.
IPC_UserNameLookup IPC_SetUserNameLookup(IPC_UserNameLookup lookup);

// --- Bounds of the exchanges ------------------------------------------------
namespace Zorv::IPC {
// How long one exchange may take from the moment its record goes out (the
// wait for the socket behind another caller does not count) until its reply
// is in. Past it the exchange's link is given up (IPC_BreakServiceLink): the
// blocked caller and everyone queued behind it fail at once, and the
// housekeeping thread registers the link again as after a lost service.
// The service answers a request on the client-to-service socket as soon as it
// has done it; a second-factor answer, which it passes on to the gateway, is
// the slowest of them and is given a minute.
inline constexpr int64_t kServiceExchangeBoundMs = 60000;
// A connect request is answered only once the handshake with the gateway has
// ended, which includes the user's push confirmation: its countdown runs for
// at most 300 s. A minute more for the handshake itself.
inline constexpr int64_t kConnectionExchangeBoundMs = 300000 + 60000;
}  // namespace Zorv::IPC

// The timed wait behind the bounds: waits on `cv` (whose mutex `lock` holds)
// until `done()` holds or `ms` milliseconds have passed, waking as often as
// the condition is signalled; the result of the last done(). The steady clock
// unless replaced (tests run the bounds on a clock of their own; nullptr
// restores it). Returns the previous one.
using IPC_ExchangeWait = bool (*)(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
                                  const std::function<bool()>& done);
IPC_ExchangeWait IPC_SetExchangeWait(IPC_ExchangeWait wait);

// --- Operations -------------------------------------------------------------
// A registration publishes its sockets only once every reply has been
// checked, under both send locks: an exchange never meets a socket that is
// not yet registered, nor one that is closed under it. Its replies have the
// bound of a request (Zorv::IPC::kServiceExchangeBoundMs), from its connect:
// past it the registration fails.
bool RegisterInService(unsigned kind);
bool UnRegisterInService(unsigned kind);
bool IPC_SendToService(ServicePipeMessage_t* msg);
// The same exchange; `started` is called with the generation of the link
// (IPC_ServiceLinkGeneration) once the send lock is held, right before the
// record goes out, so a caller can time the exchange from its send rather
// than from its wait for the lock. It runs under the send lock: it must be
// brief and must not exchange itself. Not called when nothing is sent.
using IPC_SendStarted = std::function<void(uint64_t generation)>;
bool IPC_SendToService(ServicePipeMessage_t* msg, const IPC_SendStarted& started);
// How one exchange on the client-to-service socket goes: `started` as above;
// the bound from its send; and, when `linkGeneration` is not 0, the link it
// may go out on: once that link is closed or replaced, nothing is sent and
// the exchange fails.
struct IPC_ExchangeOptions {
    IPC_SendStarted started;
    int64_t boundMs = Zorv::IPC::kServiceExchangeBoundMs;
    uint64_t linkGeneration = 0;

    static IPC_ExchangeOptions WithBound(int64_t ms) {
        IPC_ExchangeOptions options;
        options.boundMs = ms;
        return options;
    }
};
bool IPC_SendToService(ServicePipeMessage_t* msg, const IPC_ExchangeOptions& options);
bool IPC_Connection(ServicePipeMessage_t* msg);
void RunServiceMessagesHandler();
void CloseIPCSockets();
// The link's generation: it moves on whenever a registration publishes new
// sockets and whenever the sockets are closed.
uint64_t IPC_ServiceLinkGeneration();
// Gives up on the link when an exchange on it has waited past its bound:
// marks the link broken and shuts its two request sockets down, so the
// blocked exchange fails at once and lets go of the socket's lock, and every
// later one fails without waiting. The descriptors stay until
// CloseIPCSockets; the housekeeping thread then registers the link again, as
// after a lost service. Only the link of `generation` is given up: once it
// is closed or replaced, nothing happens (its descriptor numbers may belong
// to other sockets by then). Without a generation, the current link.
void IPC_BreakServiceLink(const char* why, uint64_t generation);
void IPC_BreakServiceLink(const char* why);
bool IPC_ServiceLinkBroken();

// Whole-buffer transfers: len on success; -1 bad arguments, -2 the socket is
// gone, -3 (reading) the peer closed, -42 any other error.
int send_sn(int sock, const char* data, int len, int flags);
int recv_sn(int sock, char* data, int len, int flags);

// Body of the receive thread; it owns `sock` and closes it when it ends.
void IPC_GettingDataFromServiceThreadAF(int sock);

// The dispatcher the receive thread hands each record to, installed by the
// program before the first receive thread starts; none at first (a record
// that arrives without one is logged and dropped, unanswered). Returns the
// previous one.
using ServiceMessageHandler = void (*)(ServicePipeMessage_t* msg);
ServiceMessageHandler IPC_SetServiceMessageHandler(ServiceMessageHandler handler);

// Number of receive threads that have not ended yet.
int IPC_ActiveReceiveThreads();

// Observes the receive thread's buffer right after it is wiped: after each
// answer to 58 or 59 and before it is released at the thread's end.
enum class ReceiveBufferEvent { AfterAnswer, Released };
using ReceiveBufferObserver = void (*)(const ServicePipeMessage_t* buffer, ReceiveBufferEvent event);
ReceiveBufferObserver IPC_SetReceiveBufferObserver(ReceiveBufferObserver observer);

// --- Records of one exchange --------------------------------------------------
// A zeroed message record for one exchange. Its bytes are wiped when it is
// released, so that a login, secret or key it carried does not linger in
// freed memory. Either owns a record on the heap or wipes storage the caller
// owns.
class ServiceMessageBuffer {
public:
    explicit ServiceMessageBuffer(uint32_t code = 0);
    explicit ServiceMessageBuffer(ServicePipeMessage_t& storage, uint32_t code = 0);
    ~ServiceMessageBuffer();
    ServiceMessageBuffer(const ServiceMessageBuffer&) = delete;
    ServiceMessageBuffer& operator=(const ServiceMessageBuffer&) = delete;

    ServicePipeMessage_t* get() { return msg_; }
    ServicePipeMessage_t* operator->() { return msg_; }
    ServicePipeMessage_t& operator*() { return *msg_; }

private:
    ServicePipeMessage_t* msg_;
    bool owned_;
};

// Overwrites the bytes in a way the compiler cannot drop.
void IPC_Wipe(void* data, size_t size);
