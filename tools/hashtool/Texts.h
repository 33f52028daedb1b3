// Fixed texts of linqetahash. They are kept in CP1251, the code page of the
// tool's R 34.11-94 hash files, and turned into UTF-8 by CNV_ENC when they are
// printed or written to a report. The sources spell them in UTF-8; cp1251()
// converts them while compiling.
#pragma once

#include <stddef.h>

namespace texts {

// A zero-terminated CP1251 text of at most N - 1 bytes.
template <size_t N>
struct Cp1251 {
    char bytes[N];
    constexpr operator const char*() const { return bytes; }
};

// UTF-8 -> CP1251 for ASCII and the letters А..я; anything else does not
// compile.
template <size_t N>
consteval Cp1251<N> cp1251(const char (&utf8)[N]) {
    Cp1251<N> text{};
    size_t out = 0;
    for (size_t i = 0; i + 1 < N;) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            text.bytes[out++] = static_cast<char>(c);
            i += 1;
            continue;
        }
        const unsigned char next = static_cast<unsigned char>(utf8[i + 1]);
        if (c == 0xD0 && next >= 0x90 && next <= 0xBF) {
            text.bytes[out++] = static_cast<char>(next + 0x30);  // А..п
        } else if (c == 0xD1 && next >= 0x80 && next <= 0x8F) {
            text.bytes[out++] = static_cast<char>(next + 0x70);  // р..я
        } else {
            throw "fixed texts hold only ASCII and the letters А..я";
        }
        i += 2;
    }
    return text;
}

inline constexpr auto kOk = cp1251("OK");
inline constexpr auto kUnknown = cp1251("Unknown");
inline constexpr auto kErrDataOpen =
    cp1251("Ошибка: Невозможно открыть файл для подсчета хэш-кода");
inline constexpr auto kErrDataRead =
    cp1251("Ошибка: Невозможно прочитать файл для подсчета хэш-кода");
inline constexpr auto kErrParams = cp1251("Ошибка: Ошибка параметров");
inline constexpr auto kErrHashOpen = cp1251("Ошибка: Невозможно открыть файл хэш-кода");
inline constexpr auto kErrHashRead = cp1251("Ошибка: Невозможно прочитать файл хэш-кода");
inline constexpr auto kErrHashCreate = cp1251("Ошибка: Невозможно создать файл хэш-кода");
inline constexpr auto kErrHashWrite = cp1251("Ошибка: Невозможно записать файл хэш-кода");
inline constexpr auto kErrListOpen = cp1251("Ошибка: Невозможно открыть файл списка");
inline constexpr auto kErrListRead = cp1251("Ошибка: Невозможно прочитать файл списка");

inline constexpr auto kAlgName94 = cp1251("ГОСТ Р 34.11-94");
inline constexpr auto kAlgName2012 = cp1251("ГОСТ Р 34.11-2012");

// Ends every hash file and check report, followed by the time.
inline constexpr auto kProgramLine = cp1251("Программа контроля целостности файлов 2.0; ");

// Printed on standard error by SaveHashToFile for an R 34.11-94 entry whose
// directory or file name the CP1251 hash file cannot hold; the name follows.
inline constexpr auto kWarnNotCp1251 = cp1251(
    "Предупреждение: имя не передается кодировкой CP1251 файла хэш-кода, "
    "проверка этой записи будет невозможна: ");

}  // namespace texts
