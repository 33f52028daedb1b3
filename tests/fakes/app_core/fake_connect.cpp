// Recording Connect and Disconnect.
#include "fake_app_core.h"
#include "gui_app_calls.h"

int Connect(bool autoMode, unsigned long generation, unsigned long attempt) {
    using zorv_test::app_core::Call;
    Call call{"Connect", "", 0, autoMode, generation, attempt};
    zorv_test::app_core::Record(call);
    return zorv_test::app_core::ConnectResult();
}

void Disconnect(const char* reason, bool wait, unsigned long generation, unsigned long attempt) {
    using zorv_test::app_core::Call;
    Call call{"Disconnect", reason != nullptr ? reason : "", 0, wait, generation, attempt};
    zorv_test::app_core::Record(call);
}
