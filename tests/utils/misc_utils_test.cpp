// Memory and system information, the DNS cache flush, the adapter hooks and
// the exchange sort.
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/registry.h"
#include "common/zorv_globals.h"
#include "utils/Precomp.h"
#include "utils/Utils.h"

namespace {

TEST(IsMemClear, Cases) {
    const unsigned char zeros[5] = {};
    const unsigned char last[5] = {0, 0, 0, 0, 1};
    EXPECT_EQ(IsMemClear(zeros, 5), 1);
    EXPECT_EQ(IsMemClear(zeros, 0), 0);
    EXPECT_EQ(IsMemClear(last, 5), 0);
    EXPECT_EQ(IsMemClear(last, 4), 1);
    EXPECT_EQ(IsMemClear(nullptr, 4), 0);
}

TEST(SystemVersion, IsBuiltFromTheKernelIdentification) {
    struct utsname name;
    ASSERT_EQ(uname(&name), 0);
    EXPECT_EQ(GetSystemVersion(), 1);
    const std::string expected =
        std::string(name.sysname) + ", " + name.release + " (" + name.machine + ")";
    EXPECT_EQ(std::string(getVrStr()), expected);
    EXPECT_EQ(getVrStr(), verstr);
}

TEST(FormatString, Formats) {
    EXPECT_EQ(formatString("%s=%d, %05.1f", "x", 42, 2.25), "x=42, 002.2");
    EXPECT_EQ(formatString("%s", std::string(5000, 'a').c_str()), std::string(5000, 'a'));
    EXPECT_EQ(formatString(nullptr), "");
    EXPECT_EQ(formatString("%s", ""), "");
}

std::vector<std::string> commands_run;
int fail_until = 0;  // the command with this number (from 1) is the first to succeed

int fake_shell(const char* command) {
    commands_run.push_back(command);
    return static_cast<int>(commands_run.size()) == fail_until ? 0 : 256 * 127;
}

class FlushDns : public ::testing::Test {
protected:
    void SetUp() override {
        commands_run.clear();
        SetShellRunner(fake_shell);
        dir_ = std::filesystem::temp_directory_path() / ("zorv-dns-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        memcpy(saved_, installDir, sizeof saved_);
        snprintf(installDir, sizeof installDir, "%s", dir_.c_str());
    }
    void TearDown() override {
        SetShellRunner(nullptr);
        memcpy(installDir, saved_, sizeof saved_);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_;
    char saved_[sizeof installDir];
};

TEST_F(FlushDns, StopsAtTheFirstCommandThatSucceeds) {
    fail_until = 3;
    EXPECT_EQ(flushDNS(), 0);
    EXPECT_EQ(commands_run,
              (std::vector<std::string>{"resolvectl flush-caches", "systemd-resolve --flush-caches",
                                        "rndc flush"}));
}

TEST_F(FlushDns, FailingAllItInvalidatesTheNameServiceCacheAndReportsThat) {
    fail_until = 0;
    EXPECT_EQ(flushDNS(), 256 * 127);
    EXPECT_EQ(commands_run,
              (std::vector<std::string>{"resolvectl flush-caches", "systemd-resolve --flush-caches",
                                        "rndc flush", "systemctl restart dnsmasq",
                                        "service dnsmasq restart", "nscd --invalidate=hosts"}));
    commands_run.clear();
    fail_until = 6;
    EXPECT_EQ(flushDNS(), 0);
}

TEST_F(FlushDns, SettingDecidesWhetherToFlush) {
    fail_until = 1;
    EXPECT_EQ(flushDNSIf(), 0);  // setting missing: flush
    EXPECT_EQ(commands_run.size(), 1u);

    ASSERT_EQ(Registry_RegSetValueString(installDir, "FlushDNS", "0", 1), 1);
    commands_run.clear();
    EXPECT_EQ(flushDNSIf(), 0);
    EXPECT_TRUE(commands_run.empty());

    ASSERT_EQ(Registry_RegSetValueString(installDir, "FlushDNS", "2", 1), 1);
    fail_until = 0;
    EXPECT_EQ(flushDNSIf(), 256 * 127);
    EXPECT_EQ(commands_run.size(), 6u);
}

TEST(AdapterHooks, DoNothing) {
    EXPECT_EQ(RenewAdapters(), 1);
    ResetAdapters();
}

struct Item {
    int key;
    char tag;
};

int by_key(const void* a, const void* b) {
    return static_cast<const Item*>(a)->key - static_cast<const Item*>(b)->key;
}

TEST(ExchangeSort, SortsAscendingInPlace) {
    std::vector<Item> items = {{5, 'a'}, {-2, 'b'}, {9, 'c'}, {0, 'd'}, {5, 'e'}, {-7, 'f'}};
    zorvane_quicksort(items.data(), items.size(), sizeof(Item), by_key);
    std::vector<int> keys;
    for (const Item& i : items)
        keys.push_back(i.key);
    EXPECT_EQ(keys, (std::vector<int>{-7, -2, 0, 5, 5, 9}));

    std::vector<Item> same = items;
    zorvane_quicksort(nullptr, 3, sizeof(Item), by_key);
    zorvane_quicksort(items.data(), items.size(), sizeof(Item), nullptr);
    zorvane_quicksort(items.data(), 0, sizeof(Item), by_key);
    zorvane_quicksort(items.data(), items.size(), 0, by_key);
    for (size_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].tag, same[i].tag);
}

}  // namespace
