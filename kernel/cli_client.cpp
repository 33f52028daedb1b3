// The tunnel client record.
#include "cli_client.h"

extern "C" {

ClientRecord client;

}  // extern "C"
