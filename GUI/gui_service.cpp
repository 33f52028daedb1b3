#include "gui_service.h"

void GettingMessagesFromServiceThreadFunctionRequest(ServicePipeMessage_t* msg) {
    // No message has a handler yet: every code is ignored.
    (void)msg;
}
