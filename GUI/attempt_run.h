// The run record of the connection attempt: what its connection thread keeps
// from request to request (the requests sent, the limit the service set, the
// pause between two requests), the texts it shows (the status text and the
// last error id), and what the service's dispatcher hands it while a request
// is open (the authentication type, the one-time-password error). The
// connection session owns one record for its attempt and hands it to the
// thread and to the dispatcher; every member may be used from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "gui_connect_codes.h"

namespace Zorv {

class AttemptRun {
public:
    // Requests a connection thread may send until the service sets another limit.
    static constexpr uint32_t kDefaultLimit = 10;
    // The pause between two requests, and the one after a thread used up its
    // requests, for the rest of the program's run.
    static constexpr int32_t kPauseMs = 2000;
    static constexpr int32_t kPauseAfterUsedUpMs = 4000;

    AttemptRun() = default;
    AttemptRun(const AttemptRun&) = delete;
    AttemptRun& operator=(const AttemptRun&) = delete;

    // --- the connection thread's count ------------------------------------------------
    // A connection thread starts: no request sent yet, the default limit.
    void beginThread();
    // One more request; the count after it.
    uint32_t countRequest() { return requests_.fetch_add(1) + 1; }
    uint32_t requests() const { return requests_.load(); }
    // The attempt limit: the default, or what the latest reply carried.
    uint32_t limit() const { return limit_.load(); }
    void setLimit(uint32_t limit) { limit_.store(limit); }
    int32_t pauseMs() const { return pauseMs_.load(); }
    // The thread used up its requests: longer pauses from now on.
    void usedUp() { pauseMs_.store(kPauseAfterUsedUpMs); }

    // --- texts --------------------------------------------------------------------------
    // Text of the current step or error of the attempt.
    std::string statusText() const;
    void setStatusText(std::string text);
    // Error id ("01-NNNN-0") of the latest request, or of what the service
    // reported about it.
    std::string lastErrorId() const;
    void setLastErrorId(std::string id);

    // --- from the service while a request is open ---------------------------------------
    // Deliveries of the authentication type so far; taken before a request
    // goes out, so a type delivered while it is open counts as received.
    uint64_t authDeliveries() const;
    // The dispatcher hands over the authentication type and wakes a waiting
    // attempt.
    void deliverAuthType(ConnectCodes::AuthType type);
    // The type delivered last, once one was delivered after `deliveriesBefore`
    // or `ms` of the client's clock have passed; `received` tells which.
    struct AuthTypeWait {
        ConnectCodes::AuthType type;
        bool received;
    };
    AuthTypeWait awaitAuthType(uint64_t deliveriesBefore, int64_t ms);
    ConnectCodes::AuthType deliveredAuthType() const;

    // The one-time-password error the service reported for the open request
    // (0 none).
    uint8_t otpError() const { return otpError_.load(); }
    void setOtpError(uint8_t code) { otpError_.store(code); }

    // Tests: the record as at the program's start.
    void resetForTest();

private:
    std::atomic<uint32_t> requests_{0};
    std::atomic<uint32_t> limit_{kDefaultLimit};
    std::atomic<int32_t> pauseMs_{kPauseMs};

    mutable std::mutex textMutex_;
    std::string statusText_;   // guarded by textMutex_
    std::string lastErrorId_;  // guarded by textMutex_

    mutable std::mutex authMutex_;
    std::condition_variable authDelivered_;
    ConnectCodes::AuthType authType_ = ConnectCodes::kAuthNone;  // guarded by authMutex_
    uint64_t authDeliveries_ = 0;                               // guarded by authMutex_

    std::atomic<uint8_t> otpError_{0};
};

}  // namespace Zorv
