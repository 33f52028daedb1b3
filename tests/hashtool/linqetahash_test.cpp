// End-to-end runs of the linqetahash program: console texts, hash files,
// reports, exit status and the key wait. In the aarch64 tree the program
// runs through the emulator.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hashtool_test_support.h"

namespace {

using hashtool_test::MakeTree;
using hashtool_test::RandomBytes;
using hashtool_test::read_file;
using hashtool_test::RhashOf;
using hashtool_test::RhashOfFile;
using hashtool_test::RunOptions;
using hashtool_test::RunResult;
using hashtool_test::StreamOf;
using hashtool_test::TempDir;
using hashtool_test::WithoutTime;
using hashtool_test::WriteFile;

// Expected outputs compare these texts byte for byte with standard output, so a changed letter,
// space or line break in the program must be repeated here. The banner opens the output in each
// case that spells out the full text.
const std::string kBanner = "\nПрограмма контроля целостности файлов. Версия 2.0\n";
const std::string kUsage =
    "\n"
    "Использование:\n"
    "\n"
    "linqetahash [-C] \"Hash File\" [-S]\n"
    "   - Проверка хэш-кода \"Hash File\";\n"
    "linqetahash -H \"File\" \"Hash File\" [\"Комментарий\"] [-HASH94] [-S]\n"
    "   - Подсчет хэш-кода файла \"File\" и результат в файл \"Hash File\";\n"
    "linqetahash -L \"File\" [\"Hash File\"] [-HASH94] [-S]\n"
    "   - Создание хэш-кода на файлы из списка \"File\" в \"Hash File\".\n"
    "     Если \"Hash File\" не указан, то он берется из из файла списка \"File\";\n"
    "linqetahash -L -? [-S]\n"
    "   - Описание формата файла-задания для расчета хэш-кодов;\n"
    "linqetahash -? [-S]\n"
    "   - Вывод справки;\n"
    "Необязательный параметр \"-S\" отключает требование нажатия клавиши\n"
    "     по окончании работы.\n"
    "Кодировка текстовых файлов - UTF-8.\n"
    "\n";
// Printed for -L -? alone, in place of the usage text and not together with it.
const std::string kTaskHelp =
    "\n"
    "Формат файла-задания для расчета хэш-кодов:\n"
    "Puthsh = Путь к файлу для сохранения расчетов хэш-кодов\n"
    "\n"
    "[Комментарий 1]\n"
    "StartDir = Путь к файлу 1\n"
    "FILE = Имя файла 1\n"
    "\n"
    "[Комментарий 2]\n"
    "StartDir = Путь к файлу 2\n"
    "FILE =Имя файла 2\n"
    "\n"
    "и т.д...\n"
    "Кодировка текстового файла - UTF-8.\n";
const std::string kInvalid = "\nНеверные параметры командной строки\n";
// Expected when -S was not taken as an option. Run with -?, the program prints it as the last
// thing before it waits.
const std::string kPressKey = "\nНажмите любую клавишу для продолжения...\n";
// The three result texts carry no line end, because the console closes them with \n and the report
// file with \r\n. Each test adds the one it needs.
const std::string kMatch = "Результат: Верно. Рассчитанный хэш-код совпадает с эталонным.";
const std::string kHashDiffers =
    "Результат: Ошибка! Рассчитанный хэш-код НЕ СОВПАДАЕТ с эталонным!";
const std::string kSizeDiffers = "Результат: Ошибка! Размер файла НЕ СОВПАДАЕТ с эталонным!";
// Last line of hash files and reports. It stops after "; " because the tests pass the file text
// through WithoutTime before they compare it with this ending.
const std::string kProgramLine = "Программа контроля целостности файлов 2.0; ";

// The command line that runs `program` (default: the built linqetahash) with
// `args`; `argv0` replaces the program's own name in its argument vector.
std::vector<std::string> ToolArgv(const std::vector<std::string>& args,
                                  const std::string& program = LINQETAHASH_PATH,
                                  const std::string& argv0 = "") {
    // The result is a complete argument vector. Natively it is the program path followed by args;
    // under the emulator the emulator comes first and the program path becomes its argument.
    std::vector<std::string> argv;
    const std::string emulator = LINQETAHASH_EMULATOR;
    if (!emulator.empty()) {
        argv.push_back(emulator);
        // Only the emulator branch uses argv0, handing it over with the emulator's own -0 option.
        // In a native run the parameter has no effect here, and the caller has to give the name to
        // RunProgram instead.
        if (!argv0.empty()) {
            argv.push_back("-0");
            argv.push_back(argv0);
        }
    }
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The digits of the first entry with `key` ("HASH2012" or "HASH") in a file.
std::string StoredDigits(const std::string& hashFile, const std::string& key = "HASH2012") {
    // The search text has a space before the key and " = " after it, so asking for HASH does not
    // stop at a HASH2012 entry. Key and decoration take key.size() + 4 characters: for HASH2012
    // that is 12, and the 64 digits start right after them. A missing key gives an empty string,
    // which fails the comparisons in the tests.
    const std::string text = read_file(hashFile);
    const size_t at = text.find(" " + key + " = ");
    return at == std::string::npos ? "" : text.substr(at + key.size() + 4, 64);
}

// Fixture for the runs of the program. googletest builds a new object for each test, so each one
// gets its own temporary directory and a freshly made tree and may change or delete them freely.
class Linqetahash : public testing::Test {
protected:
    void SetUp() override {
        // rhash is the reference that tools/bootstrap.sh installs: never a
        // reason to skip.
        ASSERT_TRUE(hashtool_test::HaveCommand("rhash")) << "rhash is not installed";
        // The Cyrillic name makes the tests pass UTF-8 through the command line, the console texts
        // and the hash files.
        root_ = dir_ / "дерево";
        // The tree mixes an empty file, an empty directory (the name with the trailing slash),
        // nested directories and both Latin and Cyrillic names. Changing an entry here means
        // changing treeSize_ below as well.
        MakeTree(root_, {{"файл.txt", "Привет, мир\n"},
                         {"пустой", ""},
                         {"пустая папка/", ""},
                         {"вложенная/глубже/данные.bin", RandomBytes(100000, 5)},
                         {"ёлка.txt", "x"},
                         {"B.txt", "b"}});
        // strlen counts UTF-8 bytes, not letters: the greeting is 21 bytes, so the sum is 21 +
        // 100000 + 1 + 1 = 100023. Names, directories and the empty file add nothing.
        treeSize_ = static_cast<int64_t>(strlen("Привет, мир\n")) + 100000 + 1 + 1;
    }

    // Unless a test sets its own working directory, the program starts in dir_, which is why the
    // tests can name files such as h.hsh without a path. The options are taken by value, so
    // filling in cwd does not touch the caller's copy.
    RunResult Run(const std::vector<std::string>& args, RunOptions options = {}) {
        if (options.cwd.empty()) {
            options.cwd = dir_.path();
        }
        return hashtool_test::RunProgram(ToolArgv(args), options);
    }

    // Builds the stream from the tree as it is on disk at the moment of the call, so a test has to
    // ask for the digest before it changes files if it wants the old one. The false argument
    // selects the names for the R 34.11-2012 digest, where they stay in UTF-8.
    std::string TreeDigest() { return RhashOf(StreamOf(root_, false), "gost12-256"); }

    TempDir dir_;
    std::string root_;
    int64_t treeSize_ = 0;  // the sum of the file sizes
};

TEST_F(Linqetahash, HashesATreeIntoAHashFileAndChecksIt) {
    // An absolute path, so the later check has to use -C: without it a first argument starting
    // with "/" is refused, as CommandLines shows.
    const std::string hashFile = dir_ / "h.hsh";
    const std::string digest = TreeDigest();

    RunResult made = Run({"-H", root_, hashFile, "Комментарий", "-S"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    // The console names the tree by its last path component but shows the hash file path exactly
    // as it was given.
    EXPECT_EQ(made.out, kBanner +
                            "Расчет хэш-кода на \"Комментарий\"\nФайл: \"дерево\"\n"
                            "Алгоритм хэш-кода: ГОСТ Р 34.11-2012\n"
                            "Рассчитанный хэш-код: " +
                            digest + "\n\nРезультат в: \"" + hashFile + "\"\n");
    EXPECT_EQ(made.err, "");
    // In the file the lines end with \r\n, the directory is stored apart from the name and with a
    // closing slash, and SIZE holds the sum of the file sizes.
    EXPECT_EQ(WithoutTime(read_file(hashFile)),
              "\r\nStartDir = " + dir_.path() +
                  "/\r\n[Комментарий]\r\n FILE = дерево\r\n SIZE = " + std::to_string(treeSize_) +
                  "\r\n HASH2012 = " + digest + "\r\n\r\n" + kProgramLine);

    RunResult checked = Run({"-C", hashFile, "-S"});
    ASSERT_EQ(checked.status, 0) << checked.out << checked.err;
    // This part is expected unchanged on the console and in the report, so its inner line breaks
    // are a bare \n in both. The report switches to \r\n from the reference digest onwards.
    const std::string body = "\nПроверка хэш-кода на \"Комментарий\"\nФайл: \"" + root_ +
                             "\"\nАлгоритм хэш-кода: ГОСТ Р 34.11-2012";
    EXPECT_EQ(checked.out, kBanner + body + "\nЭталонный хэш-код:    " + digest +
                               "\nРассчитанный хэш-код: " + digest + "\n" + kMatch +
                               "\n\nОтчет: \"" + (dir_ / "h.lst") + "\"\n");
    // The report lies next to the hash file, with the extension .hsh replaced by .lst. It has
    // neither the banner nor the line that names the report.
    EXPECT_EQ(WithoutTime(read_file(dir_ / "h.lst")), body + "\r\nЭталонный хэш-код:    " + digest +
                                                          "\r\nРассчитанный хэш-код: " + digest +
                                                          "\r\n" + kMatch + "\r\n" + kProgramLine);

    // A relative hash file needs no -C.
    RunResult relative = Run({"h.hsh", "-S"});
    EXPECT_EQ(relative.status, 0);
    EXPECT_TRUE(Contains(relative.out, kMatch));
}

TEST_F(Linqetahash, ChangedDataFailsTheCheck) {
    ASSERT_EQ(Run({"-H", root_, "h.hsh", "-S"}).status, 0);
    std::string data = read_file(root_ + "/вложенная/глубже/данные.bin");
    // Flipping one bit keeps the length at 100000 bytes, so the sizes still agree and the message
    // has to come from the digest comparison.
    data[50000] = static_cast<char>(data[50000] ^ 1);
    WriteFile(root_ + "/вложенная/глубже/данные.bin", data);

    RunResult changed = Run({"h.hsh", "-S"});
    EXPECT_EQ(changed.status, 1);
    EXPECT_TRUE(Contains(changed.out, kHashDiffers + "\n")) << changed.out;
    EXPECT_TRUE(Contains(read_file(dir_ / "h.lst"), kHashDiffers + "\r\n"));

    // One byte in the file that was empty raises the total size by 1. The digest is still wrong
    // from the step above, so this also shows that a size difference is the one reported when both
    // differ.
    WriteFile(root_ + "/пустой", "!");
    RunResult grown = Run({"h.hsh", "-S"});
    EXPECT_EQ(grown.status, 1);
    EXPECT_TRUE(Contains(grown.out, kSizeDiffers + "\n")) << grown.out;

    // With the data gone the check still ends with status 1 and still writes a report, whose last
    // message is the open error followed by the program line.
    std::filesystem::remove_all(root_);
    RunResult gone = Run({"h.hsh", "-S"});
    EXPECT_EQ(gone.status, 1);
    const std::string report = WithoutTime(read_file(dir_ / "h.lst"));
    EXPECT_TRUE(report.ends_with("Ошибка: Невозможно открыть файл для подсчета хэш-кода\r\n" +
                                 kProgramLine))
        << report;
}

TEST_F(Linqetahash, ChecksEveryEntryAndReportsTheOneThatDiffers) {
    MakeTree(dir_ / "files", {{"one", "1"}, {"two", "22"}, {"three", "333"}});
    // The three StartDir values are relative and the lines end with a plain \n, so this list also
    // covers task files without \r.
    WriteFile(dir_ / "task.txt",
              "Puthsh = three.hsh\n[first]\nStartDir = files\nFILE = one\n[second]\n"
              "StartDir = files\nFILE = two\n[third]\nStartDir = files\nFILE = three\n");
    ASSERT_EQ(Run({"-L", "task.txt", "-S"}).status, 0);
    // "2!" is as long as "22", which makes the second entry fail by its digest and not by its
    // size.
    WriteFile(dir_ / "files/two", "2!");

    RunResult result = Run({"three.hsh", "-S"});
    EXPECT_EQ(result.status, 1);
    // The search from the front finds the match of the first entry and the search from the back
    // that of the last one. With a single match both would give the same position, and it could
    // not lie before and after the failure at once, so the two comparisons prove that checking
    // went on after the mismatch.
    const size_t first = result.out.find(kMatch);
    const size_t second = result.out.find(kHashDiffers);
    const size_t third = result.out.rfind(kMatch);
    ASSERT_NE(second, std::string::npos) << result.out;
    EXPECT_LT(first, second);
    EXPECT_GT(third, second);
}

TEST_F(Linqetahash, Gost94HashFilesAreCp1251) {
    RunResult made = Run({"-H", root_, "h94.hsh", "-HASH94", "-S"});
    ASSERT_EQ(made.status, 0) << made.out;
    EXPECT_TRUE(Contains(made.out, "Алгоритм хэш-кода: ГОСТ Р 34.11-94\n"));
    EXPECT_FALSE(Contains(made.out, kPressKey));

    const std::string path = dir_ / "h94.hsh";
    const std::string bytes = read_file(path);
    // The six bytes are the CP1251 codes of the tree's name, one per letter; in UTF-8 the same
    // name would take twelve.
    EXPECT_TRUE(Contains(bytes, " FILE = " + hashtool_test::Bytes("e4 e5 f0 e5 e2 ee") + "\r\n"));
    // The expected digest is read back from the file and not taken from rhash, because the program
    // uses an S-box of its own for R 34.11-94. The digest values themselves are pinned in
    // qetahash_test.cpp; here the length and a successful check are enough.
    const std::string digits = StoredDigits(path, "HASH");
    ASSERT_EQ(digits.size(), 64u);
    if (hashtool_test::HaveCommand("iconv")) {
        // Converted to UTF-8, the file has the same layout as the R 34.11-2012 one apart from the
        // key HASH. A run without a comment leaves empty brackets.
        EXPECT_EQ(WithoutTime(hashtool_test::IconvFromCp1251(path)),
                  "\r\nStartDir = " + dir_.path() +
                      "/\r\n[]\r\n FILE = дерево\r\n SIZE = " + std::to_string(treeSize_) +
                      "\r\n HASH = " + digits + "\r\n\r\n" + kProgramLine);
    }

    // The option order differs from the run above: both orders of -S and -HASH94 at the end have
    // to be recognised, also when checking.
    RunResult checked = Run({"h94.hsh", "-S", "-HASH94"});
    EXPECT_EQ(checked.status, 0) << checked.out;
    EXPECT_TRUE(Contains(checked.out, "Алгоритм хэш-кода: ГОСТ Р 34.11-94\n"));
    EXPECT_TRUE(Contains(checked.out, kMatch));
}

TEST_F(Linqetahash, TaskListGoesToPuthshOrToTheGivenFile) {
    // The first entry names a file and the second a directory, and each has its own StartDir, so
    // both kinds of data go through one list.
    WriteFile(dir_ / "task.txt", "Puthsh = out.hsh\r\n\r\n[Первый]\r\nStartDir = " + root_ +
                                     "\r\nFILE = файл.txt\r\n\r\n[Второй]\r\nStartDir = " + root_ +
                                     "/вложенная\r\nFILE = глубже\r\n");
    RunResult listed = Run({"-L", "task.txt", "-S"});
    ASSERT_EQ(listed.status, 0) << listed.out;
    const std::string fileDigest = RhashOfFile(root_ + "/файл.txt", "gost12-256");
    EXPECT_EQ(listed.out, kBanner +
                              "Расчет хэш-кода на \"Первый\"\nФайл: \"файл.txt\"\n"
                              "Алгоритм хэш-кода: ГОСТ Р 34.11-2012\nРассчитанный хэш-код: " +
                              fileDigest +
                              "\nРасчет хэш-кода на \"Второй\"\nФайл: \"глубже\"\n"
                              "Алгоритм хэш-кода: ГОСТ Р 34.11-2012\nРассчитанный хэш-код: " +
                              RhashOf(StreamOf(root_ + "/вложенная/глубже", false), "gost12-256") +
                              "\n\nРезультат в: \"out.hsh\"\n");
    // StoredDigits returns the first match, so this is the digest of the entry for the single
    // file.
    EXPECT_EQ(StoredDigits(dir_ / "out.hsh"), fileDigest);
    EXPECT_EQ(Run({"out.hsh", "-S"}).status, 0);

    // A hash file on the command line takes the place of the Puthsh line. The option -HASH94
    // applies to the list too, which is why the digits are looked up under HASH.
    RunResult named = Run({"-L", "task.txt", "given.hsh", "-HASH94", "-S"});
    ASSERT_EQ(named.status, 0);
    EXPECT_EQ(StoredDigits(dir_ / "given.hsh", "HASH").size(), 64u);
    // The check runs without -HASH94, so the algorithm has to come from the hash file itself.
    EXPECT_EQ(Run({"given.hsh", "-S"}).status, 0);
}

TEST_F(Linqetahash, RewritesTheDirectoryOrNameOfAOneEntryFile) {
    // Both files hold the same four bytes. A single file is hashed by its contents without its
    // name, so the stored digest stays valid once the entry points to moved/renamed.
    MakeTree(dir_ / "moved", {{"renamed", "data"}});
    MakeTree(dir_ / "orig", {{"name", "data"}});
    ASSERT_EQ(Run({"-H", "orig/name", "one.hsh", "-S"}).status, 0);

    // No output but the banner, no key wait, even without -S.
    RunResult dirSet = Run({"-u", "one.hsh", "moved"});
    EXPECT_EQ(dirSet.status, 0);
    EXPECT_EQ(dirSet.out, kBanner);
    RunResult nameSet = Run({"-un", "one.hsh", "renamed"});
    EXPECT_EQ(nameSet.status, 0);
    EXPECT_EQ(nameSet.out, kBanner);
    const std::string text = read_file(dir_ / "one.hsh");
    // The directory was given as "moved" and is stored with the closing slash, the same form that
    // -H writes.
    EXPECT_TRUE(Contains(text, "StartDir = moved/\r\n")) << text;
    EXPECT_TRUE(Contains(text, " FILE = renamed\r\n")) << text;
    // Proves that the rewritten entry can be read and found again, beyond the two lines looking
    // right.
    EXPECT_EQ(Run({"one.hsh", "-S"}).status, 0);

    // This list has no Puthsh line, so the run below must name the hash file. Its two entries make
    // the file one that the rewrite has to refuse.
    WriteFile(dir_ / "task.txt",
              "[a]\nStartDir = orig\nFILE = name\n[b]\nStartDir = orig\nFILE = name\n");
    ASSERT_EQ(Run({"-L", "task.txt", "two.hsh", "-S"}).status, 0);
    const std::string before = read_file(dir_ / "two.hsh");
    // The refusal shows in the status alone: the output is the bare banner, and the file must stay
    // the same to the last byte. The capital letter is accepted like the small one.
    RunResult refused = Run({"-U", "two.hsh", "moved"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, kBanner);
    EXPECT_EQ(read_file(dir_ / "two.hsh"), before);

    // Status 4 is also what a check gives when it cannot open the hash file.
    EXPECT_EQ(Run({"-u", "absent.hsh", "x"}).status, 4);
}

TEST_F(Linqetahash, CommandLines) {
    // One row per command line with the exact status and the complete console output. The rows
    // carry -S except the first, which has no arguments at all and so ends with the key prompt.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    } const cases[] = {
        {{}, 0, kBanner + kUsage + kPressKey},
        {{"-S"}, 0, kBanner + kUsage},
        {{"-?", "-s"}, 0, kBanner + kUsage},
        {{"-L", "-?", "-S"}, 0, kBanner + kTaskHelp},
        {{"/abs/h.hsh", "-S"}, 255, kBanner + kInvalid + kUsage},
        {{"-x", "-S"}, 255, kBanner + kInvalid + kUsage},
        {{"-H", "f", "-S"}, 255, kBanner + kInvalid + kUsage},
        {{"-C", "a", "b", "-S"}, 255, kBanner + kInvalid + kUsage},
        {{"-C", "/abs/none.hsh", "-S"}, 4, kBanner + "Ошибка: Невозможно открыть файл хэш-кода\n"},
        {{"-L", "none.txt", "-S"}, 10, kBanner + "Ошибка: Невозможно открыть файл списка\n"},
    };
    for (const Case& c : cases) {
        RunResult r = Run(c.args);
        std::string line;
        // Joins the arguments into one text, so that a failing row can be told apart in the test
        // output.
        for (const std::string& a : c.args) {
            line += a + " ";
        }
        EXPECT_EQ(r.status, c.status) << line;
        EXPECT_EQ(r.out, c.out) << line;
    }
}

TEST_F(Linqetahash, TrailingOptionsAreTakenOutOfTheArguments) {
    // -S second to last: the comment is the word after it.
    RunResult r = Run({"-H", root_ + "/файл.txt", "c.hsh", "-S", "мой комментарий"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(Contains(r.out, kPressKey));
    EXPECT_TRUE(Contains(read_file(dir_ / "c.hsh"), "\r\n[мой комментарий]\r\n"));

    // Both options after a hash file: check mode.
    RunResult check = Run({"c.hsh", "-s", "-hash94"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_TRUE(Contains(check.out, kMatch));

    // Further in front -S is an ordinary argument, here the comment.
    RunResult early = Run({"-H", root_ + "/файл.txt", "e.hsh", "-S", "x", "y"});
    EXPECT_EQ(early.status, 0);
    EXPECT_TRUE(Contains(early.out, kPressKey));
    EXPECT_TRUE(Contains(read_file(dir_ / "e.hsh"), "\r\n[-S]\r\n"));
}

TEST_F(Linqetahash, WritesHashFilesItCanReadBack) {
    // A trailing separator and an over-long comment would leave entries the
    // reader rejects.
    const std::string comment(300, 'k');
    // With the slash at the end, the last path component would be empty; the name expected in the
    // file is the one before the slash.
    ASSERT_EQ(Run({"-H", root_ + "/", "slash.hsh", comment, "-S"}).status, 0);
    const std::string text = read_file(dir_ / "slash.hsh");
    EXPECT_TRUE(Contains(text, " FILE = дерево\r\n")) << text;
    // The brackets on both sides make the count exact: of the 300 letters, 254 remain.
    EXPECT_TRUE(Contains(text, "[" + std::string(254, 'k') + "]\r\n"));
    EXPECT_EQ(StoredDigits(dir_ / "slash.hsh"), TreeDigest());
    RunResult check = Run({"slash.hsh", "-S"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_TRUE(Contains(check.out, kMatch));
}

TEST_F(Linqetahash, SingleFilesMatchRhash) {
    // Covers the empty file, a single byte, two neighbouring sizes and 1048576 bytes. The size
    // also serves as the seed of RandomBytes.
    for (size_t size : {size_t{0}, size_t{1}, size_t{65280}, size_t{65281}, size_t{1} << 20}) {
        const std::string name = "single" + std::to_string(size);
        WriteFile(dir_ / name, RandomBytes(size, static_cast<unsigned>(size)));
        ASSERT_EQ(Run({"-H", name, name + ".hsh", "-S"}).status, 0);
        EXPECT_EQ(StoredDigits(dir_ / (name + ".hsh")), RhashOfFile(dir_ / name, "gost12-256"))
            << size;
        EXPECT_TRUE(Contains(read_file(dir_ / (name + ".hsh")),
                             " SIZE = " + std::to_string(size) + "\r\n"));
    }
}

TEST_F(Linqetahash, LooksInItsOwnDirectorySecond) {
    // A copy of the program in a directory of its own, with data and a hash
    // file next to it.
    const std::string programDir = dir_ / "prog";
    const std::string program = programDir + "/linqetahash";
    MakeTree(programDir, {{"data/f", "abc"}});
    std::filesystem::copy_file(LINQETAHASH_PATH, program);
    // The copy must be executable, and its owner must be able to delete it afterwards.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    RunOptions inProgramDir;
    inProgramDir.cwd = programDir;
    // Run from the program's directory, so data/f and own.hsh are stored and created relative to
    // it.
    ASSERT_EQ(hashtool_test::RunProgram(ToolArgv({"-H", "data/f", "own.hsh", "-S"}, program),
                                        inProgramDir)
                  .status,
              0);

    std::filesystem::create_directories(dir_ / "elsewhere");
    RunOptions elsewhere;
    // Neither own.hsh nor data/f exists in this directory. The match below therefore needs both
    // the hash file and the data to be found beside the program.
    elsewhere.cwd = dir_ / "elsewhere";
    RunResult found = hashtool_test::RunProgram(ToolArgv({"own.hsh", "-S"}, program), elsewhere);
    EXPECT_EQ(found.status, 0) << found.out;
    EXPECT_TRUE(Contains(found.out, kMatch));

    // Started by its bare name, it has no directory of its own to look in.
    // (The emulator takes the name by its own option.)
    const bool emulated = !std::string(LINQETAHASH_EMULATOR).empty();
    // The bare name arrives by one of two ways: natively as the last argument of RunProgram, under
    // the emulator through ToolArgv. Without a slash in its own name the program cannot tell its
    // directory, so status 4 for the hash file that cannot be opened is expected.
    RunResult notFound =
        hashtool_test::RunProgram(ToolArgv({"own.hsh", "-S"}, program, "linqetahash"), elsewhere,
                                  emulated ? "" : "linqetahash");
    EXPECT_EQ(notFound.status, 4) << notFound.out;
}

TEST_F(Linqetahash, LoopsAndFifosInATreeNeitherHangNorFail) {
    // The link sits in вложенная and points to its parent, the tree's root, so a walk that
    // followed it would come round again.
    ASSERT_EQ(symlink("..", (root_ + "/вложенная/наверх").c_str()), 0);
    // Opening a FIFO for reading blocks until a writer comes, and here none does. The time limit
    // below turns such a hang into a failed test.
    ASSERT_EQ(mkfifo((root_ + "/канал").c_str(), 0600), 0);
    RunOptions quick;
    quick.timeoutSeconds = 60;
    RunResult made = Run({"-H", root_, "loop.hsh", "-S"}, quick);
    ASSERT_FALSE(made.timedOut);
    EXPECT_EQ(made.status, 0) << made.out;
    // The warnings go to standard error and name the member with its path; the run still counts as
    // a success.
    EXPECT_TRUE(Contains(made.err, "/вложенная/наверх\"")) << made.err;
    EXPECT_TRUE(Contains(made.err, "/канал\"")) << made.err;
    // Making and checking the hash treat the skipped members alike, so the digests have to agree.
    RunResult checked = Run({"loop.hsh", "-S"}, quick);
    EXPECT_EQ(checked.status, 0);
    EXPECT_TRUE(Contains(checked.out, kMatch));
}

// --- The key wait --------------------------------------------------------------

class PseudoTerminal {
public:
    // A terminal pair for the tests: the program gets the slave side, and the test types and reads
    // on the master side. The object owns both descriptors and keeps the slave open, so the
    // settings can still be read after the program has ended.
    PseudoTerminal() { ok_ = openpty(&master_, &slave_, nullptr, nullptr, nullptr) == 0; }
    ~PseudoTerminal() {
        if (ok_) {
            close(master_);
            close(slave_);
        }
    }
    bool ok() const { return ok_; }
    int master() const { return master_; }
    int slave() const { return slave_; }

    // The settings belong to the terminal and not to one descriptor, so reading them through the
    // test's slave descriptor shows what the program has changed.
    tcflag_t localFlags() const {
        struct termios t {};
        tcgetattr(slave_, &t);
        return t.c_lflag;
    }

    // Reads what the program wrote until `text` shows up or time runs out.
    bool ReadUntil(const std::string& text, int timeoutMs) {
        // Each pass counts as 20 ms even when data arrives sooner, so timeoutMs is an upper bound.
        // A limit of 30000 means at most 1500 passes. The text is searched in all the output
        // collected so far, so it may arrive in pieces.
        for (int waited = 0; waited < timeoutMs && !Contains(output_, text); waited += 20) {
            Drain(20);
        }
        return Contains(output_, text);
    }
    // Waits once and makes at most one read, of up to 4096 bytes. What it gets is appended to
    // output_, which is never cleared, so later searches also see the earlier text.
    void Drain(int timeoutMs) {
        struct pollfd p {
            master_, POLLIN, 0
        };
        if (poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLIN)) {
            char chunk[4096];
            const ssize_t n = read(master_, chunk, sizeof chunk);
            if (n > 0) {
                output_.append(chunk, static_cast<size_t>(n));
            }
        }
    }
    const std::string& output() const { return output_; }

private:
    bool ok_ = false;
    int master_ = -1;
    int slave_ = -1;
    std::string output_;
};

pid_t StartOnTerminal(const PseudoTerminal& pty, const std::vector<std::string>& args,
                      const std::string& cwd) {
    // Built before the fork, so the child only has to turn it into pointers.
    const std::vector<std::string> argv = ToolArgv(args);
    const pid_t pid = fork();
    if (pid == 0) {
        // The order matters: a process must lead a session without a terminal before TIOCSCTTY can
        // make this one its controlling terminal.
        setsid();
        ioctl(pty.slave(), TIOCSCTTY, 0);
        dup2(pty.slave(), 0);
        dup2(pty.slave(), 1);
        dup2(pty.slave(), 2);
        if (chdir(cwd.c_str()) != 0) {
            // _exit leaves the child without running the exit handlers and buffer flushes
            // inherited from the test program.
            _exit(126);
        }
        // execv wants pointers ended by a null. They point into the strings of argv, which stays
        // alive until the call.
        std::vector<char*> raw;
        for (const std::string& a : argv) {
            raw.push_back(const_cast<char*>(a.c_str()));
        }
        raw.push_back(nullptr);
        // There is no search through PATH, so the first element must be a usable path. The next
        // line is reached only if the start failed.
        execv(raw[0], raw.data());
        _exit(127);
    }
    // In the parent this is the child's number, or -1 if the fork failed. The caller has to
    // collect the child, which WaitFor does.
    return pid;
}

// Waits up to `timeoutMs` for the child; returns its wait status or -1.
int WaitFor(pid_t pid, int timeoutMs) {
    int status = 0;
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        // Asks without blocking every 10 ms, so a program that hangs cannot hang the test.
        if (waitpid(pid, &status, WNOHANG) == pid) {
            return status;
        }
        usleep(10000);
    }
    // When the time is up the child is killed and collected, so it neither keeps running nor stays
    // behind as a zombie. The result -1 marks this case.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

TEST_F(Linqetahash, KeyWaitReadsOneKeyWithoutEchoAndRestoresTheTerminal) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    const tcflag_t before = pty.localFlags();
    // Both flags must be on at the start; otherwise finding them off during the wait and on
    // afterwards would prove nothing about the program.
    ASSERT_TRUE(before & ICANON);
    ASSERT_TRUE(before & ECHO);

    const pid_t pid = StartOnTerminal(pty, {"-?"}, dir_.path());
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(pty.ReadUntil("продолжения...", 30000)) << pty.output();
    // Waiting in raw mode: no line buffering, no echo.
    bool raw = false;
    // The prompt may show up before the terminal has been switched, so the flags are polled for
    // about a second (100 times 10 ms) instead of being read once.
    for (int i = 0; i < 100 && !raw; ++i) {
        raw = (pty.localFlags() & (ICANON | ECHO)) == 0;
        usleep(10000);
    }
    EXPECT_TRUE(raw);
    // With WNOHANG, 0 means that the child exists and has not ended.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program did not wait";

    // Writing to the master acts as typing. No line end follows, so a program still reading whole
    // lines would not receive the key.
    ASSERT_EQ(write(pty.master(), "k", 1), 1);
    const int status = WaitFor(pid, 30000);
    ASSERT_NE(status, -1) << "the key did not end the wait";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    pty.Drain(100);
    // The search starts at the prompt, so text printed earlier cannot hide or fake an echo. The
    // prompt itself has no Latin k.
    const std::string afterPrompt = pty.output().substr(pty.output().find("продолжения..."));
    EXPECT_FALSE(Contains(afterPrompt, "k")) << "the key was echoed";
    // Just the two flags the wait switches are compared, now that the program has ended.
    EXPECT_EQ(pty.localFlags() & (ICANON | ECHO), before & (ICANON | ECHO));
}

TEST_F(Linqetahash, KeyWaitEndedBySignalRestoresTheTerminal) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    const tcflag_t before = pty.localFlags();
    const pid_t pid = StartOnTerminal(pty, {"-?"}, dir_.path());
    ASSERT_TRUE(pty.ReadUntil("продолжения...", 30000)) << pty.output();
    // The signal should arrive during the wait itself, so the test first gives the program up to a
    // second to leave line mode.
    for (int i = 0; i < 100 && (pty.localFlags() & ICANON); ++i) {
        usleep(10000);
    }
    kill(pid, SIGTERM);
    const int status = WaitFor(pid, 30000);
    ASSERT_NE(status, -1);
    // The program must still die from SIGTERM, as its parent would expect, and not turn the signal
    // into an ordinary exit code.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(pty.localFlags() & (ICANON | ECHO), before & (ICANON | ECHO));
}

TEST_F(Linqetahash, KeyWaitDoesNotHangWithoutATerminal) {
    RunOptions options;
    options.timeoutSeconds = 60;
    // No -S is given, so the prompt is printed, but the program has to go on by itself and end
    // with status 0.
    RunResult fromNull = Run({"-?"}, options);
    EXPECT_FALSE(fromNull.timedOut);
    EXPECT_EQ(fromNull.status, 0);
    EXPECT_TRUE(fromNull.out.ends_with(kPressKey));

    // Standard input is now a regular file with bytes to read, again no terminal, and the run has
    // to end as well.
    WriteFile(dir_ / "keys", "xyz");
    options.input = dir_ / "keys";
    RunResult fromFile = Run({"-?"}, options);
    EXPECT_FALSE(fromFile.timedOut);
    EXPECT_EQ(fromFile.status, 0);
}

}  // namespace
