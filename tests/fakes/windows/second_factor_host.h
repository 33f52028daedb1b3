// A host view of the second-factor prompt, with the interface the prompt's
// controller (Zorv::AuthSecondFactorController) drives, recording what it is
// asked into the window journal ("<window>.show_second_factor(2, [a|b], upn,
// true)", "<window>.second_factor_error(...)", ...) and playing the user:
// answering, rejecting and editing the remembered logins through the callbacks
// the controller installed. It keeps the view's state as the user would see
// it, with its submitting flag. The secret is never journalled, and the view's
// copy of it is wiped once the answer is handed on.
//
// A script says what the user does when a prompt is shown: nothing, answer
// (adding the script's login first when the chooser does not offer it first),
// or close the prompt; act() carries it out. Event-loop thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "window_journal.h"
#include "zorv_windows/authSecondFactorController.h"

namespace zorv_test::windows {

class RecordingSecondFactorHost {
public:
    struct View {
        bool shown = false;
        int mode = -1;
        std::vector<std::string> logins;
        std::string login;
        bool loginChoice = false;
        std::string error;
        bool submitting = false;
    };

    struct Script {
        enum Action { None, Answer, Reject } action = None;
        std::string login;
        std::string secret;
    };

    RecordingSecondFactorHost(std::shared_ptr<WindowJournal> journal, std::string window);

    // --- the host interface -------------------------------------------------------------
    void on_second_factor_submitted(std::function<void(const std::string&, const std::string&)> handler);
    void on_second_factor_rejected(std::function<void()> handler);
    void on_second_factor_login_added(std::function<void(const std::string&)> handler);
    void on_second_factor_login_removed(std::function<void(int)> handler);
    void on_second_factor_login_selected(std::function<void(int)> handler);
    void show_second_factor(int mode, const std::vector<std::string>& logins, const std::string& login,
                            bool loginChoice);
    void set_second_factor_logins(const std::vector<std::string>& logins);
    void second_factor_error(const std::string& message);
    void close_second_factor();
    void install_code_input_handlers(Zorv::CodeSliceHandler slice, Zorv::CodeCharacterOffsetHandler characterOffset,
                                     Zorv::CodeByteOffsetHandler byteOffset);

    // --- what the test sees ----------------------------------------------------------------
    const View& view() const { return view_; }
    int shows() const { return shows_; }
    // The installed CodeInputUtils handlers, called as the code input would
    // (without a handler: 0 and "").
    std::string slice(const std::string& text, int from, int to) const;
    int characterOffset(const std::string& text, int byteOffset) const;
    int byteOffset(const std::string& text, int characterIndex) const;

    // --- the user ------------------------------------------------------------------------------
    // Confirms an answer with the chosen login (the chooser's first when the
    // view takes the login from it, else the preset one). Ignored while
    // submitting, as the view's Continue is.
    void submit(std::string secret);
    // Confirms an answer with any login, as a view that lets it through would.
    void submitAs(const std::string& login, std::string secret);
    void reject();
    void addLogin(const std::string& text);
    void removeLogin(int index);
    void selectLogin(int index);

    void setScript(Script script) { script_ = std::move(script); }
    // Carries the script out when a prompt is shown.
    void act();

private:
    std::shared_ptr<WindowJournal> journal_;
    std::string window_;
    View view_;
    int shows_ = 0;
    Script script_;
    std::function<void(const std::string&, const std::string&)> submitted_;
    std::function<void()> rejected_;
    std::function<void(const std::string&)> added_;
    std::function<void(int)> removed_;
    std::function<void(int)> selected_;
    Zorv::CodeSliceHandler slice_ = nullptr;
    Zorv::CodeCharacterOffsetHandler characterOffset_ = nullptr;
    Zorv::CodeByteOffsetHandler byteOffset_ = nullptr;
};

static_assert(Zorv::SecondFactorHost<RecordingSecondFactorHost>);

}  // namespace zorv_test::windows
