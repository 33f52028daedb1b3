// The settings file: a fuzzed file, then a fuzzed sequence of gets, sets and
// deletes, checked against a model of what the getters must read. A value
// set reads back, a deleted name is gone, and no other name's value changes.
//
// Input: file length (2 bytes; 0xFFFF: no file), the file, then operations of
// a kind-and-name byte and, for a set, the value length and the value's bytes
// (at most 16 operations).
#include <unistd.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "common/registry.h"
#include "fuzz_support.h"

namespace {

using zorv_fuzz::Input;

const char* const kNames[] = {"LogFileMaxSize", "WriteLog", "a", "ab", "Text", "x_1"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

std::optional<std::string> get(const char* dir, const char* name) {
    char value[2048];
    if (!Registry_RegGetValueString(dir, name, value, sizeof value))
        return std::nullopt;
    return std::string(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const std::string& dir = zorv_fuzz::scratch_dir();
    const std::string path = dir + "/registry";
    const uint16_t file_length = in.u16();
    if (file_length == 0xFFFF)
        ::unlink(path.c_str());
    else
        zorv_fuzz::write_scratch("registry", in.bytes(file_length));

    // What the getters read before any change.
    std::optional<std::string> model[kNameCount];
    for (size_t i = 0; i < kNameCount; ++i)
        model[i] = get(dir.c_str(), kNames[i]);

    // A few operations per input keep the runs fast; longer sequences add
    // little that several short ones do not.
    for (int step = 0; step < 16 && !in.empty(); ++step) {
        const uint8_t op = in.byte();
        const size_t which = (op >> 2) % kNameCount;
        const char* name = kNames[which];
        switch (op & 3) {
        case 0:
        case 3:
            break;  // a read: the check below
        case 1: {
            // A value of 1..64 bytes as the writer can store it: no line
            // break, no NUL and no "%", which end a value when it is read.
            std::string value(in.bytes(1 + in.byte() % 64));
            if (value.empty())
                value = "v";
            for (char& c : value) {
                if (c == '\n' || c == '\r' || c == '\0' || c == '%')
                    c = '_';
            }
            const int ok = Registry_RegSetValueString(dir.c_str(), name, value.c_str(),
                                                      static_cast<int32_t>(value.size()));
            FUZZ_CHECK(ok == 1);
            model[which] = value;
            break;
        }
        case 2: {
            const bool exists = ::access(path.c_str(), F_OK) == 0;
            FUZZ_CHECK(Registry_RegDelValue(dir.c_str(), name) == (exists ? 1 : 0));
            model[which] = std::nullopt;
            break;
        }
        }
        for (size_t i = 0; i < kNameCount; ++i) {
            const std::optional<std::string> now = get(dir.c_str(), kNames[i]);
            if (now != model[i]) {
                fprintf(stderr, "%s: read \"%s\", expected \"%s\"\n", kNames[i],
                        now ? now->c_str() : "<missing>", model[i] ? model[i]->c_str() : "<missing>");
                FUZZ_CHECK(now == model[i]);
            }
        }
    }
    return 0;
}
