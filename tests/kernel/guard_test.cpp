// The guarded-file list: the inert start, the block layout, the password and
// login, the list edits, the files, the guard requests and concurrent use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "FSFilter.h"
#include "kernel_test.h"
#include "test_support.h"

#ifndef ZORV_KERNEL_TEST_DIR
#error "ZORV_KERNEL_TEST_DIR names the folder of the kernel tests"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// The smallest block that can be installed: all zero, so no flags, no entries and a counter of 0,
// except that the size word must hold the block's own length. GuardInstallList refuses a block
// whose size word does not fit the length passed with it.
Bytes EmptyList() {
    Bytes block(GFILE_LIST_HEADER, 0);
    StoreLE32(&block[GFILE_LIST_SIZE], GFILE_LIST_HEADER);
    return block;
}

// The first call has no buffer and only measures; the second fills a buffer of that size. A list
// that grows between the two would no longer fit, so the threaded test below calls this only after
// joining its threads.
Bytes ListBlock() {
    Bytes block(GuardCopyList(nullptr, 0));
    GuardCopyList(block.data(), static_cast<uint32_t>(block.size()));
    return block;
}

// A word outside the copied block reads as 0xFFFFFFFF, so a missing list fails a comparison
// instead of reading past the vector.
uint32_t ListWord(uint32_t offset) {
    const Bytes block = ListBlock();
    return offset + 4 <= block.size() ? LoadLE32(&block[offset]) : 0xFFFFFFFFu;
}

// The wrappers pass pointer and length separately, as the interface takes them; the terminating
// zero of the string is not counted.
int32_t Add(const std::string& name, uint32_t kind = GFILE_KIND_ADDED) {
    return Zorv_FS_AddGuardFile(name.data(), static_cast<uint32_t>(name.size()), kind);
}
int32_t Delete(const std::string& name) {
    return Zorv_FS_DeleteGuardFile(name.data(), static_cast<uint32_t>(name.size()));
}
int32_t Unlink(const std::string& name) {
    return Zorv_FS_UnlinkGuardFile(name.data(), static_cast<uint32_t>(name.size()));
}
int32_t SetPassword(const std::string& pw) {
    return Zorv_FS_SetPassword(reinterpret_cast<const uint8_t*>(pw.data()),
                               static_cast<uint32_t>(pw.size()));
}
int32_t Login(const std::string& pw) {
    return Zorv_FS_Login(reinterpret_cast<const uint8_t*>(pw.data()),
                         static_cast<uint32_t>(pw.size()));
}
// The flag starts at -1, so a call that reports success without writing it cannot pass for 0 or 1.
int32_t IsLogged() {
    int32_t flag = -1;
    EXPECT_EQ(Zorv_FS_IsLoged(&flag), 0);
    return flag;
}

// Kind of the entry of that name, -1 when there is none. The list lock is
// held around the lookup, as the glue holds it.
int32_t KindOf(const std::string& name) {
    // Failing to get the lock also gives -1, so a caller cannot tell it from a missing entry.
    if (Zorv_FS_GuardLock() != 0)
        return -1;
    const auto* entry = static_cast<const uint8_t*>(
        Zorv_FS_FindGuardFile(name.data(), static_cast<uint32_t>(name.size())));
    // The kind is read before the unlock because the entry pointer leads into the list itself,
    // which another thread may change once the lock is free.
    const int32_t kind = entry ? LoadLE16(entry + GFILE_ENTRY_KIND) : -1;
    Zorv_FS_GuardUnlock();
    return kind;
}

// Walks a private copy, stepping from entry to entry by each entry's own size field. It does not
// check the steps against the block end, so use it only on whole lists; the damaged ones below are
// examined through requests and lookups instead.
std::vector<std::string> Names() {
    const Bytes block = ListBlock();
    std::vector<std::string> names;
    uint32_t off = GFILE_LIST_HEADER;
    for (uint32_t i = 0; i < LoadLE32(&block[GFILE_LIST_COUNT]); ++i) {
        const uint32_t len = LoadLE16(&block[off + GFILE_ENTRY_NAMELEN]);
        names.emplace_back(reinterpret_cast<const char*>(&block[off + GFILE_ENTRY_HEADER]), len);
        off += LoadLE16(&block[off + GFILE_ENTRY_SIZE]);
    }
    return names;
}

// A guard request record of `size` bytes (at least 12 here when a value is
// given): size, code, value, data.
Bytes Record(uint32_t code, uint32_t value, const std::string& data = "", uint32_t size = 0) {
    // Size 0 asks for the natural length, 12 + data: "xy" gives 14. Another size is stored as
    // given, even when it is too short for the fields or the data, which is how the tests build
    // records that are cut off.
    if (size == 0)
        size = static_cast<uint32_t>(12 + data.size());
    // The buffer is larger than the size it claims: a record of size 8 still gets 12 + 64 = 76
    // bytes. The stores below therefore stay inside it, and bytes the core writes beyond its reply
    // show up against the 0xEE filling.
    Bytes record(std::max<uint32_t>(size, 12) + 64, 0xEE);  // room to see overwrites
    StoreLE32(&record[GFILE_REQ_SIZE], size);
    StoreLE32(&record[GFILE_REQ_CODE], code);
    StoreLE32(&record[GFILE_REQ_VALUE], value);
    std::memcpy(&record[GFILE_REQ_DATA], data.data(), data.size());
    return record;
}

// What a request leaves behind. The record is answered in place: the size word becomes the reply
// length and the code word becomes the result, which the request table expects to equal the
// returned value.
struct Reply {
    int32_t returned;
    uint32_t size;
    int32_t result;
    uint32_t value;
};

// Changes the record it is given, so a record must be built anew for the next request.
Reply Request(Bytes& record) {
    Reply r;
    r.returned = Zorv_FS_Ioctl(record.data());
    r.size = LoadLE32(&record[GFILE_REQ_SIZE]);
    r.result = static_cast<int32_t>(LoadLE32(&record[GFILE_REQ_CODE]));
    r.value = LoadLE32(&record[GFILE_REQ_VALUE]);
    return r;
}

// ---- The inert start --------------------------------------------------------------

using GuardStart = ktest::KernelTest;

// Without a list every request answers 1 and leaves the record as it was.
void ExpectEveryRequestRefused() {
    for (uint32_t code = 0; code <= 18; ++code) {
        // The sizes stand for a record without a value, one with a value and no data, and one with
        // room for data. The refusal must not depend on which.
        for (uint32_t size : {8u, 12u, 64u}) {
            Bytes record = Record(code, 5, "abcde", size);
            // The copy includes the 64 spare bytes, so a write beyond the claimed size is noticed
            // as well.
            const Bytes before = record;
            EXPECT_EQ(Zorv_FS_Ioctl(record.data()), 1) << "code " << code;
            EXPECT_EQ(record, before) << "code " << code << ", size " << size;
        }
    }
    EXPECT_EQ(Zorv_FS_Ioctl(nullptr), 1);
}

// No extension exists in this test, so the plain calls fail with 1 just as the requests do.
// Starting the module does not create one, which is why init_module's result of 1 comes together
// with the "loaded" line.
TEST_F(GuardStart, StartsInertAndAnswersEveryRequestWithOne) {
    EXPECT_EQ(Zorv_FS_init_module(), 1);
    EXPECT_EQ(kglue::PrintkLines(),
              (std::vector<std::string>{"ZORVFSFLT: init_module: Filter driver loading...",
                                        "ZORVFSFLT: init_module: Filter driver loaded"}));
    ExpectEveryRequestRefused();
    int32_t flag = 7;
    EXPECT_EQ(Zorv_FS_GuardLock(), 1);
    EXPECT_EQ(Zorv_FS_GuardUnlock(), 1);
    EXPECT_EQ(Zorv_FS_HasPassword(&flag), 1);
    EXPECT_EQ(Zorv_FS_IsLoged(&flag), 1);
    // The 7 set above is still there: a refused query leaves the caller's flag alone.
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(Zorv_FS_FindGuardFile("a", 1), nullptr);
    EXPECT_EQ(Add("a"), 1);
    EXPECT_EQ(Zorv_FS_DeleteNotExistGuardFiles(), 1);
    EXPECT_EQ(Zorv_FS_SaveGuardCfg(), 1);
    EXPECT_EQ(Zorv_FS_LoadGuardCfg(), 1);
    EXPECT_EQ(Zorv_FS_GetLogSize(), 1);
    EXPECT_EQ(kglue::LiveLocks(), 0u);

    Zorv_FS_cleanup_module();
    EXPECT_EQ(kglue::PrintkLines().back(), "ZORVFSFLT: cleanup_module: Filter driver unloaded");
    EXPECT_EQ(Zorv_FS_DriverEntry(), 1);
    // With one allocation made to fail the entry point answers 2 instead of 1, so the two outcomes
    // can be told apart.
    kglue::FailNextAllocations(1);
    EXPECT_EQ(Zorv_FS_DriverEntry(), 2);
    Zorv_FS_DriverUnload();
}

// The state between the two set-up steps: the extension brings the lock, so locking succeeds, but
// requests are refused until a list is installed.
TEST_F(GuardStart, AnExtensionWithoutAListRefusesToo) {
    ASSERT_EQ(GuardCreateExtension(), 0);
    ExpectEveryRequestRefused();
    EXPECT_EQ(Zorv_FS_GuardLock(), 0);
    EXPECT_EQ(Zorv_FS_GuardUnlock(), 0);
    const Bytes empty = EmptyList();
    // 95 bytes is one short of the 96-byte header.
    EXPECT_EQ(GuardInstallList(empty.data(), 95), 1);
    Bytes lying = empty;
    // The size word now claims 200 bytes while only 96 are passed; accepting it would let later
    // walks run past the buffer.
    StoreLE32(&lying[GFILE_LIST_SIZE], 200);
    EXPECT_EQ(GuardInstallList(lying.data(), 96), 1);
    // This fixture does not release the extension in a TearDown, so the test has to do it.
    GuardReleaseExtension();
}

// ---- A live list --------------------------------------------------------------------

class Guard : public ktest::KernelTest {
protected:
    // The order matters: the kernel fixture first, then the extension, then a list to put in it.
    // Tests built on this class start with an empty list, no password and the guard switched off.
    void SetUp() override {
        KernelTest::SetUp();
        ASSERT_EQ(GuardCreateExtension(), 0);
        const Bytes empty = EmptyList();
        ASSERT_EQ(GuardInstallList(empty.data(), GFILE_LIST_HEADER), 0);
    }
    // Takes down in the reverse order, so the extension is released while the fake kernel still
    // exists.
    void TearDown() override {
        GuardReleaseExtension();
        KernelTest::TearDown();
    }
};

// The block the core writes, read back with Python's struct; the password
// hash is what rhash --gost12-256 gives for the same bytes.
TEST_F(Guard, BlockLayoutAsPythonReadsIt) {
    // A fixed clock makes the time stored in the list predictable, so it can be compared with the
    // expected values below.
    kglue::SetClock(2026, 5, 17, 13, 45, 31);
    ASSERT_EQ(Add("abcde"), 0);
    ASSERT_EQ(Add("xy"), 0);
    ASSERT_EQ(Add("папка/файл.txt"), 0);
    ASSERT_EQ(SetPassword("secret пароль"), 0);
    ASSERT_EQ(Zorv_FS_SetGuardEnabled(1), 0);

    const Bytes block = ListBlock();
    // 76 is 40 + 36, the first two entries, so the reads below stay inside the copy.
    ASSERT_GE(block.size(), GFILE_LIST_HEADER + 76u);
    EXPECT_EQ(LoadLE16(&block[GFILE_LIST_HEADER]), 40);       // a 5-byte name
    EXPECT_EQ(LoadLE16(&block[GFILE_LIST_HEADER + 40]), 36);  // a 2-byte name

    zorv_test::TempDir dir;
    // The password goes through a file, so the shell never has to quote its bytes.
    ASSERT_TRUE(zorv_test::write_file(dir.file("password"), "secret пароль"));
    int status = -1;
    const std::string hash = zorv_test::command_output(
        "rhash --printf='%{gost12-256}' '" + dir.file("password") + "'", &status);
    ASSERT_EQ(status, 0) << "rhash failed";

    // Flags 3 is two bits, one for the password and one for the enabled guard. The counter is 3
    // after three additions, so setting the password and enabling the guard did not move it, and
    // each entry carries the counter value of its own addition.
    const nlohmann::json expected = {
        {"size", block.size()},
        {"flags", 3},
        {"count", 3},
        {"counter", 3},
        {"clock", {2026, 5, 17, 13, 45, 31}},
        {"hash", hash},
        {"entries",
         {{{"name", "abcde"}, {"counter", 1}, {"kind", 1}},
          {{"name", "xy"}, {"counter", 2}, {"kind", 1}},
          {{"name", "папка/файл.txt"}, {"counter", 3}, {"kind", 1}}}}};
    ASSERT_TRUE(zorv_test::write_file(dir.file("block"), std::string(block.begin(), block.end())));
    ASSERT_TRUE(zorv_test::write_file(dir.file("expected.json"), expected.dump()));
    const std::string command = std::string(ZORV_PYTHON " " ZORV_KERNEL_TEST_DIR
                                            "/check_guard_list.py '") +
                                dir.file("block") + "' '" + dir.file("expected.json") + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

TEST_F(Guard, EntryEditsKeepTheBlockWhole) {
    EXPECT_EQ(Add("a"), 0);
    EXPECT_EQ(Add("bb"), 0);
    EXPECT_EQ(Add("ccc"), 0);
    // Save requests are compared with this earlier number, not with an absolute one, because the
    // additions above may have asked for saves already.
    const uint64_t saves = kglue::GuardSaveRequests();
    EXPECT_EQ(Add("bb"), 0);  // present already: nothing changes
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "bb", "ccc"}));
    EXPECT_EQ(ListWord(GFILE_LIST_COUNTER), 3u);
    EXPECT_EQ(kglue::GuardSaveRequests(), saves);

    // A deletion moves the counter too, from 3 to 4, while the second, failing one leaves it
    // there.
    EXPECT_EQ(Delete("bb"), 0);
    EXPECT_EQ(Delete("bb"), 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "ccc"}));
    // The entry sizes in these tests fit 32 + name length + 2, rounded up to a multiple of 4: "a"
    // gives 35, so 36, and "ccc" gives 37, so 40.
    EXPECT_EQ(ListWord(GFILE_LIST_SIZE), 96u + 36 + 40);
    EXPECT_EQ(ListWord(GFILE_LIST_COUNTER), 4u);

    // Rename keeps the kind; a missing old name fails.
    EXPECT_EQ(Add("put-back", GFILE_KIND_PUT_BACK), 0);
    // A rename must carry the kind over; an entry added afresh under the new name with the
    // ordinary kind would fail the next check.
    EXPECT_EQ(Zorv_FS_RenameGuardFile("put-back", 8, "renamed", 7), 0);
    EXPECT_EQ(KindOf("renamed"), GFILE_KIND_PUT_BACK);
    EXPECT_EQ(KindOf("put-back"), -1);
    EXPECT_EQ(Zorv_FS_RenameGuardFile("missing", 7, "x", 1), 1);
    EXPECT_EQ(Zorv_FS_RenameGuardFile("a", 1, "ccc", 3), 0);  // the new name exists
    EXPECT_EQ(Names(), (std::vector<std::string>{"ccc", "renamed"}));

    EXPECT_EQ(Zorv_FS_DeleteAllGuardFiles(), 0);
    EXPECT_TRUE(Names().empty());
    // Compares the whole block, so no bytes of old entries may remain and the size must be back at
    // the header's. The counter goes on to 9 instead of starting again, and the time word is taken
    // from the live list because this test does not set the clock.
    EXPECT_EQ(ListBlock(), [] {
        Bytes b = EmptyList();
        StoreLE32(&b[GFILE_LIST_COUNTER], 9);
        StoreLE32(&b[GFILE_LIST_TIME], ListWord(GFILE_LIST_TIME));
        return b;
    }());

    // Null or empty names are refused; a name whose entry would not fit the
    // 16-bit size field too.
    EXPECT_EQ(Zorv_FS_AddGuardFile(nullptr, 3, 1), 1);
    EXPECT_EQ(Zorv_FS_AddGuardFile("x", 0, 1), 1);
    EXPECT_EQ(Zorv_FS_DeleteGuardFile(nullptr, 1), 1);
    // The limit by one byte: 65499 + 32 + 2 = 65533 rounds up to 65536, which 16 bits cannot hold,
    // while 65498 gives exactly 65532.
    EXPECT_EQ(Add(std::string(65499, 'n')), 1);
    EXPECT_EQ(Add(std::string(65498, 'n')), 0);
    EXPECT_EQ(ListWord(GFILE_LIST_SIZE), 96u + 65532);
}

// Result 2 stands for failed memory, as opposed to 1 for a refused argument. The blocks are
// compared whole, so the counter and the time must not have moved either.
TEST_F(Guard, AFailedAdditionKeepsTheOldList) {
    ASSERT_EQ(Add("first"), 0);
    const Bytes before = ListBlock();
    kglue::FailNextAllocations(1);
    EXPECT_EQ(Add("second"), 2);
    EXPECT_EQ(ListBlock(), before);
}

// ---- Password and login -----------------------------------------------------------

TEST_F(Guard, PasswordAndLogin) {
    EXPECT_EQ(Zorv_FS_Login(nullptr, 0), 0);  // no password set
    EXPECT_EQ(IsLogged(), 1);
    // A null pointer with a length, or a pointer with length 0, is a malformed call and gives 1. A
    // well-formed password that does not match gives 4.
    EXPECT_EQ(Zorv_FS_Login(nullptr, 3), 1);
    EXPECT_EQ(Zorv_FS_Login(reinterpret_cast<const uint8_t*>("x"), 0), 1);
    EXPECT_EQ(Zorv_FS_SetPassword(nullptr, 5), 1);
    EXPECT_EQ(Login("pw"), 4);  // none set

    ASSERT_EQ(SetPassword("pw"), 0);
    int32_t flag = 0;
    EXPECT_EQ(Zorv_FS_HasPassword(&flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(IsLogged(), 1);  // setting a password logs the caller in
    EXPECT_EQ(Zorv_FS_Logout(), 0);
    EXPECT_EQ(IsLogged(), 0);
    // The empty login that succeeded at the top now counts as a wrong password.
    EXPECT_EQ(Zorv_FS_Login(nullptr, 0), 4);  // empty only while none is set
    EXPECT_EQ(Login("pW"), 4);
    EXPECT_EQ(IsLogged(), 0);
    EXPECT_EQ(Login("pw"), 0);
    EXPECT_EQ(IsLogged(), 1);

    // An empty password clears the hash and the flag and keeps the login
    // state, as a list holding the password again shows.
    const Bytes with_password = ListBlock();
    // The login state cannot be seen while no password is set, because everybody then counts as
    // logged in. Each pass clears the password, then installs the saved block that has one, and
    // only then reads the state: still 1 in the first pass, still 0 in the second, after the
    // logout.
    for (int32_t state : {1, 0}) {
        SCOPED_TRACE(state);
        if (state == 0) {
            EXPECT_EQ(Zorv_FS_Logout(), 0);
        }
        ASSERT_EQ(Zorv_FS_SetPassword(nullptr, 0), 0);
        const Bytes cleared = ListBlock();
        EXPECT_EQ(LoadLE16(&cleared[GFILE_LIST_FLAGS]) & GFILE_FLAG_PASSWORD, 0u);
        EXPECT_EQ(Bytes(cleared.begin() + GFILE_LIST_HASH, cleared.begin() + GFILE_LIST_HASH + 32),
                  Bytes(32, 0));
        EXPECT_EQ(IsLogged(), 1);  // no password: everybody
        // Installing a list replaces the hash and the flag but not the login state, which is kept
        // outside the block.
        ASSERT_EQ(GuardInstallList(with_password.data(), uint32_t(with_password.size())), 0);
        EXPECT_EQ(IsLogged(), state);
    }
}

// The stored hash is compared in full: a difference at any byte refuses.
TEST_F(Guard, EveryHashByteCounts) {
    ASSERT_EQ(SetPassword("pw"), 0);
    const Bytes good = ListBlock();
    for (uint32_t i = 0; i < 32; ++i) {
        Bytes bad = good;
        bad[GFILE_LIST_HASH + i] ^= 0x01;
        ASSERT_EQ(GuardInstallList(bad.data(), uint32_t(bad.size())), 0);
        EXPECT_EQ(Login("pw"), 4) << "byte " << i;
    }
    // With the untouched block back the same password works, so the refusals above came from the
    // changed bytes alone.
    ASSERT_EQ(GuardInstallList(good.data(), uint32_t(good.size())), 0);
    EXPECT_EQ(Login("pw"), 0);

    uint8_t hash[32];
    // The stored hash is the plain hash of the password bytes, with nothing mixed in: hashing "pw"
    // directly gives the same 32 bytes.
    Zorv_FS_Hash32("pw", 2, hash);
    EXPECT_EQ(Bytes(hash, hash + 32),
              Bytes(good.begin() + GFILE_LIST_HASH, good.begin() + GFILE_LIST_HASH + 32));
}

// ---- Requests ----------------------------------------------------------------------

TEST_F(Guard, RequestTable) {
    ASSERT_EQ(Add("abcde"), 0);  // one entry of 40 bytes
    ASSERT_EQ(Zorv_FS_SetGuardEnabled(1), 0);
    struct Case {
        uint32_t code;
        uint32_t value;
        std::string data;
        uint32_t size;  // 0: 12 + data
        int32_t result;
        uint32_t reply;
        // Wider than the 32-bit value word, so -1 stays distinct from every value a reply can
        // hold.
        int64_t value_out;  // -1: not checked
    };
    // Codes repeated further down show what the rows between them did. Code 12 counts 1 entry,
    // then 2 once code 8 has added "xy", and 0 near the end. Code 5 answers 1 at first and 0 after
    // the code 6 row with value 0. Code 0 answers 1 once code 1 has set "pw". Code 7, the counter,
    // goes from 1 to 5.
    const Case cases[] = {
        {0, 9, "", 0, 0, 12, 0},
        {0, 9, "", 8, 1, 8, -1},
        {3, 9, "", 0, 0, 12, 1},
        {5, 9, "", 0, 0, 12, 1},
        {7, 9, "", 0, 0, 12, 1},
        {12, 9, "", 0, 0, 12, 1},
        {12, 9, "", 11, 1, 8, -1},
        {13, 0, "", 64, 0, 48, -1},
        {13, 0, "", 16, 1, 8, -1},  // 40-byte entry, 16-byte record
        {13, 1, "", 64, 1, 8, -1},  // only one entry
        {13, 0, "", 10, 1, 8, -1},
        {14, 0, "", 12, 1, 12, -1},
        {14, 0, "", 15, 1, 15, -1},
        {14, 0, "", 16, 1, 8, -1},
        {15, 0, "", 40, 1, 40, -1},
        {16, 0, "", 0, 1, 8, -1},
        {17, 0, "", 10, 1, 10, -1},
        {17, 0, "", 40, 1, 12, -1},
        {18, 0, "", 0, 1, 8, -1},
        {99, 0, "", 0, 1, 8, -1},
        {4, 0, "", 8, 0, 8, -1},
        {2, 0, "", 0, 0, 8, -1},  // login without a password while none is set
        {6, 0, "", 0, 0, 12, -1},
        {5, 9, "", 0, 0, 12, 0},
        {8, 2, "xy", 0, 0, 8, -1},
        {8, 0, "", 0, 1, 8, -1},    // an empty name
        {8, 3, "xy", 0, 1, 8, -1},  // the name would run past the record
        {8, 0xFFFFFFFF, "xy", 0, 1, 8, -1},
        {12, 9, "", 0, 0, 12, 2},
        {9, 2, "xy", 0, 0, 8, -1},
        {9, 2, "xy", 0, 1, 8, -1},
        {11, 2, "zz", 0, 1, 8, -1},  // not listed; "abcde" has no file and goes
        {1, 2, "pw", 0, 0, 8, -1},
        {0, 9, "", 0, 0, 12, 1},
        {2, 2, "pw", 0, 0, 8, -1},
        {2, 2, "pq", 0, 4, 8, -1},
        {2, 5, "pw", 0, 1, 8, -1},  // length beyond the record
        {1, 0, "", 0, 0, 8, -1},
        {10, 0, "", 0, 0, 8, -1},
        {12, 9, "", 0, 0, 12, 0},
        {7, 9, "", 0, 0, 12, 5},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i) + ", code " + std::to_string(c.code));
        Bytes record = Record(c.code, c.value, c.data, c.size);
        const Reply r = Request(record);
        EXPECT_EQ(r.returned, c.result);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.size, c.reply);
        if (c.value_out >= 0) {
            EXPECT_EQ(r.value, uint32_t(c.value_out));
        }
        // A successful code 13 puts the entry at offset 8, over the value word that held the
        // index. The reply is therefore 8 + 40 = 48 bytes, and byte 48 is the first that must keep
        // its filling.
        if (c.code == 13 && c.result == 0) {
            const Bytes entry(record.begin() + 8, record.begin() + 48);
            EXPECT_EQ(LoadLE16(&entry[0]), 40);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(&entry[32]), 5), "abcde");
            EXPECT_EQ(record[48], 0xEE);  // nothing past the entry
        }
    }
}

// With a password set and nobody logged in, the editing codes need a login.
TEST_F(Guard, EditingCodesNeedALogin) {
    ASSERT_EQ(Add("abcde"), 0);
    ASSERT_EQ(SetPassword("pw"), 0);
    ASSERT_EQ(Zorv_FS_Logout(), 0);
    // Compared with the list after the loop: neither the refused edits nor the codes that are let
    // through may change it.
    const Bytes before = ListBlock();
    for (uint32_t code = 0; code <= 18; ++code) {
        Bytes record = Record(code, 5, "abcde", 64);
        const Reply r = Request(record);
        // The codes that need a login, written out independently of the core. A new editing code
        // has to be added here, or the other branch fails on its result 3.
        const bool guarded = code == 1 || code == 6 || (code >= 8 && code <= 11) || code == 16;
        if (guarded) {
            // Result 3 means that a login is needed. It comes before the arguments are judged, and
            // the reply shrinks to the 8 bytes of size and result.
            EXPECT_EQ(r.result, 3) << "code " << code;
            EXPECT_EQ(r.size, 8u) << "code " << code;
        } else {
            EXPECT_NE(r.result, 3) << "code " << code;
        }
        if (code == 2) {
            ASSERT_EQ(Zorv_FS_Logout(), 0);  // the wrong password did not log in
        }
    }
    EXPECT_EQ(ListBlock(), before);
}

// Damaged blocks end every walk: code 13 answers 9, lookups find nothing and
// nothing is read outside the block.
TEST_F(Guard, DamagedListsEndWalks) {
    // One damaged block: the fields of its only entry, the count the header claims and the length
    // of the whole block.
    struct Damage {
        const char* name;
        uint16_t entry_size;
        uint16_t name_length;
        uint32_t count;
        uint32_t block_size;
    };
    // A block of 136 bytes holds exactly one 40-byte entry after the header. Size 44 would end at
    // 140, size 36 is below the 40 that a 5-byte name needs, and a count of 2 puts the second
    // entry at 136, where the block ends. In a block of 116 bytes only 20 remain for a 32-byte
    // entry header.
    const Damage damages[] = {
        {"entry below 32 bytes", 16, 0, 1, 96 + 40},
        {"entry of size 0", 0, 0, 1, 96 + 40},
        {"entry smaller than its name", 36, 5, 1, 96 + 40},
        {"entry past the block end", 44, 5, 1, 96 + 40},
        {"count beyond the entries", 40, 5, 2, 96 + 40},
        {"header cut by the block end", 40, 5, 1, 96 + 20},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        Bytes block = EmptyList();
        block.resize(d.block_size, 0);
        StoreLE32(&block[GFILE_LIST_SIZE], d.block_size);
        StoreLE32(&block[GFILE_LIST_COUNT], d.count);
        // The entry is written only where its header fits; in the 116-byte block these stores
        // would run past the vector.
        if (d.block_size >= 96 + 32) {
            StoreLE16(&block[96], d.entry_size);
            StoreLE16(&block[98], d.name_length);
            std::memcpy(&block[128], "abcde", 5);
        }
        // Installing succeeds although the entries are damaged, since the size word is right. The
        // walks themselves have to notice the damage.
        ASSERT_EQ(GuardInstallList(block.data(), d.block_size), 0);
        // Asking for the last entry the header claims makes the walk reach the damaged place.
        const uint32_t last = d.count - 1;
        Bytes record = Record(13, last, "", 200);
        // True only for the row whose count is too high. Its first entry is sound, so "abcde" can
        // be found there and the not-found checks below do not apply.
        const bool first_is_whole = d.entry_size == 40 && d.block_size == 136;
        EXPECT_EQ(Request(record).result, first_is_whole && last == 0 ? 0 : 9);
        if (!first_is_whole) {
            EXPECT_EQ(KindOf("abcde"), -1);
            EXPECT_EQ(Delete("abcde"), 1);
        }
        // Dropping vanished files also ends at the damage and reports success, not an error.
        EXPECT_EQ(Zorv_FS_DeleteNotExistGuardFiles(), 0);
    }
}

// ---- Files ----------------------------------------------------------------------------

TEST_F(Guard, VanishedFilesAreDropped) {
    kglue::WriteFile("keep.txt", {1, 2, 3});
    ASSERT_EQ(Add("keep.txt"), 0);
    ASSERT_EQ(Add("gone.txt"), 0);
    ASSERT_EQ(Add("dir/also-gone"), 0);
    const uint64_t saves = kglue::GuardSaveRequests();
    EXPECT_EQ(Zorv_FS_DeleteNotExistGuardFiles(), 0);
    EXPECT_EQ(Names(), std::vector<std::string>{"keep.txt"});
    EXPECT_EQ(kglue::OpenFiles(), 0u);
    // Two entries were dropped, but the pass asks for one save, not one for each entry.
    EXPECT_EQ(kglue::GuardSaveRequests(), saves + 1);

    // Nothing vanished and the counter is not 0: no save.
    EXPECT_EQ(Zorv_FS_DeleteNotExistGuardFiles(), 0);
    EXPECT_EQ(kglue::GuardSaveRequests(), saves + 1);
}

TEST_F(Guard, OnlyListedFilesAreDeleted) {
    kglue::WriteFile("listed", {1});
    kglue::WriteFile("unlisted", {1});
    ASSERT_EQ(Add("listed"), 0);
    // The refusal comes from the list, not from the disk: the file exists and must still be there
    // afterwards.
    EXPECT_EQ(Unlink("unlisted"), 1);
    EXPECT_TRUE(kglue::FileExists("unlisted"));
    EXPECT_EQ(Unlink("listed"), 0);
    EXPECT_FALSE(kglue::FileExists("listed"));
    EXPECT_TRUE(Names().empty());
    EXPECT_EQ(kglue::OpenFiles(), 0u);
}

TEST_F(Guard, AFailedUnlinkPutsTheEntryBack) {
    // A directory cannot be unlinked as a file, which makes the deletion fail after the entry has
    // been matched.
    ASSERT_EQ(::mkdir((kglue::FileRoot() + "/folder").c_str(), 0755), 0);
    ASSERT_EQ(Add("folder"), 0);
    ASSERT_EQ(Add("other"), 0);
    kglue::WriteFile("other", {1});
    EXPECT_EQ(Unlink("folder"), 8);
    // The kind tells a restored entry from an ordinary one; "other", which the failed call did not
    // touch, keeps the kind it was added with.
    EXPECT_EQ(KindOf("folder"), GFILE_KIND_PUT_BACK);
    EXPECT_EQ(KindOf("other"), GFILE_KIND_ADDED);
    EXPECT_EQ(kglue::OpenFiles(), 0u);
    EXPECT_EQ(Zorv_FS_UnlinkGuardFile(nullptr, 4), 1);
}

// ---- Concurrency ------------------------------------------------------------------------

// Dropping vanished files copies the list outside the lock; an entry added
// each time the lock is about to be taken, between the copy's measuring and
// its copying too, leaves the copy taken at once, not failed for memory.
TEST_F(Guard, DroppingVanishedFilesWhileTheListGrowsAtEveryLock) {
    // Takes the lock initialised last to be the one the fixture's extension created. The three
    // checks below prove it, since a hook on another lock would never fire during the drop.
    const KernLockSlot* lock = kglue::LastInitialisedSlot();
    ASSERT_EQ(Zorv_FS_GuardLock(), 0);
    ASSERT_TRUE(kglue::HeldByThisThread(lock)) << "not the guard's own lock";
    ASSERT_EQ(Zorv_FS_GuardUnlock(), 0);
    kglue::WriteFile("stay", {1});
    ASSERT_EQ(Add("stay"), 0);

    int added = 0;
    // Each addition uses a new name, because adding a listed name changes nothing and the list
    // would stop growing.
    kglue::OnLock(lock, [&] { EXPECT_EQ(Add("grown" + std::to_string(added++)), 0); });
    EXPECT_EQ(Zorv_FS_DeleteNotExistGuardFiles(), 0);
    // The hook is removed before KindOf takes the lock again, and before the counter it refers to
    // goes out of scope.
    kglue::OnLock(lock, nullptr);
    EXPECT_GE(added, 3);  // the first lock, the measuring, the copying
    EXPECT_NE(KindOf("stay"), -1);
}

// Dropping vanished files opens files without the list lock, while other
// threads add and delete entries; the block stays whole and every file that
// exists keeps its entry.
TEST_F(Guard, DroppingVanishedFilesBesideEdits) {
    for (int i = 0; i < 8; ++i) {
        kglue::WriteFile("stay" + std::to_string(i), {1});
        ASSERT_EQ(Add("stay" + std::to_string(i)), 0);
    }
    std::atomic<bool> stop{false};
    // Five names are reused, so additions meet entries that are present and deletions meet some
    // that are gone. The "edit" names have no files, so the dropping thread removes them as well;
    // results are not checked because either side may get there first.
    std::thread editor([&] {
        for (int round = 0; !stop.load(); ++round) {
            const std::string name = "edit" + std::to_string(round % 5);
            Add(name);
            if (round % 3 == 0)
                Delete(name);
        }
    });
    // Looks up under the lock while the list is being replaced; the result does not matter, only
    // that the walk meets a whole block.
    std::thread reader([&] {
        while (!stop.load()) {
            if (Zorv_FS_GuardLock() == 0) {
                Zorv_FS_FindGuardFile("stay3", 5);
                Zorv_FS_GuardUnlock();
            }
        }
    });
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(Zorv_FS_DeleteNotExistGuardFiles(), 0);
    // Both threads must have ended before the list is examined, since Names and ListWord expect a
    // list that stands still.
    stop = true;
    editor.join();
    reader.join();

    const std::vector<std::string> names = Names();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(KindOf("stay" + std::to_string(i)), GFILE_KIND_ADDED) << i;
    // Rebuilds the size from the names alone. If it equals the stored size word, the edits left no
    // gap, no lost bytes and no stale total.
    uint32_t size = GFILE_LIST_HEADER;
    for (const std::string& name : names)
        size += GuardEntrySize(uint32_t(name.size()));
    EXPECT_EQ(ListWord(GFILE_LIST_SIZE), size);
    EXPECT_EQ(kglue::OpenFiles(), 0u);
}

}  // namespace
