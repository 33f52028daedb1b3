// The UI loop on the toolkit's event loop (offscreen platform): each posting
// thread's order is kept, quit from another thread ends run, the application
// is named, and the translator and the re-translation hook are installed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QGuiApplication>

#include "common/zorv_lng.h"
#include "gui_common.h"
#include "views/ui_runtime.h"
#include "zorv_windows/qt_ui_loop.h"

using Zorv::UI::QtUiLoop;

TEST(QtUiLoop, KeepsEachPostersOrderAndEndsOnAQuitFromAnotherThread) {
    QtUiLoop loop;
    constexpr int kThreads = 4, kPosts = 300;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<bool> offThread{false};
    const std::thread::id loopThread = std::this_thread::get_id();
    std::atomic<int> done{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kPosts; ++i)
                EXPECT_TRUE(loop.post([&, t, i] {
                    offThread = offThread || std::this_thread::get_id() != loopThread;
                    seen[t].push_back(i);
                }));
            ++done;
        });
    // Quit once every poster is through, from a thread of its own; the quit
    // queues behind their work.
    std::thread quitter([&] {
        while (done.load() < kThreads)
            std::this_thread::yield();
        loop.quit();
    });
    EXPECT_EQ(loop.run(), 0);
    quitter.join();
    for (std::thread& poster : posters)
        poster.join();
    EXPECT_FALSE(offThread);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), size_t(kPosts));
        for (int i = 0; i < kPosts; ++i)
            ASSERT_EQ(seen[t][i], i);
    }
    EXPECT_FALSE(loop.post([] {})) << "no work after quit";
}

TEST(QtUiLoop, NamesTheApplicationAndInstallsTranslatorAndHook) {
    {
        QtUiLoop loop;
        loop.setAppId("zorvlink");
        EXPECT_EQ(QCoreApplication::applicationName(), "zorvlink");
        EXPECT_EQ(QGuiApplication::desktopFileName(), "zorvlink");

        loop.installTranslator();
        SetLanguageID(1);
        EXPECT_EQ(QCoreApplication::translate("Push", "Срок действия запроса истёк"), "The request has expired");
        SetLanguageID(0);

        const Zorv::UIRetranslateHook hook = Zorv::SetUIRetranslateHook(nullptr);
        EXPECT_EQ(hook, &Zorv::UI::RetranslateUI);
        Zorv::SetUIRetranslateHook(hook);
    }
    EXPECT_EQ(Zorv::SetUIRetranslateHook(nullptr), nullptr) << "the hook goes with the loop";
}
