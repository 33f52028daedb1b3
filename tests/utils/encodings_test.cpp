// Windows-1251, UTF-8 and CP866 conversions; the letters are checked against
// the C library's iconv tables.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "utils/Utils.h"

namespace {

using Bytes = std::vector<unsigned char>;

const unsigned char* u(const char* s) {
    return reinterpret_cast<const unsigned char*>(s);
}

std::string hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        if (i)
            out += ' ';
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}
std::string hex(const std::string& s) {
    return hex(u(s.c_str()), s.size());
}

// Output of a converter as a string (up to its terminator), with a buffer that
// never cuts.
using Converter = void (*)(const unsigned char*, unsigned char*, size_t);
std::string convert(Converter f, const std::string& in) {
    std::vector<unsigned char> out(2 * in.size() + 1, 0xEE);
    f(u(in.c_str()), out.data(), out.size());
    return std::string(reinterpret_cast<const char*>(out.data()));
}

std::string iconv_convert(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return "<iconv_open failed>";
    std::string src = in;
    std::string out(in.size() * 4 + 4, '\0');
    char* inp = src.data();
    size_t inleft = src.size();
    char* outp = out.data();
    size_t outleft = out.size();
    const size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1))
        return "<iconv failed>";
    out.resize(out.size() - outleft);
    return out;
}

std::string byte(int b) {
    return std::string(1, static_cast<char>(b));
}

TEST(Win1251ToUtf8, CyrillicLettersMatchIconv) {
    std::vector<int> letters = {0xA8, 0xB8};
    for (int b = 0xC0; b <= 0xFF; ++b)
        letters.push_back(b);
    for (int b : letters) {
        const std::string expected = iconv_convert("UTF-8", "CP1251", byte(b));
        EXPECT_EQ(hex(convert(win1251ToUTF8, byte(b))), hex(expected)) << std::hex << b;
    }
}

TEST(Win1251ToUtf8, OtherBytesAreCopied) {
    for (int b = 1; b < 0xC0; ++b) {
        if (b == 0xA8 || b == 0xB8)
            continue;
        EXPECT_EQ(convert(win1251ToUTF8, byte(b)), byte(b)) << std::hex << b;
    }
}

TEST(Win1251ToUtf8, KnownSequence) {
    EXPECT_EQ(hex(convert(win1251ToUTF8, "\xC0\xE0\xA8\xB8")), "D0 90 D0 B0 D0 81 D1 91");
    EXPECT_EQ(convert(win1251ToUTF8, "abc \xCF\xF0\xE8\xE2\xE5\xF2!"), "abc Привет!");
    EXPECT_EQ(convert(win1251ToUTF8, ""), "");
}

TEST(Utf8ToWin1251, ReversesWin1251ToUtf8ForEveryText) {
    std::mt19937 rng(1251);
    for (int round = 0; round < 200; ++round) {
        std::string text(1 + rng() % 64, '\0');
        for (char& c : text)
            c = static_cast<char>(1 + rng() % 255);
        const std::string utf8 = convert(win1251ToUTF8, text);
        EXPECT_EQ(hex(convert(UTF8Towin1251, utf8)), hex(text));
    }
    EXPECT_EQ(hex(convert(UTF8Towin1251, "\xD0\x90\xD0\xB0\xD0\x81\xD1\x91")), "C0 E0 A8 B8");
    EXPECT_EQ(convert(UTF8Towin1251, "Ёлка ёж"), "\xA8\xEB\xEA\xE0 \xB8\xE6");
}

TEST(Utf8ToWin1251, InvalidAndForeignSequences) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"\xD0", "\xD0"},                  // lead byte at the end: copied
        {"a\xD1", "a\xD1"},                //
        {"\xD0\x41", "\x71"},              // D0 x -> x + 0x30
        {"\xD1\x41", "\xB1"},              // D1 x -> x + 0x70
        {"\xD1\x80", "\xF0"},              // р
        {"\xD0\xFF", "\x2F"},              // modulo 256
        {"\xE2\x80\x94", "\xE2\x80\x94"},  // other sequences: copied byte by byte
        {"\xC3\xA9z", "\xC3\xA9z"},        //
        {"\x80\xBF", "\x80\xBF"},          // stray continuation bytes
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(convert(UTF8Towin1251, c.in)), hex(std::string(c.out))) << hex(c.in);
}

TEST(Win1251ToCp866, LettersMatchIconvAndPunctuationIsReplaced) {
    std::vector<int> letters = {0xA8, 0xB8, 0xB9};
    for (int b = 0xC0; b <= 0xFF; ++b)
        letters.push_back(b);
    for (int b : letters) {
        EXPECT_EQ(hex(convert(win1251ToCp866, byte(b))),
                  hex(iconv_convert("CP866", "CP1251", byte(b))))
            << std::hex << b;
    }
    struct Case {
        int in, out;
    };
    const Case cases[] = {{0x96, '-'},  {0x97, '-'},  {0x93, '"'},  {0x94, '"'}, {0xAB, '"'},
                          {0xBB, '"'},  {0x85, '*'},  {0x80, '*'},  {0xA0, '*'}, {0xBE, '*'},
                          {0xBF, 0xBF}, {0x41, 0x41}, {0x7F, 0x7F}, {0x01, 0x01}};
    for (const Case& c : cases)
        EXPECT_EQ(hex(convert(win1251ToCp866, byte(c.in))), hex(byte(c.out))) << std::hex << c.in;
}

// Every converter stops before a character that would not fit with the
// terminator, and writes nothing past the given size.
TEST(Conversions, OutputNeverPassesItsCapacity) {
    struct Case {
        Converter f;
        const char* in;
        size_t size;
        Bytes expected;  // bytes written, terminator included
    };
    const Case cases[] = {
        {win1251ToUTF8, "\xC0\xC1", 5, {0xD0, 0x90, 0xD0, 0x91, 0}},
        {win1251ToUTF8, "\xC0\xC1", 4, {0xD0, 0x90, 0}},
        {win1251ToUTF8, "\xC0\xC1", 3, {0xD0, 0x90, 0}},
        {win1251ToUTF8, "\xC0\xC1", 2, {0}},  // never half a sequence
        {win1251ToUTF8, "a\xC0", 3, {'a', 0}},
        {win1251ToUTF8, "abc", 1, {0}},
        {UTF8Towin1251, "\xD0\x90\xD0\x91", 3, {0xC0, 0xC1, 0}},
        {UTF8Towin1251, "\xD0\x90\xD0\x91", 2, {0xC0, 0}},
        {UTF8Towin1251, "abc", 1, {0}},
        {win1251ToCp866, "\xC0\xC1z", 3, {0x80, 0x81, 0}},
        {win1251ToCp866, "abc", 2, {'a', 0}},
    };
    for (const Case& c : cases) {
        unsigned char out[16];
        memset(out, 0xEE, sizeof out);
        c.f(u(c.in), out, c.size);
        EXPECT_EQ(hex(out, c.expected.size()), hex(c.expected.data(), c.expected.size()))
            << hex(u(c.in), strlen(c.in)) << " into " << c.size;
        for (size_t i = c.expected.size(); i < sizeof out; ++i)
            EXPECT_EQ(out[i], 0xEE) << "byte " << i << " written, size " << c.size;
    }
}

TEST(Conversions, NullAndEmptyArguments) {
    unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    const Converter converters[] = {win1251ToUTF8, UTF8Towin1251, win1251ToCp866};
    for (Converter f : converters) {
        f(u("abc"), out, 0);
        EXPECT_EQ(out[0], 0xEE);
        f(u("abc"), nullptr, 10);
        f(nullptr, out, sizeof out);
        EXPECT_EQ(out[0], 0);
        out[0] = 0xEE;
    }
}

TEST(Conversions, ArrayFormsTakeTheirSizeFromTheArray) {
    unsigned char utf8[5];
    win1251ToUTF8(u("\xC0\xC1\xC2"), utf8);
    EXPECT_EQ(hex(utf8, 5), "D0 90 D0 91 00");
    unsigned char cp1251[2];
    UTF8Towin1251(u("\xD0\x90\xD0\x91"), cp1251);
    EXPECT_EQ(hex(cp1251, 2), "C0 00");
    unsigned char cp866[3];
    win1251ToCp866(u("\xC0\xC1\xC2"), cp866);
    EXPECT_EQ(hex(cp866, 3), "80 81 00");
}

}  // namespace
