// linqetahash: checks files and directory trees against the GOST digests of a
// hash file, and creates such hash files.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HashFiles.h"
#include "QETAHash.h"
#include "Texts.h"
#include "Utils.h"
#include "gost/uzmake.h"

namespace {

constexpr int kInvalidParameters = -1;
constexpr int kMismatch = 1;
constexpr size_t kTextMax = 4095;
// The reader takes a comment of at most 254 characters back from a hash file.
constexpr size_t kCommentMax = 254;

int IsSilent = 0;
int Alg = kAlgGost2012;

void Say(const char* cp1251) {
    fputs(CNV_ENC(cp1251), stdout);
}
void Put(const char* text) {
    fputs(text, stdout);
}

bool SameOption(const char* arg, const char* option) {
    return strcasecmp(arg, option) == 0;
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

template <size_t N>
void CopyText(char (&field)[N], const char* text, size_t max = N - 1) {
    const size_t n = strnlen(text, max < N - 1 ? max : N - 1);
    memcpy(field, text, n);
    field[n] = '\0';
}

void PrintUsage() {
    Put("\n");
    Say(texts::kUsage);
    Put("\n");
}

void PrintTaskFileHelp() {
    Put("\n");
    Say(texts::kTaskFileHelp);
}

void PrintError(int code) {
    Say(GetHashErrorText(static_cast<unsigned>(code)));
    Put("\n");
}

void SetProgramDir(const char* argv0) {
    execdir[0] = '\0';
    const char* last = nullptr;
    for (const char* p = argv0; *p; ++p) {
        if (IsSeparator(*p)) {
            last = p;
        }
    }
    if (last != nullptr && last != argv0) {
        CopyText(execdir, argv0, static_cast<size_t>(last - argv0));
    }
}

// Takes -S and -HASH94 from the last two places of the argument list.
void TakeTrailingOptions(std::vector<const char*>* args) {
    const auto find = [args](const char* option) -> long {
        const long n = static_cast<long>(args->size());
        for (long i = n - 1; i >= 0 && i >= n - 2; --i) {
            if (SameOption((*args)[static_cast<size_t>(i)], option)) {
                return i;
            }
        }
        return -1;
    };
    const long silent = find("-S");
    const long gost94 = find("-HASH94");
    if (silent >= 0) {
        IsSilent = 1;
    }
    if (gost94 >= 0) {
        Alg = kAlgGost94;
    }
    // Remove the later one first so that the other index stays valid.
    for (long at : {std::max(silent, gost94), std::min(silent, gost94)}) {
        if (at >= 0) {
            args->erase(args->begin() + at);
        }
    }
}

// The body of one check: entry header, reference, new digest, verdict.
int CheckEntries(FILE* log, int count) {
    int result = kHashOk;
    char digits[128];
    for (int i = 0; i < count; ++i) {
        HashEntry& entry = HashInfo[static_cast<size_t>(i)];
        WriteToLogAndPrint(log, CNV_ENC(texts::kCheckingHashOf), 0);
        if (entry.Comment[0] != '\0') {
            WriteToLogAndPrint(log, entry.Comment, 0);
            WriteToLogAndPrint(log, CNV_ENC(texts::kFileAfterComment), 0);
        }
        WriteToLogAndPrint(log, entry.StartDir, 0);
        WriteToLogAndPrint(log, "/", 0);
        WriteToLogAndPrint(log, entry.FileName, 0);
        WriteToLogAndPrint(log, CNV_ENC(texts::kAlgorithmAfterName), 0);
        WriteToLogAndPrint(log, CNV_ENC(GetHashAlgName(entry.Algorithm)), 1);
        WriteToLogAndPrint(log, CNV_ENC(texts::kReferenceHash), 0);
        Hash32ToString(entry.Hash, digits, sizeof digits);
        WriteToLogAndPrint(log, digits, 1);

        const int64_t storedSize = entry.Size;
        uint8_t storedHash[sizeof entry.Hash];
        memcpy(storedHash, entry.Hash, sizeof storedHash);
        const int hashed = CalcQETAHash(&entry);
        if (hashed != kHashOk) {
            WriteToLogAndPrint(log, CNV_ENC(GetHashErrorText(static_cast<unsigned>(hashed))), 1);
            return hashed;
        }
        WriteToLogAndPrint(log, CNV_ENC(texts::kComputedHash), 0);
        Hash32ToString(entry.Hash, digits, sizeof digits);
        WriteToLogAndPrint(log, digits, 1);

        if (entry.Size != storedSize) {
            WriteToLogAndPrint(log, CNV_ENC(texts::kSizeMismatch), 1);
            result = kMismatch;
        } else if (memcmp(entry.Hash, storedHash, sizeof storedHash) != 0) {
            WriteToLogAndPrint(log, CNV_ENC(texts::kHashMismatch), 1);
            result = kMismatch;
        } else {
            WriteToLogAndPrint(log, CNV_ENC(texts::kHashMatches), 1);
        }
    }
    return result;
}

int RunCheck(const char* hashFile) {
    int count = 0;
    const int loaded = LoadHashFromFile(hashFile, &HashInfo, &count);
    if (loaded != kHashOk) {
        PrintError(loaded);
        return loaded;
    }
    char logName[4096];
    FILE* log = CreateLogFile(hashFile, logName, sizeof logName);
    const int result = CheckEntries(log, count);
    Say(texts::kReport);
    Put(logName);
    Put("\"\n");
    CloseLogFile(log);
    return result;
}

int RunSingle(const char* fileArg, const char* hashFile, const char* comment) {
    HashInfo.assign(1, HashEntry{});
    HashEntry& entry = HashInfo[0];

    // A trailing separator would leave the name empty, and the hash file
    // unreadable: "dir/" means "dir".
    std::string file = fileArg;
    while (file.size() > 1 && IsSeparator(file.back())) {
        file.pop_back();
    }
    const size_t split = file.find_last_of("/\\");
    if (split == std::string::npos) {
        strcpy(entry.StartDir, ".");
        CopyText(entry.FileName, file.c_str());
    } else {
        // A separator in first place leaves the root: StartDir stays empty.
        CopyText(entry.StartDir, file.c_str(), std::min(split, kTextMax));
        CopyText(entry.FileName, file.c_str() + split + 1);
    }
    if (comment != nullptr) {
        CopyText(entry.Comment, comment, kCommentMax);
    }
    entry.Algorithm = Alg;

    Say(texts::kComputingHashOf);
    if (entry.Comment[0] != '\0') {
        Put(entry.Comment);
        Say(texts::kFileAfterComment);
    }
    Put(entry.FileName);
    Say(texts::kAlgorithmAfterName);
    Say(GetHashAlgName(Alg));
    Put("\n");

    int result = CalcQETAHash(&entry);
    if (result != kHashOk) {
        PrintError(result);
        return result;
    }
    CopyText(entry.HashFilePath, hashFile);
    result = SaveHashToFile(HashInfo.data(), 1);
    if (result != kHashOk) {
        PrintError(result);
        return result;
    }
    char digits[128];
    Hash32ToString(entry.Hash, digits, sizeof digits);
    Say(texts::kComputedHash);
    Put(digits);
    Put("\n");
    Say(texts::kResultIn);
    Put(hashFile);
    Put("\"\n");
    return kHashOk;
}

int RunTaskList(const char* taskFile, const char* hashFile) {
    int count = 0;
    int result = LoadHashListFromFile(taskFile, &HashInfo, &count);
    if (result != kHashOk) {
        PrintError(result);
        return result;
    }
    char digits[128];
    for (int i = 0; i < count; ++i) {
        HashEntry& entry = HashInfo[static_cast<size_t>(i)];
        Say(texts::kComputingHashOf);
        Put(entry.Comment);
        Say(texts::kFileAfterComment);
        Put(entry.FileName);
        Put("\"\n");
        entry.Algorithm = Alg;
        Say(texts::kAlgorithm);
        Say(GetHashAlgName(Alg));
        Put("\n");
        result = CalcQETAHash(&entry);
        if (result != kHashOk) {
            PrintError(result);
            return result;
        }
        Say(texts::kComputedHash);
        Hash32ToString(entry.Hash, digits, sizeof digits);
        Put(digits);
        Put("\n");
    }
    if (hashFile != nullptr) {
        CopyText(HashInfo[0].HashFilePath, hashFile);
    }
    Say(texts::kResultIn);
    Put(HashInfo[0].HashFilePath);
    Put("\"\n");
    result = SaveHashToFile(HashInfo.data(), count);
    if (result != kHashOk) {
        PrintError(result);
    }
    return result;
}

// -u and -un: rewrite the directory or the name of a one-entry hash file.
int RunRewrite(const char* hashFile, const char* value, bool name) {
    int count = 0;
    int result = LoadHashFromFile(hashFile, &HashInfo, &count);
    if (result != kHashOk) {
        return result;
    }
    if (count != 1) {
        return kHashDataOpenError;
    }
    HashEntry& entry = HashInfo[0];
    if (name) {
        CopyText(entry.FileName, value);
    } else {
        CopyText(entry.StartDir, value);
    }
    CopyText(entry.HashFilePath, hashFile);
    return SaveHashToFile(HashInfo.data(), 1);
}

// The key wait restores the terminal also when a signal ends the wait.
struct termios savedTerminal;
volatile sig_atomic_t terminalChanged = 0;

void RestoreTerminalAndDie(int sig) {
    if (terminalChanged) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// Reads one key without echo and without waiting for a line; from a pipe or
// a file, one byte or the end of the input.
int _getch() {
    fflush(stdout);
    const bool terminal = tcgetattr(STDIN_FILENO, &savedTerminal) == 0;
    struct sigaction restore {};
    struct sigaction previous[4];
    const int signals[4] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
    if (terminal) {
        restore.sa_handler = RestoreTerminalAndDie;
        sigemptyset(&restore.sa_mask);
        for (int i = 0; i < 4; ++i) {
            sigaction(signals[i], &restore, &previous[i]);
        }
        struct termios raw = savedTerminal;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        terminalChanged = 1;
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
    unsigned char key = 0;
    ssize_t got;
    do {
        got = read(STDIN_FILENO, &key, 1);
    } while (got < 0 && errno == EINTR);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
        terminalChanged = 0;
        for (int i = 0; i < 4; ++i) {
            sigaction(signals[i], &previous[i], nullptr);
        }
    }
    return got == 1 ? key : EOF;
}

}  // namespace

int main(int argc, char** argv) {
    Put("\n");
    Say(texts::kBanner);
    Put("\n");
    if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
        return kInvalidParameters;
    }
    SetProgramDir(argv[0]);
    MAKEUZ4K(f2009uz, f2009uz_v);
    HashInfo.clear();

    std::vector<const char*> args(argv + 1, argv + argc);
    TakeTrailingOptions(&args);
    const size_t n = args.size();
    const auto first = [&args](const char* option) {
        return !args.empty() && SameOption(args[0], option);
    };

    int result = kInvalidParameters;
    if (n == 0 || first("-?")) {
        PrintUsage();
        result = kHashOk;
    } else if ((n == 2 && first("-C")) || (n == 1 && args[0][0] != '-' && args[0][0] != '/')) {
        result = RunCheck(args[n - 1]);
    } else if (n == 2 && first("-L") && SameOption(args[1], "-?")) {
        PrintTaskFileHelp();
        result = kHashOk;
    } else if ((n == 2 || n == 3) && first("-L")) {
        result = RunTaskList(args[1], n == 3 ? args[2] : nullptr);
    } else if (n == 3 && (first("-u") || first("-un"))) {
        fflush(stdout);
        return RunRewrite(args[1], args[2], first("-un"));
    } else if (n >= 3 && first("-H")) {
        result = RunSingle(args[1], args[2], n >= 4 ? args[3] : nullptr);
    }

    if (result < 0) {
        Say(texts::kInvalidParams);
        PrintUsage();
    }
    if (!IsSilent) {
        Say(texts::kPressAnyKey);
        _getch();
    }
    fflush(stdout);
    return result;
}
