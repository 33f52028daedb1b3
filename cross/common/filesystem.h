// File-system tests and small file operations of the desktop client.
#pragma once

#include <string>

// True when the path can be examined and is a directory.
bool dir_exists(const std::string& path);

// Creates the directory with permission 0755 (as limited by the umask). True
// when it was created or a directory of that name already exists; false for
// anything else, an existing file of that name included.
bool make_dir(const std::string& path);

// Copies the whole content of `from` into `to` (created or truncated). True
// only when both could be opened and every byte was read and written.
bool copy_file(const std::string& from, const std::string& to);

// True when the file can be opened for reading.
bool file_exists(const std::string& path);

// Opens `path` with `flags` (O_RDWR, O_WRONLY or O_APPEND forms; no O_CREAT),
// creating it first when it is missing. A file created here gets permission
// 0644 whatever the umask; an existing file keeps its permissions. Returns
// the descriptor (close-on-exec) or -1.
int open_create_0644(const char* path, int flags);
