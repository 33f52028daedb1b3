// Bilingual numbered message table and the process-wide UI language id
// (0 Russian, 1 English).
#pragma once

#include <cstdint>

// The UI language ids: the message table's columns, the "langID" of the UI
// preferences, the windows' language index.
enum LanguageId : int32_t { kLanguageRussian = 0, kLanguageEnglish = 1 };

// Number of rows of the message table (rows 0 to 268).
constexpr int32_t kMessageRows = 269;

// Rows: [row][kLanguageRussian], [row][kLanguageEnglish]; UTF-8, may hold printf directives.
extern const char* const FW_languages[kMessageRows][2];

// The text of `row` in the current language; a missing English cell falls
// back to Russian. "?" for a row outside 0..268 or a language id other than
// 0 and 1. The text is static.
const char* LNGS(int32_t row);

// The cell of `row` in the given column, without fallback (null when the cell
// is missing); "?" for a row or language out of range.
const char* LNGS_LNGID(int32_t row, int32_t language);

// Checks that both cells of every row hold the same number of "%" directives
// ("%%" counts as none). At the first row that differs it stores the row, its
// English text and 1 into the outputs that are not null and returns 1;
// returns 0 when every row agrees.
int LNGS_check(int32_t* badRow, const char** badText, int32_t* flag);

// The UI language id. SetLanguageID stores the id as given; callers limit it
// to a LanguageId first. Readable from any thread.
void SetLanguageID(int32_t id);
int32_t GetLanguageID();
