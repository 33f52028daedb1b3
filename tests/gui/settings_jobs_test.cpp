// The settings window's background jobs on the recording view: certificate refresh, log export and
// the local network settings, with stand-ins that answer, fail, throw or wait on a latch.
#include <chrono>
#include <thread>

#include "common/profileUpdater.h"
#include "common/zorv_error_interpreter.h"
#include "session_state.h"
#include "settings_window_fixture.h"

namespace zorv_test {
namespace {

using namespace std::chrono_literals;
using Zorv::GUIStatus;
using Zorv::StatusUpdater;
using Zorv::detail::ProfileUpdater;

// A gate that a stand-in waits on until the test opens it.
class Latch {
public:
    void wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void open() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool waitForWaiter(std::chrono::milliseconds limit = 5000ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return waiting_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool open_ = false;
};

class SettingsJobsTest : public SettingsWindowTest {
protected:
    // Waits for a worker's post, then runs the queue.
    void settle(size_t posts = 1) {
        for (int i = 0; i < 1000 && loop->pending() < posts; ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_GE(loop->pending(), posts);
        loop->drain();
    }
    // A controller whose service stand-in waits on `latch` before each request.
    void makeWithLatchedService(Latch& latch) {
        Zorv::UI::SettingsSeams s = seams();
        s.sendToService = [&latch, send = s.sendToService](ServicePipeMessage_t* record) {
            latch.wait();
            return send(record);
        };
        controller = std::make_unique<Zorv::UI::WindowSettings>(view, s);
    }
    // Position of the first journal entry starting with `prefix`; -1 when none.
    int firstStartingWith(const std::string& prefix) {
        const auto entries = view->journal().entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].rfind(prefix, 0) == 0)
                return int(i);
        return -1;
    }
    // Opens the window and applies the load of the local settings.
    void openLoaded(bool flush = false, bool restart = false) {
        serviceFlush = flush;
        serviceRestart = restart;
        make().open();
        settle();
        ASSERT_TRUE(view->local_settings_loaded_);
        std::lock_guard<std::mutex> lock(mutex);
        sent.clear();
    }
};

// --- certificate refresh --------------------------------------------------------------------------

TEST_F(SettingsJobsTest, RefreshTable) {
    struct Case {
        const char* what;
        std::function<int()> answer;
        bool box;
        std::string detail;
    };
    const Case cases[] = {
        {"success", [] { return 0; }, false, ""},
        {"store read -2", [] { return -2; }, true, "-2"},
        {"throws", []() -> int { throw std::runtime_error("token gone"); }, true, "token gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store({Spec(0, "cn")}, 0);
        refreshAnswer = c.answer;
        make();
        int announced = 0;
        Zorv::scoped_connection conn = ProfileUpdater::profileChanged.connect([&](int32_t) { ++announced; });
        view->invoke_refresh_certificates();
        EXPECT_FALSE(view->enabled_);
        EXPECT_EQ(view->message_, "Обновление сертификатов...");
        view->journal().clear();
        settle();
        EXPECT_TRUE(view->enabled_);
        EXPECT_EQ(view->message_, "");
        EXPECT_EQ(view->box().open, c.box);
        EXPECT_EQ(announced, c.box ? 0 : 1);
        if (c.box) {
            EXPECT_EQ(view->box().message, "Не удалось обновить сертификаты.");
            EXPECT_EQ(view->box().detail, c.detail);
            EXPECT_EQ(view->box().type, 1);
            EXPECT_LT(firstStartingWith("settings.set_profiles("), firstStartingWith("settings.show_message_box("));
        }
    }
    EXPECT_NE(log().find("token gone"), std::string::npos);
}

TEST_F(SettingsJobsTest, RefreshAgainJoinsTheEndedThread) {
    make();
    view->invoke_refresh_certificates();
    settle();
    view->invoke_refresh_certificates();
    settle();
    EXPECT_TRUE(view->enabled_);
}

// --- log export -------------------------------------------------------------------------------------

TEST_F(SettingsJobsTest, ExportTable) {
    ASSERT_TRUE(g_errorInterpreter->loadFromJson(ZORV_ERROR_CATALOGUE));
    struct Case {
        const char* what;
        std::string path;
        bool ok;
        std::string error;
        bool opens;
        bool box;
        std::string title, message, detail;
    };
    const std::string catalogueTitle = g_errorInterpreter->getTitle("01-0127-0");
    const std::string catalogueText = g_errorInterpreter->getDescription("01-0127-0");
    const Case cases[] = {
        {"ok and opened", "/home/u/.zorvlink/2026_12_18", true, "", true, false, "", "", ""},
        {"opener fails", "/home/u/.zorvlink/2026_12_18", true, "", false, true, "Выгрузка логов",
         "Не удалось открыть папку: /home/u/.zorvlink/2026_12_18", ""},
        {"catalogue id", "/x", false, "01-0127-0", true, true, catalogueTitle, catalogueText, "01-0127-0"},
        {"plain text", "/x", false, "Error creating archive", true, true, "Выгрузка логов",
         "Неизвестная ошибка при выгрузке логов", "-1"},
        {"ok with an empty path", "", true, "", true, true, "Выгрузка логов", "Неизвестная ошибка при выгрузке логов",
         "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        createLogsAnswer = [c](std::string& error) {
            error = c.error;
            return std::make_pair(c.path, c.ok);
        };
        openAnswer = c.opens;
        make();
        view->invoke_export_logs();
        EXPECT_FALSE(view->enabled_);
        EXPECT_TRUE(view->box().open);
        EXPECT_EQ(view->box().message, "Идёт сбор диагностической информации...");
        EXPECT_EQ(view->box().button, "Открыть");
        EXPECT_FALSE(view->box().buttonEnabled);
        EXPECT_EQ(view->box().title, "Зорвлинк");
        settle();
        EXPECT_TRUE(view->enabled_);
        EXPECT_EQ(view->box().open, c.box);
        if (c.box) {
            EXPECT_EQ(view->box().title, c.title);
            EXPECT_EQ(view->box().message, c.message);
            EXPECT_EQ(view->box().detail, c.detail);
            EXPECT_EQ(view->box().type, 1);
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(openedFolders.size(), 2u);
}

TEST_F(SettingsJobsTest, ExportThatThrowsReportsItsText) {
    createLogsAnswer = [](std::string&) -> std::pair<std::string, bool> { throw std::runtime_error("disk full"); };
    make();
    view->invoke_export_logs();
    settle();
    EXPECT_EQ(view->box().title, "Выгрузка логов");
    EXPECT_EQ(view->box().detail, "-1");
    EXPECT_NE(log().find("disk full"), std::string::npos);
}

// The export's completion closed whatever box was up.
TEST_F(SettingsJobsTest, ExportCompletionClosesOnlyItsOwnBox) {
    Latch latch;
    createLogsAnswer = [&latch](std::string&) {
        latch.wait();
        return std::make_pair(std::string("/logs"), true);
    };
    make();
    view->invoke_export_logs();
    ASSERT_TRUE(latch.waitForWaiter());
    StatusUpdater::updateStatus(GUIStatus::Connected);
    controller->open();  // the connection notice replaces the progress box
    loop->drain();
    latch.open();
    // Opening posts the local settings' load too: wait for the export's own completion, which
    // enables the window again, so the worker is done with the latch before it goes.
    for (int i = 0; i < 1000 && !view->get_enabled(); ++i) {
        std::this_thread::sleep_for(5ms);
        loop->drain();
    }
    ASSERT_TRUE(view->get_enabled());
    ASSERT_TRUE(view->box().open);
    EXPECT_EQ(view->box().title, "Настройки недоступны");
    EXPECT_EQ(view->journal().count("settings.close_message_box"), 0);
}

// --- local network settings -----------------------------------------------------------------------

TEST_F(SettingsJobsTest, LoadAppliesTheServicesValues) {
    openLoaded(true, false);
    EXPECT_TRUE(view->flush_dns_);
    EXPECT_FALSE(view->restart_adapters_);
    EXPECT_FALSE(view->local_settings_busy_);
    EXPECT_EQ(view->message_, "");
}

TEST_F(SettingsJobsTest, LoadWithAFailingSecondRequestAppliesNothing) {
    serviceFlush = 1;
    failCode = Request_GetRestartAdapters;
    make().open();
    settle();
    EXPECT_FALSE(view->local_settings_loaded_);
    EXPECT_FALSE(view->flush_dns_);
    EXPECT_EQ(view->message_, "Не удалось сохранить или загрузить настройки. Повторите попытку.");
    EXPECT_FALSE(view->box().open);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].first, uint32_t(Request_GetFlushDNS));
    EXPECT_EQ(sent[1].first, uint32_t(Request_GetRestartAdapters));
    EXPECT_NE(log().find("Request_GetRestartAdapters: IPC failed"), std::string::npos);
}

TEST_F(SettingsJobsTest, SaveSendsBothSettings) {
    openLoaded();
    view->toggleFlushDns();
    EXPECT_TRUE(view->local_settings_busy_);
    EXPECT_EQ(view->message_, "Сохранение…");
    settle();
    EXPECT_TRUE(view->flush_dns_);
    EXPECT_TRUE(view->local_settings_loaded_);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(sent, (std::vector<std::pair<uint32_t, unsigned char>>{{Request_SetFlushDNS, 1},
                                                                      {Request_SetRestartAdapters, 0}}));
}

// A save the gate refused left the check box showing a value that was never sent.
TEST_F(SettingsJobsTest, RefusedSavesShowTheLastLoadedValuesAgain) {
    struct Case {
        const char* what;
        std::function<void(SettingsJobsTest&)> arrange;
    };
    const Case cases[] = {
        {"connected", [](SettingsJobsTest&) { StatusUpdater::updateStatus(GUIStatus::Connected); }},
        {"connecting", [](SettingsJobsTest&) { zorv_test::SetAttemptState(1); }},
        {"attempt running", [](SettingsJobsTest&) { zorv_test::SetThreadRunning(true); }},
        {"view disabled", [](SettingsJobsTest& t) { t.view->enabled_ = false; }},
        {"connection shown", [](SettingsJobsTest& t) { t.view->connection_active_ = true; }},
        {"not loaded", [](SettingsJobsTest& t) { t.view->local_settings_loaded_ = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        openLoaded(true, false);
        c.arrange(*this);
        loop->drain();
        view->toggleFlushDns();
        view->toggleRestartAdapters();
        EXPECT_TRUE(view->flush_dns_);
        EXPECT_FALSE(view->restart_adapters_);
        EXPECT_FALSE(view->local_settings_busy_);
        EXPECT_EQ(loop->pending(), 0u);
        {
            std::lock_guard<std::mutex> lock(mutex);
            EXPECT_TRUE(sent.empty());
        }
        StatusUpdater::updateStatus(GUIStatus::Disconnected);
        loop->drain();
        zorv_test::SetAttemptState(0);
        zorv_test::SetThreadRunning(false);
    }
}

TEST_F(SettingsJobsTest, SaveWhileALoadRunsIsDropped) {
    Latch latch;
    makeWithLatchedService(latch);
    controller->open();
    ASSERT_TRUE(latch.waitForWaiter());
    view->local_settings_loaded_ = true;
    view->toggleFlushDns();
    latch.open();
    settle();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(SettingsJobsTest, FailedSaveKeepsItsLookAndRefusesFurtherSaves) {
    openLoaded();
    failCode = Request_SetFlushDNS;
    view->toggleFlushDns();
    settle();
    EXPECT_TRUE(view->flush_dns_);
    EXPECT_FALSE(view->local_settings_loaded_);
    EXPECT_EQ(view->message_, "Не удалось сохранить или загрузить настройки. Повторите попытку.");
    EXPECT_EQ(view->box().message, "Ошибка при сохранении");
    EXPECT_EQ(view->box().title, "Зорвлинк");
    {
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(sent.size(), 2u);  // the second request goes out whatever the first gave
        sent.clear();
    }
    view->toggleRestartAdapters();
    EXPECT_EQ(loop->pending(), 0u);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(sent.empty());
}

TEST_F(SettingsJobsTest, ServiceLinkDown) {
    zorv_test::SetServiceLink(GuiContext::ServiceLink::Lost);
    make().open();
    EXPECT_EQ(view->message_, "Сервис недоступен");
    EXPECT_FALSE(view->local_settings_loaded_);
    EXPECT_FALSE(view->box().open);
    view->toggleFlushDns();  // not loaded: refused
    EXPECT_FALSE(view->box().open);
    EXPECT_FALSE(view->flush_dns_);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(sent.empty());
}

// --- never blocked, ended cleanly ------------------------------------------------------------------

TEST_F(SettingsJobsTest, JobsWaitingOnLatchesLeaveTheLoopFree) {
    Latch latch;
    refreshAnswer = [&latch] {
        latch.wait();
        return 0;
    };
    createLogsAnswer = [&latch](std::string&) {
        latch.wait();
        return std::make_pair(std::string("/logs"), true);
    };
    makeWithLatchedService(latch);
    controller->open();
    view->invoke_refresh_certificates();
    view->invoke_export_logs();
    const auto start = std::chrono::steady_clock::now();
    bool probed = false;
    loop->post([&probed] { probed = true; });
    loop->drain();
    EXPECT_TRUE(probed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    controller->close();  // hidden: results still apply
    latch.open();
    settle(3);
    EXPECT_TRUE(view->enabled_);
    EXPECT_TRUE(view->local_settings_loaded_);
    EXPECT_FALSE(view->box().open);
}

TEST_F(SettingsJobsTest, DestroyingMidJobWaitsForOwnedJobsOnlyAndDropsLateResults) {
    Latch owned;
    Latch detached;
    refreshAnswer = [&owned] {
        owned.wait();
        return -2;
    };
    makeWithLatchedService(detached);
    controller->open();
    view->invoke_refresh_certificates();
    ASSERT_TRUE(owned.waitForWaiter());
    ASSERT_TRUE(detached.waitForWaiter());
    std::thread opener([&owned] {
        std::this_thread::sleep_for(50ms);
        owned.open();
    });
    controller.reset();  // returns once the refresh has ended; the load still waits
    opener.join();
    view->journal().clear();
    detached.open();
    settle(2);
    EXPECT_TRUE(view->journal().entries().empty());
    EXPECT_TRUE(view->local_settings_busy_);
    EXPECT_FALSE(view->enabled_);
}

}  // namespace
}  // namespace zorv_test
