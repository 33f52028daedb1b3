// The inner parts of connect and disconnect (gui_connect.cpp): the
// connection thread with its attempts, the second half of a disconnect, the
// end of a connect whose service stays away, the gateway address text, and
// the certificate summary a connect writes to the log.
//
// The threads carry the profile's id, never a reference into the profile
// store: the store can be rebuilt while they run. They read copies and write
// through the store's locked accessors.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "attempt_ticket.h"
#include "common/profile.h"

// Attempts made by the running connection thread (0 when a thread starts).
extern std::atomic<int32_t> packetsendnum;
// Bytes 20..31 of the last connect reply: [0] the attempt limit (10 when a
// thread starts), [1] and [2] stored only.
extern std::atomic<uint32_t> sendPacketRules[3];
// Pause between two attempts in milliseconds: 2000, and 4000 for the rest of
// the run once a thread has used up its attempts.
extern std::atomic<int32_t> timeattemp;

// Certificate summary of the connect log: the eight texts of CertificateInfo
// (the id bytes are not written).
struct CertificateInfoJSON {
    std::vector<unsigned char> uniqId;
    std::string strUniqId;
    std::string cn;
    std::string alias;
    std::string upn;
    std::string email;
    std::string certSubjInfo;
    std::string issuer;
    std::string expire_time;
};
void to_json(nlohmann::json& j, const CertificateInfoJSON& info);

// The second half of every disconnect: the disconnect request with the
// reason, the notification, then, no earlier than `deadlineMs` (steady
// clock; 0 = no waiting), the disconnected state.
void disconnect_thread_func(int32_t profileId, std::string reason, int64_t deadlineMs);

// Ends a connect whose service cannot be reached ("01-0129-0").
void StopConnectServiceUnavailable(int32_t profileId);

// Dotted text of the IPv4 address of the gateway in use; 0.0.0.0 when there
// is none or it is an unresolved name.
std::string GetQETAIPstr(const Profile& profile);

// Body of the connection thread: attempts until connected, a prompt was
// opened, or the attempts are stopped, all to `gateway` (0: the profile's
// gateway in use, resolved once here), for the attempt of `ticket`. Lets go
// of the attempt last.
void ConnectionThreadFunction(int32_t profileId, unsigned long pushAttempt, Zorv::AttemptTicket ticket,
                              uint32_t gateway = 0);

// Detached disconnect threads that have not ended yet.
int ActiveDisconnectThreads();

// One attempt to `gateway`. True: connected, or a second-factor prompt was
// opened. False: not connected; the session's stop request tells whether the
// thread goes on.
bool TryToConnectToQETA(int32_t profileId, Zorv::AttemptTicket ticket, uint32_t gateway);
