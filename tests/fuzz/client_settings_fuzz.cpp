// Arbitrary bytes as the presentation settings file and as the UI preferences
// file. The settings either load, and then every lookup of both groups answers
// without throwing, or the load throws one of its documented errors; the
// preferences reader never throws.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "gui_settings.h"
#include "gui_ui_config.h"

namespace {

const std::string& Path() {
    static const std::string path = "/tmp/zorv-fuzz-client-settings-" + std::to_string(::getpid());
    // Registered after the string, so it runs before the string goes.
    static const bool removed_at_exit = std::atexit([] { ::unlink(path.c_str()); }) == 0;
    (void)removed_at_exit;
    return path;
}

void Write(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(Path().c_str(), "wb");
    if (f == nullptr)
        std::abort();
    if (size != 0 && std::fwrite(data, 1, size, f) != size)
        std::abort();
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Write(data, size);
    Zorv::AppSettings settings;
    bool loaded = false;
    try {
        settings = Zorv::AppSettings::load(Path());
        loaded = true;
    } catch (const nlohmann::json::exception&) {
    } catch (const std::invalid_argument&) {  // "stoul"
    } catch (const std::out_of_range&) {      // "stoul"
    } catch (const std::runtime_error&) {     // cannot open; too few groups or entries
    }
    // Outside the try: a lookup that throws ends the run.
    if (loaded) {
        for (bool group : {false, true}) {
            for (int status = -1; status <= 7; ++status) {
                const auto s = static_cast<Zorv::GUIStatus>(status);
                (void)settings.connectionStatus(s, group);
                for (int32_t level : {-1, 0, 1, 128, 255, 256})
                    (void)settings.matches(s, group, level);
            }
        }
    }

    UIConfig config;
    JSON_Read(Path(), config);  // must not throw
    return 0;
}
