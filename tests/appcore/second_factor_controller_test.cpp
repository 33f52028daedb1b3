// The second-factor prompt's controller: the answer's checks, the remembered
// logins, stale prompts, the host wiring and its detachment, all without the
// service (an exchange then fails at once, as with no link).
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "second_factor_prompt.h"

using namespace zorv_test::appcore;
using zorv_test::read_file;

namespace {

// Each pair is indexed by the language id, 0 for Russian and 1 for English.
const char* const kLoginMessage[] = {"Введите или выберите логин", "Enter or select a login"};
const char* const kPasswordMessage[] = {"Введите пароль", "Enter your password"};
const char* const kCodeMessage[] = {"Введите код полностью", "Enter the complete code"};
const char* const kLongMessage[] = {"Слишком длинный логин или пароль", "The login or password is too long"};
const char* const kExchangeMessage[] = {"Не удалось передать данные сервису. Повторите попытку.",
                                        "Could not send the data to the service. Please try again."};

// n counts pieces and not bytes: six times the two-byte "\xD0\xB6" gives six letters in 12 bytes.
std::string Repeat(const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += piece;
    return out;
}

}  // namespace

TEST_F(PromptTest, ChecksRunInOrderAndOnlyAPassingAnswerGoesOut) {
    // The checks run in the order of these names: an empty login, an empty password, the code's
    // length, then the length limit. An answer that breaks several rules gets the message of the
    // first.
    enum Expect { Login, Password, Code, Long, Accepted };
    // An OTP code needs 6 characters and an HWOTP code 10, counted as letters, so six Cyrillic
    // ones pass. Logins and passwords may take up to 63 bytes; 64 is refused. A login of 64 bytes
    // with a 7-digit code reports the code, and with the valid 654321 it reports the length.
    const struct Row {
        Type type;
        std::string login, secret;
        Expect expect;
    } rows[] = {
        {Type::OTP, "", "", Login},
        {Type::Domain, "user", "", Password},
        {Type::OTP, "user", "12345", Code},
        {Type::OTP, "user", "123456", Accepted},
        {Type::OTP, "user", Repeat("\xD0\xB6", 6), Accepted},  // six Cyrillic letters, 12 bytes
        {Type::OTP, Repeat("l", 64), "1234567", Code},         // the code rule comes first
        {Type::HWOTP, "user", "123456789", Code},
        {Type::HWOTP, "user", "1234567890", Accepted},
        {Type::HWOTP, "user", "12345678901", Code},
        {Type::Domain, "user", Repeat("s", 63), Accepted},
        {Type::Domain, "user", Repeat("s", 64), Long},
        {Type::Orvex, "user", Repeat("s", 63), Accepted},
        {Type::Orvex, "user", Repeat("s", 64), Long},
        {Type::Domain, Repeat("l", 63), "x", Accepted},
        {Type::Domain, Repeat("l", 64), "x", Long},
        {Type::OTP, Repeat("l", 64), "654321", Long},
    };
    for (int language : {0, 1}) {
        SetLanguageID(language);
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "language " << language << ", type " << row.type << ", login "
                                            << row.login.size() << " bytes, secret " << row.secret.size() << " bytes");
            // Each row gets a fresh fixture, because an accepted answer changes the remembered
            // logins and leaves an error on the prompt. The language is set again afterwards, so
            // that the row does not depend on what the set-up leaves.
            TearDown();
            SetUp();
            SetLanguageID(language);
            openPrompt(row.type);
            ASSERT_TRUE(controller->isOpen());
            const nlohmann::json before = storedLogins();
            // The size of the log before the answer; the search below starts there, so earlier
            // entries cannot count as this row's sending.
            const size_t logged = read_file(dir.file("ClientLog.csv")).size();
            host->submitAs(row.login, row.secret);
            if (row.expect != Accepted) {
                const char* const* message = row.expect == Login      ? kLoginMessage
                                             : row.expect == Password ? kPasswordMessage
                                             : row.expect == Code     ? kCodeMessage
                                                                      : kLongMessage;
                EXPECT_EQ(host->view().error, message[language]);
                EXPECT_EQ(journal->count("host.second_factor_error(" + std::string(message[language]) + ")"), 1);
                EXPECT_FALSE(controller->isSubmitting());
                EXPECT_TRUE(controller->isOpen());
                EXPECT_EQ(storedLogins(), before);
                EXPECT_EQ(read_file(dir.file("ClientLog.csv")).find("sending radius info", logged), std::string::npos);
                continue;
            }
            // Through the checks: remembered first and sent; with no link the
            // exchange fails and the prompt says so.
            EXPECT_TRUE(controller->isSubmitting());
            EXPECT_TRUE(host->view().error.empty());
            // The login is already on disk before the outcome is known, so a failed exchange does
            // not lose it.
            EXPECT_EQ(storedLogins().at(0), row.login);
            ASSERT_TRUE(awaitOutcome());
            EXPECT_EQ(host->view().error, kExchangeMessage[language]);
            // A failed exchange leaves the prompt open, which lets the user answer again.
            EXPECT_TRUE(controller->isOpen());
        }
    }
}

TEST_F(PromptTest, OpenShowsTheRememberedLoginsAndTheCertificatesLogin) {
    openPrompt(Type::HWOTP);
    // The entry holds the type's number, the logins joined with "|" and the login to preselect,
    // here the certificate's, although it is not the first in the list.
    EXPECT_EQ(hostEntries(), (std::vector<std::string>{
                                 "host.show_second_factor(3, [petrov|ivanov@corp.example], ivanov@corp.example, true)"}));
    EXPECT_TRUE(controller->isOpen());
}

// Only the six ASCII blanks count as blank: the no-break space "\xC2\xA0" and the ideographic
// space "\xE3\x80\x80" stay, and " b " is kept with its spaces. If nothing is left, the
// certificate's UPN stands in the list in memory but not in the file, so the first row shows
// upn@corp and saves an empty array.
TEST_F(PromptTest, OpenPurgesBlankLoginsSavingOnlyWhenSomeWentAndSeedsTheUpnUnsaved) {
    const struct Row {
        std::vector<std::string> stored;
        std::string upn;
        std::vector<std::string> shown;
        nlohmann::json saved;  // null: cfg.ini untouched
    } rows[] = {
        {{" ", "\t\r\n\f\v", ""}, "upn@corp", {"upn@corp"}, nlohmann::json::array()},
        {{"a", " b ", "\xC2\xA0", "\xE3\x80\x80", " "}, "upn@corp", {"a", " b ", "\xC2\xA0", "\xE3\x80\x80"},
         {"a", " b ", "\xC2\xA0", "\xE3\x80\x80"}},
        {{"a", "b"}, "upn@corp", {"a", "b"}, nullptr},
        {{}, "upn@corp", {"upn@corp"}, nullptr},
        {{}, "", {}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.stored));
        TearDown();
        SetUp();
        WithCurrentProfile([&](Profile& p) {
            p.userNames = row.stored;
            p.certificate.upn = row.upn;
        });
        // Written out first, so the file holds the blank logins and a purge at opening shows as a
        // difference from it.
        ASSERT_EQ(SaveConfig(false), 0);
        const nlohmann::json before = storedLogins();
        journal->clear();
        openPrompt(Type::Domain);
        // Builds the list as the host journals it: {"a", "b"} becomes "[a|b]", and no logins at
        // all become "[]".
        std::string list = "[";
        for (size_t i = 0; i < row.shown.size(); ++i)
            list += (i ? "|" : "") + row.shown[i];
        list += "]";
        EXPECT_EQ(hostEntries(), (std::vector<std::string>{"host.show_second_factor(0, " + list + ", " + row.upn +
                                                           ", true)"}));
        EXPECT_EQ(logins(), row.shown);
        // A null in the row means that opening must leave the file as it was, even where the UPN
        // was added to the list in memory.
        EXPECT_EQ(pythonLogins(), row.saved.is_null() ? before : row.saved);
    }
}

TEST_F(PromptTest, AddedLoginsAreTrimmedOfTheSixBlanksOnlyMovedFirstAndSaved) {
    openPrompt();
    // The rows build on each other, as the prompt stays open throughout. "petrov" is already
    // second when it is added, so it moves to the front instead of appearing twice. The 80-byte
    // login is remembered too, since the length limit applies only to an answer.
    const struct Row {
        std::string text;
        std::vector<std::string> after;  // empty: ignored
    } rows[] = {
        {" \t\r\n\f\vsidorov \n", {"sidorov", "petrov", "ivanov@corp.example"}},
        {"petrov", {"petrov", "sidorov", "ivanov@corp.example"}},
        {"\xC2\xA0kim\xE3\x80\x80", {"\xC2\xA0kim\xE3\x80\x80", "petrov", "sidorov", "ivanov@corp.example"}},
        {Repeat("x", 80), {Repeat("x", 80), "\xC2\xA0kim\xE3\x80\x80", "petrov", "sidorov", "ivanov@corp.example"}},
        {"", {}},
        {" \t\n", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const std::vector<std::string> before = logins();
        journal->clear();
        host->addLogin(row.text);
        // Blank text changes nothing and does not even refresh the view.
        if (row.after.empty()) {
            EXPECT_EQ(logins(), before);
            EXPECT_EQ(journal->count("host.set_second_factor_logins"), 0);
            EXPECT_TRUE(journal->startingWith("host.set_second_factor_logins").empty());
            continue;
        }
        EXPECT_EQ(logins(), row.after);
        EXPECT_EQ(storedLogins(), nlohmann::json(row.after));
        EXPECT_EQ(host->view().logins, row.after);
    }
}

// With three logins, selecting takes 1 to 2, as 0 is already first, and removing takes 0 to 2.
// Anything else must have no effect at all, not even a save of the same content.
TEST_F(PromptTest, RemovingAndSelectingKeepToTheirRanges) {
    openPrompt();
    host->addLogin("c");  // c, petrov, ivanov@corp.example
    // The inode and the modification time are kept along with the bytes, because a rewrite with
    // identical content would pass a comparison of the bytes alone.
    struct stat before {};
    ASSERT_EQ(::stat(dir.file("cfg.ini").c_str(), &before), 0);
    const std::string bytes = read_file(dir.file("cfg.ini"));
    journal->clear();
    for (int index : {0, 3, -1})
        host->selectLogin(index);
    for (int index : {3, -1, 99})
        host->removeLogin(index);
    EXPECT_TRUE(journal->startingWith("host.set_second_factor_logins").empty());
    struct stat after {};
    ASSERT_EQ(::stat(dir.file("cfg.ini").c_str(), &after), 0);
    EXPECT_EQ(read_file(dir.file("cfg.ini")), bytes);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ino, before.st_ino);

    // Selecting moves the entry to the front and keeps the order of the rest: c, petrov, ivanov
    // becomes ivanov, c, petrov. Index 1 then means c, which the removal below takes out.
    host->selectLogin(2);
    EXPECT_EQ(logins(), (std::vector<std::string>{"ivanov@corp.example", "c", "petrov"}));
    EXPECT_EQ(storedLogins(), nlohmann::json(logins()));
    host->removeLogin(1);
    EXPECT_EQ(logins(), (std::vector<std::string>{"ivanov@corp.example", "petrov"}));
    EXPECT_EQ(storedLogins(), nlohmann::json(logins()));
    EXPECT_EQ(journal->startingWith("host.set_second_factor_logins"),
              (std::vector<std::string>{"host.set_second_factor_logins([ivanov@corp.example|c|petrov])",
                                        "host.set_second_factor_logins([ivanov@corp.example|petrov])"}));
}

// The user's actions on a closed prompt are dropped before they change a login or ask for a
// disconnect, while updateLogins and showError pass straight to the host whether it is open or
// not.
TEST_F(PromptTest, WhileClosedOnlyTheListAndMessagesReachTheView) {
    const nlohmann::json before = storedLogins();
    host->addLogin("new");
    host->selectLogin(1);
    host->removeLogin(0);
    host->submitAs("user", "123456");
    host->reject();
    EXPECT_EQ(storedLogins(), before);
    EXPECT_TRUE(zorv_test::app_core::DisconnectCalls().empty());
    controller->updateLogins();
    controller->showError("text");
    EXPECT_EQ(hostEntries(), (std::vector<std::string>{"host.userAddLogin(new)", "host.userSelectLogin(1)",
                                                       "host.userRemoveLogin(0)", "host.userSubmit(user)",
                                                       "host.userReject",
                                                       "host.set_second_factor_logins([petrov|ivanov@corp.example])",
                                                       "host.second_factor_error(text)"}));
}

TEST_F(PromptTest, WithoutAnActiveProfileNothingIsChangedOrSaved) {
    connectUntilPrompt(false, Type::OTP);
    loop->drain();
    // The profile is taken away only after the connect has reached its prompt. Saving it now puts
    // the -1 into the file, so the bytes read next differ later only if the prompt itself saves.
    WithProfileConfig([](ProfileConfig& store) { store.in_use = -1; });
    ASSERT_EQ(SaveConfig(false), 0);
    const std::string bytes = read_file(dir.file("cfg.ini"));
    controller->open(Type::OTP, gated->last());
    // With no profile there are neither logins nor a certificate's login to preselect, so both
    // places are empty.
    EXPECT_EQ(hostEntries(), (std::vector<std::string>{"host.show_second_factor(2, [], , true)"}));
    host->addLogin("someone");
    host->submitAs("someone", "123456");
    // The answer is still sent without a profile; only remembering the login is skipped.
    ASSERT_TRUE(awaitOutcome());
    EXPECT_EQ(read_file(dir.file("cfg.ini")), bytes);
    EXPECT_TRUE(CURRENT_PROFILE().userNames.empty());
    // Without an active profile, CURRENT_PROFILE() yields one with the id -1 and no logins, and
    // adding or submitting one must not leave anything in it.
    EXPECT_EQ(CURRENT_PROFILE().id, -1);
}

TEST_F(PromptTest, AStaleAttemptNeitherOpensNorSends) {
    openPrompt();
    // A prompt for an attempt that is not current closes the open one only.
    journal->clear();
    const Zorv::AttemptTicket shown = gated->last();
    // A ticket is current only if generation and number both match; the same generation with the
    // next number is already another attempt.
    controller->open(Type::OTP, {shown.generation, shown.number + 1});
    EXPECT_EQ(hostEntries(), (std::vector<std::string>{"host.close_second_factor"}));
    EXPECT_FALSE(controller->isOpen());

    // The attempt goes stale under an open prompt: the answer closes it silently.
    controller->open(Type::OTP, gated->last());
    ASSERT_TRUE(controller->isOpen());
    // From here on the prompt is still on screen but its attempt no longer counts. The controller
    // notices only when the answer comes, so the checks below expect a close without an error, a
    // saved login or a sending.
    gui->invalidateSecondFactorAttempt();
    journal->clear();
    const nlohmann::json before = storedLogins();
    host->submitAs("someone", "123456");
    EXPECT_EQ(hostEntries(), (std::vector<std::string>{"host.userSubmit(someone)", "host.close_second_factor"}));
    EXPECT_FALSE(controller->isSubmitting());
    EXPECT_EQ(storedLogins(), before);
    EXPECT_EQ(read_file(dir.file("ClientLog.csv")).find("sending radius info"), std::string::npos);
}

// The first rejection closes the prompt, so the second one and the later close() find nothing open
// and repeat neither the disconnect nor the close. The request does not wait and carries the
// ticket of the attempt, which ties it to that connect.
TEST_F(PromptTest, RejectAsksForTheAttemptsDisconnectAndClosesOnce) {
    openPrompt();
    journal->clear();
    host->reject();
    host->reject();
    const auto calls = zorv_test::app_core::DisconnectCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].reason, "Second factor dialog closed by user");
    EXPECT_FALSE(calls[0].wait);
    EXPECT_EQ(calls[0].ticket, gated->last());
    EXPECT_EQ(journal->count("host.close_second_factor"), 1);
    controller->close();
    EXPECT_EQ(journal->count("host.close_second_factor"), 1);
}

// slice takes the bytes from 1 up to but not including 3. In the two Cyrillic letters of two bytes
// each, byte 3 lies inside the second letter, which counts as passed and gives 2; the other way, 1
// letter is 2 bytes.
TEST_F(PromptTest, TheCodeInputsHandlersAreTheControllersTextFunctions) {
    EXPECT_EQ(host->slice("abcde", 1, 3), "bc");
    EXPECT_EQ(host->characterOffset("\xD0\xB0\xD0\xB1", 3), 2);
    EXPECT_EQ(host->byteOffset("\xD0\xB0\xD0\xB1", 1), 2);
}

TEST_F(PromptTest, AfterDestructionTheHostsCallbacksDoNothingAndTheHostIsReleased) {
    openPrompt();
    // The controller is destroyed while this exchange is still under way, so its outcome has to
    // find out that nobody is left to receive it.
    host->submitAs("user", "123456");  // an outcome is on its way
    ASSERT_TRUE(controller->isSubmitting());
    controller.reset();
    // Only the test's own pointer is left, so no handler or pending outcome keeps the host alive.
    EXPECT_EQ(host.use_count(), 1);
    journal->clear();
    host->submitAs("user", "123456");
    host->reject();
    host->addLogin("x");
    host->removeLogin(0);
    host->selectLogin(1);
    EXPECT_TRUE(awaitOutcome());  // runs on the destroyed controller's behalf: nothing
    EXPECT_TRUE(zorv_test::app_core::DisconnectCalls().empty());
    // rfind with position 0 looks for the prefix at the very start only. The entries left are the
    // user's own actions, which the host journals itself, and none is a call from the controller.
    for (const std::string& entry : hostEntries())
        EXPECT_EQ(entry.rfind("host.user", 0), 0u) << entry;
    EXPECT_EQ(host->slice("abc", 0, 1), "a");  // plain functions, still there
}

// Remembered logins the disk does not take (a read-only settings folder): each
// change stands in memory and in the view, the prompt says once per change
// that it was not saved, in the language of the moment, the answer still goes
// out, and cfg.ini stays whole; the next save that the disk takes writes all.
TEST_F(PromptTest, LoginsTheDiskDoesNotTakeAreSaidInThePromptAndKept) {
    // Indexed by language like the messages above; the steps run in language 0 and the final
    // answer in 1.
    const char* const unsaved[] = {
        "host.second_factor_error(Не удалось сохранить изменения профиля: после перезапуска программы их не будет.)",
        "host.second_factor_error(Could not save the profile changes: they will be gone once the client restarts.)"};
    openPrompt();
    // Closed again so that the first step can open the prompt itself, with a blank login in the
    // list.
    controller->close();
    const std::string cfg = dir.file("cfg.ini");
    const std::string old = read_file(cfg);
    {
        // The folder is read-only as long as this object lives; the end of the block makes it
        // writable for the last save.
        const zorv_test::ReadOnlyFolder readOnly(dir.path());
        ASSERT_EQ(readOnly.error(), "");
        // Each step starts from the list the one before left in memory. Had a failed save undone
        // the change, the next expected list would not match.
        const struct Step {
            const char* what;
            std::function<void()> act;
            std::vector<std::string> logins;
        } steps[] = {
            {"a blank login purged at open",
             [&] {
                 // The blank login is put into memory only, and purging it at opening is what
                 // causes the first failed save.
                 WithCurrentProfile([](Profile& p) { p.userNames.insert(p.userNames.begin(), " "); });
                 controller->open(Type::OTP, gated->last());
             },
             {"petrov", "ivanov@corp.example"}},
            {"added", [&] { host->addLogin("sidorov"); }, {"sidorov", "petrov", "ivanov@corp.example"}},
            {"selected", [&] { host->selectLogin(2); }, {"ivanov@corp.example", "sidorov", "petrov"}},
            {"removed", [&] { host->removeLogin(1); }, {"ivanov@corp.example", "petrov"}},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            journal->clear();
            step.act();
            EXPECT_EQ(logins(), step.logins);
            EXPECT_EQ(journal->startingWith("host.second_factor_error"), std::vector<std::string>{unsaved[0]});
        }
        EXPECT_EQ(host->view().logins, logins());

        // The submitted login goes first all the same, and the answer goes out.
        SetLanguageID(1);
        journal->clear();
        host->submitAs("kim", "123456");
        ASSERT_TRUE(awaitOutcome());
        EXPECT_EQ(logins(), (std::vector<std::string>{"kim", "ivanov@corp.example", "petrov"}));
        // The order matters: the login is remembered before the exchange, so the failed save is
        // reported first and the failed exchange after it.
        EXPECT_EQ(journal->startingWith("host.second_factor_error"),
                  (std::vector<std::string>{unsaved[1], std::string("host.second_factor_error(") + kExchangeMessage[1] +
                                                            ")"}));
        EXPECT_EQ(read_file(cfg), old);
    }
    host->selectLogin(1);
    // One successful save writes the whole list: "kim", which the disk refused earlier, is there,
    // and "sidorov", added and removed in between, never reached the file.
    EXPECT_EQ(storedLogins(), nlohmann::json({"ivanov@corp.example", "kim", "petrov"}));
}
