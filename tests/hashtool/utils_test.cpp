// Converters, fixed texts, digest text, codes and the check report.
#include "Utils.h"

#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HashFiles.h"
#include "Texts.h"
#include "hashtool_test_support.h"

namespace {

using hashtool_test::Bytes;
using hashtool_test::Hex;
using hashtool_test::read_file;
using hashtool_test::TempDir;

std::string ToUtf8(const std::string& cp1251, size_t size = 4096) {
    std::vector<char> out(size, '\x7f');
    zorv_win1251ToUTF8(cp1251.c_str(), out.data(), out.size());
    return out.data();
}

std::string ToCp1251(const std::string& utf8, size_t size = 4096) {
    std::vector<char> out(size, '\x7f');
    zorv_UTF8Towin1251(utf8.c_str(), out.data(), out.size());
    return out.data();
}

std::string AllLettersCp1251() {
    std::string letters;
    for (int c = 0xC0; c <= 0xFF; ++c) {
        letters.push_back(static_cast<char>(c));
    }
    return letters;
}

TEST(Win1251ToUtf8, MapsLettersLikeIconvAndCopiesOtherBytes) {
    const std::string letters = AllLettersCp1251();
    if (hashtool_test::HaveCommand("iconv")) {
        TempDir dir;
        hashtool_test::WriteFile(dir / "letters", letters);
        EXPECT_EQ(Hex(ToUtf8(letters)), Hex(hashtool_test::IconvFromCp1251(dir / "letters")));
    }
    EXPECT_EQ(ToUtf8(letters).size(), 2 * letters.size());
    // ASCII and the other upper-half bytes pass unchanged.
    EXPECT_EQ(Hex(ToUtf8(Bytes("41 7e 80 96 a9 b1 bf"))), "41 7e 80 96 a9 b1 bf");
}

TEST(Win1251ToUtf8, HasItsOwnFormsOfYo) {
    // Ёлка
    EXPECT_EQ(Hex(ToUtf8(Bytes("a8 eb ea e0"))), "d0 81 d0 bb d0 ba d0 b0");
    // ё becomes two equal bytes, not the standard d1 91.
    EXPECT_EQ(Hex(ToUtf8(Bytes("b8"))), "d1 d1");
}

TEST(Utf8ToWin1251, ConvertsPairsInOrder) {
    struct Case {
        const char* utf8;
        const char* cp1251;
    } const cases[] = {
        {"d0 81 d0 bb d0 ba d0 b0", "b1 eb ea e0"},  // standard Ёлка: Ё is lost as b1
        {"d1 d1", "b8"},                             // the tool's own ё
        {"d1 91", "01"},                             // standard ё
        {"81 41 42", "a8 42"},                       // 0x81 takes the byte after it
        {"d0 90 d0 bf d1 80 d1 8f", "c0 ef f0 ff"},  // А п р я
        {"41 c3 a9 7a", "41 c3 a9 7a"},              // other bytes are copied
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Hex(ToCp1251(Bytes(c.utf8))), c.cp1251) << c.utf8;
    }
}

TEST(Utf8ToWin1251, LeadByteBeforeTheEndIsCopiedAlone) {
    // The terminator is never taken as the second byte of a pair.
    for (const char* lead : {"81", "d0", "d1"}) {
        std::vector<char> out(8, '\x7f');
        const std::string text = Bytes("41") + Bytes(lead);
        zorv_UTF8Towin1251(text.c_str(), out.data(), out.size());
        EXPECT_EQ(Hex(out.data()), "41 " + std::string(lead)) << lead;
        EXPECT_EQ(out[2], '\0');
        EXPECT_EQ(out[3], '\x7f') << "nothing written after the terminator";
    }
}

TEST(Cp1251Converters, AreInverseOnRussianLettersAndTheToolsYo) {
    const std::string text = AllLettersCp1251() + Bytes("b8") + "abc 123";
    EXPECT_EQ(Hex(ToCp1251(ToUtf8(text))), Hex(text));
}

TEST(Cp1251Converters, NeverWriteBeyondTheSize) {
    // CP1251 -> UTF-8 converts a byte only while fewer than size - 2 bytes are out.
    EXPECT_EQ(Hex(ToUtf8(Bytes("c6 c6 c6"), 5)), "d0 96 d0 96");
    EXPECT_EQ(ToUtf8("abcdef", 5), "abc");
    EXPECT_EQ(ToUtf8("abc", 2), "");
    EXPECT_EQ(ToCp1251("abcdef", 4), "abc");
    EXPECT_EQ(Hex(ToCp1251(Bytes("d0 96 d0 96 d0 96"), 3)), "c6 c6");

    std::vector<char> guard(4, '\x7f');
    zorv_win1251ToUTF8(Bytes("c6 c6").c_str(), guard.data(), 3);
    EXPECT_EQ(Hex(std::string(guard.data(), 4)), "d0 96 00 7f");
}

TEST(CnvEnc, CutsLongTextsAt2047Bytes) {
    const std::string text(2100, '\xC6');  // Ж
    const std::string out = CNV_ENC(text.c_str());
    EXPECT_EQ(out.size(), 2046u);
    EXPECT_EQ(out.substr(0, 4), "ЖЖ");
}

TEST(CnvEnc, RendersTheFixedTexts) {
    EXPECT_STREQ(CNV_ENC(texts::kProgramLine), "Программа контроля целостности файлов 2.0; ");
    EXPECT_EQ(Hex(std::string(texts::kAlgName94)), "c3 ce d1 d2 20 d0 20 33 34 2e 31 31 2d 39 34");
}

TEST(CnvHi, ConvertsOnlyR341194Entries) {
    HashEntry entry{};
    strcpy(entry.StartDir, Bytes("e4 e8 f0").c_str());
    strcpy(entry.Comment, Bytes("ea").c_str());
    strcpy(entry.FileName, Bytes("f4 e0 e9 eb").c_str());
    strcpy(entry.HashFilePath, Bytes("f5 2e 68").c_str());

    HashEntry other = entry;
    other.Algorithm = kAlgGost2012;
    CNV_HI(&other);
    EXPECT_EQ(Hex(other.FileName), "f4 e0 e9 eb");

    entry.Algorithm = kAlgGost94;
    CNV_HI(&entry);
    EXPECT_STREQ(entry.StartDir, "дир");
    EXPECT_STREQ(entry.Comment, "к");
    EXPECT_STREQ(entry.FileName, "файл");
    EXPECT_STREQ(entry.HashFilePath, "х.h");
}

TEST(CnvHi, CutsToTheFieldSize) {
    HashEntry entry{};
    entry.Algorithm = kAlgGost94;
    memset(entry.Comment, '\xC6', sizeof entry.Comment - 1);
    CNV_HI(&entry);
    EXPECT_EQ(strlen(entry.Comment), 254u);
}

TEST(StringToHash32, AcceptsSixtyFourDigitsFollowedByEndOrSpace) {
    const std::string digits = "00112233445566778899aabbccddeeffAABBCCDDEEFF0123456789abcdefABCD";
    struct Case {
        std::string text;
        int result;
    } const cases[] = {
        {digits, 0},
        {digits + " tail", 0},
        {digits.substr(0, 63), 1},
        {digits + "0", 1},
        {digits.substr(0, 10) + "g" + digits.substr(11), 1},
        {"", 1},
    };
    for (const Case& c : cases) {
        HashEntry entry{};
        EXPECT_EQ(StringToHash32(&entry, c.text.c_str()), c.result) << c.text;
        if (c.result == 0) {
            EXPECT_EQ(entry.Hash[0], 0x00);
            EXPECT_EQ(entry.Hash[5], 0x55);
            EXPECT_EQ(entry.Hash[10], 0xAA);
            EXPECT_EQ(entry.Hash[31], 0xCD);
        }
    }
}

TEST(Hash32ToString, PrintsUpperCaseByteZeroFirstAndCutsToSize) {
    uint8_t hash[32];
    for (int i = 0; i < 32; ++i) {
        hash[i] = static_cast<uint8_t>(i * 8 + 3);
    }
    char text[128];
    Hash32ToString(hash, text, sizeof text);
    EXPECT_STREQ(text, "030B131B232B333B434B535B636B737B838B939BA3ABB3BBC3CBD3DBE3EBF3FB");
    HashEntry entry{};
    ASSERT_EQ(StringToHash32(&entry, text), 0);
    EXPECT_EQ(memcmp(entry.Hash, hash, 32), 0);

    char shortText[6];
    Hash32ToString(hash, shortText, sizeof shortText);
    EXPECT_STREQ(shortText, "030B1");
}

TEST(ToolTexts, AlgorithmNames) {
    EXPECT_STREQ(CNV_ENC(GetHashAlgName(0)), "ГОСТ Р 34.11-94");
    for (int other : {1, 2, -1}) {
        EXPECT_STREQ(CNV_ENC(GetHashAlgName(other)), "ГОСТ Р 34.11-2012") << other;
    }
}

TEST(ToolTexts, ResultCodes) {
    const char* const expected[] = {
        "OK",
        "Ошибка: Невозможно открыть файл для подсчета хэш-кода",
        "Ошибка: Невозможно прочитать файл для подсчета хэш-кода",
        "Ошибка: Ошибка параметров",
        "Ошибка: Невозможно открыть файл хэш-кода",
        "Ошибка: Невозможно прочитать файл хэш-кода",
        "Ошибка: Ошибка параметров",
        "Ошибка: Невозможно создать файл хэш-кода",
        "Ошибка: Невозможно записать файл хэш-кода",
        "Ошибка: Ошибка параметров",
        "Ошибка: Невозможно открыть файл списка",
        "Ошибка: Невозможно прочитать файл списка",
    };
    for (unsigned code = 0; code < std::size(expected); ++code) {
        EXPECT_STREQ(CNV_ENC(GetHashErrorText(code)), expected[code]) << code;
    }
    for (unsigned code : {12u, 255u, static_cast<unsigned>(-1)}) {
        EXPECT_STREQ(GetHashErrorText(code), "Unknown") << code;
    }
}

TEST(ToolTexts, TimeStamp) {
    const std::string stamp = GetHashTime();
    EXPECT_TRUE(hashtool_test::IsTimeStamp(stamp)) << stamp;
}

TEST(CheckReportName, TakesTheExtensionFromTheLastComponentOnly) {
    struct Case {
        const char* hashFile;
        const char* report;
    } const cases[] = {
        {"hashes", "hashes.lst"},
        {"list.hsh", "list.lst"},
        {"list.HSH", "list.lst"},
        {"a.b.c", "a.b.lst"},
        {"x.LST", "x.LST.lst"},
        {"a.lst", "a.lst.lst"},
        {".hsh", ".hsh.lst"},
        {"lst", "lst.lst"},
        {"dir/.hsh", "dir/.hsh.lst"},
        {"../hashes", "../hashes.lst"},
        {"/data/v1.2/hashes", "/data/v1.2/hashes.lst"},
        {"/data/v1.2/hashes.hsh", "/data/v1.2/hashes.lst"},
        {"файлы.хэш", "файлы.lst"},
    };
    for (const Case& c : cases) {
        char name[4096];
        MakeLogFileName(c.hashFile, name, sizeof name);
        EXPECT_STREQ(name, c.report) << c.hashFile;
    }
}

TEST(CheckReportName, StaysWithinItsLimitsAndTheBuffer) {
    const std::string longPath(5000, 'a');
    char name[4096];
    MakeLogFileName(longPath.c_str(), name, sizeof name);
    EXPECT_EQ(strlen(name), 4095u);
    EXPECT_EQ(std::string(name).substr(4090), "aaaa.");

    char small[8];
    MakeLogFileName("list.hsh", small, sizeof small);
    EXPECT_STREQ(small, "list.ls");
}

TEST(CheckReportFile, WritesCrLfToTheFileAndLfToTheConsole) {
    TempDir dir;
    const std::string hashFile = dir / "check.hsh";
    char name[4096];
    FILE* log = CreateLogFile(hashFile.c_str(), name, sizeof name);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(std::string(name), dir / "check.lst");

    testing::internal::CaptureStdout();
    WriteToLogAndPrint(log, "\nПроверка ", 0);
    WriteToLogAndPrint(log, "строка", 1);
    WriteLogFile(log, "только отчет", 1);
    const std::string console = testing::internal::GetCapturedStdout();
    CloseLogFile(log);

    EXPECT_EQ(console, "\nПроверка строка\n");
    const std::string report = read_file(name);
    EXPECT_EQ(hashtool_test::WithoutTime(report),
              "\nПроверка строка\r\nтолько отчет\r\nПрограмма контроля целостности файлов 2.0; ");
}

TEST(CheckReportFile, MissingReportStillNamesItAndPrints) {
    TempDir dir;
    const std::string hashFile = dir / "no-such-dir/check.hsh";
    char name[4096];
    FILE* log = CreateLogFile(hashFile.c_str(), name, sizeof name);
    EXPECT_EQ(log, nullptr);
    EXPECT_EQ(std::string(name), dir / "no-such-dir/check.lst");

    testing::internal::CaptureStdout();
    WriteToLogAndPrint(log, "итог", 1);
    CloseLogFile(log);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "итог\n");

    EXPECT_EQ(CreateLogFile(nullptr, name, sizeof name), nullptr);
    EXPECT_STREQ(name, "");
}

}  // namespace
