// The second-factor prompt from the keys to the service, in process: the host window with the
// real view, the prompt's controller through the host adapter, GuiMain on the test UI loop with
// a current attempt, and the IPC client registered with the fake service in a temporary folder.
// The user types into the window; the service receives request 37 with the chosen login and the
// typed secret at their offsets, the profile store changes only in its remembered logins, and the
// secret is in no file of the folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <QQuickItem>
#include <QTest>

#include "fake_connect.h"
#include "second_factor_prompt.h"
#include "ui_test_support.h"
#include "views/second_factor_host_window.h"
#include "zorv_windows/second_factor_host.h"

namespace {

using zorv_test::appcore::Link;
using zorv_test::appcore::Type;
using Adapter = Zorv::SecondFactorHostAdapter<SecondFactorHostWindow>;

class SecondFactorRoad : public zorv_test::appcore::PromptTest {
protected:
    void SetUp() override {
        PromptTest::SetUp();
        window = SecondFactorHostWindow::create(SecondFactorHostWindow::Content::RealView);
        adapter = std::make_shared<Adapter>(window);
        controller = std::make_unique<Zorv::AuthSecondFactorController>(adapter, gui.get());
        window->show();
        ASSERT_TRUE(ui_test::wait_until([&] { return window->window()->isExposed(); }));
        view = ui_test::item(window->window(), "second_factor");
        ASSERT_TRUE(view);
    }
    void TearDown() override {
        PromptTest::TearDown();
        adapter.reset();
        window.reset();
    }

    // The store without the profile's remembered logins, to compare the rest.
    nlohmann::json storeWithoutLogins() const {
        nlohmann::json store = nlohmann::json::parse(zorv_test::read_file(dir.file("cfg.ini")));
        for (nlohmann::json& profile : store.at("profiles"))
            profile.erase("userNames");
        return store;
    }
    static std::string field(const std::vector<unsigned char>& bytes, size_t offset) {
        std::string text;
        for (size_t i = offset; i < bytes.size() && bytes[i] != 0; ++i)
            text += char(bytes[i]);
        return text;
    }
    void typeText(const QString& text) {
        for (QChar c : text)
            QTest::keyClick(window->window(), c.toLatin1());
        ui_test::SteppedClock::settle();
    }

    std::shared_ptr<SecondFactorHostWindow> window;
    std::shared_ptr<Adapter> adapter;
    QQuickItem* view = nullptr;
};

TEST_F(SecondFactorRoad, KeysReachTheService) {
    struct Row {
        const char* name;
        Type type;
        QString keys;
        bool pressReturn;
        std::string secret;
        int chosen;  // the row of the login chooser
    };
    const Row rows[] = {
        {"a password and Return", Type::Domain, "Pw-7xq", true, "Pw-7xq", 0},
        {"six digits and nothing else, the second login", Type::OTP, "402913", false, "402913", 1},
        {"ten characters of PIN and code", Type::HWOTP, "7351402913", false, "7351402913", 0},
    };
    const std::vector<std::string> remembered{"petrov", "ivanov@corp.example"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        Link link;
        ASSERT_TRUE(link.registered);
        const nlohmann::json storeBefore = storeWithoutLogins();
        openPrompt(row.type);
        ui_test::SteppedClock::settle();
        const size_t connects = zorv_test::app_core::ConnectCalls().size();  // the asking attempt
        ASSERT_EQ(view->property("mode").toInt(), int(row.type));
        // The controller offers the remembered logins, the most recent first.
        EXPECT_EQ(view->property("logins").toStringList(),
                  (QStringList{"petrov", "ivanov@corp.example"}));
        view->setProperty("login_index", row.chosen);
        typeText(row.keys);
        if (row.pressReturn)
            QTest::keyClick(window->window(), Qt::Key_Return);
        ASSERT_TRUE(awaitOutcome());
        const auto sent = link.radius();
        ASSERT_EQ(sent.size(), 1u);
        const std::vector<unsigned char> bytes = zorv_test::FakeService::bytes(sent[0]);
        const std::string login = remembered[size_t(row.chosen)];
        EXPECT_EQ(field(bytes, 312), login);
        EXPECT_EQ(field(bytes, 376), row.secret);
        EXPECT_EQ(zorv_test::app_core::ConnectCalls().size(), connects + 1);  // the next attempt
        EXPECT_EQ(storeWithoutLogins(), storeBefore);
        EXPECT_EQ(storedLogins(), nlohmann::json({login, remembered[size_t(1 - row.chosen)]}));
        EXPECT_EQ(zorv_test::command_output("grep -rl -F -e '" + row.secret + "' '" + dir.path() + "'"), "");
    }
}

TEST_F(SecondFactorRoad, ARefusedCodeShowsTheErrorAndTheNextGetsThrough) {
    Link link;
    ASSERT_TRUE(link.registered);
    ASSERT_TRUE(link.service.command("set radius_ret1 1"));
    openPrompt(Type::OTP);
    ui_test::SteppedClock::settle();
    const size_t connects = zorv_test::app_core::ConnectCalls().size();
    typeText("111111");
    ASSERT_TRUE(awaitOutcome());
    ui_test::SteppedClock::settle();
    EXPECT_NE(view->property("error_message").toString(), "");
    EXPECT_FALSE(view->property("submitting").toBool());
    EXPECT_EQ(view->findChild<QQuickItem*>("second_factor_code_input")->property("code").toString(), "");
    EXPECT_EQ(zorv_test::app_core::ConnectCalls().size(), connects);

    ASSERT_TRUE(link.service.command("set radius_ret1 0"));
    typeText("222222");
    ASSERT_TRUE(awaitOutcome());
    const auto sent = link.radius();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(field(zorv_test::FakeService::bytes(sent[1]), 376), "222222");
    EXPECT_EQ(zorv_test::app_core::ConnectCalls().size(), connects + 1);
}

TEST_F(SecondFactorRoad, TheCloseButtonDisconnects) {
    Link link;
    ASSERT_TRUE(link.registered);
    openPrompt(Type::Domain);
    ui_test::SteppedClock::settle();
    QQuickItem* close = view->findChild<QQuickItem*>("second_factor_close");
    ASSERT_TRUE(close);
    QTest::mouseClick(window->window(), Qt::LeftButton, {}, close->mapToScene(QPointF(10, 10)).toPoint());
    loop->drain();
    const auto calls = zorv_test::app_core::DisconnectCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].reason, "Second factor dialog closed by user");
    EXPECT_TRUE(link.radius().empty());
}

}  // namespace
