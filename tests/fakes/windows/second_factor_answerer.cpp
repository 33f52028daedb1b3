/*
 * Answers or rejects a second-factor prompt on the user's behalf, tied to the attempt ticket that
 * open() stored. open() acts at once when the configuration says so; otherwise answer() and
 * reject() are called later. The configuration is shared and read at each use, so changes made
 * through another pointer apply to the next call.
 */
#include "second_factor_answerer.h"

#include <memory>
#include <utility>

#include "attempt_end.h"
#include "gui_connect.h"
#include "utils/utl_ipc_af_client.h"

namespace zorv_test::windows {

SecondFactorAnswerer::SecondFactorAnswerer(GuiMain& owner, std::shared_ptr<WindowJournal> journal,
                                           std::string window, std::shared_ptr<SecondFactorAnswer> config)
    : owner_(owner), journal_(std::move(journal)), window_(std::move(window)), config_(std::move(config)) {}

bool SecondFactorAnswerer::open(Zorv::AuthSecondFactorController::Type, Zorv::AttemptTicket ticket) {
    open_ = false;
    if (!owner_.secondFactorAttemptCurrent(ticket)) {
        journal_->record(window_, "promptStale");
        return false;
    }
    open_ = true;
    ticket_ = ticket;
    if (config_->mode == SecondFactorAnswer::Accept) {
        WaitUntilNoAttemptRuns();
        answer();
    } else if (config_->mode == SecondFactorAnswer::Reject) {
        reject();
    }
    // True means the prompt was opened, even if reject() has closed it again by now.
    return true;
}

void SecondFactorAnswerer::close() {
    open_ = false;
}

bool SecondFactorAnswerer::answer() {
    if (!open_ || !owner_.secondFactorAttemptCurrent(ticket_)) {
        journal_->record(window_, "promptAnswerRefused");
        return false;
    }
    auto msg = std::make_unique<ServicePipeMessage_t>();
    Zorv::IPC::WriteRadiusInfo(*msg, config_->login, config_->secret);
    const bool sent = config_->send ? config_->send(*msg) : IPC_SendToService(msg.get());
    // Ret1 has to be read before the wipe below clears the record that holds the reply.
    const int32_t ret1 = msg->Ret1;
    IPC_Wipe(msg.get(), sizeof *msg);
    if (!sent || ret1 != 0) {
        // Journals -1 when the exchange itself failed, otherwise the non-zero Ret1. open_ is
        // untouched, so answer() can be tried again.
        journal_->record(window_, "promptAnswerFailed", {std::to_string(sent ? ret1 : -1)});
        return true;
    }
    journal_->record(window_, "promptAnswered");
    // The copy keeps Connect and finishSecondFactor on one ticket, even if open() stores another
    // in between.
    const Zorv::AttemptTicket ticket = ticket_;
    const int result = Connect(false, ticket);
    owner_.finishSecondFactor(ticket, result == 0);
    return true;
}

void SecondFactorAnswerer::reject() {
    if (!open_)
        return;
    // Cleared before Disconnect, so a reject() reached from there returns at once.
    open_ = false;
    journal_->record(window_, "promptRejected");
    Disconnect("Second factor dialog closed by user", false, ticket_);
}

}  // namespace zorv_test::windows
