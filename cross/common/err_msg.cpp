#include "common/err_msg.h"

#include <cstdio>

#include "common/zorv_lng.h"
#include "common/zorv_log.h"

namespace {

constexpr const char* kGeneralError = "01-0100-0";

std::string error_id(int32_t number) {
    char id[16];
    std::snprintf(id, sizeof id, "01-%04d-0", int(number));
    return id;
}

struct CodeId {
    int32_t code;
    const char* id;
};

// Single codes; the ranges 44..74 and 78..82 are computed.
constexpr CodeId kSingleCodes[] = {
    {4, "01-0114-0"},     {16, "01-0115-0"},    {36, "01-0116-0"},    {-1, "01-0113-0"},
    {-2, "01-0112-0"},    {-3, "01-0111-0"},    {-4, "01-0110-0"},    {-5, "01-0109-0"},
    {-7, "01-0407-0"},    {-8, "01-0108-0"},    {-9, "01-0107-0"},    {-10, "01-0106-0"},
    {-12, "01-0105-0"},   {-13, "01-0104-0"},   {-14, "01-0103-0"},   {-15, "01-0102-0"},
    {-16, "01-0101-0"},   {-8172, "01-0400-0"}, {-8179, "01-0406-0"}, {-8180, "01-0405-0"},
    {-8181, "01-0404-0"}, {-8182, "01-0403-0"}, {-8183, "01-0402-0"}, {-8184, "01-0401-0"},
    {-9998, "01-0123-0"}, {-9999, "01-0122-0"},
};

// Codes -20000 (first) to -19987 (last): rows of the message table.
constexpr int32_t kMessageRowOfCode[] = {231, 232, 233, 234, 235, 236, 237,
                                         238, 239, 244, 240, 241, 242, 243};

}  // namespace

std::string GetDrvError(int32_t code) {
    if (code == 0)
        return "OK";
    if (code >= 44 && code <= 74)
        return error_id(code - 43);
    if (code >= 78 && code <= 82)
        return error_id(code - 28);
    for (const auto& entry : kSingleCodes) {
        if (entry.code == code)
            return entry.id;
    }
    if (code >= -20000 && code <= -19987)
        return LNGS(kMessageRowOfCode[code + 20000]);

    std::string message = "Unknown Drv error: " + std::to_string(code);
    GetLog()->WriteToLogFL(__FILE__, __LINE__, "GetDrvError", message.c_str());
    return kGeneralError;
}

int GetConnectToQETAError(int32_t stage, int32_t code, std::string& out) {
    out.clear();
    switch (stage) {
        case 1:
            out = code == 0 ? kGeneralError : GetDrvError(code);
            break;
        case 2:
        case 4:
        case 6:
        case 7:
        case 8:
        case 9:
            out = GetDrvError(code);
            break;
        case 3:
            out = "01-0125-0";
            break;
        case 5: {
            out = "01-0091-0";
            std::string message = "Socket error: " + std::to_string(code);
            GetLog()->WriteToLogFL(__FILE__, __LINE__, "GetConnectToQETAError", message.c_str());
            break;
        }
        default:
            out = kGeneralError;
            break;
    }
    return 0;
}
