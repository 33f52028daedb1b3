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

// Console texts of the run.
inline constexpr auto kBanner = cp1251("Программа контроля целостности файлов. Версия 2.0");
inline constexpr auto kUsage = cp1251(
    "Использование:\n"
    "\n"
    "linqetahash [-C] \"Hash File\" [-S]\n"
    "   - Проверка хэш-кода \"Hash File\";\n"
    "linqetahash -H \"File\" \"Hash File\" [\"Комментарий\"] [-HASH94] [-S]\n"
    "   - Подсчет хэш-кода файла \"File\" и результат в файл \"Hash File\";\n"
    "linqetahash -L \"File\" [\"Hash File\"] [-HASH94] [-S]\n"
    "   - Создание хэш-кода на файлы из списка \"File\" в \"Hash File\".\n"
    "     Если \"Hash File\" не указан, то он берется из из файла списка \"File\";\n"
    "linqetahash -L -? [-S]\n"
    "   - Описание формата файла-задания для расчета хэш-кодов;\n"
    "linqetahash -? [-S]\n"
    "   - Вывод справки;\n"
    "Необязательный параметр \"-S\" отключает требование нажатия клавиши\n"
    "     по окончании работы.\n"
    "Кодировка текстовых файлов - UTF-8.\n");
inline constexpr auto kTaskFileHelp = cp1251(
    "Формат файла-задания для расчета хэш-кодов:\n"
    "Puthsh = Путь к файлу для сохранения расчетов хэш-кодов\n"
    "\n"
    "[Комментарий 1]\n"
    "StartDir = Путь к файлу 1\n"
    "FILE = Имя файла 1\n"
    "\n"
    "[Комментарий 2]\n"
    "StartDir = Путь к файлу 2\n"
    "FILE =Имя файла 2\n"
    "\n"
    "и т.д...\n"
    "Кодировка текстового файла - UTF-8.\n");
inline constexpr auto kInvalidParams = cp1251("\nНеверные параметры командной строки\n");
inline constexpr auto kPressAnyKey = cp1251("\nНажмите любую клавишу для продолжения...\n");

inline constexpr auto kCheckingHashOf = cp1251("\nПроверка хэш-кода на \"");
inline constexpr auto kComputingHashOf = cp1251("Расчет хэш-кода на \"");
inline constexpr auto kFileAfterComment = cp1251("\"\nФайл: \"");
inline constexpr auto kAlgorithmAfterName = cp1251("\"\nАлгоритм хэш-кода: ");
inline constexpr auto kAlgorithm = cp1251("Алгоритм хэш-кода: ");
inline constexpr auto kReferenceHash = cp1251("Эталонный хэш-код:    ");
inline constexpr auto kComputedHash = cp1251("Рассчитанный хэш-код: ");
inline constexpr auto kSizeMismatch =
    cp1251("Результат: Ошибка! Размер файла НЕ СОВПАДАЕТ с эталонным!");
inline constexpr auto kHashMismatch =
    cp1251("Результат: Ошибка! Рассчитанный хэш-код НЕ СОВПАДАЕТ с эталонным!");
inline constexpr auto kHashMatches =
    cp1251("Результат: Верно. Рассчитанный хэш-код совпадает с эталонным.");
inline constexpr auto kReport = cp1251("\nОтчет: \"");
inline constexpr auto kResultIn = cp1251("\nРезультат в: \"");

// Printed on standard error, followed by the member's path, for a member of a
// directory tree that adds only its name to the digest.
inline constexpr auto kWarnCannotOpen =
    cp1251("Предупреждение: не удалось открыть, в хэш-код вошло только имя: ");
inline constexpr auto kWarnNotRegular =
    cp1251("Предупреждение: не обычный файл и не каталог, в хэш-код вошло только имя: ");
inline constexpr auto kWarnLoop =
    cp1251("Предупреждение: ссылка на каталог выше по пути, в хэш-код вошло только имя: ");
inline constexpr auto kWarnTooDeep =
    cp1251("Предупреждение: слишком глубокая вложенность, в хэш-код вошло только имя: ");

}  // namespace texts
