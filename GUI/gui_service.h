// Dispatcher of the service's messages: called by the receive thread of the
// IPC client for every record that arrives on the service-to-client socket.
#pragma once

#include "utils/utl_ipc_af_common.h"

// Handles one service message in place; for 58 and 59 the record it leaves is
// written back to the service as the answer.
void GettingMessagesFromServiceThreadFunctionRequest(ServicePipeMessage_t* msg);
