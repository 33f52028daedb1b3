// Recording Connect and Disconnect.
#include "fake_connect.h"

#include "gui_app_calls.h"

using namespace zorv_test::app_core;

int Connect(bool autoMode, Zorv::AttemptTicket ticket) {
    Record(Call{"Connect", "", 0, autoMode});
    // The hook runs outside every lock: it may call into the controller,
    // which may call Connect or Disconnect again.
    const auto hook = RecordConnect({autoMode, ticket});
    return hook ? hook(autoMode, ticket) : ConnectResult();
}

void Disconnect(const char* reason, bool wait, Zorv::AttemptTicket ticket) {
    const DisconnectCall call{reason != nullptr ? reason : "", reason == nullptr, wait, ticket};
    Record(Call{"Disconnect", call.reason, 0, wait});
    if (const auto hook = RecordDisconnect(call))
        hook(call);
}
