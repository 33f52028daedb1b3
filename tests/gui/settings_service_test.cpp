// The settings window's controller against the fake system service (the local network settings
// over the real service channel) and the desktop's folder opener (a recording xdg-open first in
// PATH).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "fake_service.h"
#include "gui_common_helpers.h"
#include "settings_window_fixture.h"
#include "utils/utl_ipc_af_client.h"

namespace zorv_test {
namespace {

using namespace std::chrono_literals;

class SettingsServiceTest : public SettingsWindowTest {
protected:
    void SetUp() override {
        SettingsWindowTest::SetUp();
        ASSERT_TRUE(fake.started());
        IPC_SetSocketDir(fake.socketDir());
        IPC_SetServiceUid(::geteuid());
        ASSERT_TRUE(RegisterInService(0));
    }
    void TearDown() override {
        SettingsWindowTest::TearDown();
        CloseIPCSockets();
        IPC_SetSocketDir("/var/run/zorvlink");
        IPC_SetServiceUid(0);
        g_ServiceLink.clientId = -1;
    }
    Zorv::UI::WindowSettings& makeLinked() {
        Zorv::UI::SettingsSeams s = seams();
        s.sendToService = [](ServicePipeMessage_t* record) { return IPC_SendToService(record); };
        controller = std::make_unique<Zorv::UI::WindowSettings>(view, s);
        return *controller;
    }
    void settle() {
        for (int i = 0; i < 1000 && loop->pending() == 0; ++i)
            std::this_thread::sleep_for(5ms);
        ASSERT_GT(loop->pending(), 0u);
        loop->drain();
    }
    // (code, byte 20) of the local-settings requests the service received.
    std::vector<std::pair<int, int>> requests() const {
        std::vector<std::pair<int, int>> out;
        for (const nlohmann::json& record : fake.records("in", "cl_srv")) {
            const std::vector<unsigned char> bytes = FakeService::bytes(record);
            if (bytes.size() == 18432 && bytes[0] >= 10 && bytes[0] <= 13)
                out.push_back({bytes[0], bytes[20]});
        }
        return out;
    }

    FakeService fake;
};

TEST_F(SettingsServiceTest, SaveSendsElevenAndTwelveAndALoadReadsThemBack) {
    makeLinked().open();
    settle();
    ASSERT_TRUE(view->local_settings_loaded_);
    EXPECT_FALSE(view->flush_dns_);
    view->toggleFlushDns();
    settle();
    EXPECT_EQ(requests(), (std::vector<std::pair<int, int>>{{10, 0}, {13, 0}, {11, 1}, {12, 0}}));
    view->flush_dns_ = false;  // as if the view had drifted
    controller->open();
    settle();
    EXPECT_TRUE(view->flush_dns_);
    EXPECT_FALSE(view->restart_adapters_);
}

TEST_F(SettingsServiceTest, LoadWhoseSecondRequestFailsAppliesNothing) {
    ASSERT_TRUE(fake.command("close_on 13"));
    makeLinked().open();
    settle();
    EXPECT_FALSE(view->local_settings_loaded_);
    EXPECT_EQ(view->message_, "Не удалось сохранить или загрузить настройки. Повторите попытку.");
    const auto sent = requests();
    ASSERT_GE(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, 10);
}

TEST_F(SettingsServiceTest, DelayedRepliesLeaveTheLoopFree) {
    ASSERT_TRUE(fake.command("delay 10 2000"));
    makeLinked().open();
    const auto start = std::chrono::steady_clock::now();
    bool probed = false;
    loop->post([&probed] { probed = true; });
    loop->drain();
    EXPECT_TRUE(probed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
    for (int i = 0; i < 1000 && loop->pending() == 0; ++i)
        std::this_thread::sleep_for(5ms);
    loop->drain();
    EXPECT_TRUE(view->local_settings_loaded_);
}

// The folder goes to the desktop's opener as one argument, with no shell between.
TEST_F(SettingsWindowTest, ExportHandsTheFolderToTheDesktopOpener) {
    const std::string bin = dir.file("bin");
    ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
    const std::string record = dir.file("opened.txt");
    const std::string folder = dir.file("logs; touch injected");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    for (int status : {0, 1}) {
        SCOPED_TRACE(status);
        {
            std::ofstream script(bin + "/xdg-open");
            script << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record << "'\nexit " << status << "\n";
        }
        ::chmod((bin + "/xdg-open").c_str(), 0755);
        createLogsAnswer = [folder](std::string&) { return std::make_pair(folder, true); };
        Zorv::UI::SettingsSeams s = seams();
        s.openDirectory = [](const std::string& path) { return openDirectory(path); };
        controller = std::make_unique<Zorv::UI::WindowSettings>(view, s);
        view->invoke_export_logs();
        for (int i = 0; i < 1000 && loop->pending() == 0; ++i)
            std::this_thread::sleep_for(5ms);
        loop->drain();
        EXPECT_EQ(view->box().open, status != 0);
        if (status != 0) {
            EXPECT_EQ(view->box().message, "Не удалось открыть папку: " + folder);
        }
    }
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(read_file(record), folder + "\n" + folder + "\n");
    EXPECT_NE(::access(dir.file("injected").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace zorv_test
