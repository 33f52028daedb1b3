/*
 * Keeps one scratch folder per process for the fuzz targets: the first write creates it through
 * scratch_dir, later ones reuse it, and a failed setup or write aborts the run.
 */
#include "fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace zorv_fuzz {

namespace {

std::string make_scratch_dir() {
    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X characters in place, so the
    // pattern becomes the folder's path.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zorv-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        perror("mkdtemp");
        abort();
    }
    // Never deleted, so the path still exists when the exit handler, which can capture nothing,
    // reads it.
    static std::string* remove_at_exit = new std::string(pattern);
    atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(*remove_at_exit, ignored);
    });
    return pattern;
}

}  // namespace

const std::string& scratch_dir() {
    static const std::string dir = make_scratch_dir();
    return dir;
}

std::string write_scratch(const std::string& name, std::string_view bytes) {
    const std::string path = scratch_dir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Tested after close, so a failed flush of buffered bytes is caught too.
    if (!out) {
        perror(path.c_str());
        abort();
    }
    return path;
}

std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace zorv_fuzz
