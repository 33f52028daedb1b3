#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "common/err_msg.h"
#include "common/zorv_lng.h"
#include "common/zorv_log.h"
#include "test_util.h"

#ifndef ZORV_ERRORS_JSON
#error "ZORV_ERRORS_JSON names the shipped error catalogue"
#endif

namespace {

// Points the client log at a fresh file and reads back what was logged.
class ErrorIds : public ::testing::Test {
protected:
    ErrorIds() { GetLog()->CreateLogFileInDir(tmp_.path().c_str(), "ClientLog.csv"); }
    ~ErrorIds() override { SetLanguageID(0); }

    std::string logged() {
        std::string text = zorv_test::read_file(tmp_.file("ClientLog.csv"));
        std::string fresh = text.substr(seen_);
        seen_ = text.size();
        return fresh;
    }
    void SetUp() override { logged(); }  // skip the header and the banner

    zorv_test::TempDir tmp_;
    size_t seen_ = 0;
};

TEST_F(ErrorIds, MappedDriverCodes) {
    struct Case {
        int32_t code;
        const char* id;
    } cases[] = {
        {0, "OK"},
        {4, "01-0114-0"},
        {16, "01-0115-0"},
        {36, "01-0116-0"},
        {44, "01-0001-0"},
        {45, "01-0002-0"},
        {62, "01-0019-0"},
        {74, "01-0031-0"},
        {78, "01-0050-0"},
        {80, "01-0052-0"},
        {82, "01-0054-0"},
        {-1, "01-0113-0"},
        {-2, "01-0112-0"},
        {-3, "01-0111-0"},
        {-4, "01-0110-0"},
        {-5, "01-0109-0"},
        {-7, "01-0407-0"},
        {-8, "01-0108-0"},
        {-9, "01-0107-0"},
        {-10, "01-0106-0"},
        {-12, "01-0105-0"},
        {-13, "01-0104-0"},
        {-14, "01-0103-0"},
        {-15, "01-0102-0"},
        {-16, "01-0101-0"},
        {-8172, "01-0400-0"},
        {-8179, "01-0406-0"},
        {-8180, "01-0405-0"},
        {-8181, "01-0404-0"},
        {-8182, "01-0403-0"},
        {-8183, "01-0402-0"},
        {-8184, "01-0401-0"},
        {-9998, "01-0123-0"},
        {-9999, "01-0122-0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetDrvError(c.code), c.id) << c.code;
    for (int32_t code = 44; code <= 74; ++code) {
        char id[16];
        std::snprintf(id, sizeof id, "01-%04d-0", code - 43);
        EXPECT_EQ(GetDrvError(code), id);
    }
    for (int32_t code = 78; code <= 82; ++code) {
        char id[16];
        std::snprintf(id, sizeof id, "01-%04d-0", code - 28);
        EXPECT_EQ(GetDrvError(code), id);
    }
    EXPECT_EQ(logged(), "");
}

TEST_F(ErrorIds, EveryNegativeHandshakeResultHasItsOwnId) {
    // The results the kernel's handshake steps pass to the service.
    struct Case {
        int32_t code;
        const char* id;
    } cases[] = {
        {-1, "01-0113-0"},  {-4, "01-0110-0"},  {-5, "01-0109-0"},  {-8, "01-0108-0"},
        {-9, "01-0107-0"},  {-12, "01-0105-0"}, {-13, "01-0104-0"}, {-14, "01-0103-0"},
        {-15, "01-0102-0"}, {-16, "01-0101-0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetDrvError(c.code), c.id) << c.code;
    EXPECT_EQ(logged(), "");
}

TEST_F(ErrorIds, UnmappedCodesAreLoggedAndGiveTheGeneralId) {
    const int32_t codes[] = {1,     3,     5,     15,      17,     35,     37,     43,     75,
                             77,    83,    1000,  INT_MAX, -6,     -11,    -17,    -22,    -8171,
                             -8173, -8178, -8185, -9997,   -10000, -19986, -20001, INT_MIN};
    for (int32_t code : codes) {
        EXPECT_EQ(GetDrvError(code), "01-0100-0") << code;
        std::string line = logged();
        EXPECT_NE(line.find("; err_msg.cpp:"), std::string::npos) << line;
        EXPECT_NE(line.find("; GetDrvError; p"), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - 2), "\r\n");
        std::string tail = "; Unknown Drv error: " + std::to_string(code) + "\r\n";
        ASSERT_GE(line.size(), tail.size());
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
    }
}

TEST_F(ErrorIds, MessageRangeGivesTextsInTheLanguageOfTheMoment) {
    const int rows[] = {231, 232, 233, 234, 235, 236, 237, 238, 239, 244, 240, 241, 242, 243};
    for (int language : {0, 1}) {
        SetLanguageID(language);
        for (int32_t code = -20000; code <= -19987; ++code) {
            EXPECT_EQ(GetDrvError(code), FW_languages[rows[code + 20000]][language]) << code;
        }
    }
    SetLanguageID(0);
    EXPECT_EQ(GetDrvError(-20000), "Ошибка генерации случайных чисел");
    SetLanguageID(1);
    EXPECT_EQ(GetDrvError(-20000), "Random number generation error");
    EXPECT_EQ(GetDrvError(-19991), "Unknown error");
    EXPECT_EQ(logged(), "");
}

TEST_F(ErrorIds, ConnectionStages) {
    struct Case {
        int32_t stage, code;
        const char* id;
        const char* log;  // the message logged, or nullptr
    } cases[] = {
        {1, 0, "01-0100-0", nullptr},
        {1, 44, "01-0001-0", nullptr},
        {1, -16, "01-0101-0", nullptr},
        {2, 0, "OK", nullptr},
        {2, -14, "01-0103-0", nullptr},
        {3, 44, "01-0125-0", nullptr},
        {3, 0, "01-0125-0", nullptr},
        {4, 16, "01-0115-0", nullptr},
        {5, -3, "01-0091-0", "Socket error: -3"},
        {5, 0, "01-0091-0", "Socket error: 0"},
        {6, -9, "01-0107-0", nullptr},
        {7, 62, "01-0019-0", nullptr},
        {8, -8, "01-0108-0", nullptr},
        {9, -5, "01-0109-0", nullptr},
        {9, 75, "01-0100-0", "Unknown Drv error: 75"},
        {10, 44, "01-0100-0", nullptr},
        {11, 44, "01-0100-0", nullptr},
        {0, 44, "01-0100-0", nullptr},
        {-1, 44, "01-0100-0", nullptr},
        {INT_MIN, 0, "01-0100-0", nullptr},
    };
    for (const auto& c : cases) {
        std::string out = "previous";
        EXPECT_EQ(GetConnectToQETAError(c.stage, c.code, out), 0);
        EXPECT_EQ(out, c.id) << c.stage << " " << c.code;
        std::string line = logged();
        if (c.log == nullptr) {
            EXPECT_EQ(line, "") << c.stage;
        } else {
            std::string tail = std::string("; ") + c.log + "\r\n";
            ASSERT_GE(line.size(), tail.size()) << c.stage;
            EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
        }
    }
    std::string out;
    GetConnectToQETAError(5, -3, out);
    EXPECT_NE(logged().find("; GetConnectToQETAError; p"), std::string::npos);
}

// Every id the client can produce is in the catalogue shipped with it, with
// both titles and both descriptions.
TEST_F(ErrorIds, TheShippedCatalogueHoldsEveryId) {
    std::ifstream in(ZORV_ERRORS_JSON);
    ASSERT_TRUE(in) << ZORV_ERRORS_JSON;
    nlohmann::json catalogue = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(catalogue.is_object());

    std::set<std::string> ids;
    for (int32_t code = -20001; code <= 200; ++code)
        ids.insert(GetDrvError(code));
    for (int32_t code : {-8172, -8179, -8180, -8181, -8182, -8183, -8184, -9998, -9999}) {
        ids.insert(GetDrvError(code));
    }
    for (int32_t stage = -1; stage <= 12; ++stage) {
        std::string out;
        GetConnectToQETAError(stage, 0, out);
        ids.insert(out);
    }
    // Ids set by connection control, start-up and the service channel.
    for (const char* id :
         {"01-0000-0", "01-0051-0", "01-0111-0", "01-0117-0", "01-0119-0", "01-0120-0", "01-0124-0",
          "01-0127-0", "01-0128-0", "01-0129-0", "01-0624-0"}) {
        ids.insert(id);
    }
    for (int n = 60; n <= 71; ++n)
        ids.insert("01-00" + std::to_string(n) + "-0");

    size_t checked = 0;
    for (const std::string& id : ids) {
        if (id == "OK" || id.rfind("01-", 0) != 0)
            continue;  // not ids: "OK" and message texts
        ++checked;
        ASSERT_TRUE(catalogue.contains(id)) << id;
        for (const char* language : {"ru", "en"}) {
            for (const char* text : {"title", "description"}) {
                const auto& value = catalogue[id][language][text];
                ASSERT_TRUE(value.is_string()) << id << " " << language << " " << text;
                EXPECT_FALSE(value.get<std::string>().empty()) << id;
            }
        }
    }
    EXPECT_EQ(checked, catalogue.size()) << "the catalogue holds ids the client never produces";
}

}  // namespace
