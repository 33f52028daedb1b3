// The hash file and the task file: scanner, writer, readers.
#include "HashFiles.h"

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utils.h"
#include "hashtool_test_support.h"

namespace {

using hashtool_test::Bytes;
using hashtool_test::Hex;
using hashtool_test::ProgramDir;
using hashtool_test::read_file;
using hashtool_test::TempDir;
using hashtool_test::WithoutTime;
using hashtool_test::WriteFile;

// The digits of the bytes 00 to 1F, which is the hash MakeEntry builds when hashByte is 0.
const std::string kDigits0 = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
// The digits of a hash made by MakeEntry with hashByte 0xFF: 32 bytes, 64 digits.
const std::string kDigitsF = std::string(64, 'F');

// Builds an entry in memory only; the named file need not exist. A hashByte of 0 selects the
// counting pattern 00, 01 ... 1F, so an all-zero hash cannot be made here, and any other value
// fills all 32 bytes. HashFilePath stays empty: a test that saves entries must set it itself.
HashEntry MakeEntry(const std::string& dir, const std::string& comment, const std::string& file,
                    int64_t size, uint8_t hashByte, int algorithm) {
    // Zeroing the entry first is what terminates the strings below: strncpy copies at most size -
    // 1 bytes and adds no terminator when it cuts a longer text.
    HashEntry e{};
    strncpy(e.StartDir, dir.c_str(), sizeof e.StartDir - 1);
    strncpy(e.Comment, comment.c_str(), sizeof e.Comment - 1);
    strncpy(e.FileName, file.c_str(), sizeof e.FileName - 1);
    e.Size = size;
    for (int i = 0; i < 32; ++i) {
        e.Hash[i] = hashByte == 0 ? static_cast<uint8_t>(i) : hashByte;
    }
    e.Algorithm = algorithm;
    return e;
}

// The two entries of the golden files: Cyrillic names and comments, a
// directory path, an empty comment, a zero size.
std::vector<HashEntry> GoldenEntries(int algorithm, const std::string& hashFile) {
    std::vector<HashEntry> entries = {
        MakeEntry("/данные/проект", "Конфигурация", "настройки.conf", 1234, 0, algorithm),
        MakeEntry(".", "", "каталог", 0, 0xFF, algorithm),
    };
    // SaveHashToFile gets no path argument; the tests put the output path into the first entry and
    // leave it empty in the others.
    strcpy(entries[0].HashFilePath, hashFile.c_str());
    return entries;
}

// The expected file for GoldenEntries as UTF-8 text. `key` is HASH2012 or HASH, depending on the
// algorithm. Each StartDir gains a closing slash on writing, so "." becomes "./", and an empty
// comment still gives its "[]" line, which the reader needs. The text stops after "; " because a
// time stamp and CR LF follow there, and WithoutTime cuts those off before the comparison.
std::string GoldenText(const std::string& key) {
    return "\r\nStartDir = /данные/проект/\r\n"
           "[Конфигурация]\r\n"
           " FILE = настройки.conf\r\n"
           " SIZE = 1234\r\n"
           " " +
           key + " = " + kDigits0 +
           "\r\n"
           "\r\nStartDir = ./\r\n"
           "[]\r\n"
           " FILE = каталог\r\n"
           " SIZE = 0\r\n"
           " " +
           key + " = " + kDigitsF +
           "\r\n"
           "\r\nПрограмма контроля целостности файлов 2.0; ";
}

// Compares what a hash file stores for an entry. HashFilePath is left out on purpose: it is not
// written, so it comes back empty even where the saved entry had one.
void ExpectSameEntry(const HashEntry& a, const HashEntry& b) {
    EXPECT_STREQ(a.StartDir, b.StartDir);
    EXPECT_STREQ(a.Comment, b.Comment);
    EXPECT_STREQ(a.FileName, b.FileName);
    EXPECT_EQ(a.Size, b.Size);
    EXPECT_EQ(memcmp(a.Hash, b.Hash, 32), 0);
    EXPECT_EQ(a.Algorithm, b.Algorithm);
}

// --- FindStringInBuf ---------------------------------------------------------

TEST(FindStringInBuf, ScansAWindowForTheFirstKey) {
    // `pos` is where the scan starts, `window` how many start positions for the key are tried, and
    // `next` the returned position. On success that is one past the CR or LF that ended the value:
    // in "key = value\r\nnext" the CR is at 11, so 12 is returned and the LF is left for the next
    // scan. On failure `pos` comes back unchanged with an empty output, so a caller tells the two
    // apart by the position or by the text.
    struct Case {
        const char* what;
        std::string buf;
        size_t pos;
        size_t window;
        const char* key;
        size_t outSize;
        const char* value;
        size_t next;
    } const cases[] = {
        {"value to CR, next after it", "key = value\r\nnext", 0, 20, "KEY", 32, "value", 12},
        {"LF line end", "FILE = x\nSIZE", 0, 20, "FILE", 32, "x", 9},
        {"end of buffer", "FILE = x", 0, 20, "FILE", 32, "x", 9},
        {"any letter case", "fIlE = x\n", 0, 20, "FILE", 32, "x", 9},
        {"spaces and = skipped", "FILE== = =x y \n", 0, 20, "FILE", 32, "x y", 15},
        {"inside a word", "PROFILE = a.txt\n", 0, 20, "FILE", 32, "a.txt", 16},
        {"rest of the word is value", "FILENAME = a\n", 0, 20, "FILE", 32, "NAME = a", 13},
        {"key at the window's last place", std::string(19, ' ') + "FILE=x\n", 0, 20, "FILE", 32,
         "x", 26},
        {"key past the window", std::string(20, ' ') + "FILE=x\n", 0, 20, "FILE", 32, "", 0},
        {"window from the start position", "FILE=a\n" + std::string(15, ' ') + "FILE=b\n", 7, 20,
         "FILE", 32, "b", 29},
        {"key cut by the end", "abc FIL", 0, 20, "FILE", 32, "", 0},
        {"empty value", "FILE = \r\nFILE = x", 0, 20, "FILE", 32, "", 0},
        {"value as long as the output", "xyzFILE = abcd\n", 1, 20, "FILE", 4, "", 1},
        {"value one shorter", "FILE = abc\n", 0, 20, "FILE", 4, "abc", 11},
        {"start past the end", "FILE = x", 9, 20, "FILE", 32, "", 9},
    };
    // The window limits only where the key may begin, not where it or its value ends: with 19
    // spaces in front the key starts at 19 and is found, with 20 it is not. A value that runs to
    // the end of the buffer returns size + 1 (9 for the 8 bytes of "FILE = x"), and a start at 9
    // must therefore be accepted and find nothing. An empty value is a failure too; the scan does
    // not go on to a second key.
    for (const Case& c : cases) {
        char out[64];
        // Filling the output with a non-zero byte shows that the function itself writes the
        // terminator, also where it finds nothing.
        memset(out, 'Z', sizeof out);
        const size_t next =
            FindStringInBuf(c.buf.data(), c.pos, c.window, c.buf.size(), c.key, out, c.outSize);
        EXPECT_STREQ(out, c.value) << c.what;
        EXPECT_EQ(next, c.next) << c.what;
    }
}

// Differs from a key that is not found: there the output is set to an empty string, while here,
// with a missing pointer or a size of 0, it keeps its old text. The position comes back unchanged
// in both.
TEST(FindStringInBuf, WithoutItsArgumentsDoesNothing) {
    const std::string buf = "FILE = x\n";
    char out[8] = "keep";
    EXPECT_EQ(FindStringInBuf(nullptr, 3, 20, buf.size(), "FILE", out, sizeof out), 3u);
    EXPECT_EQ(FindStringInBuf(buf.data(), 3, 20, 0, "FILE", out, sizeof out), 3u);
    EXPECT_EQ(FindStringInBuf(buf.data(), 3, 20, buf.size(), nullptr, out, sizeof out), 3u);
    EXPECT_EQ(FindStringInBuf(buf.data(), 3, 20, buf.size(), "FILE", nullptr, 8), 3u);
    EXPECT_STREQ(out, "keep");
}

// --- SaveHashToFile and the golden files --------------------------------------

TEST(SaveHashToFile, WritesR34112012EntriesInUtf8) {
    TempDir dir;
    const std::string path = dir / "golden.hsh";
    const auto entries = GoldenEntries(kAlgGost2012, path);
    ASSERT_EQ(SaveHashToFile(entries.data(), 2), kHashOk);
    // The time stamp differs from run to run, so only the text before it can be compared.
    EXPECT_EQ(WithoutTime(read_file(path)), GoldenText("HASH2012"));
}

TEST(SaveHashToFile, WritesR341194EntriesInCp1251) {
    TempDir dir;
    const std::string path = dir / "golden94.hsh";
    const auto entries = GoldenEntries(kAlgGost94, path);
    ASSERT_EQ(SaveHashToFile(entries.data(), 2), kHashOk);
    const std::string bytes = read_file(path);
    // "данные" in CP1251, and no UTF-8 lead byte anywhere.
    EXPECT_NE(bytes.find(Bytes("e4 e0 ed ed fb e5")), std::string::npos);
    // Works only while the golden text holds no capital "Р", which CP1251 itself stores as D0.
    // Keep that in mind when changing the names, comments or closing line.
    EXPECT_EQ(bytes.find('\xD0'), std::string::npos);
    // An independent check of the whole text, made only where iconv is installed; the byte checks
    // above run everywhere.
    if (hashtool_test::HaveCommand("iconv")) {
        EXPECT_EQ(WithoutTime(hashtool_test::IconvFromCp1251(path)), GoldenText("HASH"));
    }
}

// A round trip in both encodings. It holds because the slash added to StartDir on writing is
// removed again on reading, so "." goes out as "./" and returns as ".".
TEST(SaveHashToFile, ReadsBackWhatItWrote) {
    TempDir dir;
    for (int algorithm : {kAlgGost94, kAlgGost2012}) {
        const std::string path = dir / ("back" + std::to_string(algorithm) + ".hsh");
        const auto entries = GoldenEntries(algorithm, path);
        ASSERT_EQ(SaveHashToFile(entries.data(), 2), kHashOk);
        HashTable table;
        // Starting from -1 shows that the count was set by the loader.
        int count = -1;
        ASSERT_EQ(LoadHashFromFile(path.c_str(), &table, &count), kHashOk);
        ASSERT_EQ(count, 2);
        for (int i = 0; i < 2; ++i) {
            ExpectSameEntry(table[i], entries[i]);
            EXPECT_STREQ(table[i].HashFilePath, "");
        }
    }
}

// In memory the root is the empty string, since directories are kept without their closing slash.
// Writing adds the slash and gives "/"; reading removes it and gives "" again. This must stay
// distinct from ".", the current directory.
TEST(SaveHashToFile, RootDirectoryIsStoredAsSlashAndReadBackEmpty) {
    TempDir dir;
    std::vector<HashEntry> entries = {MakeEntry("", "", "data", 5, 7, kAlgGost2012)};
    strcpy(entries[0].HashFilePath, (dir / "root.hsh").c_str());
    ASSERT_EQ(SaveHashToFile(entries.data(), 1), kHashOk);
    EXPECT_NE(read_file(dir / "root.hsh").find("\r\nStartDir = /\r\n"), std::string::npos);
    HashTable table;
    int count = 0;
    ASSERT_EQ(LoadHashFromFile((dir / "root.hsh").c_str(), &table, &count), kHashOk);
    EXPECT_STREQ(table[0].StartDir, "");
}

TEST(SaveHashToFile, KeepsEveryEntryOfALongList) {
    // More entries than the 128 places the table once had.
    TempDir dir;
    const std::string path = dir / "many.hsh";
    std::vector<HashEntry> entries;
    for (int i = 0; i < 300; ++i) {
        // `i | 1` is odd, so its low byte is never 0, which MakeEntry would turn into the counting
        // pattern. For i = 256 it is 257, stored as 1.
        entries.push_back(MakeEntry("/d", std::string("№").append(std::to_string(i)),
                                    std::string("f").append(std::to_string(i)), i,
                                    static_cast<uint8_t>(i | 1), kAlgGost2012));
    }
    strcpy(entries[0].HashFilePath, path.c_str());
    ASSERT_EQ(SaveHashToFile(entries.data(), 300), kHashOk);
    HashTable table;
    int count = 0;
    ASSERT_EQ(LoadHashFromFile(path.c_str(), &table, &count), kHashOk);
    ASSERT_EQ(count, 300);
    ASSERT_EQ(table.size(), 300u);
    ExpectSameEntry(table[0], entries[0]);
    ExpectSameEntry(table[128], entries[128]);
    ExpectSameEntry(table[299], entries[299]);
}

// Each Cyrillic letter takes two bytes in UTF-8 and one in CP1251, so the directory is 3001 bytes
// in memory and 1501 in the file. The second, short entry shows that writing and reading carry on
// properly after the long one.
TEST(SaveHashToFile, WritesLongR341194EntriesWhole) {
    // The CP1251 text of this entry is well over 2048 bytes.
    TempDir dir;
    const std::string path = dir / "long94.hsh";
    std::string longDir = "/";
    std::string longName;
    for (int i = 0; i < 1500; ++i) {
        longDir += "д";
        longName += "ф";
    }
    std::vector<HashEntry> entries = {
        MakeEntry(longDir, "длинная запись", longName, 42, 0x5A, kAlgGost94),
        MakeEntry("/b", "вторая", "б", 1, 0x11, kAlgGost94),
    };
    strcpy(entries[0].HashFilePath, path.c_str());
    ASSERT_EQ(SaveHashToFile(entries.data(), 2), kHashOk);
    // Directory and name alone make 1501 + 1500 = 3001 bytes in CP1251, so a text cut short would
    // not pass.
    EXPECT_GT(read_file(path).size(), 3000u);
    HashTable table;
    int count = 0;
    ASSERT_EQ(LoadHashFromFile(path.c_str(), &table, &count), kHashOk);
    ASSERT_EQ(count, 2);
    ExpectSameEntry(table[0], entries[0]);
    ExpectSameEntry(table[1], entries[1]);
}

// 2147483647 is the largest signed 32-bit value. 3221225472 is 3 GiB and would turn into
// -1073741824 if the size passed through a signed 32-bit integer, either in the text or when read
// back.
TEST(SaveHashToFile, WritesSizesOf2GiBAndMore) {
    TempDir dir;
    const std::string path = dir / "big.hsh";
    std::vector<HashEntry> entries = {
        MakeEntry("/a", "", "small", 2147483647, 1, kAlgGost2012),
        MakeEntry("/a", "", "large", 3221225472LL, 2, kAlgGost2012),
    };
    strcpy(entries[0].HashFilePath, path.c_str());
    ASSERT_EQ(SaveHashToFile(entries.data(), 2), kHashOk);
    const std::string text = read_file(path);
    EXPECT_NE(text.find(" SIZE = 2147483647\r\n"), std::string::npos);
    EXPECT_NE(text.find(" SIZE = 3221225472\r\n"), std::string::npos);
    HashTable table;
    int count = 0;
    ASSERT_EQ(LoadHashFromFile(path.c_str(), &table, &count), kHashOk);
    EXPECT_EQ(table[1].Size, 3221225472LL);
}

TEST(SaveHashToFile, ReportsItsFailures) {
    EXPECT_EQ(SaveHashToFile(nullptr, 1), kHashSaveParamError);

    TempDir dir;
    std::vector<HashEntry> entries = {MakeEntry("/a", "", "f", 1, 1, kAlgGost2012)};
    // The directory "missing" is never made; the writer is expected to report this and not to
    // create parent directories.
    strcpy(entries[0].HashFilePath, (dir / "missing/dir.hsh").c_str());
    EXPECT_EQ(SaveHashToFile(entries.data(), 1), kHashFileCreateError);

    // A full disk fails when the buffered text is flushed on closing.
    if (access("/dev/full", W_OK) == 0) {
        strcpy(entries[0].HashFilePath, "/dev/full");
        // The entry is small enough to sit in the buffer, so a writer that ignored the result of
        // closing would report success here.
        EXPECT_EQ(SaveHashToFile(entries.data(), 1), kHashFileWriteError);
    }
}

// A name that does not survive the conversion is no error: the file is still written and the
// result is kHashOk. The user learns of it only from the warning on standard error, which gives
// the full path, directory and name joined by a slash. A directory name can cause it as well as a
// file name.
TEST(SaveHashToFile, WarnsAboutNamesCp1251CannotHold) {
    TempDir dir;
    const std::string path = dir / "yo.hsh";
    struct Case {
        const char* dir;
        const char* name;
        bool warns;
    } const cases[] = {
        {"/дом", "Ёлка.txt", true},  // standard Ё becomes b1
        {"/дом", "ёж", true},        // standard ё becomes 01
        {"/café", "a", true},        // é does not survive either
        {"/дом", "Ель и сосна", false},
    };
    for (const Case& c : cases) {
        std::vector<HashEntry> entries = {MakeEntry(c.dir, "", c.name, 1, 1, kAlgGost94)};
        strcpy(entries[0].HashFilePath, path.c_str());
        // Googletest allows one capture of standard error at a time, so each CaptureStderr must be
        // closed by GetCapturedStderr before the next.
        testing::internal::CaptureStderr();
        ASSERT_EQ(SaveHashToFile(entries.data(), 1), kHashOk);
        const std::string warning = testing::internal::GetCapturedStderr();
        if (c.warns) {
            EXPECT_NE(warning.find("Предупреждение"), std::string::npos) << c.name;
            EXPECT_NE(warning.find(std::string(c.dir) + "/" + c.name), std::string::npos);
        } else {
            EXPECT_EQ(warning, "") << c.name;
        }
        // R 34.11-2012 files keep UTF-8 and never warn.
        entries[0].Algorithm = kAlgGost2012;
        testing::internal::CaptureStderr();
        ASSERT_EQ(SaveHashToFile(entries.data(), 1), kHashOk);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(SaveHashToFile, ConvertsNamesWithTheToolsOwnMapping) {
    // The written bytes stay those of the tool's converter: Ё -> b1, ё -> 01.
    TempDir dir;
    const std::string path = dir / "map.hsh";
    // Standard CP1251 has a8 for Ё and b8 for ё. Replacing the converter by a standard one would
    // change the bytes in the file, and this test would fail.
    std::vector<HashEntry> entries = {MakeEntry("/", "", "Ёё", 1, 1, kAlgGost94)};
    strcpy(entries[0].HashFilePath, path.c_str());
    testing::internal::CaptureStderr();
    ASSERT_EQ(SaveHashToFile(entries.data(), 1), kHashOk);
    // Called only to end the capture; the warning text is checked in the test above.
    testing::internal::GetCapturedStderr();
    EXPECT_NE(read_file(path).find(" FILE = " + Bytes("b1 01") + "\r\n"), std::string::npos);
}

// --- LoadHashFromFile ---------------------------------------------------------

struct Expected {
    std::string startDir;
    std::string comment;
    std::string fileName;
    int64_t size;
    int algorithm;
    // The second byte is compared because the first byte of kDigits0 is 00 and would look the same
    // in a hash that was never filled in. The default fits kDigits0; a row with other digits gives
    // its own value.
    uint8_t hashByte1 = 0x01;  // Hash[1] as read
};

// `entries` lists what must be loaded before reading stops, so its length is also the expected
// count.
struct ReaderCase {
    const char* what;
    std::string text;
    int result;
    std::vector<Expected> entries;
};

// Builds one entry in the layout of the writer, starting with its blank line. An empty `dirLine`
// leaves the StartDir line out altogether, and an empty `hashLine` leaves just a line end, so that
// rows can show entries with a part missing.
std::string Entry(const std::string& dirLine, const std::string& comment, const std::string& file,
                  const std::string& size, const std::string& hashLine, const char* eol = "\r\n") {
    std::string text = eol;
    if (!dirLine.empty()) {
        text += dirLine + eol;
    }
    return text + comment + eol + " FILE = " + file + eol + " SIZE = " + size + eol + hashLine +
           eol;
}

// Reading stops at the first entry that cannot be read and keeps those before it. The result is
// kHashOk if at least one was loaded and kHashFileReadError if none was, so a damaged file can
// load with fewer entries and no error. The key of the hash line sets the algorithm for its own
// entry, and one file may mix both.
TEST(LoadHashFromFile, KeepsTheReaderQuirksStoredFilesRelyOn) {
    const std::string h94 = " HASH = " + kDigits0;
    // These are 12 characters before 64 digits, 76 in all. Cutting to 75 leaves 63 digits and
    // appending "0" makes 65; both are refused, so the length must be exact.
    const std::string h2012 = " HASH2012 = " + kDigits0;
    const std::string lower = " hash2012 = " + std::string(64, 'a');
    // The two lengths on either side of the limit: 254 characters load, while 255 end reading and
    // are not cut to fit.
    const std::string comment254 = "[" + std::string(254, 'c') + "]";
    const std::string comment255 = "[" + std::string(255, 'c') + "]";
    // The size is read leniently: "-5" gives -5, "12abc" gives 12 and "x" gives 0, but an entry
    // with no SIZE line ends reading. StartDir loses just one closing slash or backslash, so two
    // backslashes leave one, and a missing line gives ".". Keys match inside longer words, which
    // is why FILESIZE serves as SIZE.
    const ReaderCase cases[] = {
        {"both keys, both encodings",
         Entry("StartDir = /a/", "[x]", "f", "1", h94) +
             Entry("StartDir = /b/", "[y]", "g", "2", h2012),
         kHashOk,
         {{"/a", "x", "f", 1, kAlgGost94}, {"/b", "y", "g", 2, kAlgGost2012}}},
        {"keys found inside words",
         "\r\nMyStartDir = /a/\r\n[c]\r\n PROFILE = f\r\n FILESIZE = 7\r\n SHASH2012 = " +
             kDigits0 + "\r\n",
         kHashOk,
         {{"/a", "c", "f", 7, kAlgGost2012}}},
        {"LF line ends, lower case keys and digits",
         Entry("startdir = /a", "[]", "f", "3", lower, "\n"),
         kHashOk,
         {{"/a", "", "f", 3, kAlgGost2012, 0xAA}}},
        {"no StartDir line gives the current directory",
         Entry("", "[c]", "f", "1", h2012),
         kHashOk,
         {{".", "c", "f", 1, kAlgGost2012}}},
        {"StartDir = / is the root",
         Entry("StartDir = /", "[c]", "f", "1", h2012),
         kHashOk,
         {{"", "c", "f", 1, kAlgGost2012}}},
        {"one trailing backslash removed",
         Entry("StartDir = C:\\d\\\\", "[c]", "f", "1", h2012),
         kHashOk,
         {{"C:\\d\\", "c", "f", 1, kAlgGost2012}}},
        {"SIZE text: sign, digits, rest ignored",
         Entry("", "[]", "a", "-5", h2012) + Entry("", "[]", "b", "12abc", h2012) +
             Entry("", "[]", "c", "x", h2012),
         kHashOk,
         {{".", "", "a", -5, kAlgGost2012},
          {".", "", "b", 12, kAlgGost2012},
          {".", "", "c", 0, kAlgGost2012}}},
        {"a key more than 20 bytes away ends reading",
         Entry("", "[]", "a", "1", h2012) + "\r\n[]\r\n" + std::string(25, ' ') +
             "FILE = b\r\n SIZE = 1\r\n" + h2012 + "\r\n",
         kHashOk,
         {{".", "", "a", 1, kAlgGost2012}}},
        {"a bad hash ends reading",
         Entry("", "[]", "a", "1", h2012) + Entry("", "[]", "b", "1", h2012.substr(0, 75)) +
             Entry("", "[]", "c", "1", h2012),
         kHashOk,
         {{".", "", "a", 1, kAlgGost2012}}},
        {"a missing hash ends reading",
         Entry("", "[]", "a", "1", h2012) + Entry("", "[]", "b", "1", "") +
             Entry("", "[]", "c", "1", h2012),
         kHashOk,
         {{".", "", "a", 1, kAlgGost2012}}},
        {"a bad first hash leaves no entry",
         Entry("", "[]", "a", "1", h2012 + "0"),
         kHashFileReadError,
         {}},
        {"a 254-character comment fits",
         Entry("", comment254, "a", "1", h2012),
         kHashOk,
         {{".", std::string(254, 'c'), "a", 1, kAlgGost2012}}},
        {"a 255-character comment ends reading",
         Entry("", "[]", "a", "1", h2012) + Entry("StartDir = /x", comment255, "b", "1", h2012),
         kHashOk,
         {{".", "", "a", 1, kAlgGost2012}}},
        {"no SIZE ends reading",
         "\r\n[]\r\n FILE = a\r\n" + h2012 + "\r\n",
         kHashFileReadError,
         {}},
        {"text without entries", "nothing to see here\r\n", kHashFileReadError, {}},
    };
    TempDir dir;
    for (const ReaderCase& c : cases) {
        const std::string path = dir / "case.hsh";
        WriteFile(path, c.text);
        HashTable table;
        int count = -1;
        EXPECT_EQ(LoadHashFromFile(path.c_str(), &table, &count), c.result) << c.what;
        // Must be an ASSERT: the loop below indexes the table by the expected entries and would
        // run past its end if fewer were loaded.
        ASSERT_EQ(count, static_cast<int>(c.entries.size())) << c.what;
        ASSERT_EQ(table.size(), c.entries.size()) << c.what;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const Expected& e = c.entries[i];
            EXPECT_EQ(table[i].StartDir, e.startDir) << c.what;
            EXPECT_EQ(table[i].Comment, e.comment) << c.what;
            EXPECT_EQ(table[i].FileName, e.fileName) << c.what;
            EXPECT_EQ(table[i].Size, e.size) << c.what;
            EXPECT_EQ(table[i].Algorithm, e.algorithm) << c.what;
            EXPECT_EQ(table[i].Hash[1], e.hashByte1) << c.what;
        }
    }
}

TEST(LoadHashFromFile, ConvertsR341194EntriesFromCp1251) {
    TempDir dir;
    const std::string path = dir / "cp.hsh";
    // The names are given as raw CP1251 bytes, since literals in this source are UTF-8. Only the
    // HASH key at the end of the entry marks it as CP1251; with HASH2012 the same fields are taken
    // as UTF-8.
    WriteFile(path, "\r\nStartDir = /" + Bytes("e4 e8 f0") + "/\r\n[" + Bytes("ea b8") +
                        "]\r\n FILE = " + Bytes("f4 e0 e9 eb") +
                        "\r\n SIZE = 1\r\n HASH = " + kDigits0 + "\r\n");
    HashTable table;
    int count = 0;
    ASSERT_EQ(LoadHashFromFile(path.c_str(), &table, &count), kHashOk);
    EXPECT_STREQ(table[0].StartDir, "/дир");
    EXPECT_EQ(Hex(table[0].Comment), "d0 ba d1 d1");  // ё in the tool's own form
    EXPECT_STREQ(table[0].FileName, "файл");
}

TEST(LoadHashFromFile, ReportsItsFailures) {
    TempDir dir;
    HashTable table;
    int count = -1;
    EXPECT_EQ(LoadHashFromFile(nullptr, &table, &count), kHashLoadParamError);
    // Even a call without a path resets the count, so a caller never sees the old value.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(LoadHashFromFile((dir / "absent.hsh").c_str(), &table, &count), kHashFileOpenError);
    WriteFile(dir / "empty.hsh", "");
    EXPECT_EQ(LoadHashFromFile((dir / "empty.hsh").c_str(), &table, &count), kHashFileReadError);
    // On Linux a directory can be opened for reading but not read, hence the read error and not
    // the open error.
    EXPECT_EQ(LoadHashFromFile(dir.path().c_str(), &table, &count), kHashFileReadError);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(table.empty());
}

TEST(LoadHashFromFile, LooksUnderTheProgramDirectorySecond) {
    TempDir dir;
    // The process number keeps the name from matching a file in the current directory, which would
    // be found first and hide the second lookup.
    const std::string name = "only-in-program-dir-" + std::to_string(getpid()) + ".hsh";
    WriteFile(dir / name, Entry("", "[]", "f", "1", " HASH2012 = " + kDigits0));
    HashTable table;
    int count = 0;
    {
        // Points execdir at the scratch directory for this block only; the destructor restores it
        // before the next block sets its own value.
        ProgramDir programDir(dir.path());
        EXPECT_EQ(LoadHashFromFile(name.c_str(), &table, &count), kHashOk);
        EXPECT_EQ(count, 1);
    }
    {
        // With an empty program directory the same name must fail, which shows that the first
        // block found the file through execdir.
        ProgramDir noProgramDir("");
        EXPECT_EQ(LoadHashFromFile(name.c_str(), &table, &count), kHashFileOpenError);
    }
}

// --- LoadHashListFromFile -----------------------------------------------------

TEST(LoadHashListFromFile, ReadsSectionsWithTheirDirectories) {
    // A section needs a directory, either its own StartDir or a default that begins within the
    // first 20 bytes of the file. In the "too late" row the Puthsh line takes 30 bytes, so
    // StartDir comes after that limit and the section has no directory. Puthsh has no such limit
    // and may be absent, which leaves the hash file path empty. As with hash files, a bad section
    // ends reading, and it is an error only if no entry came before it.
    struct ListCase {
        const char* what;
        std::string text;
        int result;
        const char* hashFile;
        std::vector<Expected> entries;
    } const cases[] = {
        {"the documented layout",
         "Puthsh = /tmp/out.hsh\r\n\r\n[Комментарий 1]\r\nStartDir = /data/a/\r\n"
         "FILE = Имя файла 1\r\n\r\n[Комментарий 2]\r\nStartDir = /data/b\r\n"
         "FILE =Имя файла 2\r\n",
         kHashOk,
         "/tmp/out.hsh",
         {{"/data/a", "Комментарий 1", "Имя файла 1", 0, kAlgGost2012},
          {"/data/b", "Комментарий 2", "Имя файла 2", 0, kAlgGost2012}}},
        {"default directory in the first 20 bytes",
         "StartDir = /def/\nPuthsh = h\n[c]\nFILE = first-file.txt\n[d]\nStartDir = /own\n"
         "FILE = g\n",
         kHashOk,
         "h",
         {{"/def", "c", "first-file.txt", 0, kAlgGost2012}, {"/own", "d", "g", 0, kAlgGost2012}}},
        {"default directory too late",
         "Puthsh = /a/long/path/out.hsh\nStartDir = /def\n[c]\nFILE = f\n",
         kHashListReadError,
         "",
         {}},
        {"no Puthsh",
         "[c]\nStartDir = /a\nFILE = f\n",
         kHashOk,
         "",
         {{"/a", "c", "f", 0, kAlgGost2012}}},
        {"Puthsh after 4000 bytes",
         std::string(4000, '\n') + "Puthsh = far.hsh\n[c]\nStartDir = /a\nFILE = f\n",
         kHashOk,
         "far.hsh",
         {{"/a", "c", "f", 0, kAlgGost2012}}},
        {"an empty section ends reading",
         "[c]\nStartDir = /a\nFILE = f\n[\nStartDir = /b\nFILE = g\n",
         kHashOk,
         "",
         {{"/a", "c", "f", 0, kAlgGost2012}}},
        {"no directory and no default", "[c]\nFILE = f\n", kHashListReadError, "", {}},
        {"no FILE", "[c]\nStartDir = /a\n", kHashListReadError, "", {}},
    };
    TempDir dir;
    // `size` and `hashByte1` of Expected are not compared here, as a task file gives neither.
    for (const ListCase& c : cases) {
        const std::string path = dir / "task.txt";
        WriteFile(path, c.text);
        HashTable table;
        int count = -1;
        EXPECT_EQ(LoadHashListFromFile(path.c_str(), &table, &count), c.result) << c.what;
        ASSERT_EQ(count, static_cast<int>(c.entries.size())) << c.what;
        for (size_t i = 0; i < c.entries.size(); ++i) {
            const Expected& e = c.entries[i];
            EXPECT_EQ(table[i].StartDir, e.startDir) << c.what;
            EXPECT_EQ(table[i].Comment, e.comment) << c.what;
            EXPECT_EQ(table[i].FileName, e.fileName) << c.what;
            EXPECT_EQ(table[i].Algorithm, kAlgGost2012) << c.what;
            // The path from Puthsh goes into the first entry alone, the same place from which the
            // tests have SaveHashToFile take it, so a loaded list carries its own output path.
            EXPECT_STREQ(table[i].HashFilePath, i == 0 ? c.hashFile : "") << c.what;
        }
    }
}

// These calls use the task file's own error codes, separate from those of LoadHashFromFile, so a
// caller can tell which of the two files failed.
TEST(LoadHashListFromFile, ReportsItsFailures) {
    TempDir dir;
    HashTable table;
    int count = -1;
    EXPECT_EQ(LoadHashListFromFile(nullptr, &table, &count), kHashListParamError);
    EXPECT_EQ(LoadHashListFromFile((dir / "absent.txt").c_str(), &table, &count),
              kHashListOpenError);
    WriteFile(dir / "empty.txt", "");
    EXPECT_EQ(LoadHashListFromFile((dir / "empty.txt").c_str(), &table, &count),
              kHashListReadError);
    EXPECT_EQ(count, 0);
}

}  // namespace
