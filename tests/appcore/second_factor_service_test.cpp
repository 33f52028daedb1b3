// The auto-answering second-factor prompt against the fake service: request
// 37 carries the login and the secret (the fake decodes them from its own
// offsets); an accepted answer starts the next attempt, a refused one does not.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/zorv_log.h"
#include "fake_service.h"
#include "gui_main_fixture.h"
#include "session_state.h"
#include "test_support.h"
#include "utils/utl_ipc_af_client.h"

using namespace zorv_test::appcore;
using zorv_test::windows::SecondFactorAnswer;

class SecondFactorService : public GuiMainTest {
protected:
    void SetUp() override {
        GuiMainTest::SetUp();
        ASSERT_TRUE(service.started());
        GetLog()->CreateLogFileInDir(logDir.path().c_str(), "ClientLog.csv");
        // Directory and uid must be in place before RegisterInService, which talks to the service
        // through them; the fake runs under the test's own user, not root.
        IPC_SetSocketDir(service.socketDir());
        IPC_SetServiceUid(::geteuid());
        ASSERT_TRUE(RegisterInService(0));
    }
    void TearDown() override {
        CloseIPCSockets();
        IPC_SetSocketDir("/var/run/zorvlink");
        IPC_SetServiceUid(0);
        g_ServiceLink.clientId = -1;
        GuiMainTest::TearDown();
    }

    std::vector<nlohmann::json> radiusRecords() const {
        std::vector<nlohmann::json> out;
        for (const nlohmann::json& record : service.records("in", "cl_srv"))
            if (record.at("decoded").at("code") == 37)
                out.push_back(record.at("decoded"));
        return out;
    }

    zorv_test::TempDir logDir;
    zorv_test::FakeService service;
};

TEST_F(SecondFactorService, AnAnswerTheServiceTakesStartsTheNextAttempt) {
    struct Row {
        int serviceAnswer;
        bool nextAttempt;
        std::string entry;
    };
    for (const Row& row : {Row{0, true, "second_factor.promptAnswered"},
                           Row{7, false, "second_factor.promptAnswerFailed(7)"}}) {
        SCOPED_TRACE(row.serviceAnswer);
        ASSERT_TRUE(service.command("set radius_ret1 " + std::to_string(row.serviceAnswer)));
        ResetClientContext();
        // Drops the previous row's connect hook, so its grants are not counted in this row.
        gated.reset();
        windows->answer->mode = SecondFactorAnswer::Accept;
        windows->answer->login = "ivanov@corp";
        windows->answer->secret = "482913";
        // Records pile up across rows: the second row starts with 1 and expects 2.
        const size_t before = radiusRecords().size();
        connectUntilPrompt(true);
        loop->drain();
        EXPECT_TRUE(logged(row.entry));
        // The first grant is the connect that asked for the prompt; only an accepted answer adds a
        // second.
        EXPECT_EQ(gated->grants.load(), row.nextAttempt ? 2 : 1);
        EXPECT_EQ(bool(zorv_test::PromptPending()), !row.nextAttempt);
        const std::vector<nlohmann::json> sent = radiusRecords();
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back().at("login"), "ivanov@corp");
        EXPECT_EQ(sent.back().at("secret"), "482913");
    }
}
