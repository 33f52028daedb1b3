// The desktop client's process-wide state: one GuiContext object,
// g_GuiContext, read and written by every thread of the client, and the month
// names of the date texts.
//
// Fields used by several threads without a lock are atomics. What the
// connection attempt keeps from request to request, its texts and what the
// service hands it are the attempt's run record (attempt_run.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "gui_connect_codes.h"
#include "gui_settings.h"
#include "utils/utl_ipc_af_common.h"

class GuiContext {
public:
    GuiContext() = default;
    GuiContext(const GuiContext&) = delete;
    GuiContext& operator=(const GuiContext&) = delete;

    // Command-line word "connect": connect once the service link is up.
    bool connectArg = false;
    // Open the main window at start ("visible", or no tray).
    bool visibleArg = false;
    // Need-compliance flag of the last access-level message; selects the
    // presentation group.
    std::atomic<int32_t> needCompliance{0};
    // Presentation settings, moved in at start and read-only afterwards.
    Zorv::AppSettings settings;
    // 1 = light appearance, anything else dark. Main thread only.
    int32_t lightTheme = 0;
    // The connection attempt itself (its state, its flags, its numbers and
    // the state of the link to the service) is the connection session's
    // (connection_session.h).
    // Steady-clock ms at which the service announced its stop; 0 while it runs.
    std::atomic<int64_t> serviceStoppedAtMs{0};

    // Key password handed to signing when not empty.
    std::string nssPassword;
    // Last authentication type the service delivered (the attempt's run
    // record hands it to a waiting attempt).
    std::atomic<Zorv::ConnectCodes::AuthType> authType{Zorv::ConnectCodes::kAuthNone};
    std::atomic<uint8_t> accessLevel{0};
    // States of the link to the service, which the connection session keeps.
    enum class ServiceLink : int32_t {
        Registered = 0,
        NotYetRegistered = 1,  // only before the first registration
        Lost = 3,
    };
    // Statistics records by their key.
    std::map<uint32_t, clientstatstype> statistics;
    // The sockets, client id and stop flag of the service link are the link's
    // own: g_ServiceLink (utils/utl_ipc_af_client.h).
    // ID line of /etc/os-release.
    std::string distroId = "other";
};

extern GuiContext g_GuiContext;

// The last filter state the service reported (7 = connection established).
// Written by the dispatcher, the service link's start and the connection
// attempt.
extern std::atomic<int32_t> filterState;

// Month names, index 0 = January.
extern const std::vector<std::string> eng_months;
extern const std::vector<std::string> rus_months;
