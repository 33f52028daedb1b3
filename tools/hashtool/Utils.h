// Small services of linqetahash: the CP1251 <-> UTF-8 converters of its hash
// files, fixed texts, the hexadecimal digest form, algorithm names, the time
// stamp, result codes and the check report file.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

struct HashEntry;

// Result codes of the tool's operations; GetHashErrorText gives their texts.
enum HashResult : int {
    kHashOk = 0,
    kHashDataOpenError = 1,   // data file or directory not found
    kHashDataReadError = 2,   // data file could not be read
    kHashLoadParamError = 3,  // LoadHashFromFile without a path
    kHashFileOpenError = 4,
    kHashFileReadError = 5,
    kHashSaveParamError = 6,  // SaveHashToFile without a table
    kHashFileCreateError = 7,
    kHashFileWriteError = 8,
    kHashListParamError = 9,  // LoadHashListFromFile without a path
    kHashListOpenError = 10,
    kHashListReadError = 11,
};

// Algorithm values of a HashEntry.
enum HashAlgorithm : int {
    kAlgGost94 = 0,    // GOST R 34.11-94 with the system's own S-box; CP1251 hash-file text
    kAlgGost2012 = 1,  // GOST R 34.11-2012, 256-bit; UTF-8 hash-file text (any value but 0)
};

// CP1251 -> UTF-8 for the Russian letters, with the tool's own forms of Ё
// (D0 81) and ё (D1 D1); every other byte is copied. The output, terminator
// included, never exceeds `size` bytes; text that does not fit is cut.
void zorv_win1251ToUTF8(const char* src, char* out, size_t size);

// UTF-8 -> CP1251, the inverse of zorv_win1251ToUTF8 on А..я and the tool's
// own ё. Hash files and directory digests depend on this exact mapping.
void zorv_UTF8Towin1251(const char* src, char* out, size_t size);

// Converts a fixed CP1251 text to UTF-8 for printing. The result lives in a
// static 2048-byte buffer that the next call overwrites.
const char* CNV_ENC(const char* cp1251);

// Converts the text fields of an R 34.11-94 entry (read as CP1251) to UTF-8 in
// place; entries of other algorithms are left as they are.
void CNV_HI(HashEntry* entry);

// Sets entry->Hash from 64 hexadecimal digits followed by the end of the text
// or a space. Returns 0, or 1 for bad text (the entry is then unchanged).
int StringToHash32(HashEntry* entry, const char* text);

// The 64 upper-case digits of a digest, byte 0 first, cut to `size`.
void Hash32ToString(const uint8_t hash[32], char* out, size_t size);

// Display name of an algorithm value (CP1251).
const char* GetHashAlgName(int algorithm);

// Local time as "hh:mm:ss dd.mm.yyyy" in a static buffer.
const char* GetHashTime();

// Text of a result code (CP1251); "Unknown" for codes outside the table.
const char* GetHashErrorText(unsigned code);

// The report name of a check: the hash-file path with the extension "lst".
// A '.' counts as an extension only inside the last path component.
void MakeLogFileName(const char* hashFilePath, char* name, size_t nameSize);

// Creates the check report next to the hash file. The name is stored into
// `name` (when given) even when the file cannot be created; then the result
// is null and later writes are skipped.
FILE* CreateLogFile(const char* hashFilePath, char* name, size_t nameSize);

// Appends `text` and, when `lineEnd` is not 0, CR LF to the report.
void WriteLogFile(FILE* log, const char* text, int lineEnd);

// Writes `text` to the report and to standard output; the console gets LF
// where the report gets CR LF.
void WriteToLogAndPrint(FILE* log, const char* text, int lineEnd);

// Ends the report with the program line and the time, and closes it.
void CloseLogFile(FILE* log);
