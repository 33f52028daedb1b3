// The host adapter over a window with the real second-factor view: what the prompt's controller
// calls reaches the view with its texts as UTF-8, the view's callbacks reach the controller's
// handlers, and the code input works with the handlers the adapter installs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QQuickItem>

#include "code_input_support.h"
#include "second_factor_support.h"
#include "views/second_factor_host_window.h"
#include "zorv_windows/second_factor_host.h"
#include "zorv_windows/wiped_utf8.h"

namespace {

using Adapter = Zorv::SecondFactorHostAdapter<SecondFactorHostWindow>;
static_assert(Zorv::SecondFactorHost<Adapter>);

class SecondFactorHost : public second_factor_test::ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        code_input_test::install_handlers(false);
        window = SecondFactorHostWindow::create(SecondFactorHostWindow::Content::RealView);
        host = std::make_shared<Adapter>(window);
        host->install_code_input_handlers(&Zorv::AuthSecondFactorController::codeSlice,
                                          &Zorv::AuthSecondFactorController::codeCharacterOffset,
                                          &Zorv::AuthSecondFactorController::codeByteOffset);
        host->on_second_factor_submitted([this](const std::string& login, const std::string& secret) {
            answers.push_back({login, secret});
        });
        host->on_second_factor_rejected([this] { ++rejections; });
        host->on_second_factor_login_selected([this](int index) { selected.push_back(index); });
        window->show();
        ASSERT_TRUE(ui_test::wait_until([&] { return window->window()->isExposed(); }));
        view = ui_test::item(window->window(), "second_factor");
        ASSERT_TRUE(view);
    }
    void TearDown() override {
        host.reset();
        window.reset();
        ViewFixture::TearDown();
    }

    QQuickItem* find(const char* name) const {
        return view->findChild<QQuickItem*>(QString::fromLatin1(name));
    }

    std::shared_ptr<SecondFactorHostWindow> window;
    std::shared_ptr<Adapter> host;
    QQuickItem* view = nullptr;
    std::vector<std::vector<std::string>> answers;
    int rejections = 0;
    std::vector<int> selected;
};

TEST_F(SecondFactorHost, ControllerCallsReachTheViewAndAnswersComeBack) {
    const std::string cyrillic = "\xd0\xb8\xd0\xb2\xd0\xb0\xd0\xbd\xd0\xbe\xd0\xb2";  // иванов
    host->show_second_factor(2, {cyrillic, "petrov"}, "", true);
    ui_test::SteppedClock::settle();
    EXPECT_EQ(view->property("mode").toInt(), 2);
    EXPECT_EQ(view->property("logins").toStringList(), (QStringList{QString::fromUtf8("иванов"), "petrov"}));
    EXPECT_EQ(window->window()->width(), 320);
    EXPECT_EQ(window->window()->height(), 208);

    // The code input counts by the installed functions: a multi-byte character takes one cell.
    QTest::sendKeyEvent(QTest::Click, window->window(), Qt::Key_unknown, QString::fromUtf8("ж"),
                        Qt::NoModifier);
    ui_test::type(window->window(), "2345");
    EXPECT_TRUE(answers.empty());
    ui_test::type(window->window(), "6");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (std::vector<std::string>{cyrillic, "\xd0\xb6" "23456"}));

    host->second_factor_error("\xd0\x92\xd0\xb2\xd0\xb5\xd0\xb4\xd0\xb8\xd1\x82\xd0\xb5 \xd0\xba\xd0\xbe\xd0\xb4");
    ui_test::SteppedClock::settle();
    EXPECT_EQ(view->property("error_message").toString(), QString::fromUtf8("Введите код"));
    EXPECT_FALSE(view->property("submitting").toBool());

    host->set_second_factor_logins({"petrov"});
    EXPECT_EQ(view->property("login_index").toInt(), 0);
    EXPECT_EQ(view->property("logins").toStringList(), QStringList{"petrov"});

    QQuickItem* close = find("second_factor_close");
    ASSERT_TRUE(close);
    QTest::mouseClick(window->window(), Qt::LeftButton, {},
                      close->mapToScene(QPointF(10, 10)).toPoint());
    EXPECT_EQ(rejections, 1);

    host->close_second_factor();
    ui_test::SteppedClock::settle();
    EXPECT_EQ(find("second_factor_code_input")->property("code").toString(), "");
    EXPECT_FALSE(find("code_input_field")->hasActiveFocus());

    // A password prompt: Return hands the preset login and the typed secret on.
    host->show_second_factor(0, {}, "x@corp.example", false);
    ui_test::SteppedClock::settle();
    EXPECT_EQ(window->window()->height(), 240);
    ui_test::type(window->window(), "pw");
    QTest::keyClick(window->window(), Qt::Key_Return);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1], (std::vector<std::string>{"x@corp.example", "pw"}));
}

// The secret's UTF-8 copy that the adapter hands to the controller: the whole
// text until it is wiped, then zeros of the same length, short or long.
TEST(WipedUtf8, HoldsTheTextUntilWiped) {
    for (const std::string& secret : {std::string("\xd0\xbf\xd0\xb0\xd1\x80\xd0\xbe\xd0\xbb\xd1\x8c-42"),
                                      std::string(100, 'x')}) {
        SCOPED_TRACE(secret.size());
        Zorv::WipedUtf8 text(QString::fromUtf8(secret.data(), qsizetype(secret.size())));
        const std::string& bytes = text.str();
        EXPECT_EQ(bytes, secret);
        text.wipe();
        EXPECT_EQ(bytes, std::string(secret.size(), '\0'));
    }
}

}  // namespace
