// Fixture of the settings window's controller tests: a private settings folder with the profile
// store, the recording view, a UI loop the test runs by hand and stand-ins for the controller's
// outside calls, each recording what it was given.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/profileConfig.h"
#include "common/zorv_globals.h"
#include "common/zorv_log.h"
#include "gui_common.h"
#include "gui_context.h"
#include "session_state.h"
#include "settings_view.h"
#include "statusUpdater.h"
#include "test_support.h"
#include "test_ui_loop.h"
#include "zorv_windows/wndSettings.h"

namespace zorv_test {

// A profile of the store: ids and certificate as given, addresses "a.b.c.d" or names.
struct ProfileSpec {
    int32_t id = 0;
    std::string name;
    std::string cn;
    bool certificate = true;
    std::vector<std::string> addresses;
    int32_t usingAddress = -1;
    std::vector<std::string> groups;
    int32_t usingGroup = -1;
    uint8_t typeExt = 1;
};

// A certified profile with only an id and a CN, for the tests to fill further.
inline ProfileSpec Spec(int32_t id, std::string cn) {
    ProfileSpec spec;
    spec.id = id;
    spec.cn = std::move(cn);
    return spec;
}

inline Profile MakeProfile(const ProfileSpec& spec) {
    Profile profile;
    profile.id = spec.id;
    profile.humanReadName = spec.name;
    profile.certificate.cn = spec.cn;
    profile.certificate.issuer = "Issuer " + spec.cn;
    profile.certificate.expire_time = "01.02.2030 10:00";
    if (spec.certificate)
        profile.certificate.uniqId.assign(32, static_cast<unsigned char>(0x40 + spec.id));
    for (const std::string& text : spec.addresses) {
        QETAAddress address;
        if (QETAAddress::isDomainName(text)) {
            address.type = 2;
            address.fa_url = text;
        } else {
            address.fromString(text);
        }
        profile.qetaAddrs.push_back(address);
    }
    profile.usingQetaAddr = spec.usingAddress;
    profile.tunnelGroups = spec.groups;
    profile.usingTunnelGroup = spec.usingGroup;
    profile.type_ext = spec.typeExt;
    return profile;
}

class SettingsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(savedSettings_, settingsDir, sizeof savedSettings_);
        std::memcpy(savedInstall_, installDir, sizeof savedInstall_);
        userDir = dir.file("user");
        ASSERT_EQ(::mkdir(userDir.c_str(), 0770), 0);
        ASSERT_EQ(::mkdir(dir.file("install").c_str(), 0755), 0);
        std::snprintf(settingsDir, sizeof settingsDir, "%s", userDir.c_str());
        std::snprintf(installDir, sizeof installDir, "%s", dir.file("install").c_str());
        GetLog()->CreateLogFileInDir(dir.path().c_str(), "ClientLog.csv");
        *g_ProfileConfigPtr = ProfileConfig();
        zorv_test::SetServiceLink(GuiContext::ServiceLink::Registered);
        zorv_test::SetAttemptState(0);
        zorv_test::SetThreadRunning(false);
        SetUITheme(0);
        SetUILanguage(0);
        Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnected);
        loop = std::make_shared<windows::TestUiLoop>();
        view = std::make_shared<windows::RecordingSettingsView>();
    }

    void TearDown() override {
        controller.reset();
        // Detached local-settings workers may still be on their way to the queue.
        for (int i = 0; i < 1000 && service.use_count() > 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        loop->dropAll();
        SetUILanguage(0);
        Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnected);
        *g_ProfileConfigPtr = ProfileConfig();
        std::memcpy(settingsDir, savedSettings_, sizeof savedSettings_);
        std::memcpy(installDir, savedInstall_, sizeof savedInstall_);
    }

    // The store: these profiles, `inUse` active; saved so that cfg.ini exists.
    void store(const std::vector<ProfileSpec>& specs, int32_t inUse) {
        ProfileConfig config;
        for (const ProfileSpec& spec : specs)
            config.profiles.push_back(MakeProfile(spec));
        config.size = int32_t(config.profiles.size());
        config.in_use = inUse;
        *g_ProfileConfigPtr = config;
        ASSERT_EQ(SaveConfig(false), 0);
    }

    // Seams that record and answer as the test sets them.
    Zorv::UI::SettingsSeams seams() {
        Zorv::UI::SettingsSeams s;
        std::weak_ptr<windows::TestUiLoop> weakLoop = loop;
        s.post = [weakLoop](std::function<void()> task) {
            std::shared_ptr<windows::TestUiLoop> l = weakLoop.lock();
            return l && l->post(std::move(task));
        };
        s.refreshCertificates = [this] { return refreshAnswer(); };
        s.createLogs = [this](std::string& error) { return createLogsAnswer(error); };
        s.openDirectory = [this](const std::string& path) {
            std::lock_guard<std::mutex> lock(mutex);
            openedFolders.push_back(path);
            return openAnswer;
        };
        s.sendToService = [service = service](ServicePipeMessage_t* record) {
            std::lock_guard<std::mutex> lock(service->mutex);
            service->sent.push_back({record->code, record->data[0]});
            if (service->failCode == record->code)
                return false;
            if (record->code == Request_GetFlushDNS)
                record->data[0] = service->flush;
            if (record->code == Request_GetRestartAdapters)
                record->data[0] = service->restart;
            return true;
        };
        s.workAreaAt = [this](int x, int y) {
            workAreaAsked.push_back({x, y});
            return workArea;
        };
        s.activateWindow = [this](const char* title) { activated.push_back(title ? title : "(null)"); };
        s.anchorGeometry = [this](Zorv::WindowHandle) { return anchor; };
        s.serviceVersionText = [this] { return serviceVersion; };
        s.setThemeLanguage = [this](int language) { themeLanguage = language; };
        return s;
    }

    Zorv::UI::WindowSettings& make() {
        controller = std::make_unique<Zorv::UI::WindowSettings>(view, seams());
        return *controller;
    }

    std::string cfgPath() const { return userDir + "/cfg.ini"; }
    // cfg.ini as python's json module reads it.
    nlohmann::json cfgByPython() const {
        const std::string command = std::string(ZORV_PYTHON) +
                                    " -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1]))))' " +
                                    cfgPath();
        std::string out;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                out.append(buffer, n);
            ::pclose(pipe);
        }
        return nlohmann::json::parse(out);
    }
    std::string log() const { return read_file(dir.file("ClientLog.csv")); }

public:
    TempDir dir;
    std::string userDir;
    std::shared_ptr<windows::TestUiLoop> loop;
    std::shared_ptr<windows::RecordingSettingsView> view;
    std::unique_ptr<Zorv::UI::WindowSettings> controller;

    // Answers of the stand-ins.
    std::function<int()> refreshAnswer = [] { return 0; };
    std::function<std::pair<std::string, bool>(std::string&)> createLogsAnswer = [](std::string&) {
        return std::make_pair(std::string("/tmp/logs"), true);
    };
    bool openAnswer = true;
    // The service's side of the local settings, shared with the detached workers that reach it.
    struct ServiceStandIn {
        std::mutex mutex;
        std::vector<std::pair<uint32_t, unsigned char>> sent;
        uint32_t failCode = 0xffffffff;
        unsigned char flush = 0;
        unsigned char restart = 0;
    };
    std::shared_ptr<ServiceStandIn> service = std::make_shared<ServiceStandIn>();
    uint32_t& failCode = service->failCode;
    unsigned char& serviceFlush = service->flush;
    unsigned char& serviceRestart = service->restart;
    std::optional<Zorv::WorkArea> workArea;
    std::optional<Zorv::UI::SettingsAnchor> anchor;
    std::string serviceVersion;

    // What they were given.
    std::mutex& mutex = service->mutex;
    std::vector<std::pair<uint32_t, unsigned char>>& sent = service->sent;
    std::vector<std::string> openedFolders;
    std::vector<std::pair<int, int>> workAreaAsked;
    std::vector<std::string> activated;
    int themeLanguage = -1;

private:
    char savedSettings_[sizeof settingsDir];
    char savedInstall_[sizeof installDir];
};

}  // namespace zorv_test
