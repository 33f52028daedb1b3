#include "utils/utl_ipc_af_client.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <iterator>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/zorv_log.h"

ServiceLinkState g_ServiceLink;

const char* const ipc_socket_path_cl_srv = "/var/run/zorvlink/zorvlink_cl_srv_ipc.socket";
const char* const ipc_socket_path_srv_cl = "/var/run/zorvlink/zorvlink_srv_cl_ipc.socket";
const char* const ipc_socket_path_connection = "/var/run/zorvlink/zorvlink_connection_ipc.socket";

namespace {

constexpr char kDefaultSocketDir[] = "/var/run/zorvlink";
constexpr char kNameClSrv[] = "zorvlink_cl_srv_ipc.socket";
constexpr char kNameSrvCl[] = "zorvlink_srv_cl_ipc.socket";
constexpr char kNameConnection[] = "zorvlink_connection_ipc.socket";

std::mutex settingsMutex;
// Built on first use, so that a setting made while the program's other
// globals are built is not overwritten by this one's initialisation.
std::string& SocketDir() {
    static std::string dir = kDefaultSocketDir;
    return dir;
}
std::atomic<uid_t> serviceUid{0};

// Guards every exchange on the client-to-service socket, request and reply.
std::mutex mtx_send2service;
// Guards every exchange on the connection socket.
std::mutex mtx_send_connection;

bool LookupUserName(uid_t uid, std::string& name) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    for (;;) {
        struct passwd entry;
        struct passwd* found = nullptr;
        const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr || entry.pw_name == nullptr)
            return false;
        name = entry.pw_name;
        return true;
    }
}

std::atomic<IPC_UserNameLookup> userNameLookup{&LookupUserName};
std::atomic<ServiceMessageHandler> messageHandler{nullptr};
std::atomic<ReceiveBufferObserver> bufferObserver{nullptr};
std::atomic<int> activeReceiveThreads{0};

#define IPC_LOG(...) GetLog()->LOG_WriteToLog(__FILE__, __LINE__, __func__, __VA_ARGS__)

// A published descriptor is closed only under slotMutex (and both send
// locks, so no exchange is using it), and shut down from outside an exchange
// only under slotMutex: a descriptor loaded under it is still the link's, and
// never a number that has meanwhile gone to another socket. Taken last and
// held briefly; only the log is written while it is held.
std::mutex slotMutex;
// Counts the links the slots have held: it moves on whenever they are
// published or emptied, under slotMutex and both send locks.
uint64_t linkGeneration = 1;

// The sockets of a registration under way (guarded by slotMutex): a close
// shuts them down as well, so the registration wakes, gives up and never
// publishes a link that was meant to be closed.
int pendingFds[3] = {-1, -1, -1};
// A close came while those were pending: the registration publishes nothing.
bool pendingClosed = false;
// Counts the registrations that have had sockets pending.
uint64_t pendingSerial = 0;

std::atomic<int32_t>* const kSlots[] = {&g_ServiceLink.sock_cl_srv, &g_ServiceLink.sock_srv_cl,
                                        &g_ServiceLink.sock_connection};

// (slotMutex held) Shuts the published sockets down, so that every thread
// blocked in a read or write on them (or on a duplicate) wakes at once.
void ShutdownSlotsLocked() {
    for (std::atomic<int32_t>* slot : kSlots)
        if (const int fd = slot->load(); fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
}

// (both send locks held) Puts `fds` into the three slots and `id` as the
// client id, closing what was there; a new generation of the link begins. A
// registration also clears the broken mark, which a break of an older
// generation cannot set again.
bool PublishLocked(const int (&fds)[3], int32_t id, bool registration) {
    std::lock_guard<std::mutex> lock(slotMutex);
    if (registration && fds[0] >= 0 && fds[0] == pendingFds[0]) {
        const bool closed = pendingClosed;
        std::fill(std::begin(pendingFds), std::end(pendingFds), -1);
        pendingClosed = false;
        if (closed)
            return false;
    }
    for (size_t i = 0; i < 3; ++i) {
        const int old = kSlots[i]->exchange(fds[i]);
        if (old >= 0) {
            ::shutdown(old, SHUT_RDWR);
            ::close(old);
        }
    }
    g_ServiceLink.clientId.store(id);
    if (registration)
        g_ServiceLink.broken.store(false);
    ++linkGeneration;
    return true;
}

// Replaces the published link by `fds` (all -1: none): shuts the old one
// down first, so that an exchange still blocked on it lets go of its send
// lock, then swaps under both locks. False when `fds` are a registration's
// that a close has meanwhile given up: nothing is swapped.
bool Publish(const int (&fds)[3], int32_t id, bool registration) {
    {
        std::lock_guard<std::mutex> lock(slotMutex);
        ShutdownSlotsLocked();
    }
    std::scoped_lock locks(mtx_send2service, mtx_send_connection);
    return PublishLocked(fds, id, registration);
}

// Closes the published link; a registration under way is woken and gives up.
void ClosePublished(bool registration = false) {
    {
        std::lock_guard<std::mutex> lock(slotMutex);
        for (const int fd : pendingFds)
            if (fd >= 0) {
                ::shutdown(fd, SHUT_RDWR);
                pendingClosed = true;
            }
    }
    const int none[3] = {-1, -1, -1};
    Publish(none, -1, registration);
}

// The sockets of the registration under way (all -1: none any more); the
// number of that registration.
uint64_t SetPending(const int (&fds)[3]) {
    std::lock_guard<std::mutex> lock(slotMutex);
    std::copy(std::begin(fds), std::end(fds), std::begin(pendingFds));
    pendingClosed = false;
    if (fds[0] >= 0)
        ++pendingSerial;
    return pendingSerial;
}

// A registration has waited past its bound: its sockets are shut down, so
// its reads fail and it gives up. A later registration is left alone.
void GiveUpRegistration(const char* why, uint64_t serial) {
    std::lock_guard<std::mutex> lock(slotMutex);
    if (serial != pendingSerial || pendingFds[0] < 0)
        return;
    IPC_LOG("Registration given up: %s", why);
    for (const int fd : pendingFds)
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
}

struct SocketSpec {
    std::string path;
    const char* createError;
    const char* connectError;
    const char* name;
};

bool ConnectTo(int fd, const std::string& path) {
    struct sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // A path that would not fit with its NUL is never cut to another path.
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.data(), path.size());
    return ::connect(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) == 0;
}

// The peer of a connected socket must run as the service's user.
bool PeerIsService(int fd, const char* name) {
    struct ucred cred;
    socklen_t length = sizeof cred;
    const uid_t expected = serviceUid.load();
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
        const int error = errno;
        IPC_LOG("Cannot check the peer of the %s socket: %d", name, error);
        return false;
    }
    if (cred.uid != expected) {
        IPC_LOG("Peer of the %s socket runs as uid %u, not as the service's uid %u: link refused", name,
                unsigned(cred.uid), unsigned(expected));
        return false;
    }
    return true;
}

bool RealExchangeWait(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, int64_t ms,
                      const std::function<bool()>& done) {
    return cv.wait_for(lock, std::chrono::milliseconds(std::max<int64_t>(ms, 0)), done);
}

std::atomic<IPC_ExchangeWait> exchangeWait{&RealExchangeWait};

// The watch of one kind of exchange (on one request socket, or a
// registration): an exchange opens it as its first record goes out and
// closes it when it ends (exchanges of one kind never overlap: a request
// socket's under its send lock, registrations one after the other). The
// watch's own thread, not the caller blocked in the exchange, gives the
// exchange up once it stays open past its bound.
class ExchangeWatch {
public:
    // What gives the exchange up: its link, or the registration, that
    // `token` names.
    using Expire = void (*)(const char* why, uint64_t token);
    ExchangeWatch(const char* why, Expire expire) : why_(why), expire_(expire) {}

    void open(uint64_t token, int64_t boundMs) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_)
            started_ = Start();
        ++serial_;
        open_ = true;
        token_ = token;
        boundMs_ = boundMs;
        changed_.notify_all();
    }

    void close() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
        changed_.notify_all();
    }

private:
    // (mutex_ held) Starts the thread; false when it cannot start, and the
    // next exchange tries again.
    bool Start() {
        try {
            std::thread([this] { run(); }).detach();
            return true;
        } catch (const std::system_error& e) {
            IPC_LOG("Cannot start the watch of the exchanges: %s", e.what());
            return false;
        }
    }

    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            // Between exchanges the watch waits on no clock.
            changed_.wait(lock, [&] { return open_; });
            const uint64_t serial = serial_;
            const uint64_t token = token_;
            const auto ended = [&] { return !open_ || serial_ != serial; };
            if (exchangeWait.load()(changed_, lock, boundMs_, ended))
                continue;
            lock.unlock();
            expire_(why_, token);
            lock.lock();
            changed_.wait(lock, ended);
        }
    }

    const char* const why_;
    const Expire expire_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    uint64_t serial_ = 0;  // exchanges opened so far
    bool open_ = false;
    uint64_t token_ = 0;
    int64_t boundMs_ = 0;
};

void BreakLink(const char* why, uint64_t generation) { IPC_BreakServiceLink(why, generation); }

// Never destroyed: their threads wait on them until the process ends.
ExchangeWatch& serviceWatch = *new ExchangeWatch("no reply from the service in time", &BreakLink);
ExchangeWatch& connectionWatch = *new ExchangeWatch("no reply on the connection socket in time", &BreakLink);
ExchangeWatch& registrationWatch =
    *new ExchangeWatch("no registration reply from the service in time", &GiveUpRegistration);

// Closes a watch when it goes out of scope.
struct WatchClosing {
    ExchangeWatch& watch;
    ~WatchClosing() { watch.close(); }
};

struct ExchangeSpec {
    std::mutex& mutex;
    std::atomic<int32_t>& slot;
    ExchangeWatch& watch;
    bool readReply;
    const char* who;
    const char* sockName;  // the name under which the client has always logged the socket
};

bool Exchange(const ExchangeSpec& spec, ServicePipeMessage_t* msg, const IPC_ExchangeOptions& options) {
    std::lock_guard<std::mutex> lock(spec.mutex);
    const char* const who = spec.who;
    if (msg == nullptr) {
        IPC_LOG("%s: msg == NULL", who);
        return false;
    }
    // Under the send lock the slot holds a registered socket or -1: a link is
    // published, and closed, only under both send locks.
    const int sock = spec.slot.load();
    if (sock < 0) {
        IPC_LOG("%s: g_GuiContext.%s < 0", who, spec.sockName);
        return false;
    }
    uint64_t generation;
    {
        std::lock_guard<std::mutex> slots(slotMutex);
        generation = linkGeneration;
    }
    if (options.linkGeneration != 0 && options.linkGeneration != generation) {
        IPC_LOG("%s: the link the request was meant for is gone, nothing sent", who);
        return false;
    }
    msg->clientId = g_ServiceLink.clientId.load();
    if (options.started)
        options.started(generation);
    spec.watch.open(generation, options.boundMs);
    const WatchClosing closing{spec.watch};
    int rc = send_sn(sock, reinterpret_cast<const char*>(msg), int(sizeof *msg), 0);
    if (rc < 0) {
        IPC_LOG("%s: send failed, code %d", who, rc);
        return false;
    }
    if (!spec.readReply)
        return true;
    rc = recv_sn(sock, reinterpret_cast<char*>(msg), int(sizeof *msg), 0);
    if (rc < 0) {
        IPC_LOG("%s: recv failed, code %d", who, rc);
        return false;
    }
    return true;
}

void Observe(const ServicePipeMessage_t* buffer, ReceiveBufferEvent event) {
    if (ReceiveBufferObserver observer = bufferObserver.load())
        observer(buffer, event);
}

}  // namespace

// --- Settings ---------------------------------------------------------------

void IPC_SetSocketDir(const std::string& dir) {
    std::lock_guard<std::mutex> lock(settingsMutex);
    SocketDir() = dir;
}

std::string IPC_SocketDir() {
    std::lock_guard<std::mutex> lock(settingsMutex);
    return SocketDir();
}

std::string IPC_SocketPathClSrv() { return IPC_SocketDir() + "/" + kNameClSrv; }
std::string IPC_SocketPathSrvCl() { return IPC_SocketDir() + "/" + kNameSrvCl; }
std::string IPC_SocketPathConnection() { return IPC_SocketDir() + "/" + kNameConnection; }

void IPC_SetServiceUid(uid_t uid) { serviceUid.store(uid); }
uid_t IPC_ServiceUid() { return serviceUid.load(); }

IPC_UserNameLookup IPC_SetUserNameLookup(IPC_UserNameLookup lookup) {
    return userNameLookup.exchange(lookup != nullptr ? lookup : &LookupUserName);
}

ServiceMessageHandler IPC_SetServiceMessageHandler(ServiceMessageHandler handler) {
    return messageHandler.exchange(handler);
}

ReceiveBufferObserver IPC_SetReceiveBufferObserver(ReceiveBufferObserver observer) {
    return bufferObserver.exchange(observer);
}

int IPC_ActiveReceiveThreads() { return activeReceiveThreads.load(); }

// --- Records ----------------------------------------------------------------

void IPC_Wipe(void* data, size_t size) {
    ::explicit_bzero(data, size);
}

ServiceMessageBuffer::ServiceMessageBuffer(uint32_t code)
    : msg_(new ServicePipeMessage_t()), owned_(true) {
    msg_->code = code;
}

ServiceMessageBuffer::ServiceMessageBuffer(ServicePipeMessage_t& storage, uint32_t code)
    : msg_(&storage), owned_(false) {
    std::memset(msg_, 0, sizeof *msg_);
    msg_->code = code;
}

ServiceMessageBuffer::~ServiceMessageBuffer() {
    IPC_Wipe(msg_, sizeof *msg_);
    if (owned_)
        delete msg_;
}

// --- Transfers ---------------------------------------------------------------

namespace {

// Moves `len` bytes in as many steps as the socket takes. The result of one
// failed step: -2 when the socket is gone (EPIPE counts only when writing), -3
// when a read meets the peer's end, -42 for anything else (logged). EINTR and
// EAGAIN try again at once.
int TransferAll(int sock, char* data, int len, int flags, bool writing) {
    if (data == nullptr || len < 1 || sock < 0)
        return -1;
    int done = 0;
    while (done < len) {
        errno = 0;
        const size_t want = size_t(len - done);
        const ssize_t n = writing ? ::send(sock, data + done, want, flags | MSG_NOSIGNAL)
                                  : ::recv(sock, data + done, want, flags);
        if (n > 0) {
            done += int(n);
            continue;
        }
        if (n == 0 && !writing)
            return -3;
        const int error = errno;
        switch (error) {
        case EINTR:
        case EAGAIN:
            continue;
        case EPIPE:
            if (!writing)
                break;
            return -2;
        case EBADF:
        case ECONNRESET:
        case ENOTCONN:
            return -2;
        default:
            break;
        }
        if (writing)
            IPC_LOG("send_sn => writing socket error: %d", error);
        else
            IPC_LOG("recv_sn => reading socket error: %d", error);
        errno = error;
        return -42;
    }
    return len;
}

}  // namespace

int send_sn(int sock, const char* data, int len, int flags) {
    // Only read through the pointer: the shared loop takes it as writable.
    return TransferAll(sock, const_cast<char*>(data), len, flags, true);
}

int recv_sn(int sock, char* data, int len, int flags) {
    return TransferAll(sock, data, len, flags, false);
}

// --- Registration -------------------------------------------------------------

bool RegisterInService(unsigned kind) {
    g_ServiceLink.stopReceiving.store(false);

    ServiceRegistration_t reg;
    std::memset(&reg, 0, sizeof reg);
    std::string login;
    if (userNameLookup.load()(::getuid(), login))
        Zorv::IPC::BuildRegistration(reg, kind, login);

    const SocketSpec sockets[3] = {
        {IPC_SocketPathClSrv(), "Error creating client-server socket: ", "Connect client-server socket failed: ",
         "client-server"},
        {IPC_SocketPathSrvCl(), "Error creating server-client socket: ", "Connect server-client socket failed: ",
         "server-client"},
        {IPC_SocketPathConnection(), "Error creating connection socket: ", "Connect connection socket failed: ",
         "connection"},
    };

    // The new sockets stay here until every reply has been checked: no
    // request goes out on a socket before its registration, and no reply
    // meant for the registration reaches a request.
    int fds[3] = {-1, -1, -1};
    auto fail = [&fds] {
        const int none[3] = {-1, -1, -1};
        SetPending(none);
        for (int& fd : fds) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
        ClosePublished(true);
        return false;
    };

    for (size_t i = 0; i < 3; ++i) {
        fds[i] = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fds[i] < 0) {
            const int error = errno;
            IPC_LOG("%s%d", sockets[i].createError, error);
            return fail();
        }
    }
    // The registration's replies are due as a request's are.
    registrationWatch.open(SetPending(fds), Zorv::IPC::kServiceExchangeBoundMs);
    const WatchClosing closing{registrationWatch};
    for (size_t i = 0; i < 3; ++i) {
        if (!ConnectTo(fds[i], sockets[i].path)) {
            const int error = errno;
            IPC_LOG("%s%d", sockets[i].connectError, error);
            return fail();
        }
        if (!PeerIsService(fds[i], sockets[i].name))
            return fail();
    }
    // All three registrations go out before any reply is read; a failed write
    // shows up as a failed read below.
    for (int fd : fds)
        send_sn(fd, reinterpret_cast<const char*>(&reg), int(sizeof reg), 0);

    ServiceRegistration_t reply;
    int32_t clientId = -1;
    for (size_t i = 0; i < 3; ++i) {
        std::memset(&reply, 0, sizeof reply);
        if (recv_sn(fds[i], reinterpret_cast<char*>(&reply), int(sizeof reply), 0) != int(sizeof reply))
            return fail();
        if (Zorv::IPC::RegistrationStatus(reply) != 0)
            return fail();
        const int32_t id = Zorv::IPC::RegistrationClientId(reply);
        if (i == 0) {
            clientId = id;
            continue;
        }
        if (id != clientId || id < 0)
            return fail();
    }
    if (!Publish(fds, clientId, true)) {
        IPC_LOG("Registration given up: the link was closed meanwhile");
        return fail();
    }
    return true;
}

bool UnRegisterInService(unsigned kind) {
    g_ServiceLink.stopReceiving.exchange(true);
    {
        ServiceMessageBuffer msg(Request_Unregister);
        Zorv::IPC::PutU32(*msg, Zorv::IPC::kUnregisterKindOffset, kind);
        if (!IPC_SendToService(msg.get()))
            IPC_LOG("Error unregistering in service");
    }
    CloseIPCSockets();
    return true;
}

void CloseIPCSockets() {
    // Shutting the sockets down wakes every thread blocked on them: the receive
    // thread and any exchange still waiting for its reply. The descriptors are
    // closed once no exchange uses them any more.
    ClosePublished();
}

uint64_t IPC_ServiceLinkGeneration() {
    std::lock_guard<std::mutex> lock(slotMutex);
    return linkGeneration;
}

void IPC_BreakServiceLink(const char* why, uint64_t generation) {
    // Not under the send locks: the exchange that holds one is the one that
    // does not come back. Under slotMutex the descriptors are still those of
    // that generation, or the link has moved on and is left alone.
    std::lock_guard<std::mutex> lock(slotMutex);
    const int fd = g_ServiceLink.sock_cl_srv.load();
    if (fd < 0 || generation != linkGeneration)
        return;
    if (!g_ServiceLink.broken.exchange(true))
        IPC_LOG("Client-server socket given up: %s", why);
    ::shutdown(fd, SHUT_RDWR);
    if (const int connection = g_ServiceLink.sock_connection.load(); connection >= 0)
        ::shutdown(connection, SHUT_RDWR);
}

void IPC_BreakServiceLink(const char* why) {
    IPC_BreakServiceLink(why, IPC_ServiceLinkGeneration());
}

bool IPC_ServiceLinkBroken() { return g_ServiceLink.broken.load(); }

// --- Exchanges ------------------------------------------------------------------

IPC_ExchangeWait IPC_SetExchangeWait(IPC_ExchangeWait wait) {
    return exchangeWait.exchange(wait != nullptr ? wait : &RealExchangeWait);
}

bool IPC_SendToService(ServicePipeMessage_t* msg) { return IPC_SendToService(msg, IPC_ExchangeOptions{}); }

bool IPC_SendToService(ServicePipeMessage_t* msg, const IPC_SendStarted& started) {
    IPC_ExchangeOptions options;
    options.started = started;
    return IPC_SendToService(msg, options);
}

bool IPC_SendToService(ServicePipeMessage_t* msg, const IPC_ExchangeOptions& options) {
    const bool readReply = msg == nullptr || msg->code != Request_Unregister;
    return Exchange({mtx_send2service, g_ServiceLink.sock_cl_srv, serviceWatch, readReply, "IPC_SendToService",
                     "sock_cl_srv"},
                    msg, options);
}

bool IPC_Connection(ServicePipeMessage_t* msg) {
    return Exchange({mtx_send_connection, g_ServiceLink.sock_connection, connectionWatch, true, "IPC_Connection",
                     "sock_connection"},
                    msg, IPC_ExchangeOptions::WithBound(Zorv::IPC::kConnectionExchangeBoundMs));
}

// --- Receive thread ----------------------------------------------------------------

void IPC_GettingDataFromServiceThreadAF(int sock) {
    IPC_LOG("Creating IPC Server mechanism by Client for receive data from Service");
    {
        ServiceMessageBuffer buffer;
        ServicePipeMessage_t& msg = *buffer;
        char* const bytes = reinterpret_cast<char*>(&msg);
        const int size = int(sizeof msg);
        bool readFailed = false;
        while (!g_ServiceLink.stopReceiving.load()) {
            std::memset(bytes, 0, sizeof msg);
            if (recv_sn(sock, bytes, size, 0) < 0) {
                readFailed = true;
                break;
            }
            const uint32_t code = msg.code;
            const ServiceMessageHandler handler = messageHandler.load();
            if (handler == nullptr) {
                IPC_LOG("No handler for service message %u: dropped", unsigned(code));
                continue;
            }
            handler(&msg);
            if (code != Request_SrvCreatePKIData && code != Request_SrvVerifyPKI)
                continue;
            const int rc = send_sn(sock, bytes, size, 0);
            const int error = errno;
            // The answer to 58 carried the ephemeral private key.
            IPC_Wipe(bytes, sizeof msg);
            Observe(&msg, ReceiveBufferEvent::AfterAnswer);
            if (rc < 0) {
                IPC_LOG("Error write data: %d", error);
                break;
            }
        }
        if (!readFailed)
            IPC_LOG("IPC Server-Client stoped");
        IPC_Wipe(bytes, sizeof msg);
        Observe(&msg, ReceiveBufferEvent::Released);
    }
    ::close(sock);
}

void RunServiceMessagesHandler() {
    // The thread reads its own duplicate: a later link that reuses the number
    // of sock_srv_cl is never read by this thread.
    int own = -1, error = EBADF;
    {
        // Under slotMutex the descriptor cannot be closed, nor its number
        // handed to another socket, before it is duplicated.
        std::lock_guard<std::mutex> lock(slotMutex);
        if (const int sock = g_ServiceLink.sock_srv_cl.load(); sock >= 0) {
            own = ::fcntl(sock, F_DUPFD_CLOEXEC, 0);
            if (own < 0)
                error = errno;
        }
    }
    if (own < 0) {
        IPC_LOG("Cannot start the GUI SRV messages handler: %d", error);
        return;
    }
    activeReceiveThreads.fetch_add(1);
    try {
        std::thread([own] {
            IPC_GettingDataFromServiceThreadAF(own);
            activeReceiveThreads.fetch_sub(1);
        }).detach();
    } catch (const std::system_error& e) {
        activeReceiveThreads.fetch_sub(1);
        ::close(own);
        IPC_LOG("Cannot start the GUI SRV messages handler: %s", e.what());
        return;
    }
    IPC_LOG("GUI SRV messages handler created");
}
