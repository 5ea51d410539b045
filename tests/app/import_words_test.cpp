// The import's words by a table: the summary's line for each outcome (a
// full disk, a lost batch named by its first line) and a line of the list
// for each kind of notice.
#include "app/exchange_modes.h"

#include <gtest/gtest.h>

#include <string>

#include "text/cp437.h"

namespace {

using exchange::ImportNotice;
using exchange::ImportSummary;
using exchange::ValueFate;

// The texts under test are built in CP437, while the expected strings in this source are UTF-8, so
// each result is converted before it is compared.
std::string utf8(const std::string& cp437Text) { return cp437::toUtf8(cp437Text); }

TEST(ImportWords, TheSummaryCountsEachOutcomeAndNamesWhereTheStoreStopped) {
    ImportSummary clean;
    // All seven counts differ, so two counters swapped in the summary text show up as a mismatch.
    clean.tally = {.taken = 5, .stored = 4, .intoNote = 3, .cut = 2, .leftOut = 1, .replaced = 6, .refused = 7};
    ImportSummary full = clean;
    full.tally.failed = 9;
    full.diskFull = true;
    full.fullAt = 812;
    // Lost differs from full in leaving diskFull unset and giving lostAt instead of fullAt; that
    // selects the other reason in the parentheses.
    ImportSummary lost = clean;
    lost.tally.failed = 1498;
    lost.lostAt = 1002;
    // Kept without its final full stop, because the clause about entries not stored goes between
    // the counts and the stop.
    const std::string counts = "Import: 5 übernommen, 4 schon vorhanden, 7 abgelehnt; 3 Werte in die Notiz, 2 zu lang "
                               "für ihr Feld (ganz in der Notiz), 1 ausgelassen, 6 Zeichen ersetzt";
    EXPECT_EQ(utf8(importSummaryText(clean)), counts + ".\n");
    EXPECT_EQ(utf8(importSummaryText(full)), counts + ", 9 nicht gespeichert (das Laufwerk ist voll, ab Zeile 812).\n");
    ImportSummary stopped = clean;
    stopped.stopped = true;
    stopped.stoppedAfter = 4711;
    // substr(6) drops the word "Import" and keeps the text from the colon on, so the line reads
    // "... aus Zeile 4711: 5 übernommen, ...".
    EXPECT_EQ(utf8(importSummaryText(stopped)),
              "Import abgebrochen nach dem Eintrag aus Zeile 4711" + counts.substr(6) + ".\n");
    // Zero stands for a stop before any entry was handled, so the text names no line.
    stopped.stoppedAfter = 0;
    EXPECT_EQ(utf8(importSummaryText(stopped)), "Import abgebrochen vor dem ersten Eintrag" + counts.substr(6) + ".\n");
    EXPECT_EQ(utf8(importSummaryText(lost)),
              counts + ", 1498 nicht gespeichert (die Adressendatei konnte nicht gespeichert werden, ab Zeile 1002).\n");
}

TEST(ImportWords, EachNoticeNamesItsLineItsNameAndWhy) {
    struct Case {
        ImportNotice::Kind kind;
        ValueFate fate;
        const char* name;
        const char* vorname;
        const char* ort;
        const char* label;
        const char* text;   // the reason or the value (CP437)
        const char* shown;
    };
    // Empty name parts vanish together with their separators: a lone Ort gives "Zeile 7, (Ulm):",
    // and no part at all gives "Zeile 7:". In the NoteCut row the control bytes CR, LF, ESC and
    // BEL must come out as ^M, ^J, ^[ and ^G, so a value from a file can neither break the line
    // nor steer the terminal.
    const Case cases[] = {
        {ImportNotice::Kind::Stored, {}, "M\x81ller", "Thomas", "Kiel", "", "",
         "Zeile 7, Müller, Thomas (Kiel): schon vorhanden, nicht übernommen"},
        {ImportNotice::Kind::Refused, {}, "", "", "", "", "END:VCARD fehlt", "Zeile 7: abgelehnt: END:VCARD fehlt"},
        {ImportNotice::Kind::Refused, {}, "", "Eva", "", "", "leerer Eintrag", "Zeile 7, Eva: abgelehnt: leerer Eintrag"},
        {ImportNotice::Kind::Stored, {}, "", "", "Ulm", "", "", "Zeile 7, (Ulm): schon vorhanden, nicht übernommen"},
        {ImportNotice::Kind::Value, ValueFate::CutIntoNote, "Meier", "", "", "Plz", "27613-3502",
         "Zeile 7, Meier: Plz zu lang für das Feld, ganz in der Notiz"},
        {ImportNotice::Kind::Value, ValueFate::CutNoRoom, "Meier", "", "", "Plz", "27613-3502",
         "Zeile 7, Meier: Plz zu lang für das Feld und kein Platz mehr in der Notiz, nur gekürzt übernommen: "
         "27613-3502"},
        {ImportNotice::Kind::Value, ValueFate::NoRoomInNote, "Meier", "", "", "Spitzname", "Nori",
         "Zeile 7, Meier: kein Platz mehr in der Notiz, nicht übernommen: Spitzname: Nori"},
        {ImportNotice::Kind::Value, ValueFate::NoteCut, "Meier", "", "", "Notiz", "\r\nEnde\x1b]0;x\x07",
         "Zeile 7, Meier: Notiz zu lang, ihr Ende nicht übernommen: ^M^JEnde^[]0;x^G"},
        {ImportNotice::Kind::Value, ValueFate::LeftOut, "Meier", "", "", "Bild", "",
         "Zeile 7, Meier: Bild nicht übernommen"},
    };
    for (const Case& c : cases) {
        ImportNotice n;
        n.line = 7;
        n.kind = c.kind;
        n.name = c.name;
        n.vorname = c.vorname;
        n.ort = c.ort;
        // The text column serves two fields: it is the reason for a refused entry and the value's
        // text for a Value notice. Stored rows leave both empty.
        if (c.kind == ImportNotice::Kind::Refused) n.reason = c.text;
        n.value = {c.fate, c.label, c.kind == ImportNotice::Kind::Value ? c.text : ""};
        EXPECT_EQ(utf8(importNoticeText(n)), c.shown);
    }
}

}  // namespace
