// The second-factor prompt's controller as the window fakes carry it (one in
// the main window, one in the popup). Opened with an attempt's ticket it
// first checks GuiMain::secondFactorAttemptCurrent and stays closed when the
// ticket is stale. Then, as configured:
//   Accept: once no connect attempt runs (a user answers after the attempt
//           that asked has ended), sends request 37 with the login and the
//           secret through `send`
//           (IPC_SendToService unless replaced); on Ret1 0 it calls
//           Connect(false, ticket), then finishSecondFactor(ticket,
//           result == 0); on another Ret1 the prompt stays open;
//   Reject: Disconnect("Second factor dialog closed by user", false, ticket);
//   Manual: waits for the test to call answer() or reject().
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "gui_main.h"
#include "zorv_windows/authSecondFactorController.h"
#include "utils/utl_ipc_af_common.h"
#include "window_journal.h"

namespace zorv_test::windows {

struct SecondFactorAnswer {
    enum Mode { Manual, Accept, Reject } mode = Manual;
    std::string login = "user";
    std::string secret = "123456";
    // Sends the 37 record and leaves the reply in it; false when the exchange
    // failed. Empty: IPC_SendToService.
    std::function<bool(ServicePipeMessage_t&)> send;
};

class SecondFactorAnswerer {
public:
    SecondFactorAnswerer(GuiMain& owner, std::shared_ptr<WindowJournal> journal, std::string window,
                         std::shared_ptr<SecondFactorAnswer> config);

    // Opens the prompt for `ticket` when it is current, then acts as
    // configured. False when the prompt stayed closed.
    bool open(Zorv::AuthSecondFactorController::Type type, Zorv::AttemptTicket ticket);
    void close();
    bool isOpen() const { return open_; }
    // The user's answer, with the configured login and secret: false when
    // nothing was sent (no prompt, or its ticket is no longer current).
    bool answer();
    // The user closes the prompt.
    void reject();

private:
    GuiMain& owner_;
    std::shared_ptr<WindowJournal> journal_;
    std::string window_;
    std::shared_ptr<SecondFactorAnswer> config_;
    bool open_ = false;
    Zorv::AttemptTicket ticket_;
};

}  // namespace zorv_test::windows
