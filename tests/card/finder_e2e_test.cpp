// The card's search in every field and its birthdays, in a tmux pane of
// 80 x 25: each dialog from the menu by keyboard and by mouse on a small
// store; an address shown from each list with and without typed changes;
// on a store of 100,000 addresses the first lines while the search goes on,
// and Esc stopping it. The weekdays are the system's (strftime).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ctime>
#include <string>
#include <vector>

#include "book/address.h"
#include "store/bt.h"
#include "tests/support/address_store.h"
#include "tests/support/program_pane.h"
#include "tests/support/screen.h"
#include "tests/support/test_support.h"
#include "text/cp437.h"

#ifndef VELMOR_BINARY
#error "VELMOR_BINARY names the built program"
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_support;
using velmor::testing::clickText;
using velmor::testing::linesOf;

// A day counted from today, as the system's calendar has it.
struct Day {
    std::string date;      // "dd.mm.yyyy"
    std::string weekday;   // "Mo" .. "So"
    int year = 0;
    std::string dayMonth;  // "dd.mm."
};

Day dayFromToday(int days) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    tm.tm_mday += days;
    tm.tm_hour = 12;
    std::mktime(&tm);
    char date[16], weekday[4], dayMonth[8];
    std::strftime(date, sizeof date, "%d.%m.%Y", &tm);
    std::strftime(weekday, sizeof weekday, "%u", &tm);   // 1 = Monday
    std::strftime(dayMonth, sizeof dayMonth, "%d.%m.", &tm);
    static const char* const kGerman[] = {"", "Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};
    return {date, kGerman[weekday[0] - '0'], tm.tm_year + 1900, dayMonth};
}

std::string bornYearsBefore(const Day& day, int years) { return day.dayMonth + std::to_string(day.year - years); }

std::string cp(const std::string& utf8) {
    std::string out;
    EXPECT_TRUE(cp437::fromUtf8(utf8, out)) << utf8;
    return out;
}

template <std::size_t N>
void put(char (&field)[N], const std::string& cp437) {
    std::memset(field, 0, N);
    std::memcpy(field, cp437.data(), std::min(cp437.size(), N - 1));
}

struct Person {
    const char* name;
    const char* vorname;
    const char* ort;
    const char* beruf;
    std::string geburtstag;
    const char* notiz;
};

AddressRecord recordOf(const Person& p) {
    AddressRecord r{};
    put(r.matchcode, "K" + std::to_string(std::strlen(p.name)) + std::string(1, p.vorname[0]));
    put(r.name, cp(p.name));
    put(r.vorname, cp(p.vorname));
    put(r.ort, cp(p.ort));
    put(r.beruf, cp(p.beruf));
    put(r.geburtstag, p.geburtstag);
    put(r.notiz, cp(p.notiz));
    buildNameKey(r);
    return r;
}

class CardFinders : public ProgramInPaneTest {
protected:
    void SetUp() override {
        copyProgram(VELMOR_BINARY);
        dropSettingsBlock();
    }

    // Six addresses: Müller has his birthday today, Abel in two days,
    // Schulz in twenty; the others none in the year.
    void writeFixtureStore() {
        const Day today = dayFromToday(0), inTwo = dayFromToday(2), inTwenty = dayFromToday(20);
        const std::vector<Person> people = {
            {"Abel", "Anna", "Berlin", "Ärztin", bornYearsBefore(inTwo, 36), ""},
            {"Meier", "Otto", "Hamburg", "Klempner", "", ""},
            {"Moeller", "Karl", "Köln", "", "", ""},
            {"Müller", "Hans", "Jena", "Bäcker", bornYearsBefore(today, 52), ""},
            {"Schulz", "Eva", "Jena", "", bornYearsBefore(inTwenty, 27), ""},
            {"Zander", "Uwe", "Dresden", "", "", "kennt den Klempner aus JENA"},
        };
        std::vector<AddressRecord> records;
        for (const Person& p : people) records.push_back(recordOf(p));
        ASSERT_TRUE(velmor::testing::createAddressStore((work_ / kAddressStore).string(), records));
    }

    ::testing::AssertionResult startOnFixture() {
        writeFixtureStore();
        if (::testing::Test::HasFatalFailure()) return ::testing::AssertionFailure() << "no store";
        if (auto started = startCard(); !started) return started;
        return closeInfo();
    }

    std::string rowOf(const std::string& label) { return velmor::testing::rowOf(tmux.screen(), label); }

    bool cardShows(const std::string& vorname) {
        return tmux.waitUntil([&](const std::string&) { return rowOf("Vorname").find(vorname) != std::string::npos; });
    }

    // The list's lines: the rows between the list's frame, their blanks
    // squeezed, the empty ones left out.
    std::vector<std::string> listLines() {
        std::vector<std::string> out;
        bool inside = false;
        for (const std::string& line : linesOf(tmux.screen())) {
            if (line.find("┌─") != std::string::npos && line.find("│") == 0) {
                inside = true;
                continue;
            }
            if (line.find("└─") != std::string::npos && line.find("│") == 0) break;
            if (!inside) continue;
            std::string text = line.substr(line.find("│", 1) + std::strlen("│"));
            text = text.substr(0, text.rfind("│"));
            for (const char* bar : {"▲", "▼", "■", "▒"}) {
                const std::size_t at = text.rfind(bar);
                if (at != std::string::npos) text.erase(at);
            }
            std::string squeezed;
            for (char c : text)
                if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += c;
            while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
            if (!squeezed.empty()) out.push_back(squeezed);
        }
        return out;
    }

    // Two clicks at once on the text where it stands highest on the screen.
    void doubleClickText(const std::string& text) {
        const std::vector<std::string> lines = linesOf(tmux.screen());
        for (std::size_t y = 0; y < lines.size(); ++y) {
            const std::size_t at = lines[y].find(text);
            if (at == std::string::npos) continue;
            const std::string cell =
                std::to_string(velmor::testing::cellsBefore(lines[y], at) + 1) + ";" + std::to_string(y + 1);
            const std::string click = "\x1b[<0;" + cell + "M\x1b[<0;" + cell + "m";
            tmux.sendBytes(click + click);
            return;
        }
        ADD_FAILURE() << "\"" << text << "\" is not on the screen:\n" << tmux.screen();
    }

    void search(const std::string& text) {
        tmux.sendText(text);
        tmux.sendKeys({"Enter"});
    }

    void clearSearchText(int chars) {
        for (int i = 0; i < chars; ++i) tmux.sendKeys({"BSpace"});
    }
};

constexpr const char* kSearchCaption = "Suchen in allen Feldern";

TEST_F(CardFinders, SearchInEveryFieldByKeyboard) {
    ASSERT_TRUE(startOnFixture());
    tmux.sendKeys({"M-b"});
    ASSERT_TRUE(tmux.waitForText(kSearchCaption)) << tmux.screen();
    tmux.sendKeys({"f"});
    ASSERT_TRUE(tmux.waitForText("Suchtext")) << tmux.screen();

    // Each text with the lines it finds: case and accents ignored, the
    // field named where the text stands (the note last).
    struct Case {
        const char* text;
        std::vector<std::string> lines;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"jena", {"Müller Hans Jena Ort", "Schulz Eva Jena Ort", "Zander Uwe Dresden Notiz"}, "3 Adressen gefunden."},
        {"KLEMPNER", {"Meier Otto Hamburg Beruf", "Zander Uwe Dresden Notiz"}, "2 Adressen gefunden."},
        {"baecker", {"Müller Hans Jena Beruf"}, "1 Adresse gefunden."},
        {"möller", {"Moeller Karl Köln Name"}, "1 Adresse gefunden."},
        {"arztin", {"Abel Anna Berlin Beruf"}, "1 Adresse gefunden."},
        {"Potsdam", {}, "Keine Adresse gefunden."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        search(c.text);
        ASSERT_TRUE(tmux.waitForText(c.status)) << tmux.screen();
        EXPECT_EQ(listLines(), c.lines) << tmux.screen();
        clearSearchText(int(std::string(c.text).size()));
    }

    // Tab to the list over "Suchen", the second line, Enter: Schulz on the
    // card, asked nothing (nothing was typed).
    search("jena");
    ASSERT_TRUE(tmux.waitForText("3 Adressen gefunden.")) << tmux.screen();
    tmux.sendKeys({"Tab", "Tab", "Down", "Down", "Enter"});
    ASSERT_TRUE(tmux.waitForTextGone(kSearchCaption)) << tmux.screen();
    EXPECT_TRUE(cardShows("Eva")) << tmux.screen();
    EXPECT_NE(rowOf("Name").find("Schulz"), std::string::npos) << tmux.screen();

    // A search walked to the end and closed with Esc leaves the card as it
    // was, and ">" goes on from the address shown: Abel, then Meier.
    tmux.sendKeys({"M-b", "f"});
    ASSERT_TRUE(tmux.waitForText("Suchtext")) << tmux.screen();
    search("arztin");
    ASSERT_TRUE(tmux.waitForText("1 Adresse gefunden.")) << tmux.screen();
    tmux.sendKeys({"Tab", "Tab", "Down", "Enter"});
    ASSERT_TRUE(tmux.waitForTextGone(kSearchCaption)) << tmux.screen();
    ASSERT_TRUE(cardShows("Anna")) << tmux.screen();
    tmux.sendKeys({"M-b", "f"});
    ASSERT_TRUE(tmux.waitForText("Suchtext")) << tmux.screen();
    search("jena");
    ASSERT_TRUE(tmux.waitForText("3 Adressen gefunden.")) << tmux.screen();
    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitForTextGone(kSearchCaption)) << tmux.screen();
    EXPECT_TRUE(cardShows("Anna")) << tmux.screen();
    tmux.sendKeys({"NPage"});
    EXPECT_TRUE(cardShows("Otto")) << tmux.screen();

    // F1 names both items.
    tmux.sendKeys({"F1"});
    ASSERT_TRUE(tmux.waitForText("Tasten der Adresskarte")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Alt+B, F              Suchen in allen Feldern"), std::string::npos) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Alt+B, G              Geburtstage"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForTextGone("Tasten der Adresskarte")) << tmux.screen();
    tmux.sendKeys({"M-F4"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
}

TEST_F(CardFinders, SearchByMouseAndTypedChangesAsked) {
    ASSERT_TRUE(startOnFixture());
    clickText(tmux, "Bearbeiten");
    ASSERT_TRUE(tmux.waitForText(kSearchCaption)) << tmux.screen();
    clickText(tmux, kSearchCaption);
    ASSERT_TRUE(tmux.waitForText("Suchtext")) << tmux.screen();
    tmux.sendText("klempner");
    clickText(tmux, "Suchen ");
    ASSERT_TRUE(tmux.waitForText("2 Adressen gefunden.")) << tmux.screen();
    doubleClickText("Meier");
    ASSERT_TRUE(tmux.waitForTextGone(kSearchCaption)) << tmux.screen();
    ASSERT_TRUE(cardShows("Otto")) << tmux.screen();

    // A change typed on the card (the focus is in the Matchcode box): the
    // question first. Abbrechen keeps the dialog and the card as typed,
    // Nein shows the address and drops the change.
    tmux.sendText("X");
    clickText(tmux, "Bearbeiten");
    ASSERT_TRUE(tmux.waitForText(kSearchCaption)) << tmux.screen();
    clickText(tmux, kSearchCaption);
    ASSERT_TRUE(tmux.waitForText("Suchtext")) << tmux.screen();
    search("jena");
    ASSERT_TRUE(tmux.waitForText("3 Adressen gefunden.")) << tmux.screen();
    doubleClickText("Zander");
    ASSERT_TRUE(tmux.waitForText("abgespeichern ?")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Velmor"), std::string::npos) << "the question's caption:\n" << tmux.screen();
    tmux.sendKeys({"Escape"});
    ASSERT_TRUE(tmux.waitForTextGone("abgespeichern ?")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("3 Adressen gefunden."), std::string::npos) << tmux.screen();
    doubleClickText("Zander");
    ASSERT_TRUE(tmux.waitForText("abgespeichern ?")) << tmux.screen();
    tmux.sendKeys({"n"});
    ASSERT_TRUE(tmux.waitForTextGone(kSearchCaption)) << tmux.screen();
    ASSERT_TRUE(cardShows("Uwe")) << tmux.screen();
    EXPECT_EQ(rowOf("Matchcode").find("X"), std::string::npos) << tmux.screen();

    // "Zurück" closes.
    clickText(tmux, "Bearbeiten");
    ASSERT_TRUE(tmux.waitForText(kSearchCaption)) << tmux.screen();
    clickText(tmux, kSearchCaption);
    ASSERT_TRUE(tmux.waitForText("Suchtext")) << tmux.screen();
    clickText(tmux, "Zurück");
    ASSERT_TRUE(tmux.waitForTextGone(kSearchCaption)) << tmux.screen();
    tmux.sendKeys({"M-F4"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
    // Nein stored nothing: no address holds an x.
    EXPECT_EQ(runProgram(program_, {"--search", "x"}, work_.string()).out, "");
}

TEST_F(CardFinders, BirthdaysOfTheNextDays) {
    ASSERT_TRUE(startOnFixture());
    const Day today = dayFromToday(0), inTwo = dayFromToday(2), inTwenty = dayFromToday(20);
    const std::string hans = today.weekday + " " + today.date + " wird 52 Müller, Hans";
    const std::string anna = inTwo.weekday + " " + inTwo.date + " wird 36 Abel, Anna";
    const std::string eva = inTwenty.weekday + " " + inTwenty.date + " wird 27 Schulz, Eva";

    tmux.sendKeys({"M-b", "g"});
    ASSERT_TRUE(tmux.waitForText("2 Geburtstage in den nächsten 14 Tagen.")) << tmux.screen();
    EXPECT_EQ(listLines(), (std::vector<std::string>{hans, anna})) << tmux.screen();

    // Thirty days: Schulz too, last. The days field has the focus.
    tmux.sendKeys({"BSpace", "BSpace"});
    search("30");
    ASSERT_TRUE(tmux.waitForText("3 Geburtstage in den nächsten 30 Tagen.")) << tmux.screen();
    EXPECT_EQ(listLines(), (std::vector<std::string>{hans, anna, eva})) << tmux.screen();
    tmux.sendKeys({"BSpace", "BSpace"});
    search("366");
    ASSERT_TRUE(tmux.waitForText("Bitte eine Zahl der Tage von 0 bis 365 eingeben.")) << tmux.screen();

    // Tab over "Zeigen" to the list, the second line, Enter: Abel.
    tmux.sendKeys({"Tab", "Tab", "Down", "Down", "Enter"});
    ASSERT_TRUE(tmux.waitForTextGone("Geburtstage in den")) << tmux.screen();
    ASSERT_TRUE(cardShows("Anna")) << tmux.screen();

    // By mouse, with a change typed: the question, Nein, Müller shown.
    tmux.sendText("Y");
    clickText(tmux, "Bearbeiten");
    ASSERT_TRUE(tmux.waitForText("Geburtstage")) << tmux.screen();
    clickText(tmux, "Geburtstage");
    ASSERT_TRUE(tmux.waitForText("2 Geburtstage in den nächsten 14 Tagen.")) << tmux.screen();
    doubleClickText("Müller, Hans");
    ASSERT_TRUE(tmux.waitForText("abgespeichern ?")) << tmux.screen();
    tmux.sendKeys({"n"});
    ASSERT_TRUE(tmux.waitForTextGone("Geburtstage in den")) << tmux.screen();
    ASSERT_TRUE(cardShows("Hans")) << tmux.screen();
    EXPECT_EQ(rowOf("Matchcode").find("Y"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"M-F4"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
}

// A record that cannot be read (the data file cut short inside Zander's,
// the last): the search keeps what it found before and says the store is
// damaged, in its status line and in a box; it never ends as if the store
// had ended there.
TEST_F(CardFinders, AReadThatFailsIsToldNotTakenForTheEnd) {
    writeFixtureStore();
    const fs::path data = work_ / "adrdat.dt";
    fs::resize_file(data, fs::file_size(data) - 100);
    ASSERT_TRUE(startCard());
    ASSERT_TRUE(closeInfo());
    tmux.sendKeys({"M-b", "f"});
    ASSERT_TRUE(tmux.waitForText("Suchtext")) << tmux.screen();
    search("jena");
    ASSERT_TRUE(tmux.waitForText("sie kann nicht zu Ende gelesen werden")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Velmor"), std::string::npos) << "the box's caption:\n" << tmux.screen();
    EXPECT_NE(tmux.screen().find("velmor-check"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForTextGone("Velmor ")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("Die Adressendatei ist beschädigt"), std::string::npos) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("velmor-check"), std::string::npos) << "the box is gone:\n" << tmux.screen();
    EXPECT_EQ(listLines(), (std::vector<std::string>{"Müller Hans Jena Ort", "Schulz Eva Jena Ort"})) << tmux.screen();
    EXPECT_EQ(tmux.screen().find("gefunden."), std::string::npos) << tmux.screen();

    // The birthdays say so too.
    tmux.sendKeys({"Escape", "M-b", "g"});
    ASSERT_TRUE(tmux.waitForText("sie kann nicht zu Ende gelesen werden")) << tmux.screen();
    tmux.sendKeys({"Enter", "Escape"});
    ASSERT_TRUE(tmux.waitForTextGone("Geburtstage ")) << tmux.screen();
    tmux.sendKeys({"M-F4"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
}

// 100,000 addresses "Nr000000" .. "Nr099999"; the first and the last live
// in Jena. The search shows the first while it goes on; Esc stops it
// before the last, and the dialog stays.
TEST_F(CardFinders, OnAHundredThousandAddressesTheFirstLinesComeAndEscStops) {
    constexpr int kCount = 100000;
    const std::string base = (work_ / kAddressStore).string();
    ASSERT_EQ(btCreate(base.c_str(), kAddressRecordSize, kAddressKeys, kAddressDuplicates), 1) << btErrorText();
    const int store = btOpen(base.c_str());
    ASSERT_GT(store, 0) << btErrorText();
    for (int i = 0; i < kCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Nr%06d", i);
        AddressRecord r{};
        put(r.matchcode, name);
        put(r.name, name);
        put(r.vorname, "Vorname");
        put(r.ort, i == 0 || i == kCount - 1 ? "Jena" : "Stadt");
        put(r.strasse, "Hauptstrasse 1");
        buildNameKey(r);
        ASSERT_EQ(btAdd(store, &r), 1) << btErrorText();
    }
    ASSERT_EQ(btClose(store), 1) << btErrorText();

    ASSERT_TRUE(startCard());
    ASSERT_TRUE(closeInfo());
    tmux.sendKeys({"M-b", "f"});
    ASSERT_TRUE(tmux.waitForText("Suchtext")) << tmux.screen();
    // Esc comes with the Enter that starts the search, so it is there when
    // the first slice of the walk has found the first address and drawn it.
    tmux.sendText("jena");
    tmux.sendKeys({"Enter", "Escape"});
    ASSERT_TRUE(tmux.waitForText("Angehalten nach")) << tmux.screen();
    EXPECT_NE(tmux.screen().find("von 100000: 1 Adresse gefunden."), std::string::npos) << tmux.screen();
    EXPECT_EQ(listLines(), (std::vector<std::string>{"Nr000000 Vorname Jena Ort"})) << tmux.screen();
    EXPECT_NE(tmux.screen().find(kSearchCaption), std::string::npos) << "Esc stopped, did not close:\n" << tmux.screen();

    // Once more to the end: the last address too.
    tmux.sendKeys({"Enter"});
    ASSERT_TRUE(tmux.waitForText("2 Adressen gefunden.")) << tmux.screen();
    EXPECT_EQ(listLines(), (std::vector<std::string>{"Nr000000 Vorname Jena Ort", "Nr099999 Vorname Jena Ort"}))
        << tmux.screen();

    // A line onto the card.
    tmux.sendKeys({"Tab", "Tab", "Down", "Enter"});
    ASSERT_TRUE(tmux.waitForTextGone(kSearchCaption)) << tmux.screen();
    EXPECT_NE(rowOf("Name").find("Nr000000"), std::string::npos) << tmux.screen();
    tmux.sendKeys({"M-F4"});
    EXPECT_EQ(tmux.waitForExit(), std::optional<int>(0)) << tmux.screen();
}

}  // namespace
