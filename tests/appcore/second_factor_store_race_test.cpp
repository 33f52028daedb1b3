// The remembered logins change on the event-loop thread while another thread
// re-reads and saves the whole profile store: every change and save happens
// under the profile lock, so nothing races (the sanitizer tree runs this under
// ThreadSanitizer) and the file stays whole.
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "common/profileConfig.h"
#include "common/zorv_globals.h"
#include "gui_main_fixture.h"
#include "second_factor_host.h"
#include "test_support.h"
#include "zorv_windows/authSecondFactorController.h"

using namespace zorv_test::appcore;

class SecondFactorStoreRace : public GuiMainTest {
protected:
    void SetUp() override {
        GuiMainTest::SetUp();
        std::snprintf(settingsDir, sizeof settingsDir, "%s", dir.path().c_str());
        Profile profile = UsableProfile();
        profile.certificate.upn = "ivanov@corp.example";
        SetActiveProfile(profile);
        ASSERT_EQ(SaveConfig(false), 0);
    }
    void TearDown() override {
        settingsDir[0] = '\0';
        GuiMainTest::TearDown();
    }
    zorv_test::TempDir dir;
};

TEST_F(SecondFactorStoreRace, LoginsChangeWhileAnotherThreadReadsAndSavesTheStore) {
    auto host = std::make_shared<zorv_test::windows::RecordingSecondFactorHost>(journal, "host");
    Zorv::AuthSecondFactorController controller(host, gui.get());
    connectUntilPrompt(false);
    loop->drain();
    controller.open(Zorv::AuthSecondFactorController::OTP, gated->last());
    ASSERT_TRUE(controller.isOpen());

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread other([&] {
        while (!stop.load()) {
            ReadConfig();
            SaveConfig(false);
            (void)CurrentProfileCopy().userNames.size();
            ++rounds;
        }
    });
    for (int i = 0; i < 60 || rounds.load() < 5; ++i) {
        host->addLogin("user" + std::to_string(i % 7));
        host->selectLogin(2);
        host->removeLogin(3);
        controller.updateLogins();
        if (i > 100000)
            break;
    }
    stop = true;
    other.join();
    EXPECT_GE(rounds.load(), 5);
    EXPECT_EQ(ReadConfig(), 0);
    EXPECT_EQ(CurrentProfileCopy().id, 7);
    EXPECT_LE(CurrentProfileCopy().userNames.size(), 7u);
}
