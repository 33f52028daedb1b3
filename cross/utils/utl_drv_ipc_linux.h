// Client of a generic netlink family through which a process reaches the
// kernel core's control channel: the family is resolved by name, a control
// request travels as one attribute and its answer comes back as one; events
// arrive on a second socket bound to the process's own id.
//
// Only messages from the kernel are taken (from the peer port, 0 unless a test
// changes it), and an answer only when it carries the sequence number and the
// message type of its request.
#pragma once

#include <sys/types.h>

#include <cstdint>

struct utl_drv_ipc {
    int32_t sock;       // -1 when closed
    int32_t family_id;  // -1 when the family was not resolved
    int32_t port_id;    // netlink address the socket is bound to
};

// Opens a generic netlink socket bound to port_id, resolves the family (its
// name cut to 127 characters) and returns the handle; null on any failure.
utl_drv_ipc* utl_drv_ipc_device_openex(const char* family, uint32_t port_id);

// utl_drv_ipc_device_openex with the port id process id + 1; when another
// socket holds that port, the kernel picks a free one.
utl_drv_ipc* utl_drv_ipc_device_open(const char* family);

// utl_drv_ipc_device_openex with the process id as port id, then switched to
// asynchronous notification: an arriving message raises SIGIO for the process.
// A SIGIO handler that does nothing is installed first when SIGIO still has
// its default action (which would end the process); it only cuts short the
// sleeps of utl_drv_ipc_event_wait.
utl_drv_ipc* utl_drv_ipc_event_open(const char* family);

// Close the socket and free the handle: 0, or 1 for null.
int32_t utl_drv_ipc_device_close(utl_drv_ipc* handle);
int32_t utl_drv_ipc_event_close(utl_drv_ipc* handle);

// Sends the payload (1 to 65531 bytes) as a control request. Without an answer
// buffer that is all (0). With one, *answer_len is its size on entry: the
// answer's payload is copied there and *answer_len becomes its length; an
// answer longer than the buffer is refused. 0 done, 1 failure (refused
// arguments, send or receive failure, an error answer or a malformed one).
int32_t utl_drv_ipc_device_iocontrol(utl_drv_ipc* handle, const void* payload, uint32_t payload_len,
                                     void* answer, uint32_t* answer_len);

// Waits for an event message, polling every 33 ms (a SIGIO ends a pause
// early). 0 with *timed_out 0 when a message arrived, 0 with *timed_out 1 when
// timeout_ms passed without one (0: no limit), 1 on a receive error or refused
// arguments.
int32_t utl_drv_ipc_event_wait(utl_drv_ipc* handle, int32_t timeout_ms, int32_t* timed_out);

// ---- Seams for tests -----------------------------------------------------------

// The socket calls of the client. The defaults are the real netlink calls; a
// test may put its own transport in their place (the descriptor it returns must
// be a real one: it is closed with close() and switched with fcntl()).
struct utl_drv_ipc_ops {
    // A new socket, or -1 with errno.
    int (*open_socket)();
    // Binds to `port` (0: the kernel picks one). 0, or -1 with errno.
    int (*bind_port)(int sock, uint32_t port);
    // The port the socket is bound to. 0, or -1 with errno.
    int (*bound_port)(int sock, uint32_t* port);
    // Sends one message to `port`; as sendto().
    ssize_t (*send_to)(int sock, const void* msg, size_t len, uint32_t port);
    // Receives one message and its sender's port; as recvfrom() with `flags`
    // (MSG_PEEK, MSG_TRUNC, MSG_DONTWAIT).
    ssize_t (*recv_from)(int sock, void* buf, size_t len, int flags, uint32_t* from_port);
    // Pauses; utl_SleepMs by default.
    void (*sleep_ms)(int32_t ms);
};

// Installs a transport (null restores the real one).
void utl_drv_ipc_set_ops(const utl_drv_ipc_ops* ops);

// The port the kernel's messages come from and requests go to (0 by default).
void utl_drv_ipc_set_kernel_port(uint32_t port);
