// Arbitrary bytes as the os-release file (through its path setting) and as a
// build date. The type is 1 or 2 for a readable file, the distribution id is
// "other" or the rest of a line of the file, and a converted date is either
// empty or "DD <Russian month> YYYY HH:MM:SS".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "gui_context.h"
#include "gui_distro.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The converter reports a failed date on the standard output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr)
        return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input input(data, size);
    const std::string date(input.bytes(input.u16() % 64));
    const std::string file(input.rest());

    Zorv::Distro::SetOsReleasePath(zorv_fuzz::write_scratch("os-release", file));
    const int type = detectLinux();
    FUZZ_CHECK(type == (file.find("Astra Linux") != std::string::npos ? 2 : 1));
    g_GuiContext.distroId = "other";
    getDistributiveType();
    const std::string& id = g_GuiContext.distroId;
    FUZZ_CHECK(id == "other" || file.find("ID=" + id) != std::string::npos);
    FUZZ_CHECK(id.find('\n') == std::string::npos);

    const std::string russian = convertToRussianDate(date);
    if (!russian.empty()) {
        FUZZ_CHECK(russian.size() >= 3 + 1 + 5 + 9);
        FUZZ_CHECK(russian[2] == ' ');
        FUZZ_CHECK(russian.compare(russian.size() - 9, 1, " ") == 0);
        bool month = false;
        for (const std::string& name : rus_months)
            month = month || russian.compare(3, name.size() + 1, name + " ") == 0;
        FUZZ_CHECK(month);
    }
    return 0;
}
