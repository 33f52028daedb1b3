// The inner parts of connect and disconnect (gui_connect.cpp): the
// connection thread with its attempts, the second half of a disconnect, the
// end of a connect whose service stays away, the gateway address text, and
// the certificate summary a connect writes to the log.
//
// The threads carry the profile's id, never a reference into the profile
// store: the store can be rebuilt while they run. They read copies and write
// through the store's locked accessors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "attempt_run.h"
#include "attempt_ticket.h"
#include "common/profile.h"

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
// opened, or the attempts are stopped, for the attempt of `ticket`, keeping
// its count in `run`. Every request goes to `gateway`; while that is 0 and
// the profile's gateway in use is a name, each request looks the name up
// again, until an answer gives the address for the requests after it. Lets
// go of the attempt last.
void ConnectionThreadFunction(Zorv::AttemptRun& run, int32_t profileId, unsigned long pushAttempt,
                              Zorv::AttemptTicket ticket, uint32_t gateway = 0);

// Detached disconnect threads that have not ended yet.
int ActiveDisconnectThreads();

// What one attempt came to.
enum class AttemptEnd {
    Done,          // connected, or a second-factor prompt was opened
    NotConnected,  // the request failed; the session's stop request tells whether the thread goes on
    NotSent,       // a stop came before the request went: nothing of it reached the service
};

// One attempt to `gateway`.
AttemptEnd TryToConnectToQETA(Zorv::AttemptRun& run, int32_t profileId, Zorv::AttemptTicket ticket,
                              uint32_t gateway);
