// Digests of files and directory trees for linqetahash.
//
// A file's digest covers its bytes. A directory's digest covers one stream:
// for each member in ascending byte order of the names, the member's name
// followed by the member's own stream, with nothing between the parts. Names
// enter as the directory gives them for R 34.11-2012 and in the tool's CP1251
// form for R 34.11-94. The size of a directory is the sum over its files.
#pragma once

#include <stdio.h>

#include "HashFiles.h"

// Hashes StartDir/FileName of `entry` with its Algorithm into entry->Hash and
// sets entry->Size. A relative path that does not exist is looked for under
// execdir too; when found there, a relative HashFilePath moves there as well.
// Result 0, 1 (not found, not a file or directory, out of memory) or 2 (read
// error). Members of a tree that cannot be opened, are neither file nor
// directory, lead back to a directory on their own path or lie too deep add
// only their names, with a warning on standard error.
int CalcQETAHash(HashEntry* entry);

// Feeds the stream of `entry` into the open digest and adds to entry->Size.
int CalcQETAHashStep(HashEntry* entry);

// Feeds the bytes of an open file into the open digest and sets entry->Size to
// the file's length. Result 0, 1 (no file) or 2 (read error).
int CalcQETAHashFile(HashEntry* entry, FILE* file);
