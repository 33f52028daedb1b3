// The UTF-8 functions behind the code input's CodeInputUtils: byte offset of a
// character, characters before a byte offset, and a slice by characters, on
// well-formed text of every character width, on malformed text, and on random
// texts checked against python's slicing by code points.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support.h"
#include "zorv_windows/authSecondFactorController.h"

namespace {

using C = Zorv::AuthSecondFactorController;

TEST(CodeText, TheExamplesOfTheCodeInput) {
    const std::string five = "abcde";
    EXPECT_EQ(C::codeSlice(five, 1, 3), "bc");
    EXPECT_EQ(C::codeSlice(five, 3, 1), "");
    EXPECT_EQ(C::codeSlice(five, 2, -1), "cde");
    const std::string cyrillic = "\xD0\xB0\xD0\xB1";  // "аб"
    EXPECT_EQ(C::codeByteOffset(cyrillic, 1), 2);
    EXPECT_EQ(C::codeByteOffset(cyrillic, 5), 4);
    EXPECT_EQ(C::codeCharacterOffset(cyrillic, 3), 2);
}

// One character of each width (RFC 3629): U+0041, U+00E9, U+20AC, U+1F600.
const std::string kWidths = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

TEST(CodeText, ByteOffsetsOfCharactersOfEveryWidth) {
    const struct Row {
        int index, offset;
    } rows[] = {{-7, 0}, {0, 0}, {1, 1}, {2, 3}, {3, 6}, {4, 10}, {5, 10}, {1 << 30, 10}};
    for (const Row& row : rows)
        EXPECT_EQ(C::codeByteOffset(kWidths, row.index), row.offset) << row.index;
    EXPECT_EQ(C::codeByteOffset("", 0), 0);
    EXPECT_EQ(C::codeByteOffset("", 3), 0);
}

TEST(CodeText, CharactersBeforeAByteOffsetCountOnlyLeadBytes) {
    const struct Row {
        int offset, characters;
    } rows[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {6, 3}, {7, 4}, {10, 4}, {99, 4}};
    for (const Row& row : rows)
        EXPECT_EQ(C::codeCharacterOffset(kWidths, row.offset), row.characters) << row.offset;
    EXPECT_EQ(C::codeCharacterOffset("", 5), 0);
}

TEST(CodeText, SlicesByCharacters) {
    const struct Row {
        int from, to;
        std::string out;
    } rows[] = {
        {0, 1, "A"},
        {1, 3, "\xC3\xA9\xE2\x82\xAC"},
        {3, 4, "\xF0\x9F\x98\x80"},
        {2, -1, "\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {0, 99, kWidths},
        {2, 2, ""},
        {-1, 2, ""},
        {4, 9, ""},
        {7, -1, ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(C::codeSlice(kWidths, row.from, row.to), row.out) << row.from << ".." << row.to;
    EXPECT_EQ(C::codeSlice("", 0, 1), "");
    EXPECT_EQ(C::codeSlice("", 0, -1), "");
}

TEST(CodeText, AStrayContinuationByteBelongsToTheCharacterBeforeIt) {
    // "a", a stray 0x80, "b", a lone lead byte 0xE2, "c"; then a text that
    // starts with continuation bytes, which belong to no character.
    const std::string text = "a\x80" "b\xE2" "c";
    EXPECT_EQ(C::codeByteOffset(text, 1), 2);
    EXPECT_EQ(C::codeByteOffset(text, 3), 4);
    EXPECT_EQ(C::codeCharacterOffset(text, 2), 1);
    EXPECT_EQ(C::codeSlice(text, 0, 1), "a\x80");
    EXPECT_EQ(C::codeSlice(text, 2, 3), "\xE2");
    const std::string leading = "\x80\x81x\xBF";
    EXPECT_EQ(C::codeByteOffset(leading, 0), 2);
    EXPECT_EQ(C::codeByteOffset(leading, 1), 4);
    EXPECT_EQ(C::codeCharacterOffset(leading, 2), 0);
    EXPECT_EQ(C::codeSlice(leading, 0, 1), "x\xBF");
    EXPECT_EQ(C::codeSlice("\x80\x80", 0, -1), "");
}

// Random texts of 0 to 12 code points of every width, with random indexes,
// against python's slicing of the decoded text.
TEST(CodeText, RandomTextsAgreeWithPythonsCodePoints) {
    std::mt19937 random(20240607);
    auto codePoint = [&]() -> uint32_t {
        switch (random() % 4) {
        case 0: return 0x20 + random() % 0x5F;
        case 1: return 0x80 + random() % (0x800 - 0x80);
        case 2: {
            uint32_t c = 0x800 + random() % (0x10000 - 0x800);
            return c >= 0xD800 && c <= 0xDFFF ? 0x4E2D : c;
        }
        default: return 0x10000 + random() % (0x110000 - 0x10000);
        }
    };
    auto encode = [](uint32_t c) {
        std::string out;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
        return out;
    };
    nlohmann::json cases = nlohmann::json::array();
    std::vector<std::string> texts;
    for (int i = 0; i < 300; ++i) {
        std::string text;
        const int n = int(random() % 13);
        for (int k = 0; k < n; ++k)
            text += encode(codePoint());
        const int from = int(random() % 16) - 2;
        const int to = int(random() % 16) - 2;
        const int byte = int(random() % 50) - 2;
        texts.push_back(text);
        cases.push_back({{"hex", zorv_test::hex(text)}, {"from", from}, {"to", to}, {"byte", byte}});
    }
    zorv_test::TempDir dir;
    ASSERT_TRUE(zorv_test::write_file(dir.file("cases.json"), cases.dump()));
    // Python's model: characters are code points; a negative `to` runs to the
    // end; an empty slice when `from` is negative or `to` not past it.
    const std::string script = R"(
import json, sys
out = []
for c in json.load(open(sys.argv[1])):
    t = bytes.fromhex(c["hex"]).decode("utf-8")
    f, to, b = c["from"], c["to"], c["byte"]
    if f < 0 or (to >= 0 and to <= f):
        s = ""
    else:
        s = t[f:] if to < 0 else t[f:to]
    n = len(t.encode("utf-8"))
    chars = 0 if b <= 0 else len(t.encode("utf-8")[:b].decode("utf-8", "ignore")) + (1 if 0 < b < n and (t.encode("utf-8")[b] & 0xC0) == 0x80 else 0)
    out.append({"slice": s.encode("utf-8").hex(), "start": len(t[:max(f, 0)].encode("utf-8")), "chars": chars})
print(json.dumps(out))
)";
    ASSERT_TRUE(zorv_test::write_file(dir.file("model.py"), script));
    const nlohmann::json model = nlohmann::json::parse(
        zorv_test::command_output(std::string(ZORV_PYTHON) + " " + dir.file("model.py") + " " + dir.file("cases.json")));
    ASSERT_EQ(model.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const int from = cases[i]["from"], to = cases[i]["to"], byte = cases[i]["byte"];
        SCOPED_TRACE(cases[i].dump());
        EXPECT_EQ(zorv_test::hex(C::codeSlice(texts[i], from, to)), model[i]["slice"].get<std::string>());
        EXPECT_EQ(C::codeByteOffset(texts[i], from), model[i]["start"].get<int>());
        EXPECT_EQ(C::codeCharacterOffset(texts[i], byte), model[i]["chars"].get<int>());
    }
}

}  // namespace
