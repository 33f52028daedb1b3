// The outside-click watcher's reading of intercepted records: which presses
// count as outside the menu, and which records it leaves untouched.

#include <gtest/gtest.h>

#include "outside_click_support.h"

namespace {

using namespace outside_click_test;
using Zorv::LinuxOutsideClick;
using Zorv::OutsideClickProbe;

class OutsideClickRecords : public ::testing::Test {
protected:
    void SetUp() override {
        OutsideClickProbe::freed = 0;
        // The menu at (100, 200), 300 x 150 physical pixels.
        OutsideClickProbe::prime(watcher, kRoot, 100, 200, 300, 150);
    }
    bool closesAfter(std::vector<Event> events, bool swapped = false) {
        auto bytes = bytes_of(events, swapped);
        deliver(watcher, bytes, 0, swapped);
        return OutsideClickProbe::outsidePressed(watcher);
    }

    LinuxOutsideClick watcher;
};

struct PressCase {
    int16_t x;
    int16_t y;
    bool closes;
};

TEST_F(OutsideClickRecords, APressClosesExactlyOutsideTheRectangle) {
    const PressCase cases[] = {
        {100, 200, false}, {399, 349, false}, {250, 275, false},
        {400, 200, true},  {100, 350, true},  {99, 250, true},  {250, 199, true},
        {-5, -5, true},    {32767, 32767, true},
    };
    for (const PressCase& c : cases) {
        SetUp();
        EXPECT_EQ(closesAfter({motion(c.x, c.y), press()}), c.closes)
            << "press after motion to (" << c.x << ", " << c.y << ")";
        EXPECT_EQ(OutsideClickProbe::freed, 1);
    }
}

TEST_F(OutsideClickRecords, ThePositionTestedIsTheLastMotionNotThePress) {
    // The press carries outside coordinates, the last motion was inside.
    EXPECT_FALSE(closesAfter({motion(400, 200), motion(150, 250), press(10, 10)}));
    // And the other way round.
    SetUp();
    EXPECT_TRUE(closesAfter({motion(150, 250), motion(10, 10), press(150, 250)}));
}

TEST_F(OutsideClickRecords, MotionAndPressMaySpanRecords) {
    EXPECT_FALSE(closesAfter({motion(20, 20)}));
    EXPECT_TRUE(closesAfter({release(), press()}));
    EXPECT_EQ(OutsideClickProbe::freed, 2);
}

TEST_F(OutsideClickRecords, APressThatCannotBePlacedKeepsTheMenu) {
    // No motion since the watcher started.
    EXPECT_FALSE(closesAfter({press(5, 5)}));
    // The last motion was on another screen's root window.
    SetUp();
    EXPECT_FALSE(closesAfter({motion(5, 5, kRoot + 1), press()}));
    EXPECT_FALSE(OutsideClickProbe::pointerOnRoot(watcher));
    // The window reports a zero width, then a zero height.
    SetUp();
    OutsideClickProbe::prime(watcher, kRoot, 100, 200, 0, 150);
    EXPECT_FALSE(closesAfter({motion(5, 5), press()}));
    OutsideClickProbe::prime(watcher, kRoot, 100, 200, 300, 0);
    EXPECT_FALSE(closesAfter({motion(5, 5), press()}));
}

TEST_F(OutsideClickRecords, ReleasesAndOtherEventsAreSkippedAndTheSentFlagIsIgnored) {
    EXPECT_FALSE(closesAfter({motion(5, 5), release(), Event{2, kRoot, 0, 0}}));
    // A motion and a press with the sent-event bit set are read as such.
    SetUp();
    EXPECT_TRUE(closesAfter({Event{6 | 0x80, kRoot, 5, 5}, Event{4 | 0x80, kRoot, 0, 0}}));
    EXPECT_EQ(OutsideClickProbe::lastX(watcher), 5);
}

TEST_F(OutsideClickRecords, RecordsNotFromTheServerOrTooShortAreReleasedUntouched) {
    auto outside = bytes_of({motion(5, 5), press()});
    struct Case {
        const char* name;
        int category;
        bool nullBytes;
        long units;
    };
    const Case cases[] = {
        {"from a client", 1, false, -1},
        {"start of data", 4, false, -1},
        {"no bytes", 0, true, 16},
        {"no length", 0, false, 0},
        {"less than one event", 0, false, 7},
    };
    for (const Case& c : cases) {
        SetUp();
        std::vector<unsigned char> none;
        deliver(watcher, c.nullBytes ? none : outside, c.category, false, c.units);
        EXPECT_FALSE(OutsideClickProbe::outsidePressed(watcher)) << c.name;
        EXPECT_FALSE(OutsideClickProbe::pointerOnRoot(watcher)) << c.name;
        EXPECT_EQ(OutsideClickProbe::freed, 1) << c.name;
    }
}

TEST_F(OutsideClickRecords, ATrailingPartialEventIsIgnored) {
    // One whole motion, then a press of which only 16 bytes are in the record.
    auto bytes = bytes_of({motion(5, 5), press()});
    deliver(watcher, bytes, 0, false, 12);
    EXPECT_TRUE(OutsideClickProbe::pointerOnRoot(watcher));
    EXPECT_FALSE(OutsideClickProbe::outsidePressed(watcher));
    // The same press whole.
    deliver(watcher, bytes, 0, false, 16);
    EXPECT_TRUE(OutsideClickProbe::outsidePressed(watcher));
    EXPECT_EQ(OutsideClickProbe::freed, 2);
}

TEST_F(OutsideClickRecords, ARecordOfTheOtherByteOrderIsReadSwapped) {
    EXPECT_TRUE(closesAfter({motion(-20, 400), press()}, true));
    EXPECT_EQ(OutsideClickProbe::lastX(watcher), -20);
    EXPECT_EQ(OutsideClickProbe::lastY(watcher), 400);
    EXPECT_TRUE(OutsideClickProbe::pointerOnRoot(watcher));
    SetUp();
    EXPECT_FALSE(closesAfter({motion(150, 300), press()}, true));
    // Swapped bytes read without the flag give another root and position.
    SetUp();
    auto bytes = bytes_of({motion(-20, 400), press()}, true);
    deliver(watcher, bytes, 0, false);
    EXPECT_FALSE(OutsideClickProbe::pointerOnRoot(watcher));
}

TEST(OutsideClickIdle, AnIdleWatcherPollsNothingAndStopsTwice) {
    LinuxOutsideClick watcher;
    EXPECT_FALSE(watcher.running());
    EXPECT_FALSE(watcher.poll(0, 0, 10, 10));
    watcher.stop();
    watcher.stop();
    EXPECT_FALSE(watcher.running());
}

}  // namespace
