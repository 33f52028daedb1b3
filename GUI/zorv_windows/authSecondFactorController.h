// The logic behind one second-factor prompt, shared by the main window and the
// popup next to the tray: it shows the prompt in its host view for one
// connection attempt, checks the login and secret the user confirms, keeps
// the remembered logins of the current profile, sends the answer to the
// service as request 37 and, once the service has taken it, starts the next
// connection attempt. It also supplies the UTF-8 text functions behind the
// host's CodeInputUtils.
//
// Everything except the exchange with the service runs on the event-loop
// thread. The exchange runs on a worker of its own that owns the request
// record; its outcome comes back through the controller's UI loop and acts only while
// the same prompt is still open and the controller still lives. The view stays
// in its submitting state meanwhile, so the windows keep reacting while the
// service is slow or silent; ExchangeBoundMs() after the answer went out
// (the wait for the socket behind another caller does not count), or
// OuterBoundMs() after the submit, whichever comes first, the prompt reports
// the exchange as failed and the link is given up, so the worker and every
// request queued behind it return and the link registers again as after a
// lost service. An answer still queued then never goes out.
//
// The secret is never copied by the controller: it goes from the host's
// callback argument straight into the request record, which is wiped after
// the exchange and again when it is released. The host's own copies are the
// host's to wipe; copies held by the UI toolkit's script engine cannot be
// wiped by anyone and stay until that memory is reused.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "attempt_ticket.h"
#include "common/zorv_signal.h"
#include "second_factor_kind.h"

namespace Zorv {

class WindowCalls;

class UiLoop;

// The handlers of a window's CodeInputUtils global.
using CodeSliceHandler = std::string (*)(const std::string& text, int from, int to);
using CodeCharacterOffsetHandler = int (*)(const std::string& text, int byte_index);
using CodeByteOffsetHandler = int (*)(const std::string& text, int character_index);

// What the controller uses of a host view: its five second-factor callbacks
// (installed with on_), its four second-factor functions, and the handlers of
// its CodeInputUtils global. Texts are UTF-8; a list of logins is a vector of
// them.
template <class H>
concept SecondFactorHost = requires(H& host, std::function<void(const std::string&, const std::string&)> submitted,
                                    std::function<void()> rejected, std::function<void(const std::string&)> added,
                                    std::function<void(int)> indexed, int mode,
                                    const std::vector<std::string>& logins, const std::string& text, bool flag) {
    host.on_second_factor_submitted(submitted);
    host.on_second_factor_rejected(rejected);
    host.on_second_factor_login_added(added);
    host.on_second_factor_login_removed(indexed);
    host.on_second_factor_login_selected(indexed);
    host.show_second_factor(mode, logins, text, flag);
    host.set_second_factor_logins(logins);
    host.second_factor_error(text);
    host.close_second_factor();
    host.install_code_input_handlers(CodeSliceHandler{}, CodeCharacterOffsetHandler{}, CodeByteOffsetHandler{});
};

class AuthSecondFactorController {
public:
    // The kind of second factor.
    using Type = SecondFactorKind::Type;
    using enum SecondFactorKind::Type;

    // The wait for the service's reply to request 37, from its send, before
    // the prompt reports the exchange as failed.
    static constexpr int64_t kDefaultExchangeBoundMs = 60000;
    static void SetExchangeBoundMs(int64_t ms);
    static int64_t ExchangeBoundMs();
    // The wait for the outcome from the submit, the wait for the socket
    // included: the bound of an exchange ahead on the socket, then the
    // answer's own.
    static int64_t OuterBoundMs(int64_t exchangeBoundMs = ExchangeBoundMs());

    // Wires the controller to its host view and keeps a counted handle of it
    // in every connection and in the detach step. The attempt checks, Connect's
    // gate and the posting of exchange results go to `owner`, which the window
    // that makes the controller is given and which outlives it.
    template <SecondFactorHost Host>
    AuthSecondFactorController(std::shared_ptr<Host> host, WindowCalls* owner);
    // Detaches the host's callbacks first, then drops the connections.
    ~AuthSecondFactorController();
    AuthSecondFactorController(const AuthSecondFactorController&) = delete;
    AuthSecondFactorController& operator=(const AuthSecondFactorController&) = delete;

    // Notifications, emitted on the event-loop thread.
    Zorv::signal<Type, std::vector<std::string>, std::string, bool> shown;
    Zorv::signal<std::vector<std::string>> loginsChanged;
    Zorv::signal<std::string> errorShown;
    Zorv::signal<> closed;

    void open(Type type, AttemptTicket ticket);
    void submit(const std::string& login, const std::string& secret);
    void reject();
    void close();
    void showError(const std::string& message);
    void addLogin(const std::string& text);
    void removeLogin(int index);
    void selectLogin(int index);
    void updateLogins();

    bool isOpen() const { return open_; }
    // An answer is with the service and its outcome has not come back.
    bool isSubmitting() const { return exchangeRunning_; }

    // UTF-8 text functions; a character starts at every byte that is not a
    // continuation byte (10xxxxxx), so a stray continuation byte belongs to
    // the character before it.
    static std::string codeSlice(const std::string& text, int from, int to);
    static int codeCharacterOffset(const std::string& text, int byteOffset);
    static int codeByteOffset(const std::string& text, int characterIndex);

private:
    enum class Outcome { Accepted, Refused, TimedOut };

    struct RadiusExchange;

    // Sends the record on a worker and waits for it with the bound on a
    // second thread, which posts the outcome; false when nothing was sent.
    bool startExchange(const std::shared_ptr<RadiusExchange>& exchange, const std::shared_ptr<Zorv::UiLoop>& loop,
                       uint64_t prompt);
    void finishExchange(uint64_t prompt, Outcome outcome);
    // After a change of the remembered logins (`saved`: nothing when nothing
    // changed, else the save's result): the view gets the list, and a save
    // that failed is said in the prompt.
    void afterLoginsChange(const std::optional<int>& saved);
    // Says in the prompt that the remembered logins stand in memory only.
    void showUnsaved();

    WindowCalls* owner_;
    bool open_ = false;
    AttemptTicket ticket_;
    Type type_ = Domain;
    // Counts the prompts opened and closed, so an exchange's outcome finds out
    // whether its prompt is still the one shown.
    uint64_t promptSerial_ = 0;
    bool exchangeRunning_ = false;
    // Held weakly by every posted outcome: gone once the controller is.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::vector<Zorv::scoped_connection> connections_;
    std::function<void()> detach_;
};

template <SecondFactorHost Host>
AuthSecondFactorController::AuthSecondFactorController(std::shared_ptr<Host> host, WindowCalls* owner)
    : owner_(owner) {
    host->install_code_input_handlers(&codeSlice, &codeCharacterOffset, &codeByteOffset);

    host->on_second_factor_submitted(
        [this](const std::string& login, const std::string& secret) { submit(login, secret); });
    host->on_second_factor_rejected([this] { reject(); });
    host->on_second_factor_login_added([this](const std::string& text) { addLogin(text); });
    host->on_second_factor_login_removed([this](int index) { removeLogin(index); });
    host->on_second_factor_login_selected([this](int index) { selectLogin(index); });

    connections_.emplace_back(
        shown.connect([host](Type type, const std::vector<std::string>& logins, const std::string& login,
                             bool loginChoice) { host->show_second_factor(int(type), logins, login, loginChoice); }));
    connections_.emplace_back(closed.connect([host] { host->close_second_factor(); }));
    connections_.emplace_back(
        loginsChanged.connect([host](const std::vector<std::string>& logins) { host->set_second_factor_logins(logins); }));
    connections_.emplace_back(errorShown.connect([host](const std::string& message) { host->second_factor_error(message); }));

    detach_ = [host] {
        host->on_second_factor_submitted([](const std::string&, const std::string&) {});
        host->on_second_factor_rejected([] {});
        host->on_second_factor_login_added([](const std::string&) {});
        host->on_second_factor_login_removed([](int) {});
        host->on_second_factor_login_selected([](int) {});
    };
}

}  // namespace Zorv
