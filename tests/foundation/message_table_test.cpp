#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/zorv_lng.h"

namespace {

class MessageTable : public ::testing::Test {
protected:
    ~MessageTable() override { SetLanguageID(0); }
};

TEST_F(MessageTable, RowsTheClientReads) {
    struct Row {
        int row;
        const char* ru;
        const char* en;
    } rows[] = {
        {24, "Ошибка! Наведите курсор для информации", "Error! Hover for info"},
        {26, "Соединён с КЕТА", "Connected to QETA"},
        {28, "Соединение с КЕТА-IP", "Connection to QETA-IP"},
        {30, "Соединение с КЕТА", "Connecting to QETA"},
        {34, "Данные аутентификации введены неверно", "Authentication data entered incorrectly"},
        {36, "Внимание! Установка соединения прервана. Требуется участие пользователя",
         "Attention! The connection setup was interrupted. User participation required"},
        {40, "Произошло отключение. Будьте аккуратнее, соединение теперь небезопасно!",
         "Disconnection occurred. Be careful, the connection is now unsafe!"},
        {41, "Внимание! Исчерпаны попытки установки соединения!",
         "Attention! The number of attempts has been exhausted. Failed to connect."},
        {42, "Зорвлинк\nСоединение не установлено", "Zorvlink\nDisconnected"},
        {43, "Зорвлинк\nИдёт подключение", "Zorvlink\nConnecting to QETA"},
        {44, "Зорвлинк\nСоединение установлено", "Zorvlink\nConnected"},
        {75, "Ошибка при создании архива", "Error creating archive"},
        {100, "ОФ-Профиль", "OF-Profile"},
        {231, "Ошибка генерации случайных чисел", "Random number generation error"},
        {232, "Неверная версия фильтра", "Wrong filter version"},
        {233, "Неверные данные с фильтра", "Wrong filter data"},
        {234, "Неверное состояние фильтра", "Wrong filter state"},
        {235, "Неверные параметры", "Wrong parameters"},
        {236, "Ошибка создания подписи CMS", "CMS signature creation error"},
        {237, "Ошибка расширения", "Extension error"},
        {238, "Ошибка создания сокета", "Socket creation error"},
        {239, "Ошибка работы сокета", "Sending socket error"},
        {240, "Ошибка выделения памяти", "Memory allocation error"},
        {241, "Ошибка создания SYNRQ пакета", "SYNRQ packet creation error"},
        {242, "Ошибка при создании VPN интерфейса", "VPN interface creation error"},
        {243, "Не удалось получить ответ от сервера SYNOKF", "No answer from server SYNOKF"},
        {244, "Неизвестная ошибка", "Unknown error"},
    };
    for (const auto& r : rows) {
        SetLanguageID(0);
        EXPECT_STREQ(LNGS(r.row), r.ru) << r.row;
        SetLanguageID(1);
        EXPECT_STREQ(LNGS(r.row), r.en) << r.row;
        EXPECT_STREQ(LNGS_LNGID(r.row, 0), r.ru) << r.row;
        EXPECT_STREQ(LNGS_LNGID(r.row, 1), r.en) << r.row;
    }
}

TEST_F(MessageTable, EveryRowIsPresentInBothLanguages) {
    EXPECT_STREQ(LNGS_LNGID(0, 0), "Зорвлинк");
    EXPECT_STREQ(LNGS_LNGID(0, 1), "Зорвлинк");
    EXPECT_STREQ(LNGS_LNGID(14, 1), "Unknown error (%i)");
    EXPECT_STREQ(LNGS_LNGID(15, 1), "Error %s: [%X] %s");
    for (int row = 0; row < kMessageRows; ++row) {
        for (int language : {0, 1}) {
            ASSERT_NE(FW_languages[row][language], nullptr) << row;
            EXPECT_GT(std::strlen(FW_languages[row][language]), 0u) << row;
        }
    }
    int32_t badRow = -1, flag = 0;
    const char* badText = nullptr;
    EXPECT_EQ(LNGS_check(&badRow, &badText, &flag), 0) << badRow << " " << (badText ? badText : "");
    EXPECT_EQ(LNGS_check(nullptr, nullptr, nullptr), 0);
}

TEST_F(MessageTable, OutOfRangeGivesAQuestionMark) {
    struct Case {
        int language, row;
        const char* text;
    } cases[] = {
        {0, -1, "?"},
        {0, 269, "?"},
        {1, 269, "?"},
        {0, INT32_MIN, "?"},
        {2, 24, "?"},
        {-1, 24, "?"},
        {0, 268, FW_languages[268][0]},
        {1, 268, FW_languages[268][1]},
        {0, 0, "Зорвлинк"},
    };
    for (const auto& c : cases) {
        SetLanguageID(c.language);
        EXPECT_STREQ(LNGS(c.row), c.text) << c.language << " " << c.row;
    }
    EXPECT_STREQ(LNGS_LNGID(269, 0), "?");
    EXPECT_STREQ(LNGS_LNGID(24, 2), "?");
    EXPECT_STREQ(LNGS_LNGID(24, -1), "?");
}

TEST_F(MessageTable, LanguageIdIsStoredAsGivenAndReadAtOnce) {
    EXPECT_EQ(GetLanguageID(), 0);
    SetLanguageID(1);
    EXPECT_EQ(GetLanguageID(), 1);
    EXPECT_STREQ(LNGS(244), "Unknown error");
    SetLanguageID(7);
    EXPECT_EQ(GetLanguageID(), 7);
    SetLanguageID(0);
    EXPECT_STREQ(LNGS(244), "Неизвестная ошибка");
}

}  // namespace
