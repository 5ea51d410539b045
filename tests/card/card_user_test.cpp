// The address card as a careful user expects it, through the memory
// backend: no typed change is lost without a question, the first step goes
// where it points, and the keys people reach for first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card_support.h"

namespace {

using namespace card_testing;

// Surnames in name order: 0815 Versand, Abel, Meier, Müller, Schulz, Zander.
const std::vector<Address>& kSix = velmor::testing::kSixAddresses;

constexpr int kLetterM = card::kLetterA + ('M' - 'A');
constexpr int kLetterZ = card::kLetterA + ('Z' - 'A');

// What the user changed on the card showing Meier.
enum class Change { None, Field, Note, Picture };
// How the question "abgespeichern ?" is answered.
enum class Answer { Yes, No, Cancel, YesButNotOverwritten };

const char* changeName(Change c) {
    switch (c) {
    case Change::None: return "unchanged";
    case Change::Field: return "Ort typed";
    case Change::Note: return "Notiz edited";
    case Change::Picture: return "picture chosen";
    }
    return "";
}

const char* answerName(Answer a) {
    switch (a) {
    case Answer::Yes: return "Ja";
    case Answer::No: return "Nein";
    case Answer::Cancel: return "Esc";
    case Answer::YesButNotOverwritten: return "Ja, then Nein to overwriting";
    }
    return "";
}

class CardUser : public CardTest {
protected:
    void openWithSix() {
        openCard();
        for (const Address& a : kSix) save(a);
    }
    // A fresh card, as after a start, on the store kept so far.
    void reopenCard() {
        DestroyWindow(form);
        openCard();
    }
    void showMeier() {
        command(kLetterM);
        ASSERT_EQ(shownName(), "Meier");
        ASSERT_FALSE(cardChanged(form));
    }
    std::string shownName() { return text(card::kName); }

    void makeChange(Change change, const std::string& mark) {
        switch (change) {
        case Change::None: break;
        case Change::Field: setText(card::kOrt, mark); break;
        case Change::Note: std::strcpy(cardWorkingRecord().notiz, mark.c_str()); break;
        case Change::Picture: std::strcpy(addressCard().picture.pendingPath, mark.c_str()); break;
        }
    }
    // Meier's stored value of what the change touches. Moves the store's
    // current record: look last.
    std::string storedValue(Change change) {
        AddressRecord r{};
        EXPECT_TRUE(findStored("Meier", "Otto", r));
        switch (change) {
        case Change::None: return "";
        case Change::Field: return utf8(r.ort);
        case Change::Note: return r.notiz;
        case Change::Picture: return r.picturePath;
        }
        return "";
    }

    void answer(Answer a) {
        const std::string question = "Möchten Sie den aktuellen Datensatz abgespeichern ?";
        switch (a) {
        case Answer::Yes:
            expectBox(question, "j");
            expectBox("Wollen Sie den Datensatz überschreiben", "j");
            break;
        case Answer::No: expectBox(question, "n"); break;
        case Answer::Cancel:
            screen.then([this] { EXPECT_TRUE(screen.contains("Abbrechen")) << screen.text(); });
            expectBox(question, "");
            screen.key(ui::Key::Escape);
            break;
        case Answer::YesButNotOverwritten:
            expectBox(question, "j");
            expectBox("Wollen Sie den Datensatz überschreiben", "n");
            break;
        }
    }

    // Keys typed with the focus in control `focus`, through the loop as the
    // program runs it.
    void pressKeys(int focus, const std::vector<std::pair<ui::Key, unsigned>>& keys) {
        SetFocus(GetDlgItem(form, focus));
        for (const auto& [key, modifiers] : keys) screen.key(key, modifiers);
        runScript();
    }
};

// Each command that would throw the card's content away, from the card
// showing Meier, with each kind of change and each answer.
TEST_F(CardUser, LeavingTheCardAsksOnlyAboutTypedChanges) {
    openWithSix();
    struct Leaving {
        int command;
        const char* what;
        const char* shows;   // the surname shown once the command went on
        bool picks = false;  // the list's second line is picked before the question
    };
    const Leaving commands[] = {
        {card::kNext, ">", "Müller"},          {card::kPrevious, "<", "Abel"},
        {card::kFirstOfLetter, "|<", "Meier"}, {card::kLastOfLetter, ">|", "Müller"},
        {kLetterZ, "Z", "Zander"},             {card::kLetterStar, "*", "Abel"},
        {card::kNew, "Neu", ""},
        // Meier's name is the search's question and the list's start.
        {card::kSearch, "Suchen", "Meier"},    {card::kList, "Liste", "Müller", true},
    };
    struct Case {
        Change change;
        Answer answer;
    };
    const Case cases[] = {
        {Change::None, Answer::No},  // no question at all
        {Change::Field, Answer::No},          {Change::Field, Answer::Yes},
        {Change::Field, Answer::Cancel},      {Change::Field, Answer::YesButNotOverwritten},
        {Change::Note, Answer::No},           {Change::Note, Answer::Yes},
        {Change::Picture, Answer::Cancel},    {Change::Picture, Answer::Yes},
    };
    int n = 0;
    for (const Leaving& l : commands) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(l.what) + ", " + changeName(c.change) + ", " + answerName(c.answer));
            reopenCard();
            showMeier();
            const std::string before = storedValue(c.change);
            showMeier();   // looking moved the store: show Meier anew
            const std::string mark = "Wert" + std::to_string(++n);
            makeChange(c.change, mark);
            if (l.picks) screen.keys({ui::Key::Tab, ui::Key::Down, ui::Key::Down}).key(ui::Key::Enter);
            if (c.change != Change::None) answer(c.answer);
            command(l.command);

            const bool stays = c.change != Change::None &&
                               (c.answer == Answer::Cancel || c.answer == Answer::YesButNotOverwritten);
            const bool saved = c.change != Change::None && c.answer == Answer::Yes;
            if (stays) {
                EXPECT_TRUE(cardChanged(form)) << "the card keeps what was typed";
                EXPECT_EQ(shownName(), "Meier");
                if (c.change == Change::Field) {
                    EXPECT_EQ(text(card::kOrt), mark);
                }
            } else {
                EXPECT_FALSE(cardChanged(form));
                EXPECT_EQ(shownName(), l.shows);
            }
            EXPECT_EQ(storedValue(c.change), saved ? mark : before);
        }
    }
}

// A sort order keeps the card as it is, and "Suchen" and "Liste" read the
// fields of its key as their question: none of them asks.
TEST_F(CardUser, TheSortOrderAndATypedKeyDoNotAsk) {
    openWithSix();
    showMeier();
    setText(card::kOrt, "Potsdam");
    command(card::kSortByPostcode);
    EXPECT_EQ(text(card::kOrt), "Potsdam");
    EXPECT_TRUE(cardChanged(form));
    setText(card::kOrt, "Hamburg");
    EXPECT_FALSE(cardChanged(form));
    setText(card::kPlz, "8");
    command(card::kSearch);
    EXPECT_EQ(shownName(), "Müller");
    command(card::kSortByName);
    setText(card::kName, "Zan");
    setText(card::kVorname, "");
    command(card::kSearch);
    EXPECT_EQ(shownName(), "Zander");
    setText(card::kName, "Ab");
    screen.keys({ui::Key::Tab, ui::Key::Down}).key(ui::Key::Enter);
    command(card::kList);
    EXPECT_EQ(shownName(), "Abel");
}

// A save that does not happen stops the command: nothing is lost.
TEST_F(CardUser, AFailedSaveStopsTheCommand) {
    openWithSix();
    reopenCard();
    fill({"", "Neumann", "Ida"});
    expectBox("Möchten Sie den aktuellen Datensatz abgespeichern ?", "j");
    expectBox("Sie müssen einen Matchcode angeben!", "\n");
    command(card::kNext);
    EXPECT_EQ(shownName(), "Neumann");
    EXPECT_EQ(GetFocus(), GetDlgItem(form, card::kMatchcode));

    setText(card::kMatchcode, "NEU");
    expectBox("Möchten Sie den aktuellen Datensatz abgespeichern ?", "j");
    command(card::kNext);
    EXPECT_EQ(shownName(), "Schulz") << "saved, then on from Neumann, the store's current address";
    AddressRecord stored{};
    EXPECT_TRUE(findStored("Neumann", "Ida", stored));
}

// The card as it opens shows no address: ">" goes to the first of the sort
// order and "<" to the last. Once an address was shown, saved or deleted,
// the steps go on from the store's current address.
TEST_F(CardUser, TheFirstStepGoesWhereItPoints) {
    openWithSix();
    struct Case {
        int sortOrder;
        const char* first;
        const char* second;
        const char* last;
    };
    const Case cases[] = {
        {card::kSortByName, "0815 Versand", "Abel", "Zander"},
        {card::kSortByPostcode, "Zander", "Abel", "Müller"},
        {card::kSortByMatchcode, "Abel", "Meier", "Zander"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sortOrder);
        reopenCard();
        command(c.sortOrder);
        command(card::kNext);
        EXPECT_EQ(shownName(), c.first);
        command(card::kNext);
        EXPECT_EQ(shownName(), c.second);

        reopenCard();
        command(c.sortOrder);
        command(card::kPrevious);
        EXPECT_EQ(shownName(), c.last);

        reopenCard();
        command(c.sortOrder);
        command(card::kNew);   // an unchanged card: emptied, no question
        command(card::kNext);
        EXPECT_EQ(shownName(), c.first) << "Neu on the fresh card moves nothing";
    }

    reopenCard();
    command(card::kSortByName);
    save({"KUNZ", "Kunz", "Karl"});
    command(card::kNext);
    EXPECT_EQ(shownName(), "Meier") << "after a save the step goes on from the saved address";
}

TEST_F(CardUser, KeysStandForTheCommandsOfTheCard) {
    using ui::Key;
    openWithSix();
    struct Case {
        const char* what;
        int focus;
        std::vector<std::pair<Key, unsigned>> keys;
        const char* shows;   // from Meier, letter M current
    };
    const Case cases[] = {
        {"PgDn in an edit", card::kName, {{Key::PageDown, 0}}, "Müller"},
        {"PgUp in an edit", card::kName, {{Key::PageUp, 0}}, "Abel"},
        {"PgDn in the closed Matchcode box", card::kMatchcode, {{Key::PageDown, 0}}, "Müller"},
        {"PgDn on a button", card::kSave, {{Key::PageDown, 0}}, "Müller"},
        {"Ctrl+End in an edit", card::kName, {{Key::End, ui::kCtrl}}, "Müller"},
        {"Ctrl+Home in an edit", card::kName, {{Key::PageDown, 0}, {Key::Home, ui::kCtrl}}, "Meier"},
        {"End on a button", card::kSave, {{Key::End, 0}}, "Müller"},
        {"Home on a button", card::kSave, {{Key::PageDown, 0}, {Key::Home, 0}}, "Meier"},
        {"End in an edit moves its caret", card::kName, {{Key::End, 0}}, "Meier"},
        {"Home in the Matchcode box moves its caret", card::kMatchcode, {{Key::PageDown, 0}, {Key::Home, 0}},
         "Müller"},
        {"PgDn in the open Matchcode list", card::kMatchcode,
         {{Key::Down, ui::kAlt}, {Key::PageDown, 0}, {Key::Escape, 0}}, "Meier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        showMeier();
        pressKeys(c.focus, c.keys);
        EXPECT_EQ(shownName(), c.shows);
    }
}

TEST_F(CardUser, F2SavesAndF1ShowsTheKeys) {
    openWithSix();
    showMeier();
    setText(card::kOrt, "Potsdam");
    SetFocus(GetDlgItem(form, card::kName));
    screen.key(ui::Key::F2);
    expectBox("Wollen Sie den Datensatz überschreiben", "j");
    runScript();
    EXPECT_EQ(shownName(), "") << "saved as with Sichern: the card is empty";
    EXPECT_EQ(storedValue(Change::Field), "Potsdam");

    // Without a matchcode the focus goes where it is missing.
    fill({"", "Neumann", "Ida"});
    SetFocus(GetDlgItem(form, card::kVorname));
    screen.key(ui::Key::F2);
    expectBox("Sie müssen einen Matchcode angeben!", "\n");
    runScript();
    EXPECT_EQ(GetFocus(), GetDlgItem(form, card::kMatchcode));
    EXPECT_EQ(shownName(), "Neumann");

    screen.key(ui::Key::F1);
    screen.then([this] {
        EXPECT_TRUE(screen.contains("Tasten der Adresskarte")) << screen.text();
        EXPECT_TRUE(screen.contains("Bild ab, Bild auf")) << screen.text();
        EXPECT_TRUE(screen.contains("Sichern")) << screen.text();
    });
    screen.key(ui::Key::Enter);
    runScript();
    EXPECT_EQ(shownName(), "Neumann") << "the help changes nothing";
    look([this] { EXPECT_FALSE(screen.contains("Tasten der Adresskarte")) << screen.text(); });
}

// The letter bar shows which letter restricts "|<" and ">|", until "*" or
// another letter; in postcode order no letter restricts them.
TEST_F(CardUser, TheLetterInEffectIsHighlighted) {
    openWithSix();
    auto highlighted = [this] {
        std::string letters;
        for (int id = card::kLetterA; id <= card::kLetterStar; ++id)
            if (SendDlgItemMessage(form, id, BM_GETSTATE, 0, 0) & 0x0004)
                letters += id == card::kLetterStar ? '*' : char('A' + id - card::kLetterA);
        return letters;
    };
    EXPECT_EQ(highlighted(), "") << "at the start \"*\" holds: no restriction";
    command(kLetterM);
    EXPECT_EQ(highlighted(), "M");
    look([this] { EXPECT_TRUE(screen.contains("[M]")) << screen.text(); });
    command(kLetterZ);
    EXPECT_EQ(highlighted(), "Z");
    look([this] {
        EXPECT_TRUE(screen.contains("[Z]")) << screen.text();
        EXPECT_FALSE(screen.contains("[M]"));
    });
    command(card::kSortByPostcode);
    EXPECT_EQ(highlighted(), "");
    command(card::kSortByMatchcode);
    EXPECT_EQ(highlighted(), "Z");
    command(card::kLetterStar);
    EXPECT_EQ(highlighted(), "");
    look([this] { EXPECT_FALSE(screen.contains("[Z]")) << screen.text(); });
}

}  // namespace
