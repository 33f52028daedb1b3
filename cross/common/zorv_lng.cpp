#include "common/zorv_lng.h"

#include <atomic>

namespace {

// Written on the interface thread, read from any thread.
std::atomic<int32_t> LangID{0};

int count_directives(const char* text) {
    int count = 0;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        if (*p != '%')
            continue;
        if (p[1] == '%') {
            ++p;  // a literal percent sign
            continue;
        }
        ++count;
    }
    return count;
}

}  // namespace

// clang-format off
const char* const FW_languages[kMessageRows][2] = {
    /*   0 */ {"Зорвлинк", "Зорвлинк"},
    /*   1 */ {"Закрыть", "Close"},
    /*   2 */ {"Сохранить", "Save"},
    /*   3 */ {"Выход", "Exit"},
    /*   4 */ {"Отмена", "Cancel"},
    /*   5 */ {"Применить", "Apply"},
    /*   6 */ {"Да", "Yes"},
    /*   7 */ {"Нет", "No"},
    /*   8 */ {"Подключить", "Connect"},
    /*   9 */ {"Отключить", "Disconnect"},
    /*  10 */ {"Настройки", "Settings"},
    /*  11 */ {"Открыть", "Open"},
    /*  12 */ {"Ошибка", "Error"},
    /*  13 */ {"Внимание", "Warning"},
    /*  14 */ {"Неизвестная ошибка (%i)", "Unknown error (%i)"},
    /*  15 */ {"Ошибка %s: [%X] %s", "Error %s: [%X] %s"},
    /*  16 */ {"Справка", "Help"},
    /*  17 */ {"О программе", "About"},
    /*  18 */ {"Продолжить", "Continue"},
    /*  19 */ {"Назад", "Back"},
    /*  20 */ {"Обновить", "Refresh"},
    /*  21 */ {"Копировать", "Copy"},
    /*  22 */ {"Удалить", "Delete"},
    /*  23 */ {"Добавить", "Add"},
    /*  24 */ {"Ошибка! Наведите курсор для информации", "Error! Hover for info"},
    /*  25 */ {"Соединение не установлено", "Disconnected"},
    /*  26 */ {"Соединён с КЕТА", "Connected to QETA"},
    /*  27 */ {"Отключение от КЕТА", "Disconnecting from QETA"},
    /*  28 */ {"Соединение с КЕТА-IP", "Connection to QETA-IP"},
    /*  29 */ {"Соединение прервано", "Connection lost"},
    /*  30 */ {"Соединение с КЕТА", "Connecting to QETA"},
    /*  31 */ {"Ожидание ответа КЕТА", "Waiting for QETA to answer"},
    /*  32 */ {"Повторная попытка подключения", "Retrying the connection"},
    /*  33 */ {"Подключение отменено", "Connection cancelled"},
    /*  34 */ {"Данные аутентификации введены неверно", "Authentication data entered incorrectly"},
    /*  35 */ {"Требуется подтверждение входа", "Sign-in confirmation required"},
    /*  36 */ {"Внимание! Установка соединения прервана. Требуется участие пользователя", "Attention! The connection setup was interrupted. User participation required"},
    /*  37 */ {"Показать окно", "Show window"},
    /*  38 */ {"Скрыть окно", "Hide window"},
    /*  39 */ {"Состояние подключения", "Connection status"},
    /*  40 */ {"Произошло отключение. Будьте аккуратнее, соединение теперь небезопасно!", "Disconnection occurred. Be careful, the connection is now unsafe!"},
    /*  41 */ {"Внимание! Исчерпаны попытки установки соединения!", "Attention! The number of attempts has been exhausted. Failed to connect."},
    /*  42 */ {"Зорвлинк\nСоединение не установлено", "Zorvlink\nDisconnected"},
    /*  43 */ {"Зорвлинк\nИдёт подключение", "Zorvlink\nConnecting to QETA"},
    /*  44 */ {"Зорвлинк\nСоединение установлено", "Zorvlink\nConnected"},
    /*  45 */ {"Зорвлинк\nОшибка подключения", "Zorvlink\nConnection error"},
    /*  46 */ {"Зорвлинк\nИдёт отключение", "Zorvlink\nDisconnecting"},
    /*  47 */ {"Открыть Зорвлинк", "Open Zorvlink"},
    /*  48 */ {"Введите пароль базы сертификатов", "Enter the certificate database password"},
    /*  49 */ {"Пароль базы сертификатов", "Certificate database password"},
    /*  50 */ {"Неверный пароль базы сертификатов", "Wrong certificate database password"},
    /*  51 */ {"Пароль базы сертификатов не задан", "No certificate database password is set"},
    /*  52 */ {"Изменить пароль", "Change password"},
    /*  53 */ {"Обратная связь", "Feedback"},
    /*  54 */ {"Отправить отзыв", "Send feedback"},
    /*  55 */ {"Служба поддержки: обратитесь к администратору вашей сети или в службу поддержки разработчика через раздел «Обратная связь»", "Support: contact your network administrator or the developer's support team through the Feedback section"},
    /*  56 */ {"Оцените приложение", "Rate the application"},
    /*  57 */ {"Спасибо за отзыв!", "Thank you for your feedback!"},
    /*  58 */ {"Не удалось отправить отзыв", "Could not send the feedback"},
    /*  59 */ {"Ваш комментарий", "Your comment"},
    /*  60 */ {"Отправка...", "Sending..."},
    /*  61 */ {"Зорвлинк уже запущен", "Zorvlink is already running"},
    /*  62 */ {"Значок в области уведомлений", "Tray icon"},
    /*  63 */ {"Уведомления", "Notifications"},
    /*  64 */ {"Показывать уведомления", "Show notifications"},
    /*  65 */ {"Запускать при входе в систему", "Start at sign-in"},
    /*  66 */ {"Сворачивать в область уведомлений", "Minimize to the tray"},
    /*  67 */ {"Разрешите сетевое расширение Зорвлинк: Системные настройки > Основные > Объекты входа и расширения > Сетевые расширения", "Allow the Zorvlink network extension: System Settings > General > Login Items & Extensions > Network Extensions"},
    /*  68 */ {"Разрешите работу Зорвлинк в фоне: Системные настройки > Основные > Объекты входа и расширения", "Allow Zorvlink to run in the background: System Settings > General > Login Items & Extensions"},
    /*  69 */ {"Профили", "Profiles"},
    /*  70 */ {"Профиль", "Profile"},
    /*  71 */ {"Новый профиль", "New profile"},
    /*  72 */ {"Удалить профиль", "Delete profile"},
    /*  73 */ {"Имя профиля", "Profile name"},
    /*  74 */ {"Нет профилей", "No profiles"},
    /*  75 */ {"Ошибка при создании архива", "Error creating archive"},
    /*  76 */ {"Адреса серверов", "Server addresses"},
    /*  77 */ {"Адрес сервера", "Server address"},
    /*  78 */ {"Добавить адрес", "Add an address"},
    /*  79 */ {"Неверный адрес сервера", "Invalid server address"},
    /*  80 */ {"Можно указать не более четырёх адресов", "No more than four addresses can be set"},
    /*  81 */ {"Туннельная группа", "Tunnel group"},
    /*  82 */ {"Туннельные группы", "Tunnel groups"},
    /*  83 */ {"Добавить туннельную группу", "Add a tunnel group"},
    /*  84 */ {"Сертификат", "Certificate"},
    /*  85 */ {"Сертификаты", "Certificates"},
    /*  86 */ {"Выбранный сертификат", "Selected certificate"},
    /*  87 */ {"Нет доступных сертификатов", "No certificates available"},
    /*  88 */ {"Владелец", "Owner"},
    /*  89 */ {"Издатель", "Issuer"},
    /*  90 */ {"Действителен до", "Valid until"},
    /*  91 */ {"Срок действия сертификата истёк", "The certificate has expired"},
    /*  92 */ {"Срок действия сертификата истекает через %i дн.", "The certificate expires in %i days"},
    /*  93 */ {"Статистика", "Statistics"},
    /*  94 */ {"Отправлено", "Sent"},
    /*  95 */ {"Получено", "Received"},
    /*  96 */ {"Отправлено пакетов: %u", "Packets sent: %u"},
    /*  97 */ {"Получено пакетов: %u", "Packets received: %u"},
    /*  98 */ {"Отброшено пакетов: %u", "Packets dropped: %u"},
    /*  99 */ {"Время соединения", "Connection time"},
    /* 100 */ {"ОФ-Профиль", "OF-Profile"},
    /* 101 */ {"ДФ-Профиль", "TF-Profile"},
    /* 102 */ {"Язык", "Language"},
    /* 103 */ {"Язык приложения", "Application language"},
    /* 104 */ {"Русский", "Russian"},
    /* 105 */ {"English", "English"},
    /* 106 */ {"Тема оформления", "Theme"},
    /* 107 */ {"Светлая", "Light"},
    /* 108 */ {"Тёмная", "Dark"},
    /* 109 */ {"Как в системе", "System"},
    /* 110 */ {"Версия", "Version"},
    /* 111 */ {"Версия клиента: %s", "Client version: %s"},
    /* 112 */ {"Версия службы: %s", "Service version: %s"},
    /* 113 */ {"Версия драйвера: %s", "Driver version: %s"},
    /* 114 */ {"Дата сборки: %s", "Build date: %s"},
    /* 115 */ {"Сетевые настройки", "Network settings"},
    /* 116 */ {"Локальная сеть", "Local network"},
    /* 117 */ {"Разрешить доступ к локальной сети", "Allow access to the local network"},
    /* 118 */ {"Блокировать трафик вне туннеля", "Block traffic outside the tunnel"},
    /* 119 */ {"Очистить кэш DNS", "Clear DNS cache"},
    /* 120 */ {"Перезапустить адаптеры", "Restart adapters"},
    /* 121 */ {"ООО «Зорвейн»", "Zorvane LLC"},
    /* 122 */ {"© ООО «Зорвейн», 2019–2026. Все права защищены.", "© Zorvane LLC, 2019–2026. All rights reserved."},
    /* 123 */ {"Программа защищена законами об авторском праве. Незаконное копирование и распространение преследуются по закону.", "This program is protected by copyright law. Unauthorised copying and distribution are prohibited."},
    /* 124 */ {"Лицензионное соглашение", "License agreement"},
    /* 125 */ {"Зорвлинк — клиент удалённого доступа к защищённой сети через шлюз КЕТА", "Zorvlink is a remote-access client for protected networks behind a QETA gateway"},
    /* 126 */ {"Сведения о системе", "System information"},
    /* 127 */ {"Для работы Зорвлинк нужна служба Зорвлинк и модуль ядра", "Zorvlink needs the Zorvlink service and its kernel module"},
    /* 128 */ {"Настройки сохранены", "Settings saved"},
    /* 129 */ {"Не удалось сохранить настройки", "Could not save the settings"},
    /* 130 */ {"Изменения вступят в силу после переподключения", "The changes take effect after reconnecting"},
    /* 131 */ {"Настройки недоступны при подключении", "Settings are unavailable while connected"},
    /* 132 */ {"Сбросить настройки", "Reset settings"},
    /* 133 */ {"Сбросить все настройки?", "Reset all settings?"},
    /* 134 */ {"Профиль по умолчанию", "Default profile"},
    /* 135 */ {"Способ двухфакторной аутентификации", "Second factor type"},
    /* 136 */ {"Пароль", "Password"},
    /* 137 */ {"Токен", "Token"},
    /* 138 */ {"Обновление сертификатов...", "Refreshing certificates..."},
    /* 139 */ {"Сертификаты обновлены", "Certificates refreshed"},
    /* 140 */ {"Не удалось обновить сертификаты", "Could not refresh certificates"},
    /* 141 */ {"Найдено сертификатов: %i", "Certificates found: %i"},
    /* 142 */ {"Сертификат профиля не найден", "The profile's certificate was not found"},
    /* 143 */ {"Не удалось открыть хранилище сертификатов", "Could not open the certificate store"},
    /* 144 */ {"Не удалось прочитать сертификат", "Could not read the certificate"},
    /* 145 */ {"Профили обновлены по списку сертификатов", "Profiles updated from the certificate list"},
    /* 146 */ {"Экспортировать логи", "Export logs"},
    /* 147 */ {"Выгрузка логов", "Upload logs"},
    /* 148 */ {"Идёт сбор диагностической информации...", "Collecting diagnostic information..."},
    /* 149 */ {"Логи сохранены в папку %s", "Logs saved to the folder %s"},
    /* 150 */ {"Не удалось создать папку для логов", "Could not create the log folder"},
    /* 151 */ {"Не удалось открыть файл журнала", "Could not open the log file"},
    /* 152 */ {"Неизвестная ошибка при выгрузке логов", "An unknown error occurred while exporting logs"},
    /* 153 */ {"Открыть папку", "Open folder"},
    /* 154 */ {"Не удалось открыть папку: %s", "Could not open the folder: %s"},
    /* 155 */ {"Запись пакетов", "Packet capture"},
    /* 156 */ {"Начать запись пакетов", "Start packet capture"},
    /* 157 */ {"Остановить запись пакетов", "Stop packet capture"},
    /* 158 */ {"Идёт запись пакетов", "Packet capture in progress"},
    /* 159 */ {"Запись пакетов остановлена", "Packet capture stopped"},
    /* 160 */ {"Не удалось изменить состояние записи пакетов", "Could not change the packet capture state"},
    /* 161 */ {"Файл записи: %s", "Capture file: %s"},
    /* 162 */ {"Правила фильтрации", "Filter rules"},
    /* 163 */ {"Правила фильтрации обновлены", "Filter rules updated"},
    /* 164 */ {"Не удалось применить правила фильтрации", "Could not apply the filter rules"},
    /* 165 */ {"Неверный формат правил фильтрации", "Invalid filter rule format"},
    /* 166 */ {"Правило %i: неверный адрес", "Rule %i: invalid address"},
    /* 167 */ {"Правило %i: неверный порт", "Rule %i: invalid port"},
    /* 168 */ {"Разрешить", "Allow"},
    /* 169 */ {"Запретить", "Deny"},
    /* 170 */ {"Все протоколы", "All protocols"},
    /* 171 */ {"Блокировать IP-пакеты вне VPN", "Block IP packets outside the VPN"},
    /* 172 */ {"Блокировать IP-пакеты при отключённом VPN", "Block IP packets while the VPN is off"},
    /* 173 */ {"Прокси-сервер", "Proxy server"},
    /* 174 */ {"Использовать прокси-сервер", "Use a proxy server"},
    /* 175 */ {"Адрес прокси-сервера", "Proxy server address"},
    /* 176 */ {"Порт прокси-сервера", "Proxy server port"},
    /* 177 */ {"Тип прокси-сервера", "Proxy server type"},
    /* 178 */ {"Логин прокси-сервера", "Proxy server login"},
    /* 179 */ {"Пароль прокси-сервера", "Proxy server password"},
    /* 180 */ {"Неверный адрес прокси-сервера", "Invalid proxy server address"},
    /* 181 */ {"Неверный порт прокси-сервера", "Invalid proxy server port"},
    /* 182 */ {"Ошибка соединения с прокси-сервером", "Proxy server connection error"},
    /* 183 */ {"Прокси-сервер отклонил подключение (%i)", "The proxy server refused the connection (%i)"},
    /* 184 */ {"Подтверждение входа", "Sign-in confirmation"},
    /* 185 */ {"Введите OTP-код", "Enter OTP code"},
    /* 186 */ {"Введите пин токена и OTP-код", "Enter token pin and OTP code"},
    /* 187 */ {"Введите пароль", "Enter your password"},
    /* 188 */ {"Введите доменный пароль", "Enter your domain password"},
    /* 189 */ {"Логин", "Login"},
    /* 190 */ {"Пароль", "Password"},
    /* 191 */ {"OTP-код", "OTP code"},
    /* 192 */ {"Пин токена", "Token PIN"},
    /* 193 */ {"Нет сохранённых логинов", "No saved logins"},
    /* 194 */ {"Неверный OTP-код", "Wrong OTP code"},
    /* 195 */ {"Введите код полностью", "Enter the complete code"},
    /* 196 */ {"Слишком длинный логин или пароль", "The login or password is too long"},
    /* 197 */ {"Не удалось передать данные сервису. Повторите попытку.", "Could not send the data to the service. Please try again."},
    /* 198 */ {"Подтвердите вход в приложении OTP", "Confirm the sign-in in the OTP application"},
    /* 199 */ {"Выберите код в приложении OTP", "Choose number in the OTP application"},
    /* 200 */ {"Истекает через %i сек.", "Expires in %i sec"},
    /* 201 */ {"Срок действия запроса истёк", "The request has expired"},
    /* 202 */ {"Отправить новый запрос", "Send a new request"},
    /* 203 */ {"Вход отклонён", "Sign-in rejected"},
    /* 204 */ {"Вход подтверждён", "Sign-in confirmed"},
    /* 205 */ {"Требуется авторизация на каптив-портале", "Captive portal authorization is required"},
    /* 206 */ {"Не удалось открыть браузер каптив-портала", "Could not open the captive portal browser"},
    /* 207 */ {"Оцените работу приложения", "Rate how the application works"},
    /* 208 */ {"Будем признательны за ваш отзыв", "We would appreciate your feedback"},
    /* 209 */ {"Поделитесь впечатлениями", "Share your experience"},
    /* 210 */ {"Оценить", "Rate"},
    /* 211 */ {"Спасибо за оценку!", "Thank you for the rating!"},
    /* 212 */ {"Не удалось отправить оценку. Повторите попытку.", "Failed to send the rating. Please try again."},
    /* 213 */ {"Напомнить позже", "Remind me later"},
    /* 214 */ {"Больше не спрашивать", "Do not ask again"},
    /* 215 */ {"Очень плохо", "Very bad"},
    /* 216 */ {"Плохо", "Bad"},
    /* 217 */ {"Нормально", "Fair"},
    /* 218 */ {"Хорошо", "Good"},
    /* 219 */ {"Отлично", "Excellent"},
    /* 220 */ {"Оценка: %i из 5", "Rating: %i of 5"},
    /* 221 */ {"Комментарий не должен превышать %i символов", "The comment must not exceed %i characters"},
    /* 222 */ {"Сервис обратной связи недоступен", "The feedback service is unavailable"},
    /* 223 */ {"Сертификат выдан центром «%s». Выберите в настройках приложения сертификат, выданный центром «MirtCA Ext MacOS».", "The certificate was issued by \"%s\". In the application settings, choose a certificate issued by \"MirtCA Ext MacOS\"."},
    /* 224 */ {"Служба Зорвлинк недоступна", "The Zorvlink service is unavailable"},
    /* 225 */ {"Происходит подключение к службе Зорвлинк", "Connecting to the Zorvlink service"},
    /* 226 */ {"Служба Зорвлинк остановлена", "The Zorvlink service has stopped"},
    /* 227 */ {"Служба Зорвлинк снова доступна", "The Zorvlink service is available again"},
    /* 228 */ {"Сеть изменилась, выполняется переподключение", "The network changed, reconnecting"},
    /* 229 */ {"Компьютер вышел из спящего режима", "The computer woke up from sleep"},
    /* 230 */ {"Подключение к корпоративной сети", "Connecting to the corporate network"},
    /* 231 */ {"Ошибка генерации случайных чисел", "Random number generation error"},
    /* 232 */ {"Неверная версия фильтра", "Wrong filter version"},
    /* 233 */ {"Неверные данные с фильтра", "Wrong filter data"},
    /* 234 */ {"Неверное состояние фильтра", "Wrong filter state"},
    /* 235 */ {"Неверные параметры", "Wrong parameters"},
    /* 236 */ {"Ошибка создания подписи CMS", "CMS signature creation error"},
    /* 237 */ {"Ошибка расширения", "Extension error"},
    /* 238 */ {"Ошибка создания сокета", "Socket creation error"},
    /* 239 */ {"Ошибка работы сокета", "Sending socket error"},
    /* 240 */ {"Ошибка выделения памяти", "Memory allocation error"},
    /* 241 */ {"Ошибка создания SYNRQ пакета", "SYNRQ packet creation error"},
    /* 242 */ {"Ошибка при создании VPN интерфейса", "VPN interface creation error"},
    /* 243 */ {"Не удалось получить ответ от сервера SYNOKF", "No answer from server SYNOKF"},
    /* 244 */ {"Неизвестная ошибка", "Unknown error"},
    /* 245 */ {"Соединение с %i.%i.%i.%i (%i)", "Connection to %i.%i.%i.%i (%i)"},
    /* 246 */ {"Попытка: %2i(%2i)", "Attempt: %2i(%2i)"},
    /* 247 */ {"Соединение с %s", "Connecting to %s"},
    /* 248 */ {"Получен адрес %i.%i.%i.%i", "Address received: %i.%i.%i.%i"},
    /* 249 */ {"Критическая ошибка: %s", "Fatal error: %s"},
    /* 250 */ {"Критическая ошибка (%d): %s", "Fatal error (%d): %s"},
    /* 251 */ {"Ошибка инициализации приложения", "Application initialization error"},
    /* 252 */ {"Не удалось инициализировать файлы пользователя", "Could not initialize user files"},
    /* 253 */ {"Не удалось инициализировать интерфейс", "Could not initialize the interface"},
    /* 254 */ {"Не удалось загрузить каталог ошибок", "Could not load the error catalogue"},
    /* 255 */ {"Не удалось прочитать файл настроек %s", "Could not read the settings file %s"},
    /* 256 */ {"Не удалось записать файл настроек %s", "Could not write the settings file %s"},
    /* 257 */ {"Файл настроек повреждён и будет восстановлен", "The settings file is damaged and will be restored"},
    /* 258 */ {"Ошибка чтения файла конфигурации", "Could not read the configuration file"},
    /* 259 */ {"Ошибка записи файла конфигурации", "Could not write the configuration file"},
    /* 260 */ {"Неверная версия файла конфигурации", "Wrong configuration file version"},
    /* 261 */ {"Криптопровайдер не найден", "Cryptographic provider not found"},
    /* 262 */ {"Не удалось загрузить криптопровайдер %s", "Could not load the cryptographic provider %s"},
    /* 263 */ {"Ошибка инициализации криптопровайдера (%X)", "Cryptographic provider initialization error (%X)"},
    /* 264 */ {"Не удалось загрузить модуль PKCS#11", "Could not load the PKCS#11 module"},
    /* 265 */ {"Не удалось открыть базу сертификатов NSS", "Could not open the NSS certificate database"},
    /* 266 */ {"Ошибка проверки подписи (%i)", "Signature verification error (%i)"},
    /* 267 */ {"Закрытый ключ сертификата недоступен", "The certificate's private key is not available"},
    /* 268 */ {"Токен не подключён", "The token is not connected"},
};
// clang-format on

const char* LNGS(int32_t row) {
    const int32_t language = LangID.load(std::memory_order_relaxed);
    if (row < 0 || row >= kMessageRows || (language != kLanguageRussian && language != kLanguageEnglish))
        return "?";
    const char* text = FW_languages[row][language];
    if (text == nullptr && language == kLanguageEnglish)
        text = FW_languages[row][kLanguageRussian];
    return text != nullptr ? text : "";
}

const char* LNGS_LNGID(int32_t row, int32_t language) {
    if (row < 0 || row >= kMessageRows || language < kLanguageRussian || language > kLanguageEnglish)
        return "?";
    return FW_languages[row][language];
}

int LNGS_check(int32_t* badRow, const char** badText, int32_t* flag) {
    for (int32_t row = 0; row < kMessageRows; ++row) {
        if (count_directives(FW_languages[row][kLanguageRussian]) ==
            count_directives(FW_languages[row][kLanguageEnglish])) {
            continue;
        }
        if (badRow != nullptr)
            *badRow = row;
        if (badText != nullptr)
            *badText = FW_languages[row][kLanguageEnglish];
        if (flag != nullptr)
            *flag = 1;
        return 1;
    }
    return 0;
}

void SetLanguageID(int32_t id) {
    LangID.store(id, std::memory_order_relaxed);
}

int32_t GetLanguageID() {
    return LangID.load(std::memory_order_relaxed);
}
