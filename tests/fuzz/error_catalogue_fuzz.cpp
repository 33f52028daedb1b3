// The error catalogue loader: a file that is refused leaves the previous
// catalogue in place; one that is taken gives a catalogue whose look-ups agree
// with its id list.
#include <cstdint>
#include <string>
#include <vector>

#include "common/zorv_error_interpreter.h"
#include "fuzz_support.h"

namespace {

// The second entry has no Russian block and no description, so the baseline itself holds an
// incomplete translation.
constexpr char kBaseline[] = R"({
  "01-0100-0": {"ru": {"title": "т", "description": "о"}, "en": {"title": "t", "description": "d"}},
  "01-0129-0": {"en": {"title": "English only"}}
})";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZorvErrorInterpreter& catalogue = *ZorvErrorInterpreter::getInstance();
    // The catalogue is one shared instance that keeps whatever the previous input loaded, so each
    // run puts the baseline back before taking the id list to compare with.
    FUZZ_CHECK(catalogue.loadFromJson(zorv_fuzz::write_scratch("baseline.json", kBaseline)));
    const std::vector<std::string> before = catalogue.getAllErrorIds();

    const std::string path = zorv_fuzz::write_scratch(
        "zorv_errors.json", std::string_view(reinterpret_cast<const char*>(data), size));
    if (!catalogue.loadFromJson(path)) {
        FUZZ_CHECK(catalogue.getAllErrorIds() == before);
        // Equal id lists would not show overwritten texts, so one known title is read as well.
        FUZZ_CHECK(catalogue.getTitle("01-0100-0", ZorvErrorInterpreter::English) == "t");
        return 0;
    }
    const std::vector<std::string> ids = catalogue.getAllErrorIds();
    FUZZ_CHECK(!ids.empty());
    FUZZ_CHECK(ids.size() == catalogue.getErrorCount());
    for (size_t i = 0; i < ids.size(); ++i) {
        const std::string& id = ids[i];
        // Strictly ascending order also rules out duplicate ids; i == 0 has no predecessor to
        // compare.
        FUZZ_CHECK(i == 0 || ids[i - 1] < id);
        FUZZ_CHECK(catalogue.hasError(id));
        const std::string full = catalogue.getFullError(id);
        // rfind from position 0 can match only at the start, so 01-0100-0 must give a text
        // beginning with [01-0100-0].
        FUZZ_CHECK(full.rfind("[" + id + "]", 0) == 0);
        for (auto language : {ZorvErrorInterpreter::Russian, ZorvErrorInterpreter::English}) {
            // The marker exposes a look-up that reports success without writing its outputs.
            std::string title = "unset", description = "unset";
            FUZZ_CHECK(catalogue.getErrorInfo(id, title, description, language));
            FUZZ_CHECK(title == catalogue.getTitle(id, language));
            FUZZ_CHECK(description == catalogue.getDescription(id, language));
            if (catalogue.hasTranslation(id, language))
                FUZZ_CHECK(!title.empty() && !description.empty());
        }
    }
    return 0;
}
