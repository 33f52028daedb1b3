// The real dispatcher behind the IPC client, against the fake service, with
// the recording stand-ins of the application core and the tray, and the
// published statuses recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "common/profileConfig.h"
#include "common/zorv_globals.h"
#include "dispatch_test_data.h"
#include "fake_app_core.h"
#include "fake_tray.h"
#include "gui_context.h"
#include "gui_preservice_linux.h"
#include "gui_service.h"
#include "service_link_fixture.h"
#include "session_state.h"
#include "statusUpdater.h"
#include "tray_icon_presenter.h"

namespace zorv_test {

// A certificate profile (id 0, in use) with the given certificate id.
inline void UseProfile(const std::vector<unsigned char>& uniqId, int32_t id = 0) {
    WithProfileConfig([&](ProfileConfig& store) {
        store = ProfileConfig();
        Profile p;
        p.id = id;
        p.humanReadName = "test";
        p.certificate.uniqId = uniqId;
        store.profiles = {p};
        store.size = 1;
        store.in_use = id;
    });
}

inline void NoProfiles() {
    WithProfileConfig([](ProfileConfig& store) { store = ProfileConfig(); });
}

class DispatcherTest : public ServiceLinkTest {
protected:
    void SetUp() override {
        ServiceLinkTest::SetUp();
        // As the composition root does: the tray icon follows the session.
        Zorv::TrayIconPresenter::Start();
        Zorv::TrayIconPresenter::ResetForTest();
        // The tray is read once the presenter has handed over what it decided.
        tray::SetSettle([] { Zorv::TrayIconPresenter::AwaitShown(); });
        IPC_SetServiceMessageHandler(&GettingMessagesFromServiceThreadFunctionRequest);
        std::snprintf(savedSettingsDir_, sizeof savedSettingsDir_, "%s", settingsDir);
        std::snprintf(settingsDir, sizeof settingsDir, "%s", settingsDir_.path().c_str());
        g_GuiContext.settings = TestSettings();
        ResetContext();
        NoProfiles();
        // previous_status back to 0: the dispatcher itself publishes Disconnected.
        ServicePipeMessage_t reset{};
        reset.code = Request_SrvFilterStateChanged;
        GettingMessagesFromServiceThreadFunctionRequest(&reset);
        statusConnection_ = Zorv::StatusUpdater::statusChanged.connect([this](Zorv::GUIStatus s) {
            std::lock_guard<std::mutex> lock(statusMutex_);
            statuses_.push_back(s);
        });
        app_core::Reset();
        tray::Reset();
        filterState = 0;
    }

    void TearDown() override {
        statusConnection_.disconnect();
        tray::SetSettle(nullptr);
        ServiceLinkTest::TearDown();
        std::snprintf(settingsDir, sizeof settingsDir, "%s", savedSettingsDir_);
        ResetContext();
        NoProfiles();
        app_core::Reset();
    }

    static void ResetContext() {
        zorv_test::SetAttemptState(Zorv::ConnectionSession::Idle);
        g_GuiContext.accessLevel = 0;
        g_GuiContext.needCompliance = 0;
        g_GuiContext.serviceStoppedAtMs = 0;
        zorv_test::SetStopFlag(false);
        g_GuiContext.nssPassword.clear();
        g_GuiContext.authType = Zorv::ConnectCodes::kAuthNone;
        Zorv::ConnectionSession::instance().run().resetForTest();
    }

    // Sends the command's message(s), then a 59 the dispatcher refuses at
    // once, and waits for that answer: everything sent before it was handled.
    void deliver(const std::string& command) {
        const size_t before = service_.records("in", "srv_cl").size();
        ASSERT_TRUE(service_.command(command));
        ASSERT_TRUE(service_.command("send 59 0 0 0 0000000041000000"));
        ASSERT_TRUE(service_.waitForRecords("in", "srv_cl", before + 1));
    }

public:
    // Also for the checks of table rows.
    using ServiceLinkTest::logHas;
    std::vector<Zorv::GUIStatus> statuses() {
        std::lock_guard<std::mutex> lock(statusMutex_);
        return statuses_;
    }

protected:

    TempDir settingsDir_;
    char savedSettingsDir_[sizeof settingsDir] = {};
    std::mutex statusMutex_;
    std::vector<Zorv::GUIStatus> statuses_;
    Zorv::connection statusConnection_;
};

}  // namespace zorv_test
