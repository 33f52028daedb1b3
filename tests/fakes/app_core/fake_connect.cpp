// Recording Connect and Disconnect.
#include "fake_connect.h"

#include "gui_app_calls.h"

using namespace zorv_test::app_core;

int Connect(bool autoMode, unsigned long generation, unsigned long attempt) {
    Record(Call{"Connect", "", 0, autoMode, generation, attempt});
    // The hook runs outside every lock: it may call into the controller,
    // which may call Connect or Disconnect again.
    const auto hook = RecordConnect({autoMode, generation, attempt});
    return hook ? hook(autoMode, generation, attempt) : ConnectResult();
}

void Disconnect(const char* reason, bool wait, unsigned long generation, unsigned long attempt) {
    const DisconnectCall call{reason != nullptr ? reason : "", reason == nullptr, wait, generation, attempt};
    Record(Call{"Disconnect", call.reason, 0, wait, generation, attempt});
    if (const auto hook = RecordDisconnect(call))
        hook(call);
}
