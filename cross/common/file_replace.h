// Crash-safe replacement of a whole file.
#pragma once

#include <string>

// Replaces the content of `path` by `text` through a new file in the same
// folder, which is flushed to the disk and then renamed over the old file, so
// that `path` holds either the old or the new content at every moment. The
// new file takes the old file's permissions, and is no more open than them
// while it is written; a missing file is created with the process's default
// mode. New files that a process killed during its save left beside `path`
// are removed first. A symbolic link is written through. An existing
// file that this process may not write, or that is no regular file, stays as
// it is. 0 when the new file is in place, -1 when nothing was replaced, with
// errno telling why (EISDIR or EINVAL for a target that is no regular file).
int replace_file(const std::string& path, const std::string& text);

// Test seam: called with the new file's path after it was created and before
// its content is written (null: none). Returns the hook it replaces.
using ReplaceFileWriteHook = void (*)(const std::string& temp);
ReplaceFileWriteHook SetReplaceFileWriteHook(ReplaceFileWriteHook hook);
