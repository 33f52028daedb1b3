// Arbitrary bytes through the code input's three UTF-8 functions, against a
// model of their own: the characters start at the bytes that are not
// continuation bytes (10xxxxxx). Offsets stay inside the text, a slice is the
// text between two character starts, and a slice of a slice is the slice of
// the text with the indexes added up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "zorv_windows/authSecondFactorController.h"

namespace {

using C = Zorv::AuthSecondFactorController;

struct Model {
    explicit Model(const std::string& text) : size(text.size()) {
        for (size_t i = 0; i < text.size(); ++i)
            if ((static_cast<unsigned char>(text[i]) >> 6) != 2)
                starts.push_back(i);
    }
    size_t byteOffset(int index) const {
        const size_t k = index <= 0 ? 0 : size_t(index);
        return k < starts.size() ? starts[k] : size;
    }
    int characterOffset(int byte) const {
        if (byte <= 0)
            return 0;
        int n = 0;
        for (size_t start : starts)
            n += start < size_t(byte) ? 1 : 0;
        return n;
    }
    // [begin, end) of the slice, or begin == end for an empty one.
    std::pair<size_t, size_t> slice(int from, int to) const {
        if (from < 0 || (to >= 0 && to <= from) || size_t(from) >= starts.size())
            return {0, 0};
        const size_t begin = starts[size_t(from)];
        const size_t end = to < 0 || size_t(to) >= starts.size() ? size : starts[size_t(to)];
        return {begin, end};
    }
    size_t size;
    std::vector<size_t> starts;
};

int Index(zorv_fuzz::Input& input) {
    return int(int16_t(input.u16()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input input(data, size);
    const int from = Index(input), to = Index(input), byte = Index(input);
    const int from2 = Index(input) % 64, to2 = Index(input) % 64;
    const std::string text(input.rest());
    const Model model(text);

    const int offset = C::codeByteOffset(text, from);
    FUZZ_CHECK(offset >= 0 && size_t(offset) <= text.size());
    FUZZ_CHECK(size_t(offset) == model.byteOffset(from));

    const int characters = C::codeCharacterOffset(text, byte);
    FUZZ_CHECK(characters >= 0 && size_t(characters) <= model.starts.size());
    FUZZ_CHECK(characters == model.characterOffset(byte));

    const std::string slice = C::codeSlice(text, from, to);
    const auto [begin, end] = model.slice(from, to);
    FUZZ_CHECK(slice == text.substr(begin, end - begin));

    // A slice starts at a character, so its characters are the text's from
    // `from` on, and slicing it again is slicing the text further along.
    if (!slice.empty() && from2 >= 0 && to2 >= 0) {
        const std::string inner = C::codeSlice(slice, from2, to2);
        const int outerTo = to < 0 ? int(model.starts.size()) : to;
        const int innerTo = from + to2 < outerTo ? from + to2 : outerTo;
        const std::string expected = from + from2 < innerTo ? C::codeSlice(text, from + from2, innerTo) : "";
        FUZZ_CHECK(inner == expected);
        FUZZ_CHECK(C::codeCharacterOffset(slice, int(slice.size())) ==
                   (outerTo < int(model.starts.size()) ? outerTo : int(model.starts.size())) - from);
    }
    return 0;
}
