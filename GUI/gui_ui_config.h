// The stored UI preferences and their file "inteface.conf" (the name as it has
// always been spelled): one JSON object with "currentSchema" and "langID".
#pragma once

#include <cstdint>
#include <string>

#include "common/zorv_lng.h"

// The "currentSchema" of the light appearance; any other value is dark.
inline constexpr int32_t kSchemaLight = 1;

struct UIConfig {
    int32_t langID = kLanguageRussian;  // a LanguageId
    int32_t currentSchema = 0;          // kSchemaLight or dark
};

// Fills `config` from the file: both fields together (0 for a missing key), or
// neither when the file cannot be opened or read, is not strict JSON, is not
// an object or holds a key whose value is not a number or boolean (or a
// fraction beyond 64 bits). Integers keep their low 32 bits; fractions are cut
// toward zero. Never throws, logs nothing.
void JSON_Read(const std::string& path, UIConfig& config);

// Writes the object with both keys, sorted, indented by two spaces, without a
// final line break, through a new file renamed over the old one. 0 when it
// is in place; -1 when it could not be written, which is logged with the path
// and the reason, the old file left as it was.
int JSON_Write(const std::string& path, const UIConfig& config);
