// The code input's arithmetic: the row of cells and the separator for a width, the pictures'
// size rule, which key texts overwrite a cell, and the mapping between the hidden field's UTF-16
// positions and the UTF-8 offsets of the input's rules.
#include <gtest/gtest.h>

#include <vector>

#include <QString>

#include "code_input_support.h"
#include "views/code_input_geometry.h"
#include "views/code_input_rule.h"
#include "views/code_text_positions.h"

using Zorv::UI::code_input_geometry;

namespace {

// Tests the plain functions behind the code input with tables of inputs and expected results, then
// mounts a real input to see that its items stand where the row calculation puts them. The row is
// worked out from width, mode and gap, and the active cell from the number of characters. The text
// functions are tested at the edges of characters, since positions in the field and offsets in the
// rules count different units.
TEST(CodeInputGeometry, RowForTheWidth) {
    struct Case {
        const char* name;
        float width;
        bool token;
        float gap;
        float cell_width;
        float row_width;
        std::vector<float> cell_x;
        float separator_x;
    };
    // For W 236 the first three cells start 30 + 8 = 38 apart and end at 106. One gap later the
    // separator runs from 114 to 122, and after another gap the fourth cell starts at 130.
    const Case cases[] = {
        {"six cells, W 236, gap 8", 236, false, 8, 30, 236, {0, 38, 76, 130, 168, 206}, 114},
        {"ten cells, W 348, gap 4", 348, true, 4, 30, 348,
         {0, 34, 68, 102, 148, 182, 216, 250, 284, 318}, 136},
        {"wide: 30-px cells centred", 300, false, 8, 30, 236, {32, 70, 108, 162, 200, 238}, 146},
        // (100 − 5·8 − 8) / 6 = 8.667; the row is one gap wider than W, centred.
        {"too narrow for 30-px cells", 100, false, 8, 52.f / 6, 108,
         {-4, -4 + 52.f / 6 + 8, -4 + 2 * (52.f / 6 + 8), -4 + 3 * (52.f / 6 + 8) + 16,
          -4 + 4 * (52.f / 6 + 8) + 16, -4 + 5 * (52.f / 6 + 8) + 16},
         -4 + 3 * (52.f / 6 + 8)},
        {"W 0", 0, false, 8, -8, 8, {-4, -4, -4, 12, 12, 12}, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto g = code_input_geometry(c.width, c.token, c.gap, 0);
        EXPECT_EQ(g.cells, c.token ? 10 : 6);
        EXPECT_EQ(g.split, c.token ? 4 : 3);
        EXPECT_FLOAT_EQ(g.cell_width, c.cell_width);
        EXPECT_FLOAT_EQ(g.row_width, c.row_width);
        // The start is negative when the row is wider than the input: (100 − 108) / 2 = −4, so it
        // sticks out equally on both sides.
        EXPECT_FLOAT_EQ(g.row_start, (c.width - c.row_width) / 2);
        ASSERT_EQ(g.cell_x.size(), c.cell_x.size());
        for (std::size_t i = 0; i < c.cell_x.size(); ++i) {
            // The positions are sums of rounded floats such as 52 / 6, so they are compared with a
            // small tolerance.
            EXPECT_NEAR(g.cell_x[i], c.cell_x[i], 1e-4) << "cell " << i;
        }
        EXPECT_NEAR(g.separator_x, c.separator_x, 1e-4);
        EXPECT_NEAR(g.separator_end, c.separator_x + 8, 1e-4);
    }
    EXPECT_FLOAT_EQ(code_input_geometry(348, true, 4, 0).separator_end, 144);
}

// The active cell is the character count held at the last index: 9 characters in six cells give 5,
// and 12 in ten give 9.
TEST(CodeInputGeometry, ActiveCellStopsAtTheLast) {
    for (const auto& [token, characters, active] :
         {std::tuple{false, 0, 0}, {false, 3, 3}, {false, 6, 5}, {false, 9, 5}, {true, 9, 9},
          {true, 12, 9}}) {
        EXPECT_EQ(code_input_geometry(236, token, 8, characters).active, active);
    }
}

TEST(CodeInputGeometry, PicturesOnlyAtTheDesignSizeAndExactScales) {
    using Zorv::UI::code_cell_image_mode;
    EXPECT_TRUE(code_cell_image_mode(30, 40, 1));
    EXPECT_TRUE(code_cell_image_mode(30, 40, 2));
    // A scale may miss a whole number by rounding error. The two cases here place the tolerance
    // between 1e-8 and 2.5e-7.
    EXPECT_TRUE(code_cell_image_mode(30, 40, 1 + 1e-8));
    EXPECT_FALSE(code_cell_image_mode(30, 40, 1.5));
    EXPECT_FALSE(code_cell_image_mode(30, 40, 1 + 2.5e-7));
    // The size has no such tolerance at this distance: a cell 0.01 px too narrow is already drawn
    // from shapes.
    EXPECT_FALSE(code_cell_image_mode(29.99f, 40, 1));
    EXPECT_FALSE(code_cell_image_mode(28, 40, 2));
    EXPECT_FALSE(code_cell_image_mode(30, 41, 1));
}

TEST(CodeInputKeys, PrintableTextsOverwriteSpecialKeysDoNot) {
    using Zorv::UI::code_key_overwrites;
    // Space and ~ are the first and last printable ASCII characters, and U+F800 is the first one
    // past the range of special keys rejected below.
    for (const char* text : {"1", "a", " ", "~", "\xd0\xb6" /* ж */, "\xf0\x9f\x98\x80",
                             "\xef\xa0\x80" /* U+F800 */}) {
        EXPECT_TRUE(code_key_overwrites(text)) << text;
    }
    for (const char* text : {"", "\b", "\t", "\n", "\x1b", "\x19", "\x7f",
                             "\xef\x9c\x80" /* U+F700 */, "\xef\x9c\xa9" /* Home */,
                             "\xef\x9f\xbf" /* U+F7FF */}) {
        // Control characters would be unreadable in a failure message, so the first byte is
        // printed as a number.
        EXPECT_FALSE(code_key_overwrites(text)) << int(text[0]);
    }
}

// Positions by whole characters: "aж" + U+1F600 + "b" is 1 + 2 + 4 + 1 bytes and 1 + 1 + 2 + 1
// UTF-16 units.
TEST(CodeTextPositions, MapByCharacter) {
    // The literal is split before the b because a hex escape takes in as many hex digits as
    // follow, and b is one.
    const QString text = QString::fromUtf8("a\xd0\xb6\xf0\x9f\x98\x80" "b");
    ASSERT_EQ(text.size(), 5);
    EXPECT_EQ(Zorv::UI::utf8_length(text), 8);
    // A position inside the surrogate pair goes back to the start of its character, so 3 gives
    // byte 3, the same as 2.
    const int utf8_of[] = {0, 1, 3, 3, 7, 8};  // UTF-16 position 3 lies inside the pair
    for (int position = 0; position <= 5; ++position) {
        EXPECT_EQ(Zorv::UI::utf8_offset(text, position), utf8_of[position]) << position;
    }
    // Positions outside the text are held at its ends: −1 gives 0 and 99 gives the full 8 bytes.
    EXPECT_EQ(Zorv::UI::utf8_offset(text, -1), 0);
    EXPECT_EQ(Zorv::UI::utf8_offset(text, 99), 8);
    // Offsets inside a character also go back to its start: byte 2 lies within ж and gives 1, and
    // bytes 4 to 6 lie within U+1F600 and give 2. Byte 9 is past the end and gives 5.
    const int utf16_of[] = {0, 1, 1, 2, 2, 2, 2, 4, 5, 5};  // byte offsets 0 … 9
    for (int offset = 0; offset <= 9; ++offset) {
        EXPECT_EQ(Zorv::UI::utf16_position(text, offset), utf16_of[offset]) << offset;
    }
    EXPECT_EQ(Zorv::UI::utf16_position(text, -3), 0);
    EXPECT_EQ(Zorv::UI::utf16_position(QString(), 4), 0);
    // A lone surrogate counts as what Qt's encoder writes for it.
    const QString lone = QString(QChar(0xD83D)) + "x";
    // The length is measured rather than written down, so the test holds whatever replacement Qt's
    // encoder uses.
    const int lone_bytes = int(QString(QChar(0xD83D)).toUtf8().size());
    EXPECT_EQ(Zorv::UI::utf8_length(lone), lone_bytes + 1);
    EXPECT_EQ(Zorv::UI::utf16_position(lone, lone_bytes), 1);
}

// The mounted input puts its cells and separator where the row says.
class CodeInputRow : public code_input_test::CodeInputFixture {};

TEST_F(CodeInputRow, CellsAndSeparatorFollowTheWidthAndMode) {
    mount_input(QString(), QSize(400, 80));
    struct Case {
        bool token;
        double width, gap;
        std::vector<double> cell_x;
        double separator_x;
    };
    const Case cases[] = {
        {false, 236, 8, {0, 38, 76, 130, 168, 206}, 114},
        {true, 348, 4, {0, 34, 68, 102, 148, 182, 216, 250, 284, 318}, 136},
    };
    for (const Case& c : cases) {
        // One mounted input is changed from case to case, so the cells have to be added and moved
        // in place. The checks wait until all three properties are set, as the states between them
        // match no case.
        el.root->setProperty("token_mode", c.token);
        el.root->setProperty("spacing", c.gap);
        el.root->setWidth(c.width);
        for (std::size_t i = 0; i < c.cell_x.size(); ++i) {
            QQuickItem* item = cell(int(i));
            ASSERT_TRUE(item) << i;
            EXPECT_DOUBLE_EQ(item->x(), c.cell_x[i]);
            EXPECT_DOUBLE_EQ(item->width(), 30);
            EXPECT_DOUBLE_EQ(item->height(), 40);
        }
        // The index after the last must find no cell, which shows that the row has six or ten
        // cells and no more.
        EXPECT_FALSE(cell(int(c.cell_x.size())));
        QQuickItem* separator = el.find("code_input_separator");
        EXPECT_DOUBLE_EQ(separator->x(), c.separator_x);
        // The bar is 2 px high and centred on the 40-px cells: (40 − 2) / 2 = 19.
        EXPECT_DOUBLE_EQ(separator->y(), 19);
        EXPECT_DOUBLE_EQ(el.root->property("separator_end").toDouble(), c.separator_x + 8);
    }
    // W 0: no crash; the cells have no width to draw in.
    el.root->setProperty("token_mode", false);
    el.root->setProperty("spacing", 8);
    el.root->setWidth(0);
    ui_test::grab(el);
    // (0 − 5·8 − 8) / 6 = −8. With the gap of 8 the cells then advance by 0, so the last three all
    // stand at 12.
    EXPECT_DOUBLE_EQ(cell(0)->width(), -8);
    EXPECT_DOUBLE_EQ(cell(5)->x(), 12);
}

}  // namespace
