// The mapping from dialog units to cells, over every template.
#include <gtest/gtest.h>

#include <string>

#include "card/forms.h"
#include "text/cp437.h"
#include "ui/layout.h"

namespace {

using ui::CellRect;
using ui::DialogLayout;
using ui::DialogTemplate;

// Checks how ui::layoutDialog turns the dialog units of a template into character cells, and how
// ui::wrapText breaks text into lines. The layout tests fetch a template with named(), lay it out
// and look at the resulting rectangles. These stand in the same order as the template's controls,
// so an index from indexOf serves for both. Four units make a column and eight a row, and
// positions are rounded to the nearest cell.
const DialogTemplate& named(const char* name) {
    const DialogTemplate* t = ui::findDialogTemplate(name);
    EXPECT_NE(t, nullptr) << name;
    return *t;
}

// Returns the first match, so it suits ids that occur once; texts with id -1 have to be found in
// another way. An unknown id fails the test and yields 0, which lets the caller go on with the
// first control.
int indexOf(const DialogTemplate& t, int id) {
    for (int i = 0; i < t.controlCount; ++i)
        if (t.controls[i].id == id) return i;
    ADD_FAILURE() << t.name << " has no control " << id;
    return 0;
}

// Tool dialogs are placed relative to the address card's client area.
CellRect addressCardClient() { return ui::layoutDialog(named("ADRESSENDB")).client; }

TEST(DialogUnitLayout, EveryTemplateFitsTheScreenWithoutOverlapsAndWithReadableTexts) {
    const CellRect owner = addressCardClient();
    for (int k = 0; k < card::resources().dialogCount; ++k) {
        const DialogTemplate& t = *card::resources().dialogs[k];
        SCOPED_TRACE(t.name);
        // The owner's origin goes to all templates alike; one placed relative to the screen, such
        // as INFO, ignores it.
        const DialogLayout l = ui::layoutDialog(t, owner.x, owner.y);
        EXPECT_TRUE(l.fits);
        EXPECT_GE(l.window.x, 0);
        EXPECT_GE(l.window.y, 0);
        EXPECT_LE(l.window.right(), ui::kScreenWidth);
        EXPECT_LE(l.window.bottom(), ui::kScreenHeight);
        // Caption and frame share the top row, and a menu bar takes one more. The address card,
        // with caption and menu, thus has its client area two rows below the window's top.
        const int top = (l.caption || l.framed ? 1 : 0) + (l.menuBar ? 1 : 0);
        EXPECT_EQ(l.client.y, l.window.y + top);
        // A frame adds a row at the bottom as well, while a caption alone does not.
        EXPECT_EQ(l.window.h, top + l.client.h + (l.framed ? 1 : 0));
        EXPECT_TRUE(l.caption) << "every template has a caption bar";
        EXPECT_EQ(l.menuBar, t.menu != nullptr);
        ASSERT_EQ(int(l.controls.size()), t.controlCount);
        for (int i = 0; i < t.controlCount; ++i) {
            // Control rectangles count from the client area's corner, not the screen's, hence the
            // comparison with l.client.w and l.client.h below.
            const CellRect& r = l.controls[std::size_t(i)];
            const ui::ControlTemplate& c = t.controls[i];
            SCOPED_TRACE(c.id);
            EXPECT_GE(r.w, 1);
            EXPECT_GE(r.h, 1);
            EXPECT_GE(r.x, 0);
            EXPECT_GE(r.y, 0);
            EXPECT_LE(r.right(), l.client.w);
            EXPECT_LE(r.bottom(), l.client.h);
            EXPECT_TRUE(ui::textFits(c, r)) << "\"" << cp437::toUtf8(c.text) << "\" in " << r.w << " x " << r.h;
            // Starting at i + 1 compares a pair once and never a control with itself.
            for (int j = i + 1; j < t.controlCount; ++j)
                EXPECT_FALSE(r.intersects(l.controls[std::size_t(j)])) << "overlaps control " << t.controls[j].id;
        }
    }
}

TEST(DialogUnitLayout, AddressCardFieldsTakeRowsOfTheirOwnBesideTheirLabels) {
    const DialogTemplate& t = named("ADRESSENDB");
    const DialogLayout l = ui::layoutDialog(t);
    auto row = [&](int id) { return l.controls[std::size_t(indexOf(t, id))].y; };
    auto rect = [&](int id) { return l.controls[std::size_t(indexOf(t, id))]; };
    // The fields stand one below the other in this order.
    const int fields[] = {199, 216, 200, 201, 202, 204, 205, 207, 208, 209, 210, 211, 212, 213, 214, 215};
    for (std::size_t i = 1; i < std::size(fields); ++i) EXPECT_GT(row(fields[i]), row(fields[i - 1])) << fields[i];
    // Each label on its field's row: label 99 + n shows label n, field 199 + n
    // (labels 7..15 belong to the fields 207..215).
    const int pairs[][2] = {{99, 199}, {100, 200}, {101, 201}, {102, 202}, {104, 204}, {105, 205}, {106, 207},
                            {107, 208}, {108, 209}, {109, 210}, {110, 211}, {111, 212}, {112, 213}, {113, 214},
                            {114, 215}};
    for (const auto& p : pairs) {
        EXPECT_EQ(row(p[0]), row(p[1])) << "label " << p[0];
        EXPECT_LT(rect(p[0]).right(), rect(p[1]).x) << "label " << p[0] << " left of its field";
    }
    EXPECT_EQ(row(206), row(205));
    // right() is the first column after a rectangle, so a greater x leaves at least one empty
    // column; an equal one would make the fields touch.
    EXPECT_GT(rect(206).x, rect(205).right()) << "a blank between Plz and Ort";
    EXPECT_EQ(row(203), row(202)) << "the age beside the birthday";
    EXPECT_EQ(row(801), 0);
    EXPECT_EQ(row(827), 0);
    EXPECT_EQ(rect(827).right(), 80);
    for (int id : {250, 251, 261, 257, 249, 248, 247, 501, 254, 252, 253, 255})
        EXPECT_GT(row(id), row(215)) << "command row below the fields";
    EXPECT_EQ(l.window.w, 80);
    EXPECT_FALSE(l.framed) << "321 units wide: no room for a frame";
}

TEST(DialogUnitLayout, TallControlsSpanSeveralRows) {
    struct Case {
        const char* dialog;
        int id;
        int minRows;
    } cases[] = {{"LISTE", 101, 10}, {"NOTIZ", 101, 5}, {"ADRESSENDB", 333, 6}, {"IMPORT", 95, 12}};
    for (const Case& c : cases) {
        const DialogTemplate& t = named(c.dialog);
        const DialogLayout l = ui::layoutDialog(t);
        EXPECT_GE(l.controls[std::size_t(indexOf(t, c.id))].h, c.minRows) << c.dialog << " " << c.id;
    }
    const DialogTemplate& card = named("ADRESSENDB");
    const DialogLayout l = ui::layoutDialog(card);
    // The text is found by its place, third from the end, so controls added at the end of the
    // template shift this index.
    const CellRect text = l.controls[std::size_t(card.controlCount - 3)];   // "Adressen Informations System"
    // The whole text has 28 characters, its first two words 21.
    EXPECT_EQ(text.h, 2) << "its text wraps onto a second row";
}

TEST(DialogUnitLayout, PositionsFollowTheScreenOrTheOwner) {
    const DialogLayout info = ui::layoutDialog(named("INFO"), 30, 10);   // screen-relative
    // 67 / 4 gives column 16, and 32 / 8 below gives row 4; the owner position 30, 10 leaves no
    // trace.
    EXPECT_EQ(info.window.x, (65 + 2) / 4);
    EXPECT_EQ(info.window.y, (30 + 2) / 8);
    const DialogLayout define = ui::layoutDialog(named("DEFINIEREN"), 10, 5);   // owner-relative
    // 103 / 4 is 25 columns, so the window starts at 35; 98 / 8 is 12 rows, so it starts at row
    // 17.
    EXPECT_EQ(define.window.x, 10 + (101 + 2) / 4);
    EXPECT_EQ(define.window.y, 5 + (96 + 2) / 8);
    // The template's offset would put the corner at column 95 and row 32, beyond the 80 x 25
    // screen, so the window is moved back to its edges.
    const DialogLayout pushed = ui::layoutDialog(named("DEFINIEREN"), 70, 20);   // kept on screen
    EXPECT_EQ(pushed.window.right(), 80);
    EXPECT_EQ(pushed.window.bottom(), 25);
}

TEST(DialogUnitLayout, GrowsControlsWhoseTextIsLongerThanTheirWidth) {
    const DialogTemplate& t = named("ADRESSENDB");
    const DialogLayout l = ui::layoutDialog(t);
    // "Anrede" is 25 units wide (six characters): a right-aligned static grows to the left.
    int anrede = -1;
    // Several controls may carry id -1, so the text has to decide as well.
    for (int i = 0; i < t.controlCount; ++i)
        if (t.controls[i].id == -1 && std::string(t.controls[i].text) == "Anrede") anrede = i;
    ASSERT_GE(anrede, 0);
    const CellRect r = l.controls[std::size_t(anrede)];
    EXPECT_EQ(r.w, 6);
    // The template's right edge is 46 + 25 = 71 units, column 17; with six cells the text starts
    // at column 11.
    EXPECT_EQ(r.right(), (46 + 25) / 4) << "its right edge stays";
}

// The blank at a break is dropped, a word longer than the width is cut, "\r\n" counts as one
// break, and empty text still gives one empty line.
TEST(TextWrap, BreaksAtBlanksAndLineBreaks) {
    struct Case {
        const char* text;
        int width;
        std::vector<std::string> lines;
    } cases[] = {
        {"Adressen Informations System", 22, {"Adressen Informations", "System"}},
        {"eins\r\nzwei", 10, {"eins", "zwei"}},
        {"eins\nzwei drei", 5, {"eins", "zwei", "drei"}},
        {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
        {"", 5, {""}},
        {"a\r\n\r\nb", 5, {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        // A string_view becomes a std::string just by explicit construction, so the pieces are
        // copied before they are compared with the expected lines.
        for (std::string_view v : ui::wrapText(c.text, c.width)) got.emplace_back(v);
        EXPECT_EQ(got, c.lines) << c.text;
    }
}

}  // namespace
