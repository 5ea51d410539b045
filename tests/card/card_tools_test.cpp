// The card's tool dialogs through the memory backend, against a real store
// and a program file of the test's own: the address list and its groups,
// the note, the copy selection and "kopie.txt", the label renaming.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "card/tool_dialogs.h"
#include "card_support.h"

namespace {

using namespace card_testing;
using testing_support::readText;

class CardTools : public CardTest {
protected:
    void saveAll(const std::vector<Address>& addresses) {
        for (const Address& a : addresses) save(a);
    }

    // The dialog that has the focus now (inside a script's action).
    static HWND dialogNow() { return GetParent(GetFocus()); }

    // The lines of the open list, in UTF-8.
    static std::vector<std::string> listLines() {
        std::vector<std::string> lines;
        HWND dialog = dialogNow();
        const LRESULT n = SendDlgItemMessage(dialog, 101, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < n; ++i) {
            char buffer[256] = {};
            SendDlgItemMessage(dialog, 101, LB_GETTEXT, WPARAM(i), LPARAM(buffer));
            lines.push_back(utf8(buffer));
        }
        return lines;
    }

    // Opens the list, takes its lines, closes it with Enter on "Zurück".
    std::vector<std::string> openList() {
        std::vector<std::string> lines;
        screen.then([&] { lines = listLines(); }).key(ui::Key::Enter);
        command(card::kList);
        return lines;
    }

    std::string programBlock() {
        const std::string file = readText(settingsFile());
        return file.size() >= 714 ? file.substr(file.size() - 714) : "";
    }

    std::string note() { return utf8(std::string(addressCard().working.notiz)); }
};

std::vector<Address> surnamesFromB(int n) {
    std::vector<Address> out;
    for (int i = 1; i <= n; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "B%02d", i);
        out.push_back({name, name, "", "10115", "Berlin"});
    }
    return out;
}

const std::vector<Address> kPeople = {
    {"ABEL", "Abel", "Anna", "10115", "Berlin"},
    {"ALBERS", "Albers", "Bernd", "20095", "Hamburg"},
    {"ARNOLD", "Arnold", "Carl", "22111", "Hamburg"},
    {"MUELLER", "Müller", "Hans", "80331", "München"},
    {"MUELLER", "Müller", "Eva", "01067", "Dresden"},
    {"MUELLERS", "Müllers", "Otto", "30159", "Hannover"},
    {"MEIER", "Meier", "", "", "Köln"},
};

struct GroupCase {
    const char* what;
    int sortOrder;
    Address typed;   // what the card holds when "Liste" is pressed
    std::vector<std::string> lines;
};

TEST_F(CardTools, TheListShowsTheStartRecordsGroupInTheSortOrder) {
    using namespace card;
    const std::vector<GroupCase> cases = {
        // From the typed name on, while the first letter stays: Abel lies
        // before the start and is never listed.
        {"name, first letter", kSortByName, {"", "Al"}, {"Albers\tBernd\t\t20095", "Arnold\tCarl\t\t22111"}},
        // An empty Name starts at the current letter ("*" stands for "A").
        {"name, empty card", kSortByName, {"", ""}, {"Abel\tAnna\t\t10115", "Albers\tBernd\t\t20095", "Arnold\tCarl\t\t22111"}},
        // An empty Vorname and Plz give empty columns.
        {"name, empty fields", kSortByName, {"", "Meier"}, {"Meier\t\t\t", "Müller\tEva\t\t01067", "Müller\tHans\t\t80331", "Müllers\tOtto\t\t30159"}},
        {"postcode, first digit", kSortByPostcode, {"", "", "", "2"}, {"Albers\tBernd\t\t20095", "Arnold\tCarl\t\t22111"}},
        // The matchcode list records have no postcode and come first; they
        // are no addresses and never listed. Meier has no postcode either.
        {"postcode, empty card", kSortByPostcode, {"", ""}, {"Meier\t\t\t"}},
        {"matchcode, whole text", kSortByMatchcode, {"MUELLER", ""}, {"Müller\tHans\t\t80331", "Müller\tEva\t\t01067"}},
        {"matchcode, unique", kSortByMatchcode, {"MUELLERS", ""}, {"Müllers\tOtto\t\t30159"}},
    };
    openCard();
    saveAll(kPeople);
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.what);
        command(c.sortOrder);
        clearForm(form);
        fill(c.typed);
        EXPECT_EQ(openList(), c.lines);
        EXPECT_EQ(cardSortIndex(), c.sortOrder - kSortByName);
    }
}

// Each field of a line starts in a column of its own, the same for every
// line, with blanks between: columns as wide as their longest field while
// all fit the list; a field too wide for that gives way (it is cut), so the
// postcode stays in view.
TEST_F(CardTools, TheListPutsEachFieldInAColumnOfItsOwn) {
    struct Row {
        const char* name;
        const char* vorname;
        const char* strasse;
        const char* plz;
    };
    const std::string longStreet = "Hauptstrasse am Alten Marktplatz 1234"; // 37
    const std::vector<std::vector<Row>> stores = {
        {{"Alt", "Anna", "Lindenweg 3", "80333"}, {"Ambrosius-Lange", "Bo", "Ring 1", "99"}},
        {{"Bast", "Eva", "Ring 2", "12345678"},
         {"Bertholdt-Wilhelmsen-Ober", "Konstantinopel", longStreet.c_str(), "80333"}},
    };
    int letter = card::kLetterA;   // each store's names begin with a letter of their own
    openCard();
    for (const std::vector<Row>& rows : stores) {
        SCOPED_TRACE(rows.front().name);
        for (const Row& row : rows) {
            clearForm(form);   // new addresses, not the one shown
            fill({"K", row.name, row.vorname, row.plz, "Ort"});
            setText(card::kStrasse, row.strasse);
            command(card::kSave);
        }
        command(letter++);
        screen.then([&] {
            int left = 0, top = 0, right = 0, bottom = 0;
            ASSERT_TRUE(ui::controlDisplayCell(101, 1, 1, left, top));   // inside the frame
            ASSERT_TRUE(ui::controlDisplayCell(101, -2, -2, right, bottom));   // before the scroll bar
            const auto rowText = [&](int y) {
                std::string text;
                for (int x = left; x <= right; ++x) text += char(screen.cell(x, y).ch);
                return text;
            };
            std::vector<std::size_t> starts;   // Vorname, Strasse, Plz of the first line
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const Row& row = rows[i];
                const std::string line = rowText(top + int(i));
                ASSERT_EQ(line.find(std::string(row.name).substr(0, 3)), 0u) << "[" << line << "]";
                std::size_t from = 3;
                int column = 0;
                for (const char* field : {row.vorname, row.strasse, row.plz}) {
                    const std::size_t at = line.find(std::string(field).substr(0, 2), from);
                    ASSERT_NE(at, std::string::npos) << field << " is out of view: [" << line << "]";
                    EXPECT_EQ(line[at - 1], ' ') << field << ": no blank before it [" << line << "]";
                    if (i == 0)
                        starts.push_back(at);
                    else
                        EXPECT_EQ(at, starts[std::size_t(column)]) << field << " is not in its column [" << line << "]";
                    from = at + 1;
                    ++column;
                }
            }
        }).key(ui::Key::Enter);
        command(card::kList);
    }
}

// ---- the list against a model of the three indexes ---------------------------

// The stored records in the order of one index: keys compared as the store
// does (unsigned bytes up to the NUL, within the key's length), equal keys
// in the order of their adds.
std::vector<AddressRecord> inIndexOrder(const std::vector<AddressRecord>& added, int index) {
    std::vector<AddressRecord> sorted = added;
    std::stable_sort(sorted.begin(), sorted.end(), [index](const AddressRecord& x, const AddressRecord& y) {
        const auto* bx = reinterpret_cast<const char*>(&x);
        const auto* by = reinterpret_cast<const char*>(&y);
        const int offset = kAddressKeys[2 * index], length = kAddressKeys[2 * index + 1];
        return std::string(bx + offset, strnlen(bx + offset, std::size_t(length))) <
               std::string(by + offset, strnlen(by + offset, std::size_t(length)));
    });
    return sorted;
}

std::string keyOf(const AddressRecord& r, int index) {
    const char* field = reinterpret_cast<const char*>(&r) + kAddressKeys[2 * index];
    return std::string(field, strnlen(field, std::size_t(kAddressKeys[2 * index + 1])));
}

std::string lineOf(const AddressRecord& r) {
    return utf8(std::string(r.name) + "\t" + r.vorname + "\t" + r.strasse + "\t" + r.plz);
}

bool sameGroup(const AddressRecord& r, const AddressRecord& start, int index) {
    if (index == kPostcodeIndex) return r.plz[0] == start.plz[0];
    if (index == kMatchcodeIndex) return std::string(r.matchcode) == start.matchcode;
    return r.nameKey[0] == start.nameKey[0];
}

// The lines the list shows for the search key: from the first record whose
// key is not below it (the last record when all are), over the matchcode
// list records, while the group lasts, at most 21.
std::vector<std::string> modelList(const std::vector<AddressRecord>& order, int index, const std::string& searchKey) {
    std::size_t at = 0;
    while (at < order.size() && keyOf(order[at], index) < searchKey) ++at;
    if (at == order.size()) at = order.size() - 1;
    while (at < order.size() && isMatchcodeListRecord(order[at])) ++at;
    if (at == order.size()) {
        do --at;
        while (at > 0 && isMatchcodeListRecord(order[at]));
        if (isMatchcodeListRecord(order[at])) return {};
    }
    const AddressRecord start = order[at];
    std::vector<std::string> lines;
    for (; at < order.size() && lines.size() < std::size_t(kListLines); ++at) {
        if (isMatchcodeListRecord(order[at])) continue;
        if (!sameGroup(order[at], start, index)) break;
        lines.push_back(lineOf(order[at]));
    }
    return lines;
}

TEST_F(CardTools, TheListMatchesAModelOfTheIndexesFromRandomStarts) {
    std::mt19937 random(20240615);
    const auto pick = [&random](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    const std::vector<std::string> surnames = {"Abel", "Albers", "Arnold", "Bauer", "Müller", "Mahler", "Meier", "Zander", "", "0815"};
    const std::vector<std::string> letters = {"", "", "a", "e", "ß", "Ü"};
    const std::vector<std::string> vornamen = {"", "Anna", "Hans", "Otto"};
    const std::vector<std::string> postcodes = {"", "01067", "10115", "10117", "20095", "22111", "80331", "8"};
    const std::vector<std::string> matchcodes = {"ABEL", "KUNDE", "kunde", "MUELLER", "Z"};
    const std::vector<std::string> streets = {"", "Ring 3", "Hauptstr. 1"};

    // Added straight to the store as the card would: the list record of a
    // new matchcode first, then the address.
    std::vector<AddressRecord> added;
    std::vector<std::string> listed;
    for (int i = 0; i < 120; ++i) {
        AddressRecord r{};
        const std::string name = cp(pick(surnames) + pick(letters));
        std::strncpy(r.name, name.c_str(), sizeof r.name - 1);
        std::strncpy(r.vorname, cp(pick(vornamen)).c_str(), sizeof r.vorname - 1);
        std::strncpy(r.plz, pick(postcodes).c_str(), sizeof r.plz - 1);
        std::strncpy(r.matchcode, pick(matchcodes).c_str(), sizeof r.matchcode - 1);
        std::strncpy(r.strasse, pick(streets).c_str(), sizeof r.strasse - 1);
        buildNameKey(r);
        if (std::find(listed.begin(), listed.end(), r.matchcode) == listed.end()) {
            AddressRecord list{};
            makeMatchcodeListRecord(list, r.matchcode);
            ASSERT_EQ(dbAdd(store, list), 1);
            added.push_back(list);
            listed.push_back(r.matchcode);
        }
        ASSERT_EQ(dbAdd(store, r), 1);
        added.push_back(r);
    }
    openCard();

    struct Start {
        int sortOrder;
        Address typed;
    };
    std::vector<Start> starts;
    for (const char* s : {"", "A", "Al", "M", "Mü", "Z", "Zz", "0", "ü"}) starts.push_back({card::kSortByName, {"", s}});
    for (const char* s : {"", "0", "1", "10116", "2", "8", "9"}) starts.push_back({card::kSortByPostcode, {"", "", "", s}});
    for (const char* s : {"", "ABEL", "KUNDE", "kunde", "MUELLER", "Z", "B"}) starts.push_back({card::kSortByMatchcode, {s, ""}});

    for (const Start& start : starts) {
        const int index = start.sortOrder - card::kSortByName;
        SCOPED_TRACE("index " + std::to_string(index) + " from \"" + start.typed.matchcode + start.typed.name + start.typed.plz + "\"");
        // The key "Liste" searches with: an empty Name or Matchcode stands
        // for the current letter, "A" after the start.
        std::string searchKey;
        if (index == kNameIndex) {
            AddressRecord probe{};
            std::strncpy(probe.name, cp(start.typed.name).c_str(), sizeof probe.name - 1);
            buildNameKey(probe);
            searchKey = start.typed.name.empty() ? "A" : keyOf(probe, index);
        } else if (index == kPostcodeIndex) {
            searchKey = start.typed.plz;
        } else {
            searchKey = start.typed.matchcode.empty() ? "A" : start.typed.matchcode;
        }
        command(start.sortOrder);
        clearForm(form);
        fill(start.typed);
        EXPECT_EQ(openList(), modelList(inIndexOrder(added, index), index, searchKey));
    }
}

// A line break in a field shows as blanks in the list's line, as in the
// card's fields; the address keeps it.
TEST_F(CardTools, ALineBreakInAFieldShowsAsBlanksInTheList) {
    openCard();
    fill({"HOF", "Hof", "Eva"});
    SetDlgItemText(form, card::kStrasse, "Hinterhaus\r\nHof 3");
    command(card::kSave);
    fill({"", "H"});
    std::vector<std::string> lines;
    std::string shown;
    screen.then([&] {
        lines = listLines();
        shown = screen.text();
    }).key(ui::Key::Enter);
    command(card::kList);
    EXPECT_EQ(lines, (std::vector<std::string>{"Hof\tEva\tHinterhaus\r\nHof 3\t"})) << "the line keeps the bytes";
    EXPECT_NE(shown.find("Hinterhaus  Hof 3"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("♪"), std::string::npos) << shown;
    AddressRecord stored{};
    ASSERT_TRUE(findStored("Hof", "Eva", stored));
    EXPECT_STREQ(stored.strasse, "Hinterhaus\r\nHof 3");
}

TEST_F(CardTools, TheListHoldsAtMostTwentyOneLinesFromTheStartRecord) {
    openCard();
    saveAll(surnamesFromB(25));
    fill({"", "B"});
    std::vector<std::string> lines = openList();
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines.front(), "B01\t\t\t10115");
    EXPECT_EQ(lines.back(), "B21\t\t\t10115");

    clearForm(form);
    fill({"", "B03"});
    lines = openList();
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines.front(), "B03\t\t\t10115");
    EXPECT_EQ(lines.back(), "B23\t\t\t10115");
}

// A record that cannot be read ends the list with a box that names the
// damage and velmor-check; the lines read before it stay.
TEST_F(CardTools, AReadThatFailsIsToldAndNeverTakenForTheEnd) {
    openCard();
    saveAll(surnamesFromB(25));
    DestroyWindow(form);
    ASSERT_EQ(dbClose(store), 1);
    // The data file cut in its 11th record: each save stored an address and
    // its matchcode list record, so B06 is the first that cannot be read.
    std::filesystem::resize_file(addressDataFile(), 157 + 11 * std::uintmax_t(kAddressRecordSize) + 10);
    openStore();
    openCard();
    fill({"", "B"});
    std::vector<std::string> lines;
    expectBox("beschädigt", "\n");
    screen.then([&] { lines = listLines(); }).key(ui::Key::Enter);
    command(card::kList);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "B05\t\t\t10115");
}

TEST_F(CardTools, ADoubleClickOnTheThirdLineShowsThatAddressAndClosesTheList) {
    openCard();
    saveAll({{"ABEL", "Abel", "Anna", "20000"}, {"ALBERS", "Albers", "Bernd", "21000"}, kPeople[3]});
    // Arnold with a birthday and a note, to see age and indicator.
    fill(kPeople[2]);
    setText(card::kGeburtstag, "01.01.1990");
    screen.type("Notiz").keys({ui::Key::Tab, ui::Key::Enter});
    command(card::kNote);
    command(card::kSave);
    command(card::kSortByPostcode);   // the list returns to this order

    fill({"", "", "", "2"});
    screen.doubleClickControl(101, 2, 3);
    command(card::kList);
    EXPECT_EQ(text(card::kName), "Arnold");
    EXPECT_EQ(text(card::kVorname), "Carl");
    EXPECT_EQ(text(card::kAge), "Alter 34 Jahre");
    EXPECT_EQ(text(card::kNoteMark), "√");
    EXPECT_EQ(note(), "Notiz");
    EXPECT_TRUE(checked(card::kSortByPostcode));
    // The store stands on the shown address, in the sort order.
    AddressRecord current{};
    ASSERT_GT(btCurrent(store, &current), 0);
    EXPECT_EQ(utf8(current.name), "Arnold");
    AddressRecord next{};
    btNext(store, &next);
    EXPECT_EQ(utf8(next.name), "Müller");   // 80331 follows 22111
}

TEST_F(CardTools, TheKeyboardPicksALineAndEnterElsewhereClosesWithoutChange) {
    openCard();
    saveAll({kPeople[0], kPeople[1], kPeople[2]});
    // The first address, with a note typed but not saved.
    command(card::kFirstOfLetter);
    ASSERT_EQ(text(card::kName), "Abel");
    screen.type("nicht gesichert").keys({ui::Key::Tab, ui::Key::Enter});
    command(card::kNote);
    const AddressRecord before = addressCard().working;

    // Enter on "Zurück" (the first focus): nothing changes.
    screen.key(ui::Key::Enter);
    command(card::kList);
    EXPECT_EQ(std::memcmp(&addressCard().working, &before, sizeof before), 0);
    EXPECT_EQ(note(), "nicht gesichert");
    EXPECT_EQ(text(card::kName), "Abel");

    // Tab to the list, Enter without a selection closes it as well.
    screen.keys({ui::Key::Tab, ui::Key::Enter});
    command(card::kList);
    EXPECT_EQ(std::memcmp(&addressCard().working, &before, sizeof before), 0);

    // Tab, two lines down, Enter: the second line's address, once the card
    // asked about the note: Esc keeps it, "Nein" goes on.
    const std::string question = "Möchten Sie den aktuellen Datensatz abgespeichern ?";
    screen.keys({ui::Key::Tab, ui::Key::Down, ui::Key::Down}).key(ui::Key::Enter);
    expectBox(question, "");
    screen.key(ui::Key::Escape);
    command(card::kList);
    EXPECT_EQ(text(card::kName), "Abel");
    EXPECT_EQ(note(), "nicht gesichert");
    screen.keys({ui::Key::Tab, ui::Key::Down, ui::Key::Down}).key(ui::Key::Enter);
    expectBox(question, "n");
    command(card::kList);
    EXPECT_EQ(text(card::kName), "Albers");

    // Close from the system menu.
    screen.key(ui::Key::F4, ui::kAlt);
    command(card::kList);
    EXPECT_EQ(text(card::kName), "Albers");
}

TEST_F(CardTools, TheListOnAnEmptyStoreDoesNotOpen) {
    openCard();
    command(card::kList);   // a dialog would find the script empty and fail
    EXPECT_EQ(btCount(store), 0);
}

TEST_F(CardTools, TheNoteKeepsLineBreaksAndAtMost399Characters) {
    openCard();
    screen.type("Zeile 1\nZeile 2").keys({ui::Key::Tab, ui::Key::Enter});
    command(card::kNote);
    EXPECT_EQ(std::string(addressCard().working.notiz), "Zeile 1\r\nZeile 2");

    // The note is shown again, emptied and taken with "OK".
    screen.then([&] { EXPECT_TRUE(screen.contains("Zeile 2")) << screen.text(); });
    for (int i = 0; i < 20; ++i) screen.key(ui::Key::Backspace);
    screen.keys({ui::Key::Tab, ui::Key::Enter});
    command(card::kNote);
    EXPECT_EQ(note(), "");

    // The edit itself takes 399 characters: what the user sees is what is
    // kept. A line break (two characters) does not fit behind 398.
    const auto editLength = [] { return SendDlgItemMessage(dialogNow(), 101, WM_GETTEXTLENGTH, 0, 0); };
    screen.type(std::string(398, 'y')).key(ui::Key::Enter).then([&] { EXPECT_EQ(editLength(), 398); });
    screen.type("zz").then([&] { EXPECT_EQ(editLength(), 399); });
    screen.keys({ui::Key::Tab, ui::Key::Enter});
    command(card::kNote);
    EXPECT_EQ(std::string(addressCard().working.notiz), std::string(398, 'y') + "z");
    for (int i = 0; i < 400; ++i) screen.key(ui::Key::Backspace);
    screen.type(std::string(400, 'x')).then([&] { EXPECT_EQ(editLength(), 399); });
    screen.keys({ui::Key::Tab, ui::Key::Enter});
    command(card::kNote);
    EXPECT_EQ(std::string(addressCard().working.notiz), std::string(399, 'x'));

    // Typed, then closed from the system menu, with Esc or "OK" not reached:
    // the note stays.
    screen.type("anders").key(ui::Key::F4, ui::kAlt);
    command(card::kNote);
    screen.type("anders").key(ui::Key::Escape);
    command(card::kNote);
    EXPECT_EQ(std::string(addressCard().working.notiz), std::string(399, 'x'));
}

TEST_F(CardTools, ANoteReachesTheStoreWithTheNextSave) {
    openCard();
    fill(kPeople[0]);
    screen.type("Geburtstagskarte\nschicken").keys({ui::Key::Tab, ui::Key::Enter});
    command(card::kNote);
    command(card::kSave);
    AddressRecord stored{};
    ASSERT_TRUE(findStored("Abel", "Anna", stored));
    EXPECT_EQ(std::string(stored.notiz), "Geburtstagskarte\r\nschicken");

    // A shorter note leaves nothing of the longer one in the record.
    command(card::kFirstOfLetter);
    for (int i = 0; i < 40; ++i) screen.key(ui::Key::Backspace);
    screen.type("kurz").keys({ui::Key::Tab, ui::Key::Enter});
    command(card::kNote);
    expectBox("Wollen Sie den Datensatz überschreiben", "j");
    command(card::kSave);
    ASSERT_TRUE(findStored("Abel", "Anna", stored));
    EXPECT_EQ(std::string(stored.notiz, sizeof stored.notiz), "kurz" + std::string(396, '\0'));
}

// ---- kopie.txt ---------------------------------------------------------------

AddressRecord everyFieldFilled() {
    AddressRecord r{};
    auto set = [](char* field, std::size_t size, const std::string& text) { std::strncpy(field, text.c_str(), size - 1); };
    set(r.matchcode, sizeof r.matchcode, "MUELLER");
    set(r.anrede, sizeof r.anrede, "Herrn");
    set(r.name, sizeof r.name, cp("Müller"));
    set(r.vorname, sizeof r.vorname, "Hans");
    set(r.geburtstag, sizeof r.geburtstag, "01.01.1990");
    set(r.strasse, sizeof r.strasse, "Hauptstr. 1");
    set(r.plz, sizeof r.plz, "80331");
    set(r.ort, sizeof r.ort, cp("München"));
    for (std::size_t i = 0; i < kFreeFields.size(); ++i) set(r.*kFreeFields[i], 40, "F" + std::to_string(i + 1));
    set(r.notiz, sizeof r.notiz, "nie in der Datei");
    buildNameKey(r);
    return r;
}

struct CopyCase {
    const char* what;
    std::uint32_t mask;
    void (*change)(AddressRecord&);
    std::string bytes;   // CP437
};

TEST_F(CardTools, KopieTxtHoldsTheChosenFilledFieldsByteForByte) {
    const std::string mue = "M\x81ller", muen = "M\x81nchen";
    const std::vector<CopyCase> cases = {
        {"default mask", kDefaultCopyFieldMask, [](AddressRecord&) {},
         "MUELLER\r\n" + mue + "\r\nHans\r\n\r\n01.01.1990\r\n"},
        {"empty Vorname: no empty line either", kDefaultCopyFieldMask, [](AddressRecord& r) { r.vorname[0] = '\0'; },
         "MUELLER\r\n" + mue + "\r\n01.01.1990\r\n"},
        {"Plz without Ort", kCopyPlzOrt, [](AddressRecord& r) { r.ort[0] = '\0'; }, "80331 \r\n"},
        {"Ort without Plz", kCopyPlzOrt, [](AddressRecord& r) { r.plz[0] = '\0'; }, ""},
        {"Telefon1 by either bit", kCopyTelefon1Too, [](AddressRecord&) {}, "F1\r\n"},
        {"a field without its NUL ends at the field", kCopyName,
         [](AddressRecord& r) { std::memset(r.name, 'x', sizeof r.name); }, std::string(40, 'x') + "\r\n"},
        {"every box", 0x1FFFF, [](AddressRecord&) {},
         "MUELLER\r\nHerrn\r\n" + mue + "\r\nHans\r\n\r\n01.01.1990\r\nHauptstr. 1\r\n80331 " + muen +
             "\r\nF1\r\nF2\r\nF3\r\nF4\r\nF5\r\nF6\r\nF7\r\nF8\r\nF9\r\n"},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.what);
        AddressRecord r = everyFieldFilled();
        c.change(r);
        testing_support::writeText(kCopyFileName, "an older, longer file that must go entirely\r\n");
        ASSERT_EQ(writeCopyFile(kCopyFileName, r, c.mask), OutputFault::None);
        EXPECT_EQ(readText(kCopyFileName), c.bytes);
    }
    // 17 lines with every box: 16 fields and the empty line.
    const std::string all = readText(kCopyFileName);
    EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 17);
    EXPECT_EQ(writeCopyFile("no-such-directory/kopie.txt", everyFieldFilled(), kDefaultCopyFieldMask),
              OutputFault::CannotCreate);
}

TEST_F(CardTools, DiskWritesTheWorkingRecordWithTheSavedSelection) {
    openCard();
    fill(kPeople[3]);
    setText(card::kGeburtstag, "01.01.1990");
    command(card::kSave);
    command(card::kFirstOfLetter);
    command(card::kLetterA + 12);   // "M"
    ASSERT_EQ(text(card::kVorname), "Hans");
    command(card::kDisk);
    EXPECT_EQ(readText("kopie.txt"), "MUELLER\r\nM\x81ller\r\nHans\r\n\r\n01.01.1990\r\n");
}

TEST_F(CardTools, TheCopySelectionShowsTheLabelsAndSavesItsMask) {
    openCard();
    // The boxes of the default mask, the free fields named by the labels.
    screen.then([&] {
        HWND d = dialogNow();
        for (int id : {99, 100, 101, 102}) EXPECT_EQ(IsDlgButtonChecked(d, id), 1u) << id;
        for (int id : {115, 104, 105, 106, 114}) EXPECT_EQ(IsDlgButtonChecked(d, id), 0u) << id;
        char label[32];
        GetDlgItemText(d, 106, label, sizeof label);
        EXPECT_STREQ(label, "Telefon1");
        GetDlgItemText(d, 114, label, sizeof label);
        EXPECT_STREQ(label, "Kontonummer");
        GetDlgItemText(d, 105, label, sizeof label);
        EXPECT_STREQ(label, "Plz");
    });
    // "Zurück" after changes keeps the mask and the file.
    const std::string block = programBlock();
    screen.clickControl(99).clickControl(115).clickControl(275);
    command(card::kCopySelection);
    EXPECT_EQ(copyFieldMask(), kDefaultCopyFieldMask);
    EXPECT_EQ(programBlock(), block);

    // Box 106 alone: bits 6 and 15.
    screen.clickControl(99).clickControl(100).clickControl(101).clickControl(102).clickControl(106).clickControl(250);
    command(card::kCopySelection);
    EXPECT_EQ(copyFieldMask(), 0x8040u);
    const std::string saved = programBlock();
    EXPECT_EQ(saved.substr(200, 4), std::string("\x40\x80\x00\x00", 4));
    EXPECT_EQ(saved.substr(0, 200), block.substr(0, 200));
    EXPECT_EQ(saved.substr(204), block.substr(204));

    // Opened again, the box shows the saved choice.
    screen.then([&] { EXPECT_EQ(IsDlgButtonChecked(dialogNow(), 106), 1u); }).clickControl(275);
    command(card::kCopySelection);
}

// ---- renaming ------------------------------------------------------------------

TEST_F(CardTools, RenamingLabelNineChangesOnlyItsSlotAndTheCard) {
    openCard();
    const std::string block = programBlock();
    ASSERT_EQ(block.size(), 714u);

    // "Zurück" after typing: the labels and the file stay.
    screen.keys({ui::Key::Tab, ui::Key::Tab}).type("Handy").clickControl(275);
    command(card::kRenameLabels);
    EXPECT_EQ(programBlock(), block);
    EXPECT_EQ(text(card::kFirstLabel + 9), "BTX");

    // The first focus is label 7's new name; two Tabs on is label 9's.
    screen.then([&] {
        HWND d = dialogNow();
        char label[32];
        GetDlgItemText(d, 99 + 3, label, sizeof label);
        EXPECT_STREQ(label, "Geburtstag");
        GetDlgItemText(d, 199 + 3, label, sizeof label);
        EXPECT_STREQ(label, "Geburtstag");
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 199 + 3)));
        EXPECT_EQ(GetFocus(), GetDlgItem(d, 206));
    });
    screen.keys({ui::Key::Tab, ui::Key::Tab}).type("Handy").clickControl(250);
    command(card::kRenameLabels);
    EXPECT_EQ(text(card::kFirstLabel + 9), "Handy");
    const std::string renamed = programBlock();
    ASSERT_EQ(renamed.size(), 714u);
    for (std::size_t i = 0; i < 714; ++i)
        if (i < 474 || i > 503) {
            EXPECT_EQ(renamed[i], block[i]) << "byte " << i;
        }
    EXPECT_EQ(renamed.substr(474, 30), "Handy" + std::string(25, '\0'));

    // Longer than 29 characters cannot be typed; an empty label is stored.
    screen.keys({ui::Key::Tab}).type(std::string(35, 'L')).keys({ui::Key::Tab}).key(ui::Key::Delete).clickControl(250);
    command(card::kRenameLabels);
    EXPECT_EQ(text(card::kFirstLabel + 8), std::string(29, 'L'));
    EXPECT_EQ(text(card::kFirstLabel + 9), "");
    EXPECT_EQ(utf8(settings().fieldLabels[kLabelSonstiges]), "Sonstiges");
}

TEST_F(CardTools, ASaveThatFailsIsToldAndTheChoiceStaysForTheRun) {
    openCard();
    ASSERT_EQ(::chmod(settingsFile().c_str(), 0444), 0);
    const std::string file = readText(settingsFile());

    screen.type("Handy").clickControl(250);
    expectBox("Die Einstellungen konnten nicht", "\n");
    command(card::kRenameLabels);
    EXPECT_EQ(text(card::kFirstLabel + 7), "Handy");

    screen.clickControl(105).clickControl(250);
    expectBox("Die Einstellungen konnten nicht", "\n");
    command(card::kCopySelection);
    EXPECT_EQ(copyFieldMask(), kDefaultCopyFieldMask | kCopyPlzOrt);
    EXPECT_EQ(readText(settingsFile()), file);
}

// The program file of another user and a settings file that cannot be
// written: the box names the settings file where XDG_CONFIG_HOME puts it.
TEST_F(CardTools, TheBoxOfSettingsNotKeptNamesTheRealSettingsFile) {
    openCard();
    if (::geteuid() != 0) GTEST_SKIP() << "giving the program file to another user needs root";
    ASSERT_EQ(::chown(settingsFile().c_str(), 65534, 65534), 0);
    ::setenv("XDG_CONFIG_HOME", "/dev/null/xdg", 1);   // no directory can be made there
    screen.type("Handy").clickControl(250);
    expectBox("/dev/null/xdg/velmor/einstellungen", "\n");
    command(card::kRenameLabels);
    EXPECT_EQ(text(card::kFirstLabel + 7), "Handy");
}

}  // namespace
