// The code cells: pictures or shapes by size and scale, the active cell's border and glow, the
// steady caret of the empty active cell, the PIN dots and what assistive technologies read, in
// both appearances.
#include <gtest/gtest.h>

#include <functional>

#include <QAbstractAnimation>
#include <QAccessible>
#include <QAccessibleInterface>

#include "code_input_support.h"
#include "views/display_scale.h"

using ui_test::theme;

namespace {

// Checks how a code cell draws itself by mounting a real input, setting its code directly and
// reading back item properties, accessibility data or grabbed pixels. The small readers look up a
// cell's parts by object name, so they work only after the input is mounted. The filled length
// decides the active cell, and from that follow the border, glow, caret and picture each test
// expects. Which of the two drawing styles applies depends on the screen scale of the run, so
// expectations are computed from it and picture checks are skipped where no picture is loaded.
class CodeCell : public code_input_test::CodeInputFixture {
protected:
    qreal scale() const { return el.window()->devicePixelRatio(); }
    bool exact_scale() const { return Zorv::UI::is_exact_scale(scale()); }
    QObject* box(int i) const { return cell_part(i, "code_cell_box"); }
    // The glow's colour is a property of the cell item itself, not of its box, and it is
    // transparent when there is no glow.
    QColor shadow(int i) const { return cell(i)->property("color").value<QColor>(); }
    // A loader stays in place while it shows nothing, so finding it is not enough: the picture
    // exists only once the loader has an item.
    bool has(int i, const char* image) const {
        QQuickItem* loader = cell_part(i, image);
        return loader && loader->property("item").value<QObject*>() != nullptr;
    }
    bool caret(int i) const { return cell_part(i, "code_cell_caret")->isVisible(); }
    QString shown(int i) const { return cell_part(i, "code_cell_text")->property("text").toString(); }
    // Collects the index of each cell with a visible caret instead of stopping at the first, so a
    // second caret left behind in another cell fails the comparison too.
    QList<int> carets(int cells) const {
        QList<int> with;
        for (int i = 0; i < cells; ++i) {
            if (caret(i)) {
                with += i;
            }
        }
        return with;
    }
};

// 30-px cells show pictures at exactly 1 and 2 (no border, no glow from the shadow); at 1.5, or
// with 28-px cells, they are drawn from shapes with a 1-px border and the active cell's glow.
TEST_F(CodeCell, PicturesOrShapesBySizeAndScale) {
    // The widths are chosen for the cell size they lead to: 216 gives (216 − 5·8 − 8) / 6 = 28,
    // while 236 would give 31.3 and 348 in token mode 30.4, both held at 30.
    for (const auto& [width, token, gap, cell_width] :
         {std::tuple{236.0, false, 8.0, 30.0}, {216.0, false, 8.0, 28.0},
          {348.0, true, 4.0, 30.0}}) {
        mount_input(QStringLiteral("width: %1; spacing: %2; token_mode: %3")
                        .arg(width)
                        .arg(gap)
                        .arg(token ? "true" : "false"),
                    QSize(400, 80));
        SCOPED_TRACE(::testing::Message() << "W " << width << " scale " << scale());
        focus();
        set_code("12");
        const int cells = token ? 10 : 6;
        // The scale comes from the screen of the run, so one run covers either the pictures or the
        // shapes for the 30-px rows; the 28-px row is drawn from shapes at any scale.
        const bool pictures = cell_width == 30 && exact_scale();
        ASSERT_DOUBLE_EQ(cell(0)->width(), cell_width);
        for (int i = 0; i < cells; ++i) {
            SCOPED_TRACE(i);
            // Two characters fill cells 0 and 1, so the active cell is the next one, index 2, in
            // both modes.
            const bool active = i == 2;
            EXPECT_EQ(cell(i)->property("image_mode").toBool(), pictures);
            EXPECT_EQ(has(i, "code_cell_resting_image"), pictures && !active);
            EXPECT_EQ(has(i, "code_cell_focus_image"), pictures && active);
            EXPECT_EQ(box(i)->property("border").value<QObject*>()->property("width").toInt(),
                      pictures ? 0 : 1);
            // The focus picture carries its own glow, so the shadow must stay transparent there or
            // the glow would be drawn twice.
            EXPECT_EQ(shadow(i), active && !pictures ? QColor("#E1D1FF") : QColor(Qt::transparent));
        }
        if (pictures) {
            QQuickItem* focus_image = cell_part(2, "code_cell_focus_image");
            // The focus picture reaches 2 px past the cell on each side to leave room for the
            // glow: 30 + 2 + 2 = 34 wide and 40 + 2 + 2 = 44 high, starting 2 px up and left.
            EXPECT_EQ(ui_test::scene_rect(focus_image).topLeft(),
                      ui_test::scene_rect(cell(2)).topLeft() - QPoint(2, 2));
            EXPECT_EQ(focus_image->size(), QSizeF(34, 44));
            const QString source = focus_image->property("item").value<QObject*>()
                                       ->property("current_source").toString();
            // The file name holds the number of cells, the appearance and the whole scale.
            // Rounding is needed because a scale a hair off 1 or 2 still counts as exact.
            EXPECT_TRUE(source.endsWith(
                QStringLiteral("code-cell-focus%1-dark-%2x.png").arg(cells).arg(qRound(scale()))))
                << source.toStdString();
        }
    }
}

// The active cell's edge is the focus colour and a glow lies just outside it; a resting cell's
// edge is the border colour with nothing outside. Pictures and shapes alike.
TEST_F(CodeCell, ActiveBorderAndGlowByPixel) {
    mount_input(QString(), QSize(300, 80));
    // A fixed window colour gives the strips outside the cells a known value to be compared with.
    el.window()->setColor(QColor("#27252D"));
    focus();
    set_code("1");
    ui_test::SteppedClock::settle();
    const QImage shot = ui_test::grab(el);
    const qreal s = scale();
    // A strip one logical pixel wide at the cell's left edge, four device pixels high around the
    // middle, which keeps it clear of the corners.
    auto edge = [&](int i) {
        const QRect r = ui_test::scene_rect(cell(i), s);
        return QRect(r.left(), r.top() + r.height() / 2 - 2, qCeil(s), 4);
    };
    auto outside = [&](int i) {  // the column of device pixels just left of the cell
        const QRect r = ui_test::scene_rect(cell(i), s);
        return QRect(r.left() - 1, r.top() + r.height() / 2 - 2, 1, 4);
    };
    EXPECT_GT(ui_test::count_near(shot, edge(1), QColor("#7744F3"), 40), 0);
    EXPECT_EQ(ui_test::count_near(shot, edge(1), QColor("#686473"), 12), 0);
    EXPECT_GT(ui_test::count_near(shot, edge(3), QColor("#686473"), 20), 0);
    EXPECT_EQ(ui_test::count_near(shot, edge(3), QColor("#7744F3"), 40), 0);
    // Just outside: the glow differs from the window's background, the resting cell does not.
    EXPECT_EQ(ui_test::count_near(shot, outside(1), QColor("#27252D"), 3), 0);
    // The strip is 1 by 4 device pixels, so a count of 4 means that the whole of it is still the
    // window's background.
    EXPECT_EQ(ui_test::count_near(shot, outside(3), QColor("#27252D"), 3), 4);
}

TEST_F(CodeCell, CaretOnlyInTheEmptyActiveCell) {
    mount_input();
    EXPECT_EQ(carets(6), QList<int>());  // no focus: no active cell
    focus();
    EXPECT_EQ(carets(6), QList<int>{0});
    QQuickItem* bar = cell_part(0, "code_cell_caret");
    // The caret is centred by height, 12 + 16 + 12 = 40, and starts at half of the 30-px width.
    EXPECT_EQ(bar->position(), QPointF(15, 12));
    EXPECT_EQ(bar->size(), QSizeF(1, 16));
    EXPECT_EQ(bar->property("color").value<QColor>(), theme().get_text_primary());
    set_code("123");
    EXPECT_EQ(carets(6), QList<int>{3});
    set_code("123456");
    // With six characters there is no seventh cell to move to, so the active cell stays at index
    // 5. It holds a character, and a filled cell shows no caret, though it keeps the focus colour
    // on its border.
    EXPECT_EQ(active(), 5);
    EXPECT_EQ(carets(6), QList<int>());
    EXPECT_EQ(shown(5), "6");
    EXPECT_EQ(box(5)->property("border").value<QObject*>()->property("color").value<QColor>(),
              QColor("#7744F3"));
    press_cell(1);
    EXPECT_EQ(carets(6), QList<int>());
    // Stopping empties the code and drops the focus. Cell 0 is empty again, but without focus no
    // cell is active, so there is no caret and each border goes back to its resting colour.
    call("stop");
    EXPECT_EQ(carets(6), QList<int>());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(shadow(i), QColor(Qt::transparent));
        EXPECT_EQ(box(i)->property("border").value<QObject*>()->property("color").value<QColor>(),
                  theme().get_border());
    }
}

TEST_F(CodeCell, TokenCellsShowAndReadDots) {
    mount_input("token_mode: true; spacing: 4; width: 348", QSize(400, 80));
    focus();
    set_code("1234567");
    // Only the four cells before the separator are masked. Seven characters give four dots, then
    // 5, 6 and 7 as typed, and three empty cells.
    const QStringList expected{"•", "•", "•", "•", "5", "6", "7", "", "", ""};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(shown(i), expected[i]) << i;
        QAccessibleInterface* text =
            QAccessible::queryAccessibleInterface(cell_part(i, "code_cell_text"));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->role(), QAccessible::StaticText);
        // The name read aloud must equal the text shown; otherwise a masked character could be
        // heard although it is not seen.
        EXPECT_EQ(text->text(QAccessible::Name), expected[i]) << i;
    }
    EXPECT_EQ(active(), 7);
    EXPECT_EQ(carets(10), QList<int>{7});
    // The pictures are images without a label; nothing else of a cell is reported.
    for (const char* image : {"code_cell_resting_image", "code_cell_focus_image"}) {
        // Each picture is looked up in a cell that can hold it: the focus one in the active cell
        // 7, the resting one in cell 0.
        QQuickItem* loader = cell_part(image == QLatin1String("code_cell_focus_image") ? 7 : 0,
                                       image);
        // At scales drawn from shapes the loader has no item, the cast gives null and this check
        // is passed over.
        if (auto* picture = qobject_cast<QQuickItem*>(loader->property("item").value<QObject*>())) {
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(picture);
            ASSERT_TRUE(accessible);
            EXPECT_EQ(accessible->role(), QAccessible::Graphic);
            EXPECT_EQ(accessible->text(QAccessible::Name), QString());
        }
    }
    for (const char* part : {"code_cell_box", "code_cell_caret", "code_cell_area"}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(cell_part(7, part));
        EXPECT_TRUE(!accessible || accessible->role() == QAccessible::NoRole ||
                    accessible->role() == QAccessible::Client)
            << part << " " << (accessible ? accessible->role() : 0);
    }
}

// Nothing in a cell runs on a clock: no timer, no animation, and the caret's pixels stay put.
TEST_F(CodeCell, CaretIsSteady) {
    ui_test::SteppedClock clock;
    mount_input();
    focus();
    set_code("12");
    QList<QObject*> objects;
    // Cells made by the repeater have no QObject parent, so a search from the root by object tree
    // alone would miss them. The walk therefore follows the visual children and searches below
    // each. An object may be listed twice, which does no harm here.
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        objects += item;
        objects += item->findChildren<QObject*>();
        for (QQuickItem* child : item->childItems()) {
            visit(child);
        }
    };
    visit(el.root);
    // Guards against a walk that found next to nothing, in which case the checks below would pass
    // without testing the cells.
    EXPECT_GT(objects.size(), 6 * 6);
    for (QObject* object : objects) {
        // The class is tested by name because Qt's timer and animation types for QML are not in
        // its public headers.
        EXPECT_FALSE(object->inherits("QQmlTimer")) << object->metaObject()->className();
        EXPECT_FALSE(object->inherits("QQuickAbstractAnimation"))
            << object->metaObject()->className();
        EXPECT_FALSE(object->inherits("QAbstractAnimation")) << object->metaObject()->className();
    }
    const QRect area = ui_test::scene_rect(cell(2), scale());
    const QImage first = ui_test::grab(el).copy(area);
    // Cell 2 is empty, so pixels of the text colour can only come from the caret. Without this
    // check, eight equal pictures of a missing caret would pass.
    EXPECT_GT(ui_test::count_near(first, first.rect(), theme().get_text_primary(), 40), 0);
    // Eight steps of 16 · 16 = 256 ms make 2048 ms, long enough for a blinking caret to show
    // itself.
    for (int step = 0; step < 8; ++step) {
        clock.step(16, 16);  // 256 ms
        EXPECT_EQ(ui_test::grab(el).copy(area), first) << "after " << clock.now() << " ms";
    }
    EXPECT_GE(clock.now(), 2000);
}

TEST_F(CodeCell, ColoursFollowTheAppearance) {
    mount_input();
    focus();
    set_code("1");
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        // The input is already mounted in the dark appearance, so this tests live updates both
        // ways: first to light, then back to dark.
        theme().set_light(light);
        auto border = [&](int i) {
            return box(i)->property("border").value<QObject*>()->property("color").value<QColor>();
        };
        EXPECT_EQ(border(0), QColor(light ? "#ACA7BB" : "#686473"));
        // The focus colour is the same in both appearances, unlike the resting border.
        EXPECT_EQ(border(1), QColor("#7744F3"));
        EXPECT_EQ(box(0)->property("color").value<QColor>(), QColor(light ? "#F9F6FF" : "#27252D"));
        EXPECT_EQ(cell_part(0, "code_cell_text")->property("color").value<QColor>(),
                  QColor(light ? "#27252D" : "#F6F0FF"));
        EXPECT_EQ(el.find("code_input_separator")->property("color").value<QColor>(),
                  QColor(light ? "#ACA7BB" : "#686473"));
        // At other scales the loaders hold no item, and reading a source through them would
        // dereference null.
        if (exact_scale()) {
            const QString look = light ? "light" : "dark";
            const QString resting = cell_part(0, "code_cell_resting_image")
                                        ->property("item").value<QObject*>()
                                        ->property("current_source").toString();
            EXPECT_TRUE(resting.contains("code-cell-rest-" + look)) << resting.toStdString();
            const QString focus_image = cell_part(1, "code_cell_focus_image")
                                            ->property("item").value<QObject*>()
                                            ->property("current_source").toString();
            EXPECT_TRUE(focus_image.contains("code-cell-focus6-" + look))
                << focus_image.toStdString();
        }
    }
}

}  // namespace
