// The tunnel timer: the client's key change with its retries, the
// keep-alive, and the tunnel adapter made the packet path's current one.
#include "Drv_Stub.h"
#include "cli_client.h"
#include "cli_filt.h"
#include "cli_guard.h"
#include "cli_guard_int.h"

namespace {

using namespace guard;

// Either flag alone counts as a key change under way. TreatKeyChange asks so as not to start a
// second one, TreatKeepAlive so as to stay silent meanwhile.
bool KeyChangeRunning() {
    return (client.tunnel_flags & (TUNNEL_KEYCHANGE_RUNNING | TUNNEL_OWN_REQUEST_SENT)) != 0;
}

int32_t FailureEvent() {
    switch (keychange_lastfail) {
        case FAIL_NO_BUFFER:
            return DRV_EVENT_KEYCHANGE_NO_BUFFER;
        case FAIL_PROTOCOL:
            return DRV_EVENT_KEYCHANGE_FAILURE;
        default:
            return DRV_EVENT_KEYCHANGE_NO_ADAPTER;
    }
}

// The key change of this tick; false when it ended the session.
bool TreatKeyChange() {
    // A counter standing at TPROT_COUNTER_RESTART is left out, so that value never starts a key
    // change however it compares with the threshold.
    if (!KeyChangeRunning() && client.send_counter >= KEYCHANGE_COUNTER &&
        client.send_counter != TPROT_COUNTER_RESTART) {
        // Due at once, so the first request goes out further down in this same call.
        keychange_retry_tick = Now();
        keychange_attempts = KEYCHANGE_ATTEMPTS;
        keychange_notready = 0;
        client.keychange_error = 0;
        client.tunnel_flags |= TUNNEL_KEYCHANGE_RUNNING;
    }
    if (!(client.tunnel_flags & TUNNEL_KEYCHANGE_RUNNING) || !Reached(keychange_retry_tick)) {
        return true;
    }
    // Reached only when the retry tick has come, so the last request also gets its full wait:
    // requests at ticks 0, 36, 72, 108 and 144 end the session at tick 180.
    if (keychange_attempts == 0) {
        EndSession(client.keychange_error != 0 ? DRV_EVENT_KEYCHANGE_REJECTED
                                               : DRV_EVENT_KEYCHANGE_TIMEOUT);
        return false;
    }
    // Counts failures in a row, as a request that went out sets it back to 0; the 275th is the
    // first to exceed the limit.
    if (keychange_notready > KEYCHANGE_MAX_FAILURES) {
        EndSession(FailureEvent());
        return false;
    }
    const uint32_t fail = SendKeyChangeRequest();
    if (fail == 0) {
        --keychange_attempts;
        keychange_notready = 0;
        keychange_retry_tick = Now() + KEYCHANGE_RETRY_TICKS;
    } else {
        // A request that could not be sent uses up no attempt and is tried again on the next tick.
        ++keychange_notready;
        keychange_lastfail = fail;
        keychange_retry_tick = Now() + 1;
    }
    return true;
}

// The keep-alive of this tick; false when it ended the session.
bool TreatKeepAlive() {
    // The due tick is not moved during a key change, so an overdue keep-alive follows as soon as
    // the change ends.
    if (!Reached(client.keepalive_due) || KeyChangeRunning()) {
        return true;
    }
    if (client.tunnel_flags & TUNNEL_KEEPALIVE_WAIT) {
        // The first keep-alive sets the count to 7 without lowering it. While the wait flag stays
        // set, six more follow, and the eighth due time finds 1 and ends the session, 630 ticks
        // after the first.
        if (client.keepalive_left-- == 1) {
            EndSession(DRV_EVENT_KEEPALIVE_LOST);
            return false;
        }
    } else {
        client.keepalive_left = KEEPALIVE_COUNT;
        client.tunnel_flags |= TUNNEL_KEEPALIVE_WAIT;
    }
    GuardSendOOBData(OOB_KEEPALIVE, client.aux_data, client.aux_data_len);
    client.keepalive_due = Now() + KEEPALIVE_TICKS;
    return true;
}

}  // namespace

extern "C" {

void GuardTreatTimer(void) {
    // Once a step has ended the session, the later ones must not run: no keep-alive is sent and
    // the handled adapter stays as it was.
    if (!TreatKeyChange() || !TreatKeepAlive()) {
        return;
    }
    FilterAdapter* adapter = client.cur_adapter;
    if (adapter && adapter->ad_filterstate == AD_STATE_READY) {
        handledadapter = adapter;
    }
}

}  // extern "C"
