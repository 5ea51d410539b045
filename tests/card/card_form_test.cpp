// The address card's commands through the memory backend, against a real
// store in a fresh directory: saving with the matchcode list and the
// overwrite question, "Neu", the letter bar and paging in the three sort
// orders, "Suchen", "Löschen" and where the store stands afterwards, the age
// display, and the failures that must not lose what the user typed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "book/uid_store.h"
#include "card_support.h"
#include "store/fault_fileops.h"

namespace {

using namespace card_testing;

// Six addresses in name order, the first before the matchcode list records.
const std::vector<Address>& kSix = velmor::testing::kSixAddresses;

class CardCommands : public CardTest {
protected:
    void openWithSix() {
        openCard();
        for (const Address& a : kSix) save(a);
    }
    std::string shownName() { return text(card::kName); }
};

TEST_F(CardCommands, OpensEmptyWithTheSavedChoicesAndTheLabels) {
    openCard();
    // A new program file gets the default block: name order, picture always.
    EXPECT_TRUE(checked(card::kSortByName));
    EXPECT_FALSE(checked(card::kSortByPostcode));
    EXPECT_FALSE(checked(card::kSortByMatchcode));
    EXPECT_TRUE(checked(card::kPictureAlways));
    EXPECT_FALSE(checked(card::kPictureNever));
    EXPECT_EQ(text(card::kFirstLabel + 0), "Matchcode");
    EXPECT_EQ(text(card::kFirstLabel + 6), "Plz / Ort");
    EXPECT_EQ(text(card::kFirstLabel + 15), "Kontonummer");
    EXPECT_EQ(text(card::kName), "");
    EXPECT_EQ(text(card::kAge), "");
    EXPECT_EQ(GetFocus(), GetDlgItem(form, card::kMatchcode));
    EXPECT_EQ(SendDlgItemMessage(form, card::kAnrede, CB_GETCOUNT, 0, 0), 5);
}

TEST_F(CardCommands, SavingANewAddressAddsItAndItsMatchcodeInSortedPlace) {
    openCard();
    save({"MUELLER", "Müller", "Hans"});
    EXPECT_EQ(btCount(store), 2);   // the address and its matchcode list record
    EXPECT_EQ(matchcodeList(), (std::vector<std::string>{"MUELLER"}));

    save({"ABEL", "Abel", "Anna"});
    EXPECT_EQ(btCount(store), 4);
    EXPECT_EQ(matchcodeList(), (std::vector<std::string>{"ABEL", "MUELLER"}));

    // A matchcode already listed adds the address alone.
    save({"ABEL", "Abelmann", "Bernd"});
    EXPECT_EQ(btCount(store), 5);
    EXPECT_EQ(matchcodeList(), (std::vector<std::string>{"ABEL", "MUELLER"}));

    // The card is empty again, and so is the working record.
    EXPECT_EQ(text(card::kMatchcode), "");
    EXPECT_EQ(addressCard().working.name[0], '\0');

    // A new start finds the matchcodes in the store.
    DestroyWindow(form);
    openCard();
    EXPECT_EQ(matchcodeList(), (std::vector<std::string>{"ABEL", "MUELLER"}));
}

TEST_F(CardCommands, SavingAStoredNameAsksAndNoLeavesTheStoreUnchanged) {
    openCard();
    save({"MUELLER", "Müller", "Hans", "80331", "München"});
    const std::int32_t count = btCount(store);

    fill({"MUELLER", "Müller", "Hans", "10115", "Berlin"});
    expectBox("Wollen Sie den Datensatz überschreiben", "n");
    command(card::kSave);
    // The card stays as typed, so the user can change the name instead.
    EXPECT_EQ(text(card::kName), "Müller");
    EXPECT_EQ(text(card::kOrt), "Berlin");
    EXPECT_EQ(btCount(store), count);
    AddressRecord stored{};
    ASSERT_TRUE(findStored("Müller", "Hans", stored));
    EXPECT_EQ(utf8(stored.ort), "München");

    fill({"MUELLER", "Müller", "Hans", "10115", "Berlin"});
    expectBox("Wollen Sie den Datensatz überschreiben", "j");
    command(card::kSave);
    EXPECT_EQ(btCount(store), count);
    ASSERT_TRUE(findStored("Müller", "Hans", stored));
    EXPECT_EQ(utf8(stored.ort), "Berlin");
    EXPECT_EQ(std::string(stored.plz), "10115");
}

// The rewrite goes to the record the name key was found as. Should the
// store's cursor move on while the question is open, the rewrite is refused
// instead of landing on whatever record is current then.
TEST_F(CardCommands, ARewriteAfterTheCursorMovedAwayIsRefused) {
    openCard();
    save({"ABEL", "Abel", "Anna", "10115", "Berlin"});
    save({"MUELLER", "Müller", "Hans", "80331", "München"});
    const std::int32_t count = btCount(store);

    fill({"MUELLER", "Müller", "Hans", "20095", "Hamburg"});
    screen.then([this] {
        AddressRecord first{};
        ASSERT_EQ(btStart(store, &first), 1);   // Abel, in the name index
    });
    expectBox("Wollen Sie den Datensatz überschreiben", "j");
    expectBox("Der Datensatz konnte nicht ueberschrieben werden!", "\n");
    command(card::kSave);

    EXPECT_EQ(text(card::kOrt), "Hamburg") << "a refused rewrite leaves the card as typed";
    EXPECT_EQ(btCount(store), count);
    AddressRecord stored{};
    ASSERT_TRUE(findStored("Abel", "Anna", stored));
    EXPECT_EQ(utf8(stored.ort), "Berlin");
    ASSERT_TRUE(findStored("Müller", "Hans", stored));
    EXPECT_EQ(utf8(stored.ort), "München");

    // With the cursor left alone the same save overwrites.
    expectBox("Wollen Sie den Datensatz überschreiben", "j");
    command(card::kSave);
    ASSERT_TRUE(findStored("Müller", "Hans", stored));
    EXPECT_EQ(utf8(stored.ort), "Hamburg");
    ASSERT_TRUE(findStored("Abel", "Anna", stored));
    EXPECT_EQ(utf8(stored.ort), "Berlin");
}

// The shown Meier Otto becomes Maier: "Ja" renames the one address (every
// index follows), "Nein" adds a second one as typed, "Abbrechen" leaves
// card and store as they are.
TEST_F(CardCommands, ChangingTheShownNameAsksWhetherToRename) {
    struct Case {
        const char* answer;
        bool meierStays;
        bool maierStored;
        bool cardEmptied;
    };
    const Case cases[] = {
        {"j", false, true, true},
        {"n", true, true, true},
        {"", true, false, false},   // Esc: Abbrechen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer[0] != '\0' ? c.answer : "Esc");
        openWithSix();
        command(card::kLetterA + 12);   // "M": Meier
        ASSERT_EQ(shownName(), "Meier");
        std::strcpy(addressCard().working.notiz, "Notiz von Otto");
        setText(card::kName, "Maier");
        setText(card::kPlz, "20097");
        const std::int32_t count = btCount(store);
        if (c.answer[0] != '\0') {
            expectBox("Möchten Sie die angezeigte Adresse umbenennen ?", c.answer);
        } else {
            screen.then([this] { EXPECT_TRUE(screen.contains("umbenennen")) << screen.text(); }).key(ui::Key::Escape);
        }
        command(card::kSave);
        AddressRecord r{};
        EXPECT_EQ(findStored("Meier", "Otto", r), c.meierStays);
        EXPECT_EQ(findStored("Maier", "Otto", r), c.maierStored);
        if (c.maierStored) {
            EXPECT_STREQ(r.plz, "20097");
            EXPECT_STREQ(r.notiz, "Notiz von Otto");
        }
        EXPECT_EQ(btCount(store), count + (c.answer[0] == 'n' ? 1 : 0));
        EXPECT_EQ(shownName(), c.cardEmptied ? "" : "Maier");
        // The renamed address is found in every order.
        if (c.answer[0] == 'j') {
            command(card::kSortByPostcode);
            setText(card::kPlz, "20096");
            command(card::kSearch);
            EXPECT_EQ(shownName(), "Maier");
            command(card::kSortByMatchcode);
            setText(card::kMatchcode, "MEIER");
            command(card::kSearch);
            EXPECT_EQ(shownName(), "Maier");
            command(card::kSortByName);
        }
        freshStore();
    }
}

// Renaming onto a name that is stored already asks the overwrite question:
// "Nein" changes nothing and keeps the card as typed; "Ja" leaves one
// address, with the card's fields, under the new name.
TEST_F(CardCommands, RenamingOntoAStoredNameOverwritesOnlyAfterTheQuestion) {
    openWithSix();
    command(card::kLetterA + 12);   // Meier Otto
    setText(card::kName, "Abel");
    setText(card::kVorname, "Anna");
    setText(card::kOrt, "Hamburg-Altona");
    const std::int32_t count = btCount(store);
    expectBox("Möchten Sie die angezeigte Adresse umbenennen ?", "j");
    expectBox("Wollen Sie den Datensatz überschreiben ", "n");
    command(card::kSave);
    AddressRecord r{};
    ASSERT_TRUE(findStored("Abel", "Anna", r));
    EXPECT_STREQ(r.ort, "Berlin");
    EXPECT_TRUE(findStored("Meier", "Otto", r));
    EXPECT_EQ(shownName(), "Abel");
    EXPECT_EQ(btCount(store), count);

    expectBox("Möchten Sie die angezeigte Adresse umbenennen ?", "j");
    expectBox("Wollen Sie den Datensatz überschreiben ", "j");
    command(card::kSave);
    ASSERT_TRUE(findStored("Abel", "Anna", r));
    EXPECT_EQ(utf8(r.ort), "Hamburg-Altona");
    EXPECT_STREQ(r.matchcode, "MEIER");
    EXPECT_FALSE(findStored("Meier", "Otto", r));
    EXPECT_EQ(btCount(store), count - 1);
    EXPECT_EQ(shownName(), "");
}

// "Ja" to the rename keeps the address's UID (beside the store, keyed by
// record number and name key): under the new name in the same record, and
// in the record of the address it replaced when renamed onto a stored name.
TEST_F(CardCommands, TheRenamedAddressKeepsItsUid) {
    openWithSix();
    AddressRecord r{};
    ASSERT_TRUE(findStored("Meier", "Otto", r));
    const std::int32_t meier = btCurrent(store, nullptr);
    ASSERT_TRUE(findStored("Abel", "Anna", r));
    const std::int32_t abel = btCurrent(store, nullptr);
    {
        UidStore uids;
        uids.load(addressUidFile());
        ASSERT_TRUE(uids.take(meier, std::string(velmor::testing::addressRecord("Meier", "Otto").nameKey, 40), "uid-otto"));
        ASSERT_TRUE(uids.take(abel, std::string(velmor::testing::addressRecord("Abel", "Anna").nameKey, 40), "uid-anna"));
        ASSERT_EQ(uids.save(addressUidFile()), OutputFault::None);
    }
    const auto uidOf = [](std::int32_t number, const char* name, const char* vorname) {
        UidStore uids;
        EXPECT_EQ(uids.load(addressUidFile()), UidLoad::Read);
        return std::string(uids.uidOf(number, velmor::testing::addressRecord(name, vorname)));
    };
    command(card::kLetterA + 12);   // Meier Otto
    setText(card::kName, "Maier");
    expectBox("Möchten Sie die angezeigte Adresse umbenennen ?", "j");
    command(card::kSave);
    ASSERT_TRUE(findStored("Maier", "Otto", r));
    EXPECT_EQ(btCurrent(store, nullptr), meier);
    EXPECT_EQ(uidOf(meier, "Maier", "Otto"), "uid-otto");
    EXPECT_EQ(uidOf(meier, "Meier", "Otto"), "");

    command(card::kLetterA + 12);   // Maier Otto
    ASSERT_EQ(shownName(), "Maier");
    setText(card::kName, "Abel");
    setText(card::kVorname, "Anna");
    expectBox("Möchten Sie die angezeigte Adresse umbenennen ?", "j");
    expectBox("Wollen Sie den Datensatz überschreiben ", "j");
    command(card::kSave);
    ASSERT_TRUE(findStored("Abel", "Anna", r));
    EXPECT_STREQ(r.matchcode, "MEIER");
    EXPECT_EQ(uidOf(abel, "Abel", "Anna"), "uid-otto");
    UidStore uids;
    uids.load(addressUidFile());
    EXPECT_EQ(uids.entries().size(), 1u);
    EXPECT_EQ(uids.recordOf("uid-anna"), 0);
}

TEST_F(CardCommands, SurnamesEqualInTheirFirstTwentyCharactersAreTheSameAddress) {
    openCard();
    save({"SR", "Schmidt-Rottluff-Karl", "Eva"});
    fill({"SR", "Schmidt-Rottluff-Karin", "Eva"});
    expectBox("Wollen Sie den Datensatz überschreiben", "n");
    command(card::kSave);
    EXPECT_EQ(btCount(store), 2);

    // The first names count with their first 20 characters too.
    fill({"SR", "Schmidt-Rottluff-Karl", "Eva-Maria-Konstanze-A"});
    command(card::kSave);   // another first name: no question
    EXPECT_EQ(btCount(store), 3);
    fill({"SR", "Schmidt-Rottluff-Karl", "Eva-Maria-Konstanze-B"});
    expectBox("Wollen Sie den Datensatz überschreiben", "n");
    command(card::kSave);
    EXPECT_EQ(btCount(store), 3);
}

TEST_F(CardCommands, SavingWithoutAMatchcodeIsRefusedAndChangesNothing) {
    openCard();
    fill({"", "Müller", "Hans"});
    expectBox("Sie müssen einen Matchcode angeben!", "\n");
    command(card::kSave);
    EXPECT_EQ(text(card::kName), "Müller");
    EXPECT_EQ(btCount(store), 0);
}

// A surname beginning with "?" gives a name key like a matchcode list
// record's: the address could never be found and would join the list.
TEST_F(CardCommands, ASurnameThatLooksLikeAListRecordIsRefusedAndChangesNothing) {
    openCard();
    save({"ABEL", "Abel", "Anna"});
    const std::int32_t stored = btCount(store);
    for (const char* surname : {"?", "?ABEL", "?Müller"}) {
        SCOPED_TRACE(surname);
        fill({"NEU", surname, "Hans"});
        expectBox("Ein Name darf nicht mit \"?\" beginnen!", "\n");
        command(card::kSave);
        EXPECT_EQ(text(card::kName), surname) << "the card keeps what was typed";
        EXPECT_EQ(btCount(store), stored) << "neither the address nor a list record was added";
    }
    fill({"NEU", "Frage?", "Hans"});
    command(card::kSave);
    EXPECT_EQ(btCount(store), stored + 2) << "a \"?\" inside the name is no list mark";
}

TEST_F(CardCommands, NeuAsksOnlyAboutTypedChanges) {
    openCard();
    command(card::kNew);   // an empty card: nothing to ask
    EXPECT_EQ(btCount(store), 0);

    // Yes without a matchcode: the save is refused and the card stays.
    fill({"", "Müller", "Hans"});
    expectBox("Möchten Sie den aktuellen Datensatz abgespeichern ?", "j");
    expectBox("Sie müssen einen Matchcode angeben!", "\n");
    command(card::kNew);
    EXPECT_EQ(btCount(store), 0);
    EXPECT_EQ(text(card::kName), "Müller");
    EXPECT_EQ(GetFocus(), GetDlgItem(form, card::kMatchcode)) << "where the matchcode is to be typed";

    // Answered No, "Neu" empties the card without saving.
    fill({"MUELLER", "Müller", "Hans"});
    expectBox("Möchten Sie den aktuellen Datensatz abgespeichern ?", "n");
    command(card::kNew);
    EXPECT_EQ(text(card::kName), "");
    EXPECT_EQ(text(card::kMatchcode), "");
    EXPECT_EQ(btCount(store), 0);

    // Answered Yes on a filled card, it saves.
    fill({"MUELLER", "Müller", "Hans"});
    expectBox("Möchten Sie den aktuellen Datensatz abgespeichern ?", "j");
    command(card::kNew);
    EXPECT_EQ(btCount(store), 2);
    EXPECT_EQ(text(card::kName), "");
}

// A question reads as a question: its caption is the program's name, never
// "Error" (which would read as a failure).
TEST_F(CardCommands, EveryQuestionIsTitledWithTheProgramsName) {
    openCard();
    save({"MUELLER", "Müller", "Hans"});
    // The box's caption bar stands two rows above its first line of text.
    const auto titled = [this](const std::string& question, const std::string& answer) {
        screen.then([this, question] {
            std::vector<std::string> rows;
            std::istringstream text(screen.text());
            for (std::string row; std::getline(text, row);) rows.push_back(row);
            std::size_t at = 0;
            while (at < rows.size() && rows[at].find(question) == std::string::npos) ++at;
            ASSERT_TRUE(at >= 2 && at < rows.size()) << question << ":\n" << screen.text();
            const std::string& caption = rows[at - 2];
            EXPECT_NE(caption.find("[■]"), std::string::npos) << caption;
            EXPECT_NE(caption.find("Velmor"), std::string::npos) << question << ":\n" << screen.text();
            EXPECT_EQ(caption.find("Error"), std::string::npos) << caption;
        }).type(answer);
    };
    fill({"MUELLER", "Müller", "Hans"});
    titled("Wollen Sie den Datensatz überschreiben", "n");
    command(card::kSave);
    titled("Möchten Sie den aktuellen Datensatz abgespeichern ?", "n");
    command(card::kNew);
    command(card::kFirstOfLetter);
    ASSERT_EQ(text(card::kName), "Müller");
    titled("Möchten Sie diesen Datensatz löschen?", "n");
    command(card::kDelete);
}

// One step of a paging script: a command, then the surname the card shows.
struct Step {
    int command;
    const char* shows;
};

struct PagingCase {
    const char* what;
    int sortOrder;
    std::vector<Step> steps;
};

TEST_F(CardCommands, PagingAndTheLetterBarInEachSortOrder) {
    using namespace card;
    const std::vector<PagingCase> cases = {
        {"name order", kSortByName,
         {
             {kFirstOfLetter, "Abel"},     // current letter "*": the first address from "A"
             {kNext, "Meier"},
             {kNext, "Müller"},
             {kPrevious, "Meier"},
             {kLastOfLetter, "Zander"},    // "*": the last address of the store
             {kNext, "Zander"},            // the end: the last address again
             {kLetterA + 12, "Meier"},     // "M"
             {kLastOfLetter, "Müller"},    // the last before "N"
             {kLetterA + 1, "Meier"},      // "B": no B, so the next letter present
             {kLastOfLetter, "Abel"},      // the last before "C"
             {kLetterA + 25, "Zander"},    // "Z"
             {kLastOfLetter, "Zander"},    // nothing from "[": the last address, not the one before
             {kLetterA, "Abel"},
             {kPrevious, "0815 Versand"},  // back over the matchcode list records
             {kPrevious, "0815 Versand"},  // the first record of the store
             {kNext, "Abel"},              // forward over the list records
         }},
        {"postcode order", kSortByPostcode,
         {
             {kFirstOfLetter, "Zander"},   // the first address of the index: 01067
             {kPrevious, "Zander"},        // before it only list records (no postcode)
             {kNext, "Abel"},              // 10115
             {kNext, "Meier"},             // 20095
             {kLastOfLetter, "Müller"},    // the last address of the store: 80331
             {kNext, "Müller"},
             {kPrevious, "Schulz"},        // 70173
             {kLetterA + 12, "Zander"},    // a letter means the first address here
         }},
        {"matchcode order", kSortByMatchcode,
         {
             {kLetterA + 12, "Meier"},     // "M": MEIER
             {kNext, "Müller"},            // MUELLER
             {kLastOfLetter, "Müller"},    // the last before "N"
             {kNext, "Schulz"},            // SCHULZ (VERSAND comes after it)
             {kNext, "0815 Versand"},
             {kLetterA + 25, "Zander"},    // "Z"
             {kLastOfLetter, "Zander"},    // the last letter: the last address
             {kLetterA, "Abel"},
             {kPrevious, "Abel"},          // before it only list records (no matchcode)
         }},
    };
    openWithSix();
    for (const PagingCase& c : cases) {
        command(c.sortOrder);
        EXPECT_TRUE(checked(c.sortOrder)) << c.what;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            command(c.steps[i].command);
            EXPECT_EQ(shownName(), c.steps[i].shows) << c.what << ", step " << i + 1;
        }
    }
}

// In postcode order "|<" (and a letter) shows the first address of the
// index: one without a postcode, or with one below "0", is not skipped.
TEST_F(CardCommands, FirstInPostcodeOrderIsTheFirstAddressOfTheIndex) {
    openWithSix();
    save({"OHNE", "Ohneplz", "Ida"});
    save({"STRICH", "Strich", "Max", "-1010", "Wien"});
    command(card::kSortByPostcode);
    for (int id : {int(card::kFirstOfLetter), card::kLetterA + 12}) {
        command(id);
        EXPECT_EQ(shownName(), "Ohneplz") << id;
    }
    command(card::kNext);
    EXPECT_EQ(shownName(), "Strich");
    command(card::kNext);
    EXPECT_EQ(shownName(), "Zander");
}

TEST_F(CardCommands, LessThanOnTheFirstAddressAfterTheListRecordsShowsItAgain) {
    openCard();
    save({"ABEL", "Abel", "Anna"});
    save({"MEIER", "Meier", "Otto"});
    command(card::kFirstOfLetter);
    EXPECT_EQ(shownName(), "Abel");
    command(card::kPrevious);
    EXPECT_EQ(shownName(), "Abel");
    command(card::kNext);
    EXPECT_EQ(shownName(), "Meier");
}

TEST_F(CardCommands, ChoosingASortOrderKeepsTheRecordAndMovesTheCheckMark) {
    openWithSix();
    command(card::kLetterA + 12);   // Meier
    command(card::kSortByPostcode);
    EXPECT_TRUE(checked(card::kSortByPostcode));
    EXPECT_FALSE(checked(card::kSortByName));
    EXPECT_EQ(shownName(), "Meier");   // not redrawn
    command(card::kNext);             // from Meier's 20095 on
    EXPECT_EQ(shownName(), "0815 Versand");   // 50667
}

TEST_F(CardCommands, SearchingFindsTheFirstKeyNotBelowWhatWasTyped) {
    openWithSix();
    setText(card::kName, "Mül");
    command(card::kSearch);
    EXPECT_EQ(shownName(), "Müller");
    EXPECT_EQ(text(card::kVorname), "Hans");
    EXPECT_EQ(text(card::kOrt), "München");

    // Beyond every key: the last address.
    setText(card::kName, "Zz");
    setText(card::kVorname, "");
    command(card::kSearch);
    EXPECT_EQ(shownName(), "Zander");

    // Matchcode order: the letter "K", the box emptied, then "Suchen".
    command(card::kSortByMatchcode);
    command(card::kLetterA + 10);
    setText(card::kMatchcode, "");
    command(card::kSearch);
    EXPECT_EQ(text(card::kMatchcode), "MEIER");

    // Postcode order: the typed postcode.
    command(card::kSortByPostcode);
    setText(card::kPlz, "7");
    command(card::kSearch);
    EXPECT_EQ(shownName(), "Schulz");
}

// List records have an empty postcode: a search for an empty Plz steps over
// them to the smallest postcode, and "Löschen" then offers the address shown.
TEST_F(CardCommands, SearchingNeverShowsAMatchcodeListRecord) {
    openWithSix();
    command(card::kSortByPostcode);
    setText(card::kPlz, "");
    command(card::kSearch);
    EXPECT_EQ(shownName(), "Zander");
    expectBox("Möchten Sie diesen Datensatz löschen?", "n");
    command(card::kDelete);
}

TEST_F(CardCommands, DeletingEmptiesTheCardAndPagingGoesOnFromTheNextRecord) {
    openWithSix();
    command(card::kLetterA + 12);
    ASSERT_EQ(shownName(), "Meier");
    const std::int32_t count = btCount(store);

    expectBox("Möchten Sie diesen Datensatz löschen?", "n");
    command(card::kDelete);
    EXPECT_EQ(shownName(), "Meier");
    EXPECT_EQ(btCount(store), count);

    expectBox("Möchten Sie diesen Datensatz löschen?", "j");
    command(card::kDelete);
    EXPECT_EQ(shownName(), "");
    EXPECT_EQ(btCount(store), count - 1);
    // The store stands on the record after the deleted one (Müller): ">"
    // shows the second after it.
    command(card::kNext);
    EXPECT_EQ(shownName(), "Schulz");

    // Again, and "<" shows the record before the deleted one.
    command(card::kLetterA + 12);
    ASSERT_EQ(shownName(), "Müller");
    expectBox("Möchten Sie diesen Datensatz löschen?", "j");
    command(card::kDelete);
    command(card::kPrevious);
    EXPECT_EQ(shownName(), "Abel");

    AddressRecord gone{};
    EXPECT_FALSE(findStored("Meier", "Otto", gone));
    EXPECT_FALSE(findStored("Müller", "Hans", gone));
}

TEST_F(CardCommands, DeletingOnAnEmptiedCardDeletesNothing) {
    openWithSix();
    const std::int32_t count = btCount(store);
    // Right after the start, and after a save: the store has a current
    // record, the card shows none.
    expectBox("Kein Datensatz angezeigt", "\n");
    command(card::kDelete);
    save({"NEU", "Neumann", "Ida"});   // the address and its list record
    expectBox("Kein Datensatz angezeigt", "\n");
    command(card::kDelete);
    EXPECT_EQ(btCount(store), count + 2);

    // After a deletion the card is empty, and the record after it stays.
    command(card::kLetterA);
    expectBox("Möchten Sie diesen Datensatz löschen?", "j");
    command(card::kDelete);
    expectBox("Kein Datensatz angezeigt", "\n");
    command(card::kDelete);
    EXPECT_EQ(btCount(store), count + 1);
}

TEST_F(CardCommands, LeavingTheBirthdayShowsTheAge) {
    struct Case {
        const char* typed;
        const char* age;
    };
    const Case cases[] = {
        {"01.01.1990", "Alter 34 Jahre"},
        {"16.06.1990", "Alter 33 Jahre"},
        {"15.06.1990", "Alter 34 Jahre"},
        {"31.13.1990", ""},
        {"", ""},
    };
    openCard();
    for (const Case& c : cases) {
        setText(card::kGeburtstag, "");
        setText(card::kAge, "Alter 99 Jahre");
        SetFocus(GetDlgItem(form, card::kGeburtstag));
        screen.type(c.typed).key(ui::Key::Tab);
        runScript();
        EXPECT_EQ(text(card::kAge), c.age) << c.typed;
        EXPECT_EQ(GetFocus(), GetDlgItem(form, card::kStrasse)) << c.typed;
    }
}

TEST_F(CardCommands, ShowingARecordShowsItsAgeAndNoteMark) {
    openCard();
    AddressRecord r{};
    std::strcpy(r.matchcode, "ABEL");
    std::strcpy(r.name, "Abel");
    std::strcpy(r.geburtstag, "14.07.1990");
    std::strcpy(r.notiz, "ruft abends an");
    buildNameKey(r);
    ASSERT_EQ(dbAdd(store, r), 1);
    command(card::kLetterA);
    EXPECT_EQ(shownName(), "Abel");
    EXPECT_EQ(text(card::kAge), "Alter 33 Jahre");
    EXPECT_EQ(text(card::kNoteMark), "√");
    EXPECT_EQ(text(card::kPictureMark), "");   // no picture file
}

TEST_F(CardCommands, ASaveKeepsThePictureTheRecordHasUnlessANewOneWasChosen) {
    testing_support::writeText(dir_.path() / "anna.pcx", "not really a picture");
    testing_support::writeText(dir_.path() / "neu.pcx", "not really a picture");
    openCard();
    save({"ABEL", "Abel", "Anna"});
    AddressRecord stored{};
    // The path as "Grafik ein~laden" leaves it, then saved with the record.
    command(card::kLetterA);
    std::strcpy(addressCard().picture.pendingPath, "anna.pcx");
    expectBox("Wollen Sie den Datensatz überschreiben", "j");
    command(card::kSave);

    // Shown and saved again: the path stays.
    command(card::kLetterA);
    EXPECT_EQ(text(card::kPictureMark), "√");
    setText(card::kOrt, "Berlin");
    expectBox("Wollen Sie den Datensatz überschreiben", "j");
    command(card::kSave);
    // Typed anew on an empty card under the same name: the path stays too.
    fill({"ABEL", "Abel", "Anna", "", "Potsdam"});
    expectBox("Wollen Sie den Datensatz überschreiben", "j");
    command(card::kSave);
    ASSERT_TRUE(findStored("Abel", "Anna", stored));
    EXPECT_EQ(std::string(stored.picturePath), "anna.pcx");
    EXPECT_EQ(utf8(stored.ort), "Potsdam");

    // A newly chosen picture replaces it.
    command(card::kLetterA);
    std::strcpy(addressCard().picture.pendingPath, "neu.pcx");
    expectBox("Wollen Sie den Datensatz überschreiben", "j");
    command(card::kSave);
    ASSERT_TRUE(findStored("Abel", "Anna", stored));
    EXPECT_EQ(std::string(stored.picturePath), "neu.pcx");

    // "Neu" forgets a chosen picture.
    std::strcpy(addressCard().picture.pendingPath, "anna.pcx");
    expectBox("Möchten Sie den aktuellen Datensatz abgespeichern ?", "n");
    command(card::kNew);
    save({"BERG", "Berg", "Ute"});
    ASSERT_TRUE(findStored("Berg", "Ute", stored));
    EXPECT_EQ(std::string(stored.picturePath), "");
}

// A store made without duplicate keys refuses a second address of the same
// postcode with result 0: the card says so and keeps what was typed.
TEST_F(CardCommands, AnAddTheStoreRefusesIsToldAndLeavesTheCardAsTyped) {
    ASSERT_EQ(btClose(store), 1);
    ASSERT_TRUE(fs::remove(btDataFileName(kAddressStore)));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(fs::remove(btIndexFileName(kAddressStore, i)));
    ASSERT_EQ(btCreate(kAddressStore, kAddressRecordSize, kAddressKeys, 0), 1);
    openStore();
    openCard();
    save({"ABEL", "Abel", "Anna", "10115", "Berlin"});
    const std::int32_t count = btCount(store);

    fill({"MEIER", "Meier", "Otto", "10115", "Berlin"});
    expectBox("Es existiert schon ein Eintrag", "\n");
    command(card::kSave);
    EXPECT_EQ(shownName(), "Meier");
    EXPECT_EQ(text(card::kPlz), "10115");
    EXPECT_EQ(btCount(store), count) << "nothing was added";
    AddressRecord stored{};
    EXPECT_FALSE(findStored("Meier", "Otto", stored));
    ASSERT_TRUE(findStored("Abel", "Anna", stored));
}

TEST_F(CardCommands, AFailedSaveIsToldAndLeavesTheCardAsTyped) {
    openCard();
    save({"ABEL", "Abel", "Anna"});
    {
        FaultyFiles files;
        files.arm({FileOp::Write, 1, FaultAction::Fail, 0, 86, true});
        fill({"MEIER", "Meier", "Otto", "20095", "Hamburg"});
        expectBox("Der Datensatz konnte nicht gespeichert werden!", "\n");
        command(card::kSave);
        EXPECT_EQ(shownName(), "Meier");
        EXPECT_EQ(text(card::kOrt), "Hamburg");

        // The card still holds what was typed: leaving it asks.
        expectBox("Möchten Sie den aktuellen Datensatz abgespeichern ?", "n");
        command(card::kLetterA);
        setText(card::kOrt, "Potsdam");
        expectBox("Wollen Sie den Datensatz überschreiben", "j");
        expectBox("Der Datensatz konnte nicht ueberschrieben werden!", "\n");
        command(card::kSave);
        EXPECT_EQ(shownName(), "Abel");
        EXPECT_EQ(text(card::kOrt), "Potsdam");
    }
}

}  // namespace
