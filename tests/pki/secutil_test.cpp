// The NSS tool library's base: configuration directory, error reports,
// password sources, password files, password rules and password change.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdio.h>
#include <sys/wait.h>

#include <nss.h>
#include <pk11pub.h>
#include <prerror.h>
#include <secerr.h>
#include <secport.h>

#include <mutex>
#include <string>
#include <vector>

#include "nss/zorv_nss/nss/nss_lock.h"
#include "nss/zorv_nss/nss/secutil.h"
#include "pki_test_util.h"
#include "test_support.h"

namespace {

using pki_test::InChild;
using pki_test::RunChild;

// The directory chosen by the first call stays for the life of the process: in the first row
// "/other" comes too late and both output lines read "/a/b". A fresh child per row keeps one row
// from fixing the answer of the next.
TEST(ConfigDirectory, EachCaseInItsOwnProcess) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string first, second;
    };
    // 951 characters with the slash, longer than the 900 that are kept.
    const std::string long_base = "/" + std::string(950, 'd');
    // Only one trailing slash is removed, so "/a/b//" still ends in a slash. The default is HOME,
    // less its trailing slash, plus "/.netscape"; an empty first argument leads there too, and an
    // empty HOME leaves just "/.netscape".
    const std::vector<Case> cases = {
        {{"/a/b/", "/other"}, {}, "/a/b", "/a/b"},
        {{"/a/b", "-"}, {}, "/a/b", "/a/b"},
        {{"/a/b//", "-"}, {}, "/a/b/", "/a/b/"},
        {{"-", "/later"}, {"HOME=/home/u/"}, "/home/u/.netscape", "/home/u/.netscape"},
        {{"", "-"}, {"HOME=/home/u"}, "/home/u/.netscape", "/home/u/.netscape"},
        {{"-", "-"}, {"-HOME"}, "/.netscape", "/.netscape"},
        {{"-", "-"}, {"HOME="}, "/.netscape", "/.netscape"},
        {{long_base, "-"}, {}, long_base.substr(0, 900), long_base.substr(0, 900)},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"configdir"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const pki_test::ChildResult r = RunChild(args, c.env);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.first + "\n" + c.second + "\n") << c.args[0];
    }
}

// Runs `body` in a child with NSS's error tables loaded (NSS without a
// database).
pki_test::ChildResult NssChild(const std::function<std::string()>& body) {
    // The child keeps NSS state and the captured stderr apart from the test process. The lock
    // comes first, then NSPR, then NSS, since the body needs the error tables that this start-up
    // loads. The text returned by the body comes back as out.
    return InChild([&] {
        std::lock_guard<std::mutex> lock(NssProcessMutex());
        NssInitNsprOnce();
        if (NSS_NoDB_Init(nullptr) != SECSuccess)
            return std::string("init failed");
        // The body returns a std::string, so library texts are copied before NSS shuts down.
        const std::string text = body();
        NSS_Shutdown();
        return text;
    });
}

TEST(ErrorReports, PrintErrorForms) {
    pki_test::ChildResult r = NssChild([] {
        // The printer reports the thread's current NSS error, so the code is set directly before
        // it; an NSS call in between could replace it.
        PORT_SetError(SEC_ERROR_BAD_DATABASE);
        SECU_PrintError("prog", "open %s", "db");
        // Returning the library's own wording lets the parent build the expected line without
        // depending on the text of one NSS release.
        return std::string(PR_ErrorToString(SEC_ERROR_BAD_DATABASE, 0));
    });
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.err, "prog: open db: SEC_ERROR_BAD_DATABASE: " + r.out + "\n");

    // A code without a symbolic name: ": error" and the decimal code.
    r = NssChild([] {
        PORT_SetError(-12345);
        SECU_PrintError("prog", "step");
        // PR_ErrorToString may give null for a code it does not know, and a std::string must not
        // be built from null.
        const char* text = PR_ErrorToString(-12345, 0);
        return std::string(text ? text : "");
    });
    // Text and line end go together: without a text the expected output stops right after the
    // code, with no line feed.
    const std::string tail = r.out.empty() ? "" : ": " + r.out + "\n";
    EXPECT_EQ(r.err, "prog: step: error -12345" + tail);
}

TEST(ErrorReports, PRandOSErrorAddsTheTextLine) {
    pki_test::ChildResult r = NssChild([] {
        PR_SetError(SEC_ERROR_NO_MEMORY, 0);
        const char detail[] = "disk on fire";
        // The text must follow PR_SetError, which clears any earlier text. The length leaves out
        // the terminating null: 12 characters for "disk on fire".
        PR_SetErrorText(sizeof detail - 1, detail);
        SECU_PrintPRandOSError("p");
        return std::string(PR_ErrorToString(SEC_ERROR_NO_MEMORY, 0));
    });
    EXPECT_EQ(r.err, "p: function failed: SEC_ERROR_NO_MEMORY: " + r.out + "\n\tdisk on fire\n");
    // Without an NSPR text only the report.
    r = NssChild([] {
        PR_SetError(SEC_ERROR_NO_MEMORY, 0);
        SECU_PrintPRandOSError("p");
        return std::string(PR_ErrorToString(SEC_ERROR_NO_MEMORY, 0));
    });
    EXPECT_EQ(r.err, "p: function failed: SEC_ERROR_NO_MEMORY: " + r.out + "\n");
}

TEST(ErrorReports, StreamAndSystemPrinters) {
    pki_test::ChildResult r = NssChild([] {
        PORT_SetError(SEC_ERROR_BAD_DATABASE);
        // Level 2 indents by eight spaces, and this printer writes the text without the symbolic
        // name that SECU_PrintError adds.
        SECU_PrintErrMsg(stderr, 2, "prog", "level %d", 2);
        return std::string(PR_ErrorToString(SEC_ERROR_BAD_DATABASE, 0));
    });
    EXPECT_EQ(r.err, "        prog: level 2: " + r.out + "\n");
    r = NssChild([] {
        // This printer reads the C errno instead of the NSPR error, so errno is set immediately
        // before the call.
        errno = ENOENT;
        SECU_PrintSystemError("prog", "open %s", "x");
        return std::string();
    });
    EXPECT_EQ(r.err, "prog: open x: No such file or directory\n");
}

// The password callback over every source, first call and retry, in a child
// without a terminal and with the internal slot of an NSS without database.
TEST(PasswordCallback, SourcesAndRetries) {
    zorv_test::TempDir dir;
    const std::string file = dir.file("pw");
    ASSERT_TRUE(zorv_test::write_file(file, "from-file\n"));
    struct Case {
        int source;
        const char* data;
        bool retry;
        bool prompts;
        std::string result, err;
    };
    // Sources 1, 2 and 3 give their password on the first call only; a retry means it was wrong,
    // so they return null with a message instead of offering it again. Source 0 has nothing but
    // the terminal: silent when prompts are off, an error when they are on and no terminal exists.
    // Source 3 writes the terminal error even with prompts off, yet still returns its text. 7
    // matches no handled source and ends in the final message.
    const std::vector<Case> cases = {
        {0, nullptr, false, false, "(none)", ""},
        {0, nullptr, true, false, "(none)", ""},
        {0, nullptr, false, true, "(none)", "Error opening input terminal for read\n"},
        {0, nullptr, true, true, "(none)", "Error opening input terminal for read\n"},
        {1, file.c_str(), false, false, "from-file", ""},
        {1, file.c_str(), true, false, "(none)", "Incorrect password/PIN entered.\n"},
        {2, "plain-text", false, false, "plain-text", ""},
        {2, "plain-text", true, false, "(none)", "Incorrect password/PIN entered.\n"},
        {3, "ext-text", false, false, "ext-text", "Error opening input terminal for read\n"},
        {3, "ext-text", true, false, "(none)", "Incorrect password/PIN entered.\n"},
        {7, "x", false, false, "(none)", "Password check failed:  No password found.\n"},
    };
    for (const Case& c : cases) {
        // One child per row, so the prompt setting and the NSS state of one row do not reach the
        // next.
        const pki_test::ChildResult r = InChild([&] {
            std::lock_guard<std::mutex> lock(NssProcessMutex());
            NssInitNsprOnce();
            if (NSS_NoDB_Init(nullptr) != SECSuccess)
                return std::string("init failed");
            SECU_SetTerminalPromptAllowed(c.prompts);
            PK11SlotInfo* slot = PK11_GetInternalKeySlot();
            secuPWData data = {static_cast<secuPWData::PWSource>(c.source),
                               const_cast<char*>(c.data)};
            char* pw = SECU_GetModulePassword(slot, c.retry ? PR_TRUE : PR_FALSE, &data);
            // The password is copied first because the caller owns the returned buffer and must
            // release it with PORT_Free, which accepts null.
            std::string result = pw ? pw : "(none)";
            PORT_Free(pw);
            // The slot reference must go before NSS_Shutdown, which fails while a slot is still
            // held.
            PK11_FreeSlot(slot);
            NSS_Shutdown();
            return result;
        });
        EXPECT_EQ(r.out, c.result) << c.source << " retry " << c.retry;
        EXPECT_EQ(r.err, c.err) << c.source << " retry " << c.retry;
    }
    // No argument at all is source 0.
    const pki_test::ChildResult none = InChild([] {
        std::lock_guard<std::mutex> lock(NssProcessMutex());
        NssInitNsprOnce();
        NSS_NoDB_Init(nullptr);
        PK11SlotInfo* slot = PK11_GetInternalKeySlot();
        char* pw = SECU_GetModulePassword(slot, PR_FALSE, nullptr);
        const std::string result = pw ? pw : "(none)";
        PK11_FreeSlot(slot);
        NSS_Shutdown();
        return result;
    });
    // The prompt setting is not touched in this child; the empty stderr matches the quiet row for
    // source 0, not the one that tries the terminal.
    EXPECT_EQ(none.out, "(none)");
    EXPECT_EQ(none.err, "");
}

TEST(PasswordFile, Table) {
    struct Case {
        std::string content;
        const char* token;  // null: no slot
        std::string result, err;
    };
    // Without a slot the first line is the password. With one, the line starting with the token
    // name and a colon wins, and everything after that first colon counts, so "TOKEN:a:b" gives
    // "a:b". The name must end at the colon: "TOKENX:no" is passed over. A line without a token
    // prefix can serve whole, as "last whole" does. Blank lines are skipped and a CR goes with its
    // LF, while an empty password after the colon is a valid result, distinct from null.
    const std::vector<Case> cases = {
        {"only\n", nullptr, "only", ""},
        {"only", nullptr, "only", ""},
        {"first\nsecond\n", nullptr, "first", ""},
        {"first\r\nsecond\r\n", nullptr, "first", ""},
        {"other:abc\nTOKEN:mine\n", "TOKEN", "mine", ""},
        {"other:abc\r\nTOKEN:mine\r\n", "TOKEN", "mine", ""},
        {"other:abc\nlast whole\n", "TOKEN", "last whole", ""},
        {"TOKEN:\nfallback\n", "TOKEN", "", ""},  // the first line names the token: empty password
        {"TOKENX:no\nTOKEN:yes\n", "TOKEN", "yes", ""},
        {"TOKEN:a:b\n", "TOKEN", "a:b", ""},
        {"\n\r\nTOKEN:after blank lines", "TOKEN", "after blank lines", ""},
        {"", nullptr, "(none)", "password file contains no data\n"},
    };
    for (const Case& c : cases) {
        zorv_test::TempDir dir;
        const std::string path = dir.file("pw");
        ASSERT_TRUE(zorv_test::write_file(path, c.content));
        const pki_test::ChildResult r = InChild([&] {
            // Stands in for a token whose name is `c.token`: the file reader
            // asks the slot only for its name.
            std::lock_guard<std::mutex> lock(NssProcessMutex());
            NssInitNsprOnce();
            NSS_NoDB_Init(nullptr);
            PK11SlotInfo* slot = c.token ? PK11_GetInternalKeySlot() : nullptr;
            std::string name = slot ? PK11_GetTokenName(slot) : "";
            std::string content = c.content;
            // Puts the slot's real name where the row says TOKEN; "TOKENX" becomes that name plus
            // X and stays a near miss. The search resumes behind the inserted name, so a name that
            // itself contained TOKEN could not loop forever.
            for (size_t at = content.find("TOKEN"); at != std::string::npos;
                 at = content.find("TOKEN", at + name.size()))
                content.replace(at, 5, name);
            // Replaces the file written by the parent, and must do so before SECU_FilePasswd opens
            // it.
            zorv_test::write_file(path, content);
            char* pw = SECU_FilePasswd(slot, PR_FALSE, const_cast<char*>(path.c_str()));
            std::string result = pw ? pw : "(none)";
            PORT_Free(pw);
            if (slot)
                PK11_FreeSlot(slot);
            NSS_Shutdown();
            return result;
        });
        EXPECT_EQ(r.out, c.result) << c.content;
        EXPECT_EQ(r.err, c.err) << c.content;
    }
    // Missing file, no path, retry.
    const pki_test::ChildResult missing = InChild([] {
        char path[] = "/nonexistent/pw";
        // Three calls but one expected message: only the missing file is reported, while a null
        // path and a retry return null silently. No slot is passed, so NSS is not started here.
        char* a = SECU_FilePasswd(nullptr, PR_FALSE, path);
        char* b = SECU_FilePasswd(nullptr, PR_FALSE, nullptr);
        char* c = SECU_FilePasswd(nullptr, PR_TRUE, path);
        return std::string(a || b || c ? "got" : "none");
    });
    EXPECT_EQ(missing.out, "none");
    EXPECT_EQ(missing.err, "No password file \"/nonexistent/pw\" exists.\n");
}

TEST(PasswordRules, CheckAndBlindCheck) {
    struct Case {
        const char* text;
        bool ok;
    };
    // A password needs at least eight bytes and at least one that is not a letter. "abcdef1" has
    // only seven, and "ABCDEFGHij" has ten letters but nothing else, so mixed case does not help.
    // The two bytes of the accented letter count as non-letters.
    for (const Case& c : std::vector<Case>{{"abcdefg1", true},
                                           {"abcdef1", false},
                                           {"abcdefgh", false},
                                           {"ABCDEFGHij", false},
                                           {"abcdefg!", true},
                                           {"abcdefg\xc3\xa9", true},
                                           {"12345678", true},
                                           {"", false}}) {
        // The check takes a writable char pointer, so it gets a copy instead of the literal.
        std::string text = c.text;
        EXPECT_EQ(SEC_CheckPassword(text.data()) == PR_TRUE, c.ok) << c.text;
    }
    EXPECT_FALSE(SEC_CheckPassword(nullptr));
    char any[] = "";
    // The blind check accepts even the empty string and refuses only null.
    EXPECT_TRUE(SEC_BlindCheckPassword(any));
    EXPECT_FALSE(SEC_BlindCheckPassword(nullptr));
}

TEST(GetPassword, FromAPipe) {
    struct Case {
        std::string input;
        SEC_PasswordCheck ok;
        std::string result;
    };
    // Only the first line is used. Input that ends at once gives null, and so does a line that the
    // given check refuses.
    const std::vector<Case> cases = {
        {"secret\nnext\n", SEC_BlindCheckPassword, "secret"},
        {"no line end", SEC_BlindCheckPassword, "no line en"},  // the last character goes
        {"", SEC_BlindCheckPassword, "(none)"},
        {"short\n", SEC_CheckPassword, "(none)"},  // off a terminal: no second try
        {"long-enough1\n", SEC_CheckPassword, "long-enough1"},
    };
    for (const Case& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // Writing everything before reading works in one thread because these short inputs fit in
        // the pipe's buffer. The write end must then be closed: the rows without a line feed would
        // otherwise wait forever for the end of input.
        ASSERT_EQ(::write(fds[1], c.input.data(), c.input.size()),
                  static_cast<ssize_t>(c.input.size()));
        ::close(fds[1]);
        FILE* in = fdopen(fds[0], "r");
        char* out_text = nullptr;
        size_t out_size = 0;
        FILE* out = open_memstream(&out_text, &out_size);
        char* pw = SEC_GetPassword(in, out, "Prompt: ", c.ok);
        // Text and size from open_memstream are valid only after a flush or close, so this comes
        // before the comparison. The buffer is later released with free, the password with
        // PORT_Free.
        fclose(out);
        EXPECT_EQ(std::string(pw ? pw : "(none)"), c.result) << c.input;
        EXPECT_EQ(std::string(out_text, out_size), "") << "no prompt off a terminal";
        PORT_Free(pw);
        free(out_text);
        fclose(in);
    }
}

TEST(DirectoryHelpers, SslDirAndJoinedPath) {
    // The child keeps the changes to SSL_DIR out of the test process.
    const pki_test::ChildResult r = InChild([] {
        std::string text;
        unsetenv("SSL_DIR");
        text += SECU_DefaultSSLDir() ? "set;" : "none;";
        setenv("SSL_DIR", "/etc/ssl/", 1);
        text += std::string(SECU_DefaultSSLDir()) + ";";
        // 999 characters is the longest value accepted; with 1000 the function returns null
        // instead of a shortened path.
        setenv("SSL_DIR", std::string(999, 'x').c_str(), 1);
        text += std::to_string(strlen(SECU_DefaultSSLDir())) + ";";
        setenv("SSL_DIR", std::string(1000, 'x').c_str(), 1);
        text += SECU_DefaultSSLDir() ? "set;" : "none;";
        char a[] = "/dir", b[] = "/dir/", n[] = "name";
        // A slash is added only where the directory lacks one, so both forms give "/dir/name".
        // Each result is copied into text before the next call.
        text += std::string(SECU_AppendFilenameToDir(a, n)) + ";";
        text += std::string(SECU_AppendFilenameToDir(b, n)) + ";";
        std::string longDir(1200, 'y');
        // A joined path that is too long is cut instead of refused: 1200 characters plus the name
        // come back as 999.
        text += std::to_string(strlen(SECU_AppendFilenameToDir(longDir.data(), n)));
        return text;
    });
    EXPECT_EQ(r.out, "none;/etc/ssl;999;none;/dir/name;/dir/name;999");
}

// The password change of a passworded database: afterwards certutil accepts
// only the new password.
TEST(ChangePassword, NewPasswordReplacesTheOld) {
    zorv_test::TempDir dir;
    const std::string db = dir.file("db");
    // The change is made on a copy, since the fixture is shared with other tests. The target must
    // not exist yet, or cp -r would place the copy inside it.
    ASSERT_EQ(std::system(("cp -r " + pki_test::Quote(pki_test::Fixture("pwdb")) + " " +
                           pki_test::Quote(db))
                              .c_str()),
              0);
    ASSERT_TRUE(zorv_test::write_file(dir.file("old"), "fixture-Pw1\n"));
    ASSERT_TRUE(zorv_test::write_file(dir.file("new"), "Changed-Pw2\n"));

    auto change = [&](const char* oldPass, const char* newPass, const char* oldFile,
                      const char* newFile) {
        // Each attempt opens the database in a new process, so no login from an earlier attempt
        // can make a wrong password look right.
        return InChild([=] {
            std::lock_guard<std::mutex> lock(NssProcessMutex());
            NssInitNsprOnce();
            // Flags of 0 open the database for writing, which the password change needs.
            if (NSS_Initialize(db.c_str(), "", "", "secmod.db", 0) != SECSuccess)
                return std::string("init failed");
            PK11SlotInfo* slot = PK11_GetInternalKeySlot();
            // Each password can come as text or as a file; with both null for the old one, only a
            // prompt is left.
            const SECStatus rv =
                SECU_ChangePW2(slot, const_cast<char*>(oldPass), const_cast<char*>(newPass),
                               const_cast<char*>(oldFile), const_cast<char*>(newFile));
            PK11_FreeSlot(slot);
            NSS_Shutdown();
            return std::string(rv == SECSuccess ? "ok" : "failed");
        });
    };
    // Listing private keys makes certutil log in to the token, so its exit status tells whether
    // the password in the file fits. status starts at -1 and so counts as refused unless the
    // command reports 0.
    auto certutil_accepts = [&](const std::string& pwfile) {
        int status = -1;
        zorv_test::command_output("certutil -K -d sql:" + pki_test::Quote(db) + " -f " +
                                      pki_test::Quote(pwfile) + " >/dev/null 2>&1",
                                  &status);
        return status == 0;
    };

    // A wrong old password changes nothing.
    pki_test::ChildResult r = change("wrong-Pw0", "Changed-Pw2", nullptr, nullptr);
    EXPECT_EQ(r.out, "failed");
    EXPECT_EQ(r.err, "Invalid password.\n");
    EXPECT_TRUE(certutil_accepts(dir.file("old")));

    r = change("fixture-Pw1", "Changed-Pw2", nullptr, nullptr);
    // out holds what the function printed to stdout, followed by the text the child's body
    // returned.
    EXPECT_EQ(r.out, "Password changed successfully.\nok");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(certutil_accepts(dir.file("new")));
    EXPECT_FALSE(certutil_accepts(dir.file("old")));

    // Back again through password files.
    const std::string newFile = dir.file("new"), oldFile = dir.file("old");
    // The files are passed in reverse: at this point the password in "new" is the current one and
    // the one in "old" is to be set.
    r = change(nullptr, nullptr, newFile.c_str(), oldFile.c_str());
    EXPECT_EQ(r.out, "Password changed successfully.\nok");
    EXPECT_TRUE(certutil_accepts(dir.file("old")));
    EXPECT_FALSE(certutil_accepts(dir.file("new")));

    // Without a terminal the old-password prompt ends at once.
    r = change(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(r.out, "failed");
}

}  // namespace
