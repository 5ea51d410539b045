// The sync's pure pieces: the state file beside the store, the three-way
// merge and the plan per address, the first sync's pairs, and the patch of
// a server's card. Expectations are written by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "book/settings.h"
#include "exchange/sync_merge.h"
#include "exchange/sync_state.h"
#include "exchange/vcard_patch.h"
#include "tests/support/temp_dir.h"
#include "text/cp437.h"

using namespace exchange;

namespace {

// Each pair sets the slot that its field number indexes, and slots not named stay empty, so an ==
// against the result also proves that no other field was filled. A field given twice would keep
// the later value.
SyncFields fieldsWith(std::initializer_list<std::pair<int, std::string>> values) {
    SyncFields f;
    for (const auto& [field, value] : values) f[std::size_t(field)] = value;
    return f;
}

// The labels in these settings supply the words of the expected conflict lines, such as Telefon1
// in "Abgleich: Telefon1: 3", so a changed default label would change the merge expectations too.
SettingsBlock defaults() {
    SettingsBlock block{};
    setDefaultSettings(block);
    return block;
}

// ---- the state file ------------------------------------------------------------

TEST(SyncState, FileTextIsTheSheetsFormat) {
    // The values are chosen for their escapes: a tab in the token, and CR LF, a backslash and the
    // control byte 0x01 in the Notiz. The byte 0x81, ü in CP437, must go out unescaped.
    SyncState state;
    state.server = "http://127.0.0.1:5232/anna/privat/";
    state.token = "http://radicale.org/ns/sync/a\tb";
    state.vcard4 = false;
    SyncEntry e;
    e.uid = "urn:uuid:1";
    e.href = "1.vcf";
    e.etag = "\"e1\"";
    e.number = 42;
    e.agreed = fieldsWith({{kFieldName, "M\x81ller"}, {kFieldNotiz, "a\r\nb\\c\x01"}});
    state.entries.push_back(e);
    // A tab stands before each of the 19 fields, empty ones included. Two tabs put Müller into
    // field 1, the next 15 are the empty fields 2 to 16, one more opens the Notiz at 17, and the
    // last stands for the empty field 18: 2 + 15 + 1 + 1 = 19.
    const std::string fields = "\t\tM\x81ller" + std::string(15, '\t') + "\ta\\r\\nb\\\\c\\x01\t\n";
    EXPECT_EQ(syncStateText(state),
              "VELMOR-SYNC\t1\nserver\thttp://127.0.0.1:5232/anna/privat/\ntoken\thttp://radicale.org/ns/sync/a\\tb\n"
              "vcard\t3.0\ncard\turn:uuid:1\t1.vcf\t\"e1\"\t42" + fields);
    // Reading the text back must undo the escapes, or the agreed fields would differ from the
    // store's and look like changes at the next merge.
    SyncState back;
    ASSERT_TRUE(parseSyncState(syncStateText(state), back));
    EXPECT_EQ(back.server, state.server);
    EXPECT_EQ(back.token, state.token);
    ASSERT_EQ(back.entries.size(), 1u);
    EXPECT_EQ(back.entries[0].uid, e.uid);
    EXPECT_EQ(back.entries[0].etag, e.etag);
    EXPECT_EQ(back.entries[0].number, 42);
    EXPECT_EQ(back.entries[0].agreed, e.agreed);
}

// A refused file must leave nothing behind: a half-read state would lack entries, and planEntry
// answers differently for an address without a base.
TEST(SyncState, DamagedFilesAreRefusedWhole) {
    const std::string head = "VELMOR-SYNC\t1\nserver\thttp://h/\ntoken\tt\nvcard\t4.0\n";
    // The shortest valid card line: UID, file name, etag and number, then 19 tabs for 19 empty
    // fields. The damaged variants below each depart from this line or from the head.
    const std::string card = "card\tu\th.vcf\t\"e\"\t7" + std::string(19, '\t');
    SyncState ok;
    // The undamaged text has to pass first; otherwise a mistake in head or card would make the
    // cases below fail to parse for the wrong reason.
    ASSERT_TRUE(parseSyncState(head + card + "\n", ok));
    EXPECT_TRUE(ok.vcard4);
    const std::vector<std::string> damaged = {
        "",
        "VELMOR-SYNC\t2\nserver\t\ntoken\t\nvcard\t3.0\n",   // another version
        head.substr(0, head.size() - 1),                    // the last line cut short
        head + card,                                        // no line end
        head + card + "\t\n",                               // a field too many
        head + "card\tu\th.vcf\t\"e\"\t7" + std::string(18, '\t') + "\n",   // one too few
        head + "card\t\th.vcf\t\"e\"\t7" + std::string(19, '\t') + "\n",    // no UID
        head + "card\tu\th.vcf\t\"e\"\tx" + std::string(19, '\t') + "\n",   // no number
        head + "card\tu\\q\th.vcf\t\"e\"\t7" + std::string(19, '\t') + "\n",  // a bad escape
        head + "card\tu\\x4\th.vcf\t\"e\"\t7" + std::string(19, '\t') + "\n", // a short one
        head + "card\tu\th.vcf\t\"e\"\t7\t" + std::string(40, 'x') + std::string(18, '\t') + "\n",  // too long
        head + "bogus\n",
        head + card + "\n" + card + "\n",                              // the same UID and card twice
        head + card + "\n" + "card\tv\th.vcf\t\"e\"\t8" + std::string(19, '\t') + "\n",   // one card, two UIDs
        "VELMOR-SYNC\t1\ntoken\tt\nserver\thttp://h/\nvcard\t4.0\n",   // out of order
    };
    for (const std::string& text : damaged) {
        // The token is filled beforehand so that the check after the call shows that a refusal
        // clears the caller's state and doesn't merely leave it untouched.
        SyncState state;
        state.token = "left";
        EXPECT_FALSE(parseSyncState(text, state)) << text;
        EXPECT_TRUE(state.token.empty());
    }
}

TEST(SyncState, WrittenBesideAndReadBack) {
    velmor::testing::TempDir dir("sync-state");
    const std::string path = (dir.path() / "adrdat.sync").string();
    SyncState state;
    // A missing file has its own answer, apart from Damaged, so that a caller can tell a store
    // never synced from one whose state is lost.
    EXPECT_EQ(readSyncState(path, state), SyncStateRead::Missing);
    state.server = "http://127.0.0.1/x/";
    state.token = "t1";
    ASSERT_EQ(writeSyncState(path, state), OutputFault::None);
    SyncState back;
    EXPECT_EQ(readSyncState(path, back), SyncStateRead::Read);
    EXPECT_EQ(back.token, "t1");
    // Appending a card line with too few parts and no line end imitates a write cut short. The
    // intact lines before it must not save the file: the answer is Damaged, not a state with the
    // good part.
    std::FILE* f = std::fopen(path.c_str(), "ab");
    std::fputs("card\tcut", f);
    std::fclose(f);
    EXPECT_EQ(readSyncState(path, back), SyncStateRead::Damaged);
}

// ---- merge and plan ----------------------------------------------------------------

TEST(SyncMerge, ThreeWayByField) {
    // The labels name the field in the line that a conflict adds to the Notiz.
    const SyncLabels labels = syncLabelsOf(defaults());
    // The values both sides last agreed on. A side counts as changed in a field when it differs
    // from this, so an empty Telefon1 on the server is a deletion and not a gap to fill.
    const SyncFields base = fieldsWith({{kFieldName, "Meier"}, {kFieldOrt, "Bonn"}, {kFieldTelefon1, "1"}});
    struct Case {
        const char* what;
        SyncFields local, server, merged;
        std::vector<int> conflicts;
    };
    // A change on one side is taken, and the same change on both is no conflict. When both differ,
    // the store's value stays and the server's is kept as a line in the Notiz: base 1, local 2,
    // server 3 gives Telefon1 2 and "Abgleich: Telefon1: 3". If the Notiz itself conflicts, the
    // server's text goes below the local one, its line breaks included.
    const Case cases[] = {
        {"nothing changed", base, base, base, {}},
        {"the store changed a field",
         fieldsWith({{kFieldName, "Meier"}, {kFieldOrt, "Köln"_cp}, {kFieldTelefon1, "1"}}), base,
         fieldsWith({{kFieldName, "Meier"}, {kFieldOrt, "Köln"_cp}, {kFieldTelefon1, "1"}}), {}},
        {"the server emptied a field", base, fieldsWith({{kFieldName, "Meier"}, {kFieldOrt, "Bonn"}}),
         fieldsWith({{kFieldName, "Meier"}, {kFieldOrt, "Bonn"}}), {}},
        {"different fields on each side", fieldsWith({{kFieldName, "Meier"}, {kFieldOrt, "Bonn"}, {kFieldTelefon1, "2"}}),
         fieldsWith({{kFieldName, "Maier"}, {kFieldOrt, "Bonn"}, {kFieldTelefon1, "1"}}),
         fieldsWith({{kFieldName, "Maier"}, {kFieldOrt, "Bonn"}, {kFieldTelefon1, "2"}}), {}},
        {"the same change on both sides", fieldsWith({{kFieldName, "Meier"}, {kFieldOrt, "Ulm"}, {kFieldTelefon1, "1"}}),
         fieldsWith({{kFieldName, "Meier"}, {kFieldOrt, "Ulm"}, {kFieldTelefon1, "1"}}),
         fieldsWith({{kFieldName, "Meier"}, {kFieldOrt, "Ulm"}, {kFieldTelefon1, "1"}}), {}},
        {"one field changed on both sides",
         fieldsWith({{kFieldName, "Meier"}, {kFieldOrt, "Bonn"}, {kFieldTelefon1, "2"}}),
         fieldsWith({{kFieldName, "Meier"}, {kFieldOrt, "Bonn"}, {kFieldTelefon1, "3"}}),
         fieldsWith({{kFieldName, "Meier"}, {kFieldOrt, "Bonn"}, {kFieldTelefon1, "2"}, {kFieldNotiz, "Abgleich: Telefon1: 3"}}),
         {kFieldTelefon1}},
        {"the Notiz changed on both sides",
         fieldsWith({{kFieldName, "Meier"}, {kFieldOrt, "Bonn"}, {kFieldTelefon1, "1"}, {kFieldNotiz, "hier"}}),
         fieldsWith({{kFieldName, "Meier"}, {kFieldOrt, "Bonn"}, {kFieldTelefon1, "1"}, {kFieldNotiz, "dort\r\nzwei"}}),
         fieldsWith({{kFieldName, "Meier"}, {kFieldOrt, "Bonn"}, {kFieldTelefon1, "1"},
                     {kFieldNotiz, "hier\r\nAbgleich: Notiz: dort\r\nzwei"}}),
         {kFieldNotiz}},
    };
    for (const Case& c : cases) {
        const MergeOutcome out = mergeFields(&base, c.local, c.server, labels);
        EXPECT_EQ(out.merged, c.merged) << c.what;
        EXPECT_EQ(out.conflicts, c.conflicts) << c.what;
        EXPECT_FALSE(out.noteCut) << c.what;
    }
}

// With a null base nobody can tell a deletion from a value never entered, so an empty field takes
// the other side's value: Plz comes from the store and the second telephone from the server. Only
// Ort, filled differently on both sides, is a conflict, and again the store's Bonn wins.
TEST(SyncMerge, WithoutBaseEmptyTakesTheOtherAndTwoValuesConflict) {
    const SyncLabels labels = syncLabelsOf(defaults());
    const SyncFields local = fieldsWith({{kFieldName, "Meier"}, {kFieldPlz, "53111"}, {kFieldOrt, "Bonn"}});
    const SyncFields server = fieldsWith({{kFieldName, "Meier"}, {kFieldOrt, "Berlin"}, {kFieldTelefon1 + 1, "030"}});
    const MergeOutcome out = mergeFields(nullptr, local, server, labels);
    EXPECT_EQ(out.merged, fieldsWith({{kFieldName, "Meier"}, {kFieldPlz, "53111"}, {kFieldOrt, "Bonn"},
                                      {kFieldTelefon1 + 1, "030"}, {kFieldNotiz, "Abgleich: Ort: Berlin"}}));
    EXPECT_EQ(out.conflicts, std::vector<int>{kFieldOrt});
    // Merged again (a retry, the next sync): the line is not written twice.
    const MergeOutcome again = mergeFields(nullptr, out.merged, server, labels);
    // Ort still differs here, Bonn against Berlin, so the merge meets the same conflict again and
    // has to recognise its own line in the Notiz. Otherwise the note would grow with each retry.
    EXPECT_EQ(again.merged, out.merged);
}

TEST(SyncMerge, AConflictLineThatDoesNotFitIsCutAndSaid) {
    const SyncLabels labels = syncLabelsOf(defaults());
    // 390 characters leave room for 9 more under the limit of 399. The line break takes 2, so only
    // 7 of the 16 characters of "Abgleich: Ort: C" fit.
    const SyncFields base = fieldsWith({{kFieldOrt, "A"}, {kFieldNotiz, std::string(390, 'n')}});
    SyncFields local = base, server = base;
    local[kFieldOrt] = "B";
    server[kFieldOrt] = "C";
    const MergeOutcome out = mergeFields(&base, local, server, labels);
    // The flag is the sign that part of the server's value was lost from the note; the merge
    // itself still goes through with the local Ort.
    EXPECT_TRUE(out.noteCut);
    EXPECT_EQ(out.merged[kFieldNotiz], std::string(390, 'n') + "\r\nAbgleic");   // 399 characters
    EXPECT_EQ(out.merged[kFieldOrt], "B");
}

TEST(SyncPlan, EveryCombination) {
    // The two flags are present and changed, in that order. Without a base there is nothing to
    // have changed from, so same then only means that the side has the address.
    const SideState gone{false, false}, same{true, false}, changed{true, true};
    struct Case {
        bool base;
        SideState local, server;
        SyncAction action;
    };
    // With a base, all nine pairs of states are listed. A deletion goes through only against an
    // unchanged copy; against a changed one the copy is created anew on the side that lacks it,
    // hence PushNew and PullNew in place of Push and Pull. When both are gone, only the entry in
    // the state is left to drop.
    const Case cases[] = {
        {true, same, same, SyncAction::None},
        {true, changed, same, SyncAction::Push},
        {true, same, changed, SyncAction::Pull},
        {true, changed, changed, SyncAction::Merge},
        {true, gone, same, SyncAction::DeleteServer},
        {true, gone, changed, SyncAction::PullNew},      // a delete against a change keeps the change
        {true, same, gone, SyncAction::DeleteLocal},
        {true, changed, gone, SyncAction::PushNew},
        {true, gone, gone, SyncAction::Forget},
        {false, same, gone, SyncAction::PushNew},
        {false, gone, same, SyncAction::PullNew},
        {false, same, same, SyncAction::Merge},
    };
    // A failure prints the base flag, then present and changed for the local side, then the same
    // two for the server.
    for (const Case& c : cases)
        EXPECT_EQ(planEntry(c.base, c.local, c.server), c.action)
            << c.base << c.local.present << c.local.changed << c.server.present << c.server.changed;
}

// UIDs are matched before names, over the whole list, so the pair found by UID comes first
// although its local index is 1. Names then pair what is left, in local order, and each key is
// used once: the second Meier Hans and Ohne Gegen get no partner.
TEST(SyncPair, ByUidThenByNameEachOnce) {
    const auto key = [](std::string uid, const char* name) { return SyncKey{std::move(uid), name}; };
    const std::vector<SyncKey> local = {key("", "Meier Hans"), key("u2", "Abel Anna"), key("", "Meier Hans"),
                                        key("u9", "Zorn Zora"), key("", "Ohne Gegen")};
    const std::vector<SyncKey> server = {key("u2", "Abel Anne"), key("s1", "Meier Hans"), key("s3", "Zorn Zora")};
    const std::vector<SyncPair> pairs = pairFirstSync(local, server);
    // The count is asserted before the pairs are indexed, and it also proves that the two local
    // keys without a partner were left out.
    ASSERT_EQ(pairs.size(), 3u);
    EXPECT_EQ(pairs[0].local, 1u);   // by UID, though the first name differs
    EXPECT_EQ(pairs[0].server, 0u);
    EXPECT_EQ(pairs[1].local, 0u);   // the first Meier by name; the second stays alone
    EXPECT_EQ(pairs[1].server, 1u);
    EXPECT_EQ(pairs[2].local, 3u);   // a different UID, the same name
    EXPECT_EQ(pairs[2].server, 2u);
}

// ---- cards ----------------------------------------------------------------------------

// A card as another program keeps it on a server, with what Velmor has no
// field for.
const std::string kServerCard =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "UID:abc-1\r\n"
    "N:Meier;Hans;;;\r\n"
    "FN:Hans Meier\r\n"
    "TEL;TYPE=CELL:0171 1111\r\n"
    "TEL;TYPE=HOME:030 2222\r\n"
    "EMAIL;TYPE=INTERNET:hans@example.org\r\n"
    "CATEGORIES:Freunde,Sport\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHSEf\r\n"
    " Hh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/\r\n"
    "X-FOO;X-BAR=1:baz\r\n"
    "NOTE:Erste Zeile\\nZweite\r\n"
    "END:VCARD\r\n";

// The two numbers fill the telephone fields in the card's order. EMAIL, CATEGORIES and X-FOO have
// no field, so each becomes a line below the card's own note; the parameter X-BAR is dropped, and
// PHOTO leaves no trace in the fields. The patch must therefore work on the card's text, since the
// fields alone couldn't give it back.
TEST(SyncCards, AServersCardReadsThroughTheImportsMapping) {
    SyncFields f;
    ASSERT_TRUE(readCardFields(kServerCard, defaults(), f));
    EXPECT_EQ(f, fieldsWith({{kFieldName, "Meier"}, {kFieldVorname, "Hans"}, {kFieldTelefon1, "0171 1111"},
                             {kFieldTelefon1 + 1, "030 2222"},
                             {kFieldNotiz, "Erste Zeile\r\nZweite\r\nE-Mail: hans@example.org\r\n"
                                           "Kategorien: Freunde,Sport\r\nX-FOO: baz"}}));
    EXPECT_EQ(cardUid(kServerCard), "abc-1");
}

// kServerCard less some lines, with others before its END.
std::string serverCardWith(std::vector<std::string> removed, const std::string& added) {
    std::string card = kServerCard;
    for (const std::string& line : removed) {
        // The expectation doesn't end the function, so the erase needs its own guard: erasing at
        // npos would throw. A line that isn't found points to a mistake in the test's own
        // expectation.
        const std::size_t at = card.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        if (at != std::string::npos) card.erase(at, line.size());
    }
    // New lines go directly before END:VCARD, which is where the patch is expected to put replaced
    // lines too, and not in the place of the old ones.
    return card.insert(card.size() - std::string("END:VCARD\r\n").size(), added);
}

TEST(SyncCards, APatchTouchesOnlyTheChangedFieldsLines) {
    const SettingsBlock settings = defaults();
    const VcardContext context(settings, "");
    SyncFields now;
    // The target of each case starts from the fields as the card reads now, so the patch sees just
    // the listed changes as differences.
    ASSERT_TRUE(readCardFields(kServerCard, settings, now));
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> change;
        std::string card;
    };
    // One changed field can touch several lines, and several fields can share one: the surname is
    // in N and in FN, while Ort and Plz go into a single ADR. Of the Notiz only the part above the
    // E-Mail line is the card's own note, so NOTE is replaced and the EMAIL, CATEGORIES and X-FOO
    // lines stay.
    const Case cases[] = {
        {"the second phone", {{kFieldTelefon1 + 1, "030 9999"}},
         serverCardWith({"TEL;TYPE=HOME:030 2222\r\n"}, "TEL;TYPE=voice;X-VELMOR-FELD=TELEFON2:030 9999\r\n")},
        {"a field the card lacked", {{kFieldOrt, "K\x94ln"}, {kFieldPlz, "50667"}},
         serverCardWith({}, "ADR:;;;K\xC3\xB6ln;;50667;\r\n")},
        {"the own note, the properties' lines kept",
         {{kFieldNotiz, "Neu, mit Komma\r\nE-Mail: hans@example.org\r\nKategorien: Freunde,Sport\r\nX-FOO: baz"}},
         serverCardWith({"NOTE:Erste Zeile\\nZweite\r\n"}, "NOTE:Neu\\, mit Komma\r\n")},
        {"the surname: N and FN", {{kFieldName, "Maier"}},
         serverCardWith({"N:Meier;Hans;;;\r\n", "FN:Hans Meier\r\n"}, "N:Maier;Hans;;;\r\nFN:Hans Maier\r\n")},
    };
    for (const Case& c : cases) {
        SyncFields target = now;
        for (const auto& [field, value] : c.change) target[std::size_t(field)] = value;
        const PatchedCard patched = patchCard(kServerCard, target, settings, context);
        EXPECT_EQ(patched.card, c.card) << c.what;
        EXPECT_TRUE(patched.exact) << c.what;
        // The fields reported with the patched card must equal the target, or the next sync would
        // take the difference for a change.
        EXPECT_EQ(patched.fields, target) << c.what;
    }
    // Without a change the card must come back byte for byte, folded PHOTO lines included.
    const PatchedCard same = patchCard(kServerCard, now, settings, context);
    EXPECT_EQ(same.card, kServerCard);
}

TEST(SyncCards, NewCardsAsVcard3WithTheirUid) {
    const SettingsBlock settings = defaults();
    const VcardContext context(settings, "/home/anna");
    // The bytes are CP437, 0xE1 for ß and 0x94 for ö, and come out as UTF-8. The 29th of February
    // is a real date in 1960, so it has to become a BDAY.
    const SyncFields fields = fieldsWith({{kFieldName, "Gro\xE1"}, {kFieldVorname, "J\x94rg"}, {kFieldGeburtstag, "29.02.1960"},
                                          {kFieldTelefon1, "030 1"}, {kFieldBild, "bild.pcx"}});
    EXPECT_EQ(newCard(recordOf(fields), context, "urn:uuid:7", false),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Velmor//Velmor 2.0//DE\r\n"
              "N:Gro\xC3\x9F;J\xC3\xB6rg;;;\r\nFN:J\xC3\xB6rg Gro\xC3\x9F\r\nUID:urn:uuid:7\r\nBDAY:1960-02-29\r\n"
              "TEL;TYPE=voice;X-VELMOR-FELD=TELEFON1:030 1\r\n"
              "PHOTO;VALUE=uri:file:///home/anna/bild.pcx\r\nX-VELMOR-BILD:bild.pcx\r\nEND:VCARD\r\n");
    SyncFields back;
    // The reader isn't given the folder /home/anna, yet the picture must come back as the bare
    // bild.pcx.
    ASSERT_TRUE(readCardFields(newCard(recordOf(fields), context, "u", false), settings, back));
    EXPECT_EQ(back, fields);
    // The last argument selects version 4.0, whose BDAY has no hyphens: 19600229 where 3.0 has
    // 1960-02-29.
    const std::string card4 = newCard(recordOf(fields), context, "u", true);
    EXPECT_NE(card4.find("VERSION:4.0\r\n"), std::string::npos);
    EXPECT_NE(card4.find("BDAY:19600229\r\n"), std::string::npos);
    EXPECT_NE(card4.find("\r\nUID:u\r\n"), std::string::npos);
}

}  // namespace
