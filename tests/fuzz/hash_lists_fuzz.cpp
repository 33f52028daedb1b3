// The two list readers of linqetahash, the hash file (reference digests) and
// the task file (what to hash), on the same bytes: any file is read into
// entries whose texts end inside their fields, or refused as unreadable.
#include <cstdint>
#include <cstring>
#include <string>

#include "HashFiles.h"
#include "Utils.h"
#include "fuzz_support.h"

namespace {

bool terminated(const char* field, size_t size) {
    return memchr(field, '\0', size) != nullptr;
}

void check(int (*load)(const char*, HashTable*, int*), const std::string& path,
           int unreadable) {
    HashTable table;
    int count = -1;
    const int result = load(path.c_str(), &table, &count);
    if (result != kHashOk) {
        FUZZ_CHECK(result == unreadable);
        return;
    }
    FUZZ_CHECK(count >= 1);
    FUZZ_CHECK(static_cast<size_t>(count) == table.size());
    for (const HashEntry& e : table) {
        FUZZ_CHECK(terminated(e.StartDir, sizeof e.StartDir));
        FUZZ_CHECK(terminated(e.Comment, sizeof e.Comment));
        FUZZ_CHECK(terminated(e.FileName, sizeof e.FileName));
        FUZZ_CHECK(terminated(e.HashFilePath, sizeof e.HashFilePath));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    execdir[0] = '\0';  // no second place to look
    const std::string path = zorv_fuzz::write_scratch(
        "list", std::string_view(reinterpret_cast<const char*>(data), size));
    check(LoadHashFromFile, path, kHashFileReadError);
    check(LoadHashListFromFile, path, kHashListReadError);
    return 0;
}
