// Digests of files and directory trees, cross-checked with rhash on streams
// that the tests build with their own code.
#include "QETAHash.h"

#include <dirent.h>
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Utils.h"
#include "gost/uzmake.h"
#include "hashtool_test_support.h"

namespace {

using hashtool_test::MakeTree;
using hashtool_test::ProgramDir;
using hashtool_test::RandomBytes;
using hashtool_test::read_file;
using hashtool_test::RhashOf;
using hashtool_test::StreamOf;
using hashtool_test::TempDir;
using hashtool_test::WriteFile;

// The braces clear the whole entry, so the fields not set here, HashFilePath among them, start out
// empty or zero. Copying one byte less than the array holds keeps the last zero in place, and a
// longer path would be cut.
HashEntry EntryFor(const std::string& dir, const std::string& name, int algorithm) {
    HashEntry entry{};
    strncpy(entry.StartDir, dir.c_str(), sizeof entry.StartDir - 1);
    strncpy(entry.FileName, name.c_str(), sizeof entry.FileName - 1);
    entry.Algorithm = algorithm;
    return entry;
}

std::string DigestText(const HashEntry& entry) {
    // 32 digest bytes give 64 hex digits, plus one place for the closing zero.
    char text[65];
    Hash32ToString(entry.Hash, text, sizeof text);
    return text;
}

// Fixture for the tests that compare with rhash, each with its own temporary directory.
class HashComputation : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hashtool_test::HaveCommand("rhash")) << "rhash is not installed";
    }
    TempDir dir_;
};

// The R 34.11-94 round table of the tool; a test may swap in another S-box.
class RoundTable {
public:
    // The round table is global and CalcQETAHash reads it, so the swap affects the whole process.
    // The destructor puts the tool's own S-box back even when a failed ASSERT leaves the test
    // early; without it the following R 34.11-94 tests would compute other digests.
    explicit RoundTable(const uint8_t* sbox) { MAKEUZ4K(f2009uz, sbox); }
    ~RoundTable() { MAKEUZ4K(f2009uz, f2009uz_v); }
};

TEST_F(HashComputation, FilesMatchRhash) {
    // The sizes lie just below, on and above 64 and 65280 bytes, where handling of partial blocks
    // would go wrong. The last one, 195857, is three times 65280 and a remainder.
    for (size_t size : {0, 1, 63, 64, 65, 65279, 65280, 65281, 3 * 65280 + 17}) {
        const std::string name = std::string("f").append(std::to_string(size));
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
        WriteFile(dir_ / name, bytes);
        HashEntry entry = EntryFor(dir_.path(), name, kAlgGost2012);
        ASSERT_EQ(CalcQETAHash(&entry), kHashOk) << size;
        EXPECT_EQ(entry.Size, static_cast<int64_t>(size));
        EXPECT_EQ(DigestText(entry), RhashOf(bytes, "gost12-256")) << size;
    }
}

TEST_F(HashComputation, R341194FilesMatchRhashWithTheTestParameters) {
    // rhash computes gost94 with the test parameters, so the digests can agree only while this
    // object lives. It has to stay in scope for the whole loop.
    RoundTable testParameters(domuz_v);
    for (size_t size : {0, 3, 32, 65280, 100000}) {
        const std::string name = std::string("f").append(std::to_string(size));
        const std::string bytes = RandomBytes(size, static_cast<unsigned>(size) + 7);
        WriteFile(dir_ / name, bytes);
        HashEntry entry = EntryFor(dir_.path(), name, kAlgGost94);
        ASSERT_EQ(CalcQETAHash(&entry), kHashOk) << size;
        EXPECT_EQ(DigestText(entry), RhashOf(bytes, "gost94")) << size;
    }
}

TEST_F(HashComputation, TreeIsTheStreamOfSortedNamesAndContents) {
    const std::string root = dir_ / "tree";
    // Created out of order; "B" sorts before "a", and Cyrillic after ASCII.
    MakeTree(root, {{"b", "yz"},
                    {"a", "x"},
                    {"B", "upper"},
                    {"c/d", "content"},
                    {"c/dd/", ""},
                    {"e/", ""},
                    {"пустой", ""},
                    {"ёлка.txt", "кириллица"},
                    {"ab", RandomBytes(70000, 1)}});
    // The expected stream comes from the tests' own code. The next line checks its beginning by
    // hand, so that a wrong order in that code cannot go unnoticed.
    const std::string stream = StreamOf(root, false);
    ASSERT_EQ(stream.substr(0, 10), "Bupperaxab");  // B, a, ab ... by bytes
    HashEntry entry = EntryFor(dir_.path(), "tree", kAlgGost2012);
    ASSERT_EQ(CalcQETAHash(&entry), kHashOk);
    EXPECT_EQ(DigestText(entry), RhashOf(stream, "gost12-256"));
    // Contents alone count towards the size: upper 5, x 1, ab 70000, yz 2, content 7, the empty
    // file 0, and nine Cyrillic letters of two bytes each 18, in all 70033.
    EXPECT_EQ(entry.Size, 5 + 1 + 70000 + 2 + 7 + 0 + 18);
}

TEST_F(HashComputation, SmallTreesGiveTheDocumentedStreams) {
    // Here the streams are written out by hand. For "two" the files are created as b, a but hashed
    // as a, x, b, yz, giving axbyz with 3 bytes of contents. The name of the tree itself is not
    // part of the stream, so the empty tree has the digest of no input at all.
    MakeTree(dir_ / "two", {{"b", "yz"}, {"a", "x"}});
    MakeTree(dir_ / "nested", {{"c/d", "data"}});
    MakeTree(dir_ / "empty", {});
    struct Case {
        const char* name;
        std::string stream;
        int64_t size;
    } const cases[] = {
        {"two", "axbyz", 3},
        {"nested", "cddata", 4},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        HashEntry entry = EntryFor(dir_.path(), c.name, kAlgGost2012);
        ASSERT_EQ(CalcQETAHash(&entry), kHashOk) << c.name;
        EXPECT_EQ(DigestText(entry), RhashOf(c.stream, "gost12-256")) << c.name;
        EXPECT_EQ(entry.Size, c.size) << c.name;
    }
}

TEST_F(HashComputation, R341194TreesHashNamesInCp1251) {
    ASSERT_TRUE(hashtool_test::HaveCommand("iconv")) << "iconv is not installed";
    // Needed for the comparison with rhash, as in the test for single files.
    RoundTable testParameters(domuz_v);
    const std::string root = dir_ / "дерево";
    MakeTree(root, {{"Файл", "данные"}, {"каталог/вложенный", "x"}, {"z", ""}});
    HashEntry entry = EntryFor(dir_.path(), "дерево", kAlgGost94);
    ASSERT_EQ(CalcQETAHash(&entry), kHashOk);
    // The argument true asks for the names in CP1251, while the trees hashed with R 34.11-2012
    // pass false.
    EXPECT_EQ(DigestText(entry), RhashOf(StreamOf(root, true), "gost94"));
}

TEST_F(HashComputation, NamesCountButPlacesDoNot) {
    MakeTree(dir_ / "one", {{"a", "x"}, {"sub/b", "y"}});
    HashEntry first = EntryFor(dir_.path(), "one", kAlgGost2012);
    ASSERT_EQ(CalcQETAHash(&first), kHashOk);

    std::filesystem::create_directories(dir_ / "else/where");
    // Changes both the parent directory and the tree's own name. Neither enters the stream, which
    // stays axsubby, so the digest must be the same.
    std::filesystem::rename(dir_ / "one", dir_ / "else/where/two");
    HashEntry moved = EntryFor(dir_ / "else/where", "two", kAlgGost2012);
    ASSERT_EQ(CalcQETAHash(&moved), kHashOk);
    EXPECT_EQ(DigestText(moved), DigestText(first));

    // Now a member gets another name with the same contents: the stream becomes cxsubby and the
    // digest has to change.
    std::filesystem::rename(dir_ / "else/where/two/a", dir_ / "else/where/two/c");
    HashEntry renamed = EntryFor(dir_ / "else/where", "two", kAlgGost2012);
    ASSERT_EQ(CalcQETAHash(&renamed), kHashOk);
    EXPECT_NE(DigestText(renamed), DigestText(first));
}

TEST_F(HashComputation, MembersThatCannotBeHashedAddTheirNamesWithAWarning) {
    const std::string root = dir_ / "odd";
    MakeTree(root, {{"a", "x"}, {"sub/f", "y"}});
    // Four kinds of members that cannot be read as data: a link to nothing, a FIFO, and two links
    // that lead back to a directory already being walked.
    ASSERT_EQ(symlink("missing-target", (root + "/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(symlink("..", (root + "/sub/up").c_str()), 0);   // leads back to odd
    ASSERT_EQ(symlink(".", (root + "/sub/self").c_str()), 0);  // leads back to sub

    HashEntry entry = EntryFor(dir_.path(), "odd", kAlgGost2012);
    // Captured output must be fetched before the test looks at it, which also sends standard error
    // back to its usual place.
    testing::internal::CaptureStderr();
    ASSERT_EQ(CalcQETAHash(&entry), kHashOk);
    const std::string warnings = testing::internal::GetCapturedStderr();

    // The odd members give their names and nothing else, in their sorted places. The members of
    // sub follow directly after its name.
    const std::string stream =
        "ax"
        "dangling"
        "fifo"
        "sub"
        "fy"
        "self"
        "up";
    EXPECT_EQ(DigestText(entry), RhashOf(stream, "gost12-256"));
    // One byte each from a and sub/f; the other members add no size.
    EXPECT_EQ(entry.Size, 2);
    const std::string cannotOpen =
        "не удалось открыть, в хэш-код вошло только имя: \"" + root + "/dangling\"";
    const std::string notRegular =
        "не обычный файл и не каталог, в хэш-код вошло только имя: \"" + root + "/fifo\"";
    EXPECT_NE(warnings.find(cannotOpen), std::string::npos) << warnings;
    EXPECT_NE(warnings.find(notRegular), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("выше по пути, в хэш-код вошло только имя: \"" + root + "/sub/up\""),
              std::string::npos)
        << warnings;
    EXPECT_NE(warnings.find("выше по пути, в хэш-код вошло только имя: \"" + root + "/sub/self\""),
              std::string::npos)
        << warnings;
}

// Permissions do not bind root, and CI runs as root: the hashing runs as an
// ordinary user.
TEST_F(HashComputation, UnreadableMemberAddsItsName) {
    // File b holds data that must not show up in the digest: the expected stream is axb, with the
    // name b but without its contents.
    MakeTree(dir_ / "locked", {{"a", "x"}, {"b", "secret"}});
    chmod((dir_ / "locked/b").c_str(), 0);
    // The other user has to own the directory, since it reads the tree there and writes its
    // results there.
    ASSERT_TRUE(zorv_test::give_to_unprivileged(dir_.path()));
    // The digest and the warnings are handed over in files, which the test reads after the call.
    const std::string digest = dir_ / "digest", warnings = dir_ / "warnings";
    const int status = zorv_test::run_unprivileged([&] {
        // Each step that can fail has its own code: 3 for the redirection, 1 for the hashing, 2
        // for writing the digest. A wrong status therefore tells where it stopped.
        if (freopen(warnings.c_str(), "w", stderr) == nullptr)
            return 3;
        HashEntry entry = EntryFor(dir_.path(), "locked", kAlgGost2012);
        if (CalcQETAHash(&entry) != kHashOk)
            return 1;
        return zorv_test::write_file(digest, DigestText(entry)) ? 0 : 2;
    });
    ASSERT_EQ(status, 0);
    EXPECT_NE(read_file(warnings).find("/locked/b"), std::string::npos);
    EXPECT_EQ(read_file(digest), RhashOf("axb", "gost12-256"));
}

TEST_F(HashComputation, DeepTreesStopAtTheDepthLimit) {
    std::string path = dir_ / "deep";
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    // Makes 1030 directories below deep, more than the limit allows. Each level adds two
    // characters, so the path stays short enough for the ordinary system calls.
    for (int level = 0; level < 1030; ++level) {
        path += "/d";
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0) << level;
    }
    HashEntry entry = EntryFor(dir_.path(), "deep", kAlgGost2012);
    testing::internal::CaptureStderr();
    ASSERT_EQ(CalcQETAHash(&entry), kHashOk);
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("слишком глубокая вложенность"), std::string::npos);
    // 1024 directory levels are walked; the name of the next one still counts.
    EXPECT_EQ(DigestText(entry), RhashOf(std::string(1024, 'd'), "gost12-256"));
}

TEST_F(HashComputation, MissingAndSpecialEntriesFail) {
    ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    // What is a warning for a member of a tree is an error for the entry itself, because nothing
    // would be left to hash.
    for (const char* name : {"absent", "pipe"}) {
        HashEntry entry = EntryFor(dir_.path(), name, kAlgGost2012);
        EXPECT_EQ(CalcQETAHash(&entry), kHashDataOpenError) << name;
    }
    // A missing entry gives the same error code as data that cannot be opened.
    EXPECT_EQ(CalcQETAHash(nullptr), kHashDataOpenError);
    EXPECT_EQ(CalcQETAHashStep(nullptr), kHashDataOpenError);
}

TEST(OwnSBox, R341194DigestsStayPinned) {
    // Stored hash files rest on these values: the tool's own S-box, the
    // digest and the stream must never change them.
    TempDir dir;
    // A file with data, an empty file and a nested tree. The names are ASCII, so the conversion to
    // CP1251 leaves them unchanged.
    MakeTree(dir.path(), {{"abc", "abc"}, {"empty", ""}, {"tree/a", "x"}, {"tree/sub/b", "yz"}});
    struct Case {
        const char* name;
        const char* digest;
    } const cases[] = {
        {"abc", "BD8FFF944DAE84B1F087EF390AE4CAA444D4328F999C03A28D324AE0739E657F"},
        {"empty", "B601BF35FA176BE4B17FB636D60ED885CDC7BE63BFAD1AF117C2C5EE05D6C64E"},
        {"tree", "2598B5C69786BA188978412580EDA17A2E003C0F01149137DBBE8908636F6857"},
    };
    // Sets the global table itself, so the result does not depend on which tests ran before.
    MAKEUZ4K(f2009uz, f2009uz_v);
    for (const Case& c : cases) {
        HashEntry entry = EntryFor(dir.path(), c.name, kAlgGost94);
        ASSERT_EQ(CalcQETAHash(&entry), kHashOk) << c.name;
        EXPECT_EQ(DigestText(entry), c.digest) << c.name;
    }
}

TEST_F(HashComputation, RelativeEntriesAreLookedForUnderTheProgramDirectory) {
    // The process number makes it unlikely that the working directory holds something of this
    // name, which would be found first and spoil the test.
    const std::string relative = "only-under-program-dir-" + std::to_string(getpid());
    MakeTree(dir_ / relative, {{"f", "abc"}, {"sub/g", "d"}});
    // While this object is in scope, dir_ serves as the program's directory.
    ProgramDir programDir(dir_.path());

    HashEntry entry = EntryFor(relative, "f", kAlgGost2012);
    strcpy(entry.HashFilePath, "out.hsh");
    ASSERT_EQ(CalcQETAHash(&entry), kHashOk);
    EXPECT_EQ(DigestText(entry), RhashOf("abc", "gost12-256"));
    // Once the data has been found under the program directory, a relative hash file path is moved
    // there too.
    EXPECT_EQ(std::string(entry.HashFilePath), dir_ / "out.hsh");

    // A tree found there has its members found there too.
    HashEntry tree = EntryFor(".", relative, kAlgGost2012);
    // An absolute hash file path has to stay as it is, even though the tree is found in the second
    // place.
    strcpy(tree.HashFilePath, "/abs/out.hsh");
    ASSERT_EQ(CalcQETAHash(&tree), kHashOk);
    // Reads as f, abc, sub, g, d: the contents of each member are found, the one in the
    // subdirectory included.
    EXPECT_EQ(DigestText(tree), RhashOf("fabcsubgd", "gost12-256"));
    EXPECT_STREQ(tree.HashFilePath, "/abs/out.hsh");

    // An absolute directory is never looked for there.
    HashEntry absolute = EntryFor("/" + relative, "f", kAlgGost2012);
    EXPECT_EQ(CalcQETAHash(&absolute), kHashDataOpenError);

    // Without a program directory there is no second place.
    ProgramDir none("");
    HashEntry again = EntryFor(relative, "f", kAlgGost2012);
    EXPECT_EQ(CalcQETAHash(&again), kHashDataOpenError);
}

// A stream that delivers `good` bytes of a longer file and then fails.
struct FailingFile {
    // Size of the file as seeking to the end reports it; reading stops with end of file there.
    size_t length;
    // Number of bytes that can really be read. When it equals length, no read fails.
    size_t good;
    size_t pos = 0;
};

// The stream keeps a pointer to state and updates its position, so state must outlive the FILE.
// The caller closes the stream.
FILE* OpenFailingFile(FailingFile* state) {
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buf, size_t size) -> ssize_t {
        auto* f = static_cast<FailingFile*>(cookie);
        // End of file is tested before the failure, so a file whose good equals its length ends
        // normally instead of with an error.
        if (f->pos >= f->length) {
            return 0;
        }
        // Beyond the good bytes a read fails as a broken disk would: -1 with errno set to EIO.
        if (f->pos >= f->good) {
            errno = EIO;
            return -1;
        }
        // Cuts the read at the border: at position 69000 with 70000 good bytes, a request for 4096
        // delivers 1000, and the next one fails.
        const size_t n = std::min(size, f->good - f->pos);
        memset(buf, 'r', n);
        f->pos += n;
        return static_cast<ssize_t>(n);
    };
    // Seeking works over the full length, so code that measures the file by its end sees 200000
    // bytes in the test below even though 70000 can be read. The new position must be handed back
    // through offset, as fopencookie requires.
    io.seek = [](void* cookie, off64_t* offset, int whence) -> int {
        auto* f = static_cast<FailingFile*>(cookie);
        const off64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? static_cast<off64_t>(f->pos)
                                                  : static_cast<off64_t>(f->length);
        f->pos = static_cast<size_t>(base + *offset);
        *offset = static_cast<off64_t>(f->pos);
        return 0;
    };
    return fopencookie(state, "rb", io);
}

TEST(CalcQETAHashFile, ReportsAReadErrorInTheMiddle) {
    // The failure lies past the first 65280 bytes and well before the end, so some data has been
    // hashed when the error comes. It must be reported and not taken for the end of the file.
    FailingFile failing{200000, 70000};
    FILE* file = OpenFailingFile(&failing);
    ASSERT_NE(file, nullptr);
    HashEntry entry{};
    entry.Algorithm = kAlgGost2012;
    EXPECT_EQ(CalcQETAHashFile(&entry, file), kHashDataReadError);
    fclose(file);
    EXPECT_STREQ(CNV_ENC(GetHashErrorText(kHashDataReadError)),
                 "Ошибка: Невозможно прочитать файл для подсчета хэш-кода");

    // The counterpart without a failure, to show that the error above comes from the read and not
    // from this kind of stream.
    FailingFile whole{65280, 65280};
    file = OpenFailingFile(&whole);
    EXPECT_EQ(CalcQETAHashFile(&entry, file), kHashOk);
    // The entry is used again after the failed run, so the size must start from zero and not add
    // to what was counted before.
    EXPECT_EQ(entry.Size, 65280);
    fclose(file);

    EXPECT_EQ(CalcQETAHashFile(&entry, nullptr), kHashDataOpenError);
}

}  // namespace
