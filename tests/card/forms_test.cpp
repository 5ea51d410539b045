// The compiled-in templates: lookup by name, control lists in Tab order,
// texts, styles, the menu and the string table.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "card/forms.h"
#include "text/cp437.h"
#include "ui/resource.h"

namespace {

using ui::ControlClass;
using ui::ControlTemplate;
using ui::DialogTemplate;

// Expected texts in the tables are UTF-8 while the templates hold CP437 bytes, so they pass
// through here before a comparison. A text that CP437 cannot express is reported by name, but the
// test goes on with whatever `out` holds.
std::string cp(const char* utf8) {
    std::string out;
    EXPECT_TRUE(cp437::fromUtf8(utf8, out)) << utf8;
    return out;
}

// Both ends are included: span(207, 215) yields nine ids. With last below first the result is
// empty.
std::vector<int> span(int first, int last) {
    std::vector<int> v;
    for (int id = first; id <= last; ++id) v.push_back(id);
    return v;
}

// Parts are appended in the order given and nothing is sorted or merged. The tables rely on this,
// because they are compared position by position and may hold -1 several times.
std::vector<int> join(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Ids are taken as they stand, so controls without an id appear as -1 and keep their place in the
// sequence.
std::vector<int> idsOf(const DialogTemplate& t) {
    std::vector<int> v;
    for (int i = 0; i < t.controlCount; ++i) v.push_back(t.controls[i].id);
    return v;
}

// Returns the first control with this id, as a pointer into the template's own array. It suits
// real ids, which are unique within a dialog. Asked for -1 it would give whichever static without
// an id comes first, which is why the fixed texts are looked up by index instead.
const ControlTemplate* control(const DialogTemplate& t, int id) {
    for (int i = 0; i < t.controlCount; ++i)
        if (t.controls[i].id == id) return &t.controls[i];
    return nullptr;
}

// A Tab mark alone is not enough: a disabled control or a static is skipped even if it carries
// one. The Tab order test filters the template through this condition and keeps the order.
bool focusable(const ControlTemplate& c) {
    return (c.style & WS_TABSTOP) != 0 && (c.style & WS_DISABLED) == 0 &&
           c.kind != ControlClass::Static;
}

// ---- every template: name lookup, count, ids in template order --------------

struct TemplateIds {
    const char* asked;       // as the program asks for it
    // Differs from `asked` only for the address card, which is stored in lower case. Comparing
    // this field shows which spelling the template itself has, independent of the lookup ignoring
    // case.
    const char* stored;      // as the template stores it
    std::vector<int> ids;    // template order
};

// Built on the first call and then shared by the tests that walk it. A template added to the
// resources needs a row here, and a control added, removed or moved needs the same change in its
// id list, since both count and order are compared.
const std::vector<TemplateIds>& allTemplateIds() {
    static const std::vector<TemplateIds> table = {
        {"ADRESSENDB", "adressendb",
         join({{199, 216, 200, 201, 202, 204, 205, 206}, span(207, 215),
               {107, 102, 109, 106, 105, 104, 101, 108, 99, 110, 111, 112, 113, 114, 203, 100, -1, 646},
               span(801, 827),
               {250, 251, 261, 257, 249, 248, 247, 501, 254, 252, 253, 255},
               {333, -1, -1, 647, 648}})},
        {"LISTE", "LISTE", {101, 275}},
        {"NOTIZ", "NOTIZ", {101, 1}},
        {"STEUERDATEI", "STEUERDATEI",
         {601, 600, 299, 300, 305, 306, -1, 402, 401, 400, 399, -1, 35, 99, 115, 100, 101, 102,
          104, 105, 98, 106, 107, 108, 109, 110, 111, 112, 113, 114, 350, 351, 275, 349, -1}},
        {"UMBENENNEN", "UMBENENNEN", join({span(199, 214), {-1, -1}, span(99, 114), {250, 275}})},
        {"KOPIEREN", "KOPIEREN", join({{99, 115}, span(100, 102), span(104, 114), {250, 275}})},
        {"IMPORT", "IMPORT",
         join({{99, 115}, span(100, 114),
               {95, 94, 90, -1, 91, -1, -1, 92, -1, -1, -1, -1, 89},
               {199, 245, 215}, span(200, 205), {244, 251, 97, 275, 36}, span(206, 214), {-1, 88}})},
        {"DEFINIEREN", "DEFINIEREN", {101, 1, 275}},
        {"INFO", "INFO", {100, 101, 1}},
        {"REPARATUR", "REPARATUR", {100, 101}},
        {"SUCHEN", "SUCHEN", {-1, 101, 102, 103, 105, 104, 275}},
        {"GEBURTSTAGE", "GEBURTSTAGE", {-1, 101, -1, 102, 103, 105, 104, 275}},
        {"ABGLEICHEN", "ABGLEICHEN", {-1, 101, 102, 103, 275}},
        {"ABGLEICH", "ABGLEICH", {101, -1}},
    };
    return table;
}

// Equal counts plus distinct names rule out a template that is registered twice. Together with the
// lookup test, where each row must be found under its own stored name, this ties the rows and the
// registered templates to each other one to one.
TEST(DialogTemplates, EveryTemplateIsListedOnce) {
    ASSERT_EQ(card::resources().dialogCount, int(allTemplateIds().size()));
    std::set<std::string> names;
    // The set drops repeated names, so its size reaches the table's size only when no two
    // templates share one.
    for (int i = 0; i < card::resources().dialogCount; ++i) names.insert(card::resources().dialogs[i]->name);
    EXPECT_EQ(names.size(), allTemplateIds().size());
}

// Each name is tried as asked, in lower case and in alternating case. The later two must return
// the very same pointer as the first, not just a template with equal contents.
TEST(DialogTemplates, LoadByNameInAnyCase) {
    for (const TemplateIds& t : allTemplateIds()) {
        const DialogTemplate* found = ui::findDialogTemplate(t.asked);
        ASSERT_NE(found, nullptr) << t.asked;
        EXPECT_STREQ(found->name, t.stored);
        // Both copies start as the asked name. `lower` is lowered throughout and `mixed` only at
        // odd positions, so "LISTE" becomes "liste" and "LiStE".
        std::string lower = t.asked, mixed = t.asked;
        for (std::size_t i = 0; i < lower.size(); ++i) {
            // std::tolower is undefined for negative values other than EOF, and a plain char above
            // 0x7F may be negative. The cast keeps the argument in range.
            lower[i] = char(std::tolower(static_cast<unsigned char>(lower[i])));
            if (i % 2 == 1) mixed[i] = lower[i];
        }
        EXPECT_EQ(ui::findDialogTemplate(lower.c_str()), found) << lower;
        EXPECT_EQ(ui::findDialogTemplate(mixed.c_str()), found) << mixed;
    }
}

TEST(DialogTemplates, UnknownNamesAreNotFound) {
    // Near misses, to show that the whole name has to match: the empty name, a name cut short
    // ("LIST"), one letter too many ("ADRESSENDBX"), a trailing blank, the name of a menu instead
    // of a dialog, and a byte outside ASCII after a valid name.
    for (const char* name : {"", "ADRESSEN", "ADRESSENDBX", "LIST", "IMPORT ", "admenue", "INFO\xE4"})
        EXPECT_EQ(ui::findDialogTemplate(name), nullptr) << name;
    // A null name is a permitted argument and counts as not found.
    EXPECT_EQ(ui::findDialogTemplate(nullptr), nullptr);
}

TEST(DialogTemplates, ControlCountsAndIdsInTemplateOrder) {
    for (const TemplateIds& t : allTemplateIds()) {
        const DialogTemplate* d = ui::findDialogTemplate(t.asked);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->controlCount, int(t.ids.size())) << t.asked;
        // Comparing the vectors checks length, order and the places of the -1 entries at once. The
        // separate count above makes a missing control easier to read in the output.
        EXPECT_EQ(idsOf(*d), t.ids) << t.asked;
    }
    // Literal totals do not follow the table, so a control dropped from both template and table
    // still fails here. For the card the parts add up as 8 + 9 + 18 + 27 + 12 + 5 = 79.
    EXPECT_EQ(ui::findDialogTemplate("ADRESSENDB")->controlCount, 79);
    // The id list of this dialog adds up as 2 + 15 + 13 + 3 + 6 + 5 + 9 + 2 = 55.
    EXPECT_EQ(ui::findDialogTemplate("IMPORT")->controlCount, 55);
}

// Properties every control of every template must have.
TEST(DialogTemplates, ControlsAreVisibleChildrenWithUniqueIds) {
    // Walks the registered templates rather than the expectation table, so a new template has to
    // meet these rules as soon as it is registered.
    for (int i = 0; i < card::resources().dialogCount; ++i) {
        const DialogTemplate& d = *card::resources().dialogs[i];
        // Starts empty for each dialog. Ids need to be unique only within one template; 275, for
        // instance, is used in several of them.
        std::set<int> seen;
        for (int k = 0; k < d.controlCount; ++k) {
            const ControlTemplate& c = d.controls[k];
            SCOPED_TRACE(std::string(d.name) + " control " + std::to_string(c.id));
            // Masking with both bits and comparing with both demands that the two are set
            // together. A test for nonzero would accept either one alone.
            EXPECT_EQ(c.style & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
            // A control without a caption has an empty string, not null. The spot checks depend on
            // this when they build a std::string from the text.
            EXPECT_NE(c.text, nullptr);
            // The id -1 may occur repeatedly, so it is left out of the uniqueness check.
            if (c.id != -1) {
                // insert() reports false in `second` when the id was already in the set.
                EXPECT_TRUE(seen.insert(c.id).second) << "duplicate id";
            }
            // This is the counterpart of focusable(): controls which that function would skip must
            // not carry the Tab mark in the first place.
            if (c.kind == ControlClass::Static || (c.style & WS_DISABLED) != 0) {
                EXPECT_EQ(c.style & WS_TABSTOP, 0u) << "takes no focus";
            }
            // A control that is not a static needs a real id, because -1 cannot tell it from the
            // others.
            if (c.id == -1) {
                EXPECT_EQ(c.kind, ControlClass::Static);
            }
        }
    }
}

// ---- Tab order: the focusable controls in template order --------------------

struct TabOrder {
    const char* name;
    std::vector<int> ids;
};

// Each row is the dialog's id list with statics and disabled controls taken out. In UMBENENNEN,
// 199 to 205 and 99 to 114 fall away, which leaves 206 to 214, 250 and 275. An empty row is still
// a check: any Tab stop that turns up in ABGLEICH fails.
TEST(DialogTemplates, TabStopsInOrder) {
    const std::vector<TabOrder> table = {
        {"ADRESSENDB",
         join({{199, 216, 200, 201, 202, 204, 205, 206}, span(207, 215), span(801, 827),
               {250, 251, 261, 257, 249, 248, 247, 501, 254, 252, 253, 255}})},
        // The list box carries no Tab mark: the focus opens on "Zurück".
        {"LISTE", {275}},
        {"NOTIZ", {101, 1}},
        // The separator, the filter edits and the comparison lists are
        // reachable by keyboard as well.
        {"STEUERDATEI",
         {601, 600, 299, 300, 305, 306, 402, 401, 400, 399, 35, 99, 115, 100, 101, 102, 104, 105, 98, 106, 107, 108, 109, 110, 111, 112, 113,
          114, 350, 351, 275, 349}},
        {"UMBENENNEN", join({span(206, 214), {250, 275}})},
        {"KOPIEREN", join({{99, 115}, span(100, 102), span(104, 114), {250, 275}})},
        {"IMPORT",
         join({{95, 94, 199, 245, 215}, span(200, 205), {244, 251, 97, 275, 36}, span(206, 214)})},
        {"DEFINIEREN", {101, 1, 275}},
        {"INFO", {1}},
        // The text (the days), its button, the list, "Anzeigen", "Zurück".
        {"SUCHEN", {101, 102, 103, 104, 275}},
        {"GEBURTSTAGE", {101, 102, 103, 104, 275}},
        {"ABGLEICHEN", {101, 103, 275}},
        {"ABGLEICH", {}},
    };
    for (const TabOrder& t : table) {
        const DialogTemplate* d = ui::findDialogTemplate(t.name);
        ASSERT_NE(d, nullptr);
        std::vector<int> stops;
        for (int k = 0; k < d->controlCount; ++k)
            if (focusable(d->controls[k])) stops.push_back(d->controls[k].id);
        EXPECT_EQ(stops, t.ids) << t.name;
    }
}

// ---- dialog frames ------------------------------------------------------------

struct Frame {
    const char* name;
    const char* caption;   // UTF-8
    int x, y, w, h;
    // Bits that must be set. A bit named neither here nor in `absent` is not checked, so a row
    // should place each style that matters in one of the two.
    DWORD required;
    DWORD absent;
    // Null means the dialog has no menu; the same holds for the font below, whose size is then 0.
    const char* menu;
    const char* font;
    int fontSize;
};

TEST(DialogTemplates, FramesCaptionsAndStyles) {
    // Style bits shared by most of the frames. Rows for dialogs without a system menu spell out
    // WS_POPUP | WS_CAPTION instead, because they list WS_SYSMENU as absent and a bit cannot be in
    // both columns.
    constexpr DWORD kPopup = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    const Frame table[] = {
        {"ADRESSENDB", "Adressen-Informations-System", 1, 21, 321, 216,
         kPopup | WS_VISIBLE | WS_CLIPSIBLINGS | DS_ABSALIGN, DS_MODALFRAME | DS_SYSMODAL,
         "admenue", "Helv", 8},
        {"LISTE", "Liste", 4, 49, 271, 128, kPopup | DS_ABSALIGN | DS_SYSMODAL, DS_MODALFRAME,
         nullptr, nullptr, 0},
        {"NOTIZ", "Notiz", 3, 69, 244, 84, kPopup | DS_ABSALIGN | DS_SYSMODAL, DS_MODALFRAME,
         nullptr, nullptr, 0},
        {"STEUERDATEI", "Adressensteuerdatei", 4, 13, 309, 222, kPopup | DS_MODALFRAME,
         DS_ABSALIGN | DS_SYSMODAL, nullptr, nullptr, 0},
        {"UMBENENNEN", "Umbenennen", 11, 17, 237, 210, kPopup | DS_MODALFRAME,
         DS_ABSALIGN | DS_SYSMODAL, nullptr, nullptr, 0},
        {"KOPIEREN", "In Datei", 12, 17, 221, 114, kPopup | DS_ABSALIGN,
         DS_MODALFRAME | DS_SYSMODAL, nullptr, nullptr, 0},
        {"IMPORT", "Import", 3, 16, 309, 224, kPopup | DS_MODALFRAME, DS_ABSALIGN | DS_SYSMODAL,
         nullptr, nullptr, 0},
        {"DEFINIEREN", "Namen definieren", 101, 96, 142, 54, WS_POPUP | WS_CAPTION | DS_MODALFRAME,
         WS_SYSMENU | DS_ABSALIGN | DS_SYSMODAL, nullptr, nullptr, 0},
        {"INFO", "Info", 65, 30, 138, 143, kPopup | DS_ABSALIGN, DS_MODALFRAME | DS_SYSMODAL,
         nullptr, "Helv", 10},
        {"REPARATUR", "Reparatur", 60, 80, 200, 36, WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_ABSALIGN,
         WS_SYSMENU | DS_MODALFRAME | DS_SYSMODAL, nullptr, nullptr, 0},
        {"SUCHEN", "Suchen in allen Feldern", 4, 8, 312, 182, kPopup | DS_ABSALIGN | DS_MODALFRAME, DS_SYSMODAL,
         nullptr, nullptr, 0},
        {"GEBURTSTAGE", "Geburtstage", 4, 8, 312, 182, kPopup | DS_ABSALIGN | DS_MODALFRAME, DS_SYSMODAL,
         nullptr, nullptr, 0},
        {"ABGLEICHEN", "Abgleichen", 4, 60, 312, 76, kPopup | DS_ABSALIGN | DS_MODALFRAME, DS_SYSMODAL,
         nullptr, nullptr, 0},
        // Shown while the sync runs: no system menu, Esc stops the run.
        {"ABGLEICH", "Abgleich", 60, 80, 200, 36, WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_ABSALIGN,
         WS_SYSMENU | DS_MODALFRAME | DS_SYSMODAL, nullptr, nullptr, 0},
    };
    for (const Frame& f : table) {
        SCOPED_TRACE(f.name);
        const DialogTemplate* d = ui::findDialogTemplate(f.name);
        ASSERT_NE(d, nullptr);
        // The caption is compared as bytes after the expected text has been converted to CP437.
        EXPECT_EQ(std::string(d->caption), cp(f.caption));
        EXPECT_EQ(d->x, f.x);
        EXPECT_EQ(d->y, f.y);
        EXPECT_EQ(d->w, f.w);
        EXPECT_EQ(d->h, f.h);
        // The comparison is with the whole mask, not with zero. WS_CAPTION itself consists of two
        // bits, and a nonzero test would pass with only one of them set.
        EXPECT_EQ(d->style & f.required, f.required);
        EXPECT_EQ(d->style & f.absent, 0u);
        // These frames are popups of their own; the child style belongs to the controls inside
        // them.
        EXPECT_EQ(d->style & WS_CHILD, 0u);
        // A std::string must not be built from a null pointer, so null on either side is replaced
        // by "-". Two missing menus then compare equal, and a missing one against "admenue" gives
        // a readable failure.
        EXPECT_EQ(std::string(d->menu ? d->menu : "-"), std::string(f.menu ? f.menu : "-"));
        EXPECT_EQ(std::string(d->font ? d->font : "-"), std::string(f.font ? f.font : "-"));
        EXPECT_EQ(d->fontSize, f.fontSize);
    }
}

// ---- spot checks of single controls -------------------------------------------

struct Spot {
    const char* dialog;
    int id;
    ControlClass kind;
    // Trailing blanks count: "Strasse " in STEUERDATEI and "Strasse" in KOPIEREN are different
    // texts.
    const char* text;   // UTF-8, exactly as it must stand
    int x, y, w, h;
    // The two masks work as for the frames. A mask of 0 demands nothing, since any style masked
    // with 0 gives 0.
    DWORD required;
    DWORD absent;
};

// Control types are numbers, not separate flags: BS_PUSHBUTTON is 0, BS_DEFPUSHBUTTON 1 and
// BS_AUTOCHECKBOX 3. Testing single bits would confuse them, so the whole low part is cut out and
// compared as one value.
constexpr DWORD kTypeMask = 0x000F;   // BS_* / SS_* / CBS_* type in the low bits

// Compares kind, text, position, size and selected style bits of chosen controls. The style masks
// test bits only: CBS_DROPDOWN is 2 and CBS_DROPDOWNLIST is 3, so requiring the former would
// accept the latter as well. Exact types are therefore left to the button and fixed text tests.
TEST(DialogTemplates, SpotChecks) {
    const Spot table[] = {
        // Address card: data fields.
        {"ADRESSENDB", 199, ControlClass::ComboBox, "", 73, 15, 120, 85,
         CBS_DROPDOWN | CBS_SORT | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 0},
        {"ADRESSENDB", 216, ControlClass::ComboBox, "", 73, 28, 120, 58, CBS_DROPDOWN | WS_TABSTOP,
         CBS_SORT},
        {"ADRESSENDB", 200, ControlClass::Edit, "", 73, 41, 120, 10,
         ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, WS_GROUP | ES_MULTILINE},
        {"ADRESSENDB", 201, ControlClass::Edit, "", 73, 52, 120, 9,
         ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, 0},
        {"ADRESSENDB", 202, ControlClass::Edit, "", 73, 62, 49, 9, WS_BORDER | WS_TABSTOP,
         ES_AUTOHSCROLL},
        {"ADRESSENDB", 206, ControlClass::Edit, "", 114, 82, 79, 9, ES_AUTOHSCROLL | WS_BORDER, 0},
        {"ADRESSENDB", 210, ControlClass::Edit, "", 73, 123, 120, 9, ES_AUTOHSCROLL | WS_BORDER, 0},
        {"ADRESSENDB", 215, ControlClass::Edit, "", 73, 178, 120, 9, ES_AUTOHSCROLL | WS_BORDER, 0},
        // Address card: labels.
        {"ADRESSENDB", 99, ControlClass::Static, "#", 4, 16, 66, 10, SS_RIGHT, 0},
        {"ADRESSENDB", 108, ControlClass::Static, "#", 5, 113, 65, 7, SS_RIGHT, 0},
        {"ADRESSENDB", 114, ControlClass::Static, "#", 18, 179, 52, 10, SS_RIGHT, 0},
        {"ADRESSENDB", 203, ControlClass::Static, "", 125, 64, 65, 7, 0, SS_RIGHT | SS_CENTER},
        {"ADRESSENDB", 646, ControlClass::Static, "", 202, 120, 106, 8, SS_CENTER, 0},
        // Address card: index bar and command row.
        {"ADRESSENDB", 801, ControlClass::Button, "A", 0, 1, 12, 13, WS_TABSTOP, 0},
        {"ADRESSENDB", 813, ControlClass::Button, "M", 144, 1, 12, 13, WS_TABSTOP, 0},
        {"ADRESSENDB", 826, ControlClass::Button, "Z", 300, 1, 12, 13, WS_TABSTOP, 0},
        {"ADRESSENDB", 827, ControlClass::Button, "*", 312, 1, 8, 13, WS_TABSTOP, 0},
        {"ADRESSENDB", 250, ControlClass::Button, "Sichern", 0, 198, 32, 14, WS_TABSTOP, 0},
        {"ADRESSENDB", 251, ControlClass::Button, "Löschen", 33, 198, 31, 14, WS_TABSTOP, 0},
        {"ADRESSENDB", 254, ControlClass::Button, "|<", 220, 198, 24, 14, WS_TABSTOP, 0},
        {"ADRESSENDB", 255, ControlClass::Button, ">|", 295, 198, 24, 14, WS_TABSTOP, 0},
        // Address card: picture frame and indicators.
        {"ADRESSENDB", 333, ControlClass::Edit, "", 200, 17, 110, 100, WS_BORDER | WS_DISABLED,
         WS_TABSTOP},
        {"ADRESSENDB", 647, ControlClass::Edit, "", 120, 188, 23, 10, WS_BORDER | WS_DISABLED,
         WS_TABSTOP},
        {"ADRESSENDB", 648, ControlClass::Static, "", 145, 188, 24, 10, WS_BORDER | WS_DISABLED, 0},
        // Tool dialogs.
        {"LISTE", 101, ControlClass::ListBox, "", 12, 2, 255, 96,
         LBS_USETABSTOPS | LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL | WS_BORDER, LBS_SORT},
        {"LISTE", 275, ControlClass::Button, "Zurück", 13, 105, 38, 16, WS_TABSTOP, 0},
        {"NOTIZ", 101, ControlClass::Edit, "", 7, 2, 230, 57,
         ES_MULTILINE | ES_AUTOVSCROLL | WS_BORDER | WS_TABSTOP, 0},
        {"NOTIZ", 1, ControlClass::Button, "OK", 7, 66, 29, 14, WS_TABSTOP, 0},
        {"STEUERDATEI", 601, ControlClass::Edit, "", 54, 10, 248, 9,
         ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0},
        {"STEUERDATEI", 600, ControlClass::Edit, "", 105, 174, 14, 11,
         ES_CENTER | WS_BORDER | WS_TABSTOP, 0},
        {"STEUERDATEI", 299, ControlClass::Edit, "", 121, 25, 113, 12, WS_BORDER | WS_TABSTOP, 0},
        {"STEUERDATEI", 402, ControlClass::ComboBox, "", 55, 99, 60, 41,
         CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0},
        {"STEUERDATEI", 35, ControlClass::Button, "Nach ANSI Zeichensatz konvertieren", 55, 156, 146,
         12, WS_TABSTOP, 0},
        {"STEUERDATEI", 104, ControlClass::Button, "Strasse ", 240, 66, 65, 12, WS_TABSTOP, 0},
        {"STEUERDATEI", 113, ControlClass::Button, "Bankverbindung", 240, 129, 65, 12, WS_TABSTOP, 0},
        {"STEUERDATEI", 350, ControlClass::Button, "Sichern ", 7, 201, 39, 16, WS_TABSTOP, 0},
        {"STEUERDATEI", 349, ControlClass::Button, "WordPerfekt", 158, 202, 61, 16, WS_TABSTOP, 0},
        {"UMBENENNEN", 199, ControlClass::Edit, "", 110, 15, 78, 12, WS_BORDER | WS_DISABLED,
         WS_TABSTOP},
        {"UMBENENNEN", 205, ControlClass::Edit, "", 110, 87, 78, 12, WS_BORDER | WS_DISABLED, 0},
        {"UMBENENNEN", 206, ControlClass::Edit, "", 110, 99, 78, 12, WS_BORDER | WS_TABSTOP,
         WS_DISABLED},
        {"UMBENENNEN", 214, ControlClass::Edit, "", 110, 195, 78, 12, WS_BORDER | WS_TABSTOP, 0},
        {"UMBENENNEN", 99, ControlClass::Edit, "", 6, 15, 78, 12, WS_BORDER | WS_DISABLED, 0},
        {"UMBENENNEN", 114, ControlClass::Edit, "", 6, 195, 78, 12, WS_BORDER | WS_DISABLED, 0},
        {"UMBENENNEN", 250, ControlClass::Button, "Sichern", 196, 14, 36, 17, WS_TABSTOP, 0},
        {"UMBENENNEN", 275, ControlClass::Button, "Zurück", 197, 44, 35, 16, WS_TABSTOP, 0},
        {"KOPIEREN", 107, ControlClass::Button, "Telefon", 2, 11, 93, 12, WS_TABSTOP, 0},
        {"KOPIEREN", 104, ControlClass::Button, "Strasse", 2, 61, 93, 12, WS_TABSTOP, 0},
        {"KOPIEREN", 114, ControlClass::Button, "Bankleitzahl", 112, 71, 93, 12, WS_TABSTOP, 0},
        {"KOPIEREN", 250, ControlClass::Button, "Sichern", 4, 93, 33, 14, WS_TABSTOP, 0},
        {"KOPIEREN", 275, ControlClass::Button, "Zurück", 49, 93, 35, 14, WS_TABSTOP, 0},
        {"IMPORT", 99, ControlClass::Static, "Matchcode =", 12, 29, 60, 8, SS_RIGHT, 0},
        {"IMPORT", 115, ControlClass::Static, "Anrede =", 12, 39, 60, 8, SS_RIGHT, 0},
        {"IMPORT", 104, ControlClass::Static, "Postleitzahl =", 12, 89, 60, 8, SS_RIGHT, 0},
        {"IMPORT", 106, ControlClass::Static, "Var1 =", 12, 109, 60, 8, SS_RIGHT, 0},
        {"IMPORT", 114, ControlClass::Static, "Var9 =", 12, 189, 60, 8, SS_RIGHT, 0},
        {"IMPORT", 199, ControlClass::Button, "", 75, 29, 72, 10, WS_TABSTOP, 0},
        {"IMPORT", 215, ControlClass::Button, "", 75, 40, 72, 10, WS_TABSTOP, 0},
        {"IMPORT", 214, ControlClass::Button, "", 75, 189, 72, 10, WS_TABSTOP, 0},
        {"IMPORT", 95, ControlClass::ListBox, "", 210, 30, 84, 144,
         LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, LBS_SORT},
        {"IMPORT", 94, ControlClass::Button, "<< zufügen", 150, 88, 53, 14, WS_TABSTOP, 0},
        {"IMPORT", 90, ControlClass::Static, "", 7, 10, 76, 8, WS_BORDER, 0},
        {"IMPORT", 89, ControlClass::Static, "", 145, 10, 44, 8, WS_BORDER, 0},
        {"IMPORT", 91, ControlClass::Static, "", 95, 10, 44, 8, WS_BORDER, 0},
        {"IMPORT", 245, ControlClass::Button, "Öffne", 8, 204, 41, 14, WS_TABSTOP, 0},
        {"IMPORT", 251, ControlClass::Button, "Lösche", 130, 204, 41, 14, WS_TABSTOP, 0},
        {"IMPORT", 36, ControlClass::Button, "Nach OEM", 210, 183, 72, 12, WS_TABSTOP, 0},
        {"DEFINIEREN", 101, ControlClass::Edit, "", 14, 10, 116, 15, WS_BORDER | WS_TABSTOP, 0},
        {"DEFINIEREN", 275, ControlClass::Button, "Zurück", 98, 33, 30, 14, WS_TABSTOP, 0},
        {"INFO", 100, ControlClass::Static, "Adressen-Informations-System", 17, 8, 114, 8, SS_CENTER,
         0},
        {"INFO", 101, ControlClass::Static, "Version 2.0", 17, 18, 114, 8, SS_CENTER, 0},
        {"INFO", 1, ControlClass::Button, "OK", 55, 109, 38, 14, WS_TABSTOP, 0},
    };
    for (const Spot& s : table) {
        SCOPED_TRACE(std::string(s.dialog) + " " + std::to_string(s.id));
        const DialogTemplate* d = ui::findDialogTemplate(s.dialog);
        ASSERT_NE(d, nullptr);
        // The id identifies one control here because the test of common properties insists on
        // unique ids within a dialog.
        const ControlTemplate* c = control(*d, s.id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind, s.kind);
        EXPECT_EQ(std::string(c->text), cp(s.text));
        EXPECT_EQ(c->x, s.x);
        EXPECT_EQ(c->y, s.y);
        EXPECT_EQ(c->w, s.w);
        EXPECT_EQ(c->h, s.h);
        EXPECT_EQ(c->style & s.required, s.required);
        EXPECT_EQ(c->style & s.absent, 0u);
    }
}

// Button kinds are told apart by the BS_* type in the low bits.
TEST(DialogTemplates, ButtonKinds) {
    struct Kind {
        const char* dialog;
        int id;
        // The complete type value, not a mask of required bits.
        DWORD type;
    };
    const Kind table[] = {
        {"ADRESSENDB", 250, BS_PUSHBUTTON}, {"ADRESSENDB", 827, BS_PUSHBUTTON},
        {"STEUERDATEI", 35, BS_AUTOCHECKBOX}, {"STEUERDATEI", 98, BS_AUTOCHECKBOX},
        {"STEUERDATEI", 350, BS_PUSHBUTTON}, {"KOPIEREN", 115, BS_AUTOCHECKBOX},
        {"IMPORT", 36, BS_AUTOCHECKBOX}, {"IMPORT", 199, BS_RADIOBUTTON},
        {"IMPORT", 215, BS_RADIOBUTTON}, {"IMPORT", 214, BS_RADIOBUTTON},
        {"IMPORT", 97, BS_PUSHBUTTON}, {"NOTIZ", 1, BS_PUSHBUTTON},
        // Enter in the text or the days starts the walk.
        {"SUCHEN", 102, BS_DEFPUSHBUTTON}, {"SUCHEN", 104, BS_PUSHBUTTON},
        {"GEBURTSTAGE", 102, BS_DEFPUSHBUTTON}, {"GEBURTSTAGE", 104, BS_PUSHBUTTON},
        {"ABGLEICHEN", 103, BS_DEFPUSHBUTTON},
    };
    for (const Kind& k : table) {
        // The lookup result is dereferenced at once, so a dialog name in this table must be one of
        // the registered templates.
        const ControlTemplate* c = control(*ui::findDialogTemplate(k.dialog), k.id);
        ASSERT_NE(c, nullptr) << k.dialog << " " << k.id;
        // Push buttons have type 0, which no bit test could prove; after masking, an equality
        // check can.
        EXPECT_EQ(c->style & kTypeMask, k.type) << k.dialog << " " << k.id;
    }
    // Comboboxes: editable drop-down on the card, drop-down lists in the export.
    EXPECT_EQ(control(*ui::findDialogTemplate("ADRESSENDB"), 216)->style & 0x3, CBS_DROPDOWN);
    // The combobox types are 1, 2 and 3, so two bits are enough to tell a plain list (3) from an
    // editable drop-down (2).
    for (int id : {399, 400, 401, 402})
        EXPECT_EQ(control(*ui::findDialogTemplate("STEUERDATEI"), id)->style & 0x3, CBS_DROPDOWNLIST);
}

// Texts of the statics without an id, in their template position.
TEST(DialogTemplates, FixedTexts) {
    struct Fixed {
        const char* dialog;
        // Zero-based position in the template, needed because -1 does not identify a control. In
        // IMPORT the labels fill 0 to 16 and 95, 94 and 90 take 17 to 19, so "Importdatei:" is at
        // 20. Inserting a control earlier in a template shifts the indexes after it.
        int index;
        const char* text;
        DWORD align;
    };
    const Fixed table[] = {
        {"ADRESSENDB", 33, "Anrede", SS_RIGHT},
        {"ADRESSENDB", 75, "Velmor 2.0  A.I.S.", SS_LEFT},
        {"ADRESSENDB", 76, "Adressen Informations System", SS_LEFT},
        {"STEUERDATEI", 6, " Trennzeichen", SS_RIGHT},
        {"STEUERDATEI", 11, "Steuersatz", SS_LEFT},
        {"STEUERDATEI", 34, "Filter", SS_LEFT},
        {"UMBENENNEN", 16, "Alter Name", SS_LEFT},
        {"UMBENENNEN", 17, "Neuer Name", SS_LEFT},
        {"IMPORT", 20, "Importdatei:", SS_LEFT},
        {"IMPORT", 22, "übernommen", SS_LEFT},
        {"IMPORT", 23, "Felder", SS_LEFT},
        {"IMPORT", 25, "Importfelder", SS_LEFT},
        {"IMPORT", 26, "Velmor Datenfelder =", SS_LEFT},
        {"IMPORT", 27, "Auswahlliste", SS_LEFT},
        {"IMPORT", 28, "Nicht übernommen", SS_LEFT},
        {"IMPORT", 53, "Trenner", SS_LEFT},
        {"SUCHEN", 0, "Suchtext", SS_LEFT},
        {"GEBURTSTAGE", 0, "Die nächsten", SS_LEFT},
        {"GEBURTSTAGE", 2, "Tage", SS_LEFT},
        {"ABGLEICHEN", 0, "Adressbuch (URL)", SS_LEFT},
        {"ABGLEICH", 1, "Esc hält den Abgleich an.", SS_LEFT},
    };
    for (const Fixed& f : table) {
        const DialogTemplate* d = ui::findDialogTemplate(f.dialog);
        // Has to stop the test before the array is indexed in the next step.
        ASSERT_LT(f.index, d->controlCount);
        const ControlTemplate& c = d->controls[f.index];
        SCOPED_TRACE(std::string(f.dialog) + " #" + std::to_string(f.index));
        EXPECT_EQ(c.kind, ControlClass::Static);
        // Confirms that the index still points at a static without an id, so a shifted position
        // shows up as such and not merely as a wrong text.
        EXPECT_EQ(c.id, -1);
        EXPECT_EQ(std::string(c.text), cp(f.text));
        // SS_LEFT is 0, hence the comparison of the masked type instead of a test for a set bit.
        EXPECT_EQ(c.style & kTypeMask, f.align);
    }
}

// The expected bytes are written out by hand, so this check does not rely on the UTF-8 conversion
// that the other text comparisons use.
TEST(DialogTemplates, TextsAreCp437Bytes) {
    const ControlTemplate* del = control(*ui::findDialogTemplate("ADRESSENDB"), 251);
    // 0x94 is "ö" in CP437. The escape ends by itself here, because "s" is not a hexadecimal
    // digit.
    EXPECT_STREQ(del->text, "L\x94schen");
    const ControlTemplate* back = control(*ui::findDialogTemplate("LISTE"), 275);
    // 0x81 is "ü". The literal is split because a hex escape takes as many hexadecimal digits as
    // follow, and "c" would be read as part of it.
    EXPECT_STREQ(back->text, "Zur\x81" "ck");
    const ControlTemplate* open = control(*ui::findDialogTemplate("IMPORT"), 245);
    // 0x99 is "Ö". The split is needed again, as "f" is also a hexadecimal digit.
    EXPECT_STREQ(open->text, "\x99" "ffne");
}

// ---- menu ---------------------------------------------------------------------

struct Item {
    const char* text;   // UTF-8; nullptr for a separator
    int id;
    // Compared as a whole value, so 0 means that the entry carries no flag at all.
    UINT flags;
};

// Checks one popup and its entries. The ASSERT macros leave only this helper, which is why it
// returns void; the calling test then continues with the next popup.
void expectItems(const ui::MenuItemTemplate& popup, const std::vector<Item>& expected) {
    SCOPED_TRACE(cp437::toUtf8(popup.text));
    EXPECT_EQ(popup.flags & MF_POPUP, MF_POPUP);
    // A popup only opens its list and has no command of its own, so its id stays 0.
    EXPECT_EQ(popup.id, 0);
    // Must hold before the loop, which runs to the template's count but also indexes `expected`
    // with it.
    ASSERT_EQ(popup.itemCount, int(expected.size()));
    for (int i = 0; i < popup.itemCount; ++i) {
        const ui::MenuItemTemplate& it = popup.items[i];
        const Item& e = expected[std::size_t(i)];
        // A separator is recognised by its null text; its id 0 and MF_SEPARATOR are then covered
        // by the common checks below.
        if (e.text == nullptr) {
            EXPECT_EQ(it.text, nullptr);
        } else {
            // Ends the helper before a std::string would be built from null.
            ASSERT_NE(it.text, nullptr);
            EXPECT_EQ(std::string(it.text), cp(e.text));
        }
        EXPECT_EQ(it.id, e.id);
        EXPECT_EQ(it.flags, e.flags);
        // Entries have no lists beneath them, so the menu is one level deep and this helper needs
        // no recursion.
        EXPECT_EQ(it.itemCount, 0);
    }
}

// Covers the lookup by name, the link from the address card to its menu, and then the five top
// entries from left to right. The first four are popups and go through expectItems(); the last is
// a plain command.
TEST(MenuTemplates, AddressCardMenu) {
    const ui::MenuTemplate* m = ui::findMenuTemplate("ADMENUE");
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name, "admenue");
    EXPECT_EQ(ui::findMenuTemplate("admenue"), m);
    EXPECT_EQ(ui::findMenuTemplate("AdMenue"), m);
    // Dialog names and menu names are looked up separately: a valid dialog name finds no menu.
    EXPECT_EQ(ui::findMenuTemplate("adressendb"), nullptr);
    EXPECT_EQ(ui::findMenuTemplate(nullptr), nullptr);
    // The card refers to its menu by name, so renaming the menu means changing the dialog template
    // too.
    EXPECT_STREQ(ui::findDialogTemplate("ADRESSENDB")->menu, m->name);

    // Stops here if the count is wrong, because items 0 to 4 are accessed by fixed index
    // afterwards.
    ASSERT_EQ(m->itemCount, 5);
    EXPECT_EQ(std::string(m->items[0].text), "~Datei");
    // Sichern (250) and Löschen (251) have the same ids as the card's buttons with these texts, so
    // the numbers have to be changed together.
    expectItems(m->items[0], {{"Sichern", 250, 0}, {"Löschen", 251, 0}, {"Neu", 261, 0},
                              {"Suchen", 257, 0}, {"Import", 93, 0}, {"Info", 101, 0},
                              {"~Beenden", 108, 0}, {"~Abgleichen", 903, 0}});
    EXPECT_EQ(std::string(m->items[1].text), "~Bearbeiten");
    expectItems(m->items[1], {{"Notiz", 249, 0}, {"Steuerdatei", 500, 0},
                              {"Namen umbenennen", 502, 0}, {"Suchen in allen ~Feldern", 901, 0},
                              {"~Geburtstage", 902, 0}});
    EXPECT_EQ(std::string(m->items[2].text), "~Index");
    // Only Matchcode starts out checked. As flags are compared whole, a check mark on a second
    // entry would fail.
    expectItems(m->items[2], {{"Matchcode", 702, MF_CHECKED}, {"Nachname", 700, 0},
                              {"Postleitzahl", 701, 0}});
    EXPECT_EQ(std::string(m->items[3].text), "~Einstellungen");
    // The separator counts as an entry, which makes five here and not four.
    expectItems(m->items[3], {{"Was wird auf Disk kopiert", 750, 0}, {nullptr, 0, MF_SEPARATOR},
                              {"Bild immer anzeigen", 770, 0}, {"Nur über Schalter", 771, 0},
                              {"Bild nicht anzeigen", 772, 0}});

    // A command directly in the bar: it has an id and no list. expectItems() cannot be used for
    // it, as it demands MF_POPUP and id 0.
    const ui::MenuItemTemplate& load = m->items[4];
    EXPECT_EQ(std::string(load.text), "Grafik ein~laden");
    EXPECT_EQ(load.id, 566);
    EXPECT_EQ(load.flags & MF_POPUP, 0u);
    EXPECT_EQ(load.items, nullptr);
    EXPECT_EQ(load.itemCount, 0);
}

// ---- string table -------------------------------------------------------------

TEST(StringTable, DefaultFieldLabels) {
    // The position in this array is the string id, so "Matchcode" is 0 and "Sonstiges" is 16. The
    // order therefore matters, and the loop bound has to be kept equal to the number of labels.
    // The texts are pure ASCII and need no conversion.
    const char* const labels[] = {
        "Matchcode", "Name",    "Vorname",   "Geburtstag", "Alter",       "Strasse",
        "Plz / Ort", "Telefon1", "Telefon2", "BTX",        "Telefax",     "Beruf",
        "Abteilung", "Bankname", "Bankleitzahl", "Kontonummer", "Sonstiges",
    };
    for (UINT id = 0; id < 17; ++id) {
        const char* s = ui::findString(id);
        ASSERT_NE(s, nullptr) << id;
        EXPECT_STREQ(s, labels[id]) << id;
        // Strictly less than 30, because the terminating zero needs a byte too: 29 characters are
        // the limit. The longest default, "Bankleitzahl", has 12.
        EXPECT_LT(std::strlen(s), 30u) << "fits a 30-byte label slot";
    }
    // Ids outside the table give null: 17 is the first one past the last label, 0xFFFF the largest
    // 16-bit value, and 0xFFFFFFFF would turn into -1 if the id were handled as a signed 32-bit
    // number.
    for (UINT id : {17u, 18u, 100u, 0xFFFFu, 0xFFFFFFFFu}) EXPECT_EQ(ui::findString(id), nullptr) << id;
}

}  // namespace
