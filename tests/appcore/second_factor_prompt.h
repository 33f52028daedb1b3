// The second-factor prompt's controller on the recording host view, beside a
// GuiMain of its own (gui_main_fixture.h) whose connects go through the real
// gates: a prompt is opened for the attempt the connect asked it for. The
// profile store lives in a temporary per-user folder with its cfg.ini, and the
// client log beside it. With a Link, request 37 goes to the fake service.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/profileConfig.h"
#include "common/zorv_globals.h"
#include "common/zorv_lng.h"
#include "common/zorv_log.h"
#include "fake_service.h"
#include "gui_main_fixture.h"
#include "second_factor_host.h"
#include "test_support.h"
#include "utils/utl_ipc_af_client.h"
#include "zorv_windows/authSecondFactorController.h"

namespace zorv_test::appcore {

using Type = Zorv::AuthSecondFactorController::Type;

// The client linked to a fake service of its own for as long as it lives.
struct Link {
    Link() {
        if (!service.started())
            return;
        IPC_SetSocketDir(service.socketDir());
        IPC_SetServiceUid(::geteuid());
        registered = RegisterInService(0);
    }
    ~Link() {
        CloseIPCSockets();
        IPC_SetSocketDir("/var/run/zorvlink");
        IPC_SetServiceUid(0);
        g_ServiceLink.clientId = -1;
    }
    // The 37 records the service received, as it decoded them and as bytes.
    std::vector<nlohmann::json> radius() const {
        std::vector<nlohmann::json> out;
        for (const nlohmann::json& record : service.records("in", "cl_srv"))
            if (record.at("decoded").at("code") == 37)
                out.push_back(record);
        return out;
    }
    FakeService service;
    bool registered = false;
};

class PromptTest : public GuiMainTest {
protected:
    void SetUp() override {
        GuiMainTest::SetUp();
        std::snprintf(settingsDir, sizeof settingsDir, "%s", dir.path().c_str());
        GetLog()->CreateLogFileInDir(dir.path().c_str(), "ClientLog.csv");
        Profile profile = UsableProfile();
        profile.certificate.upn = "ivanov@corp.example";
        profile.userNames = {"petrov", "ivanov@corp.example"};
        SetActiveProfile(profile);
        ASSERT_EQ(SaveConfig(false), 0);
        host = std::make_shared<windows::RecordingSecondFactorHost>(journal, "host");
        controller = std::make_unique<Zorv::AuthSecondFactorController>(host, gui.get());
        useGatedConnect();
        // Connect calls come into the window journal, with whether the prompt
        // was still counted as shown (finishSecondFactor not yet called).
        std::shared_ptr<GatedConnect> hook = gated;
        app_core::SetConnectHook([this, hook](bool autoMode, Zorv::AttemptTicket ticket) {
            journal->record("app", "Connect",
                            {autoMode ? "auto" : "manual", std::to_string(ticket.generation),
                             std::to_string(ticket.number), gui->promptRecord().promptShown ? "shown" : "finished"});
            return (*hook)(autoMode, ticket);
        });
    }

    void TearDown() override {
        controller.reset();
        // Outcomes of exchanges still under way are dropped with the loop.
        loop->dropAll();
        Zorv::AuthSecondFactorController::SetExchangeBoundMs(Zorv::AuthSecondFactorController::kDefaultExchangeBoundMs);
        SetLanguageID(0);
        settingsDir[0] = '\0';
        GuiMainTest::TearDown();
    }

    // A connect whose attempt asked for a prompt of `type`, shown by the
    // controller.
    void openPrompt(Type type = Type::OTP) {
        connectUntilPrompt(false, type);
        loop->drain();
        controller->open(type, gated->last());
    }

    // Waits in real time until the exchange's outcome is posted; false when
    // none came.
    bool awaitPosted(int timeoutMs = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (loop->pending() == 0) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // The same, then runs the loop.
    bool awaitOutcome(int timeoutMs = 10000) {
        if (!awaitPosted(timeoutMs))
            return false;
        loop->drain();
        return true;
    }

    // The active profile's remembered logins in cfg.ini.
    nlohmann::json storedLogins() const {
        const nlohmann::json store = nlohmann::json::parse(read_file(dir.file("cfg.ini")));
        for (const nlohmann::json& profile : store.at("profiles"))
            if (profile.at("id") == store.at("in_use"))
                return profile.value("userNames", nlohmann::json());
        return nullptr;
    }
    // The same, as python's json module reads them.
    nlohmann::json pythonLogins() const {
        const std::string script =
            "import json,sys; s=json.load(open(sys.argv[1])); "
            "print(json.dumps([p.get('userNames') for p in s['profiles'] if p['id']==s['in_use']][0]))";
        return nlohmann::json::parse(command_output(std::string(ZORV_PYTHON) + " -c \"" + script + "\" " +
                                                    dir.file("cfg.ini")));
    }
    std::vector<std::string> logins() const { return CurrentProfileCopy().userNames; }
    std::vector<std::string> hostEntries() const { return journal->startingWith("host."); }

    TempDir dir;
    std::shared_ptr<windows::RecordingSecondFactorHost> host;
    std::unique_ptr<Zorv::AuthSecondFactorController> controller;
};

}  // namespace zorv_test::appcore
