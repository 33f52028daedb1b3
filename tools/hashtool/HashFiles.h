// The table of linqetahash and its two text files: the hash file (reference
// digests) and the task file (what to hash).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

// One file or directory tree with its reference digest. In memory all texts
// are UTF-8.
struct HashEntry {
    char StartDir[4096];      // directory holding the entry; "." when none was given
    char Comment[256];        // free text, kept in the hash file
    char FileName[4096];      // file or directory inside StartDir
    char HashFilePath[4096];  // hash file to save to; only entry 0's is used
    int64_t Size;             // bytes hashed; for a directory the sum over its files
    uint8_t Hash[32];         // the digest
    int32_t Algorithm;        // HashAlgorithm: 0 R 34.11-94, otherwise R 34.11-2012
};

// The entries of one run. It grows with the files it is loaded from.
using HashTable = std::vector<HashEntry>;
extern HashTable HashInfo;

// The program's own directory: the second place to look for a file given by a
// relative path. Empty when the program was started without a directory part;
// then there is no second place.
extern char execdir[4096];

// Looks for `key` (any letter case, also inside a longer word) at the
// positions from `pos` up to, not including, pos + window and `len`. After the
// key, spaces and '=' are skipped and the value runs to the end of its line.
// A value is copied to `out` (trailing spaces removed) only when it is not
// empty and shorter than `outSize`; then the position after its line end is
// returned (len + 1 at the end of the buffer). Otherwise `out` is empty and
// `pos` is returned.
size_t FindStringInBuf(const char* buf, size_t pos, size_t window, size_t len, const char* key,
                       char* out, size_t outSize);

// Reads a hash file into `table`. Result 0, 3 (no path or table), 4 (cannot be
// opened, also under execdir) or 5 (cannot be read, or holds no entry).
int LoadHashFromFile(const char* path, HashTable* table, int* count);

// Writes the first `count` entries to entry 0's HashFilePath. Result 0, 6 (no
// table), 7 (cannot be created) or 8 (not written whole).
int SaveHashToFile(const HashEntry* table, int count);

// Reads a task file into `table`. Result 0, 9 (no path or table), 10 (cannot
// be opened, also under execdir) or 11 (cannot be read, or holds no entry).
int LoadHashListFromFile(const char* path, HashTable* table, int* count);
