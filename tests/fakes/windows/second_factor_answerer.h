// The second-factor prompt's controller as the window fakes carry it (one in
// the main window, one in the popup). Opened with (generation, attempt) it
// first checks GuiMain::secondFactorAttemptCurrent and stays closed when the
// pair is stale. Then, as configured:
//   Accept: once no connect attempt runs (a user answers after the attempt
//           that asked has ended), sends request 37 with the login and the
//           secret through `send`
//           (IPC_SendToService unless replaced); on Ret1 0 it calls
//           Connect(false, g, a), then finishSecondFactor(g, a, result == 0);
//           on another Ret1 the prompt stays open;
//   Reject: Disconnect("Second factor dialog closed by user", false, g, a);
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

    // Opens the prompt for (g, a) when that pair is current, then acts as
    // configured. False when the prompt stayed closed.
    bool open(Zorv::AuthSecondFactorController::Type type, unsigned long generation, unsigned long attempt);
    void close();
    bool isOpen() const { return open_; }
    // The user's answer, with the configured login and secret: false when
    // nothing was sent (no prompt, or its pair is no longer current).
    bool answer();
    // The user closes the prompt.
    void reject();

private:
    GuiMain& owner_;
    std::shared_ptr<WindowJournal> journal_;
    std::string window_;
    std::shared_ptr<SecondFactorAnswer> config_;
    bool open_ = false;
    unsigned long generation_ = 0;
    unsigned long attempt_ = 0;
};

}  // namespace zorv_test::windows
