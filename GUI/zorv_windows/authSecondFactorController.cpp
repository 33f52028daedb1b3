#include "authSecondFactorController.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "app_controller.h"
#include "common/profileConfig.h"
#include "common/zorv_log.h"
#include "gui_clock.h"
#include "gui_connect.h"
#include "gui_translation.h"
#include "utils/utl_ipc_af_client.h"
#include "zorv_windows/unsaved_texts.h"

namespace Zorv {

namespace {

#define SECOND_FACTOR_LOG(text) GetLog()->WriteToLogFL(__FILE__, __LINE__, "submit", (text))

std::atomic<int64_t> exchangeBoundMs{AuthSecondFactorController::kDefaultExchangeBoundMs};

// The request record's payload area, zeroed before it is filled and again
// after the exchange.
constexpr size_t kPayloadBegin = 20;
constexpr size_t kPayloadEnd = 712;

void WipePayload(ServicePipeMessage_t& msg) {
    IPC_Wipe(reinterpret_cast<unsigned char*>(&msg) + kPayloadBegin, kPayloadEnd - kPayloadBegin);
}

// Exactly these six count as blanks in a login.
constexpr std::string_view kBlanks = " \t\r\n\f\v";

bool IsBlank(const std::string& text) {
    return text.find_first_not_of(kBlanks) == std::string::npos;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos)
        return {};
    const size_t last = text.find_last_not_of(kBlanks);
    return text.substr(first, last - first + 1);
}

size_t CharacterCount(const std::string& text) {
    return size_t(std::count_if(text.begin(), text.end(),
                                [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The message of the first check the answer fails, or nothing.
std::optional<const char*> FailedCheck(AuthSecondFactorController::Type type, const std::string& login,
                                       const std::string& secret) {
    if (login.empty())
        return "Введите или выберите логин";
    if (secret.empty())
        return "Введите пароль";
    if ((type == AuthSecondFactorController::OTP && CharacterCount(secret) != 6) ||
        (type == AuthSecondFactorController::HWOTP && CharacterCount(secret) != 10))
        return "Введите код полностью";
    if (login.size() >= 64 || secret.size() >= 64)
        return "Слишком длинный логин или пароль";
    return std::nullopt;
}

constexpr const char* kExchangeFailed = "Не удалось передать данные сервису. Повторите попытку.";

// The active profile of the store; null when there is none, so the empty
// profile is never changed or saved.
Profile* ActiveProfile(ProfileConfig& store) {
    Profile* profile = FindProfileIn(store, store.in_use);
    return profile != nullptr && profile->id != -1 ? profile : nullptr;
}

// Changes the active profile's remembered logins and saves the store, under
// one hold of the profile lock. `change` returns whether it changed anything;
// the result is nothing when the store was not changed, else the save's
// result (0 saved; otherwise the change stands in memory only).
template <class Fn>
std::optional<int> ChangeLogins(Fn&& change) {
    return ChangeProfileConfig([&](ProfileConfig& store) {
        Profile* profile = ActiveProfile(store);
        return profile != nullptr && change(profile->userNames);
    });
}

bool SaveFailed(const std::optional<int>& saved) {
    return saved && *saved != 0;
}

// Changes the remembered login at `index` when lowest <= index < count; the
// result as ChangeLogins'.
template <class Fn>
std::optional<int> ChangeLoginAt(int index, int lowest, Fn&& change) {
    return ChangeLogins([&](std::vector<std::string>& logins) {
        if (index < lowest || size_t(index) >= logins.size())
            return false;
        change(logins, logins.begin() + index);
        return true;
    });
}

void MoveFirst(std::vector<std::string>& logins, const std::string& login) {
    std::erase(logins, login);
    logins.insert(logins.begin(), login);
}

std::vector<std::string> CurrentLogins() {
    return WithProfileConfig([](ProfileConfig& store) {
        Profile* profile = ActiveProfile(store);
        return profile != nullptr ? profile->userNames : std::vector<std::string>();
    });
}

}  // namespace

// One exchange of request 37, shared by the worker that sends it and the
// thread that waits for it with the bound. The record is wiped when the last
// of them lets it go.
struct AuthSecondFactorController::RadiusExchange {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;  // under mutex
    bool accepted = false;  // under mutex
    // The record is going out, on the link of that generation (under mutex).
    bool sent = false;
    int64_t sentAt = 0;
    uint64_t generation = 0;
    ServiceMessageBuffer record{Request_RadiusInfo};
};

void AuthSecondFactorController::SetExchangeBoundMs(int64_t ms) {
    exchangeBoundMs.store(ms > 0 ? ms : kDefaultExchangeBoundMs);
}

int64_t AuthSecondFactorController::OuterBoundMs(int64_t exchangeBoundMs) {
    return Zorv::IPC::kServiceExchangeBoundMs + exchangeBoundMs;
}

int64_t AuthSecondFactorController::ExchangeBoundMs() {
    return exchangeBoundMs.load();
}

AuthSecondFactorController::~AuthSecondFactorController() {
    if (detach_)
        detach_();
    detach_ = nullptr;
    connections_.clear();
    shown.disconnect_all();
    loginsChanged.disconnect_all();
    errorShown.disconnect_all();
    closed.disconnect_all();
}

// --- prompt --------------------------------------------------------------------------------

void AuthSecondFactorController::open(Type type, AttemptTicket ticket) {
    close();
    if (!owner_->secondFactorAttemptCurrent(ticket))
        return;
    ticket_ = ticket;
    type_ = type;
    open_ = true;
    ++promptSerial_;
    exchangeRunning_ = false;

    const bool unsaved =
        SaveFailed(ChangeLogins([](std::vector<std::string>& logins) { return std::erase_if(logins, IsBlank) != 0; }));
    // An empty list is seeded with the certificate's user principal name;
    // the next save of the store writes it.
    std::vector<std::string> logins;
    std::string upn;
    WithProfileConfig([&](ProfileConfig& store) {
        Profile* profile = ActiveProfile(store);
        if (profile == nullptr)
            return;
        upn = profile->certificate.upn;
        if (profile->userNames.empty() && !upn.empty())
            profile->userNames.push_back(upn);
        logins = profile->userNames;
    });
    shown(type, std::move(logins), std::move(upn), true);
    if (unsaved)
        showUnsaved();
}

void AuthSecondFactorController::submit(const std::string& login, const std::string& secret) {
    // One answer at a time: the view stays submitting until the outcome.
    if (!open_ || exchangeRunning_)
        return;
    if (!owner_->secondFactorAttemptCurrent(ticket_)) {
        close();
        return;
    }
    if (std::optional<const char*> message = FailedCheck(type_, login, secret)) {
        showError(Zorv::tr(*message, ""));
        return;
    }
    // Remembered before the exchange, so a refused login stays too. A store
    // the disk does not take is said at once; the answer goes out all the same.
    if (SaveFailed(ChangeLogins([&](std::vector<std::string>& logins) {
            MoveFirst(logins, login);
            return true;
        })))
        showUnsaved();

    std::shared_ptr<Zorv::UiLoop> loop = owner_->uiLoop();
    auto exchange = std::make_shared<RadiusExchange>();
    ServicePipeMessage_t& msg = *exchange->record;
    WipePayload(msg);
    Zorv::IPC::WriteRadiusInfo(msg, login, secret);
    SECOND_FACTOR_LOG("SecondFactor: sending radius info...");

    const uint64_t prompt = promptSerial_;
    exchangeRunning_ = true;
    if (!loop || !startExchange(exchange, loop, prompt)) {
        // Nothing went out: the record is wiped and the prompt says so.
        WipePayload(msg);
        finishExchange(prompt, Outcome::Refused);
    }
}

bool AuthSecondFactorController::startExchange(const std::shared_ptr<RadiusExchange>& exchange,
                                               const std::shared_ptr<Zorv::UiLoop>& loop, uint64_t prompt) {
    // The waiter first: without it nothing is sent.
    std::weak_ptr<int> alive = alive_;
    const int64_t bound = ExchangeBoundMs();
    const int64_t submitted = Zorv::Clock::SteadyMs();
    // The link the answer is for: it never goes out on a later one.
    const uint64_t link = IPC_ServiceLinkGeneration();
    try {
        std::thread([this, exchange, loop, alive, prompt, bound, submitted, link] {
            Outcome outcome;
            {
                std::unique_lock<std::mutex> lock(exchange->mutex);
                // Queued behind another caller, the answer waits for that
                // caller's exchange, which has its own bound and which the
                // answer has no business giving up; the outer bound from the
                // submit leaves it that much before it gives up all the same.
                const int64_t outerEnd = submitted + OuterBoundMs(bound);
                const auto left = [](int64_t end) { return end - Zorv::Clock::SteadyMs(); };
                Zorv::Clock::WaitFor(exchange->done, lock, left(outerEnd),
                                     [&] { return exchange->sent || exchange->finished; });
                // The bound counts from the send, within the outer one.
                const bool finished =
                    exchange->finished ||
                    (exchange->sent && Zorv::Clock::WaitFor(exchange->done, lock,
                                                            left(std::min(exchange->sentAt + bound, outerEnd)),
                                                            [&] { return exchange->finished; }));
                outcome = !finished ? Outcome::TimedOut : exchange->accepted ? Outcome::Accepted : Outcome::Refused;
                // The worker, or the exchange ahead of it, still holds the
                // socket, which every other request, the interrupt of a
                // connect among them, needs: the link is given up and
                // registered anew (a link registered since is left alone).
                if (!finished)
                    IPC_BreakServiceLink("no reply to the second factor in time",
                                         exchange->sent ? exchange->generation : link);
            }
            loop->post([this, alive, prompt, outcome] {
                if (alive.lock())
                    finishExchange(prompt, outcome);
            });
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    try {
        std::thread([exchange, link] {
            ServicePipeMessage_t* record = exchange->record.get();
            IPC_ExchangeOptions options;
            options.linkGeneration = link;
            options.started = [&exchange](uint64_t generation) {
                std::lock_guard<std::mutex> lock(exchange->mutex);
                exchange->sent = true;
                exchange->sentAt = Zorv::Clock::SteadyMs();
                exchange->generation = generation;
                exchange->done.notify_all();
            };
            const bool sent = IPC_SendToService(record, options);
            const bool accepted = sent && record->Ret1 == 0;
            WipePayload(*record);
            std::lock_guard<std::mutex> lock(exchange->mutex);
            exchange->finished = true;
            exchange->accepted = accepted;
            exchange->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // The waiter reports the exchange as failed.
        std::lock_guard<std::mutex> lock(exchange->mutex);
        exchange->finished = true;
        exchange->done.notify_all();
    }
    return true;
}

void AuthSecondFactorController::finishExchange(uint64_t prompt, Outcome outcome) {
    // The prompt was closed or replaced meanwhile: the outcome is dropped.
    if (!open_ || prompt != promptSerial_ || !exchangeRunning_)
        return;
    exchangeRunning_ = false;
    const AttemptTicket ticket = ticket_;
    if (outcome != Outcome::Accepted) {
        if (owner_->secondFactorAttemptCurrent(ticket)) {
            SECOND_FACTOR_LOG("SecondFactor: failed to send radius info");
            showError(Zorv::tr(kExchangeFailed, ""));
        } else {
            close();
        }
        return;
    }
    SECOND_FACTOR_LOG("SecondFactor: radius info sent");
    close();
    const int started = Connect(false, ticket);
    owner_->finishSecondFactor(ticket, started == 0);
}

void AuthSecondFactorController::reject() {
    if (!open_)
        return;
    Disconnect("Second factor dialog closed by user", false, ticket_);
    close();
}

void AuthSecondFactorController::close() {
    if (!open_)
        return;
    open_ = false;
    ++promptSerial_;
    exchangeRunning_ = false;
    closed();
}

void AuthSecondFactorController::showError(const std::string& message) {
    errorShown(message);
}

void AuthSecondFactorController::showUnsaved() {
    showError(Zorv::tr(UI::kUnsavedProfileText, ""));
}

// --- remembered logins -------------------------------------------------------------------

void AuthSecondFactorController::addLogin(const std::string& text) {
    if (!open_ || text.empty())
        return;
    const std::string login = Trim(text);
    if (login.empty())
        return;
    const std::optional<int> saved = ChangeLogins([&](std::vector<std::string>& logins) {
        MoveFirst(logins, login);
        return true;
    });
    updateLogins();
    if (SaveFailed(saved))
        showUnsaved();
}

void AuthSecondFactorController::removeLogin(int index) {
    if (open_)
        afterLoginsChange(ChangeLoginAt(index, 0, [](std::vector<std::string>& logins, auto at) { logins.erase(at); }));
}

void AuthSecondFactorController::selectLogin(int index) {
    if (open_)
        afterLoginsChange(ChangeLoginAt(
            index, 1, [](std::vector<std::string>& logins, auto at) { std::rotate(logins.begin(), at, at + 1); }));
}

void AuthSecondFactorController::afterLoginsChange(const std::optional<int>& saved) {
    if (!saved)
        return;
    updateLogins();
    if (SaveFailed(saved))
        showUnsaved();
}

void AuthSecondFactorController::updateLogins() {
    loginsChanged(CurrentLogins());
}

}  // namespace Zorv
