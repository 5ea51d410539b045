// The command line's import run against a real store: what became of each
// entry (taken over, stored already, refused with its line), the progress
// told every 256 entries, and a batch whose commit failed.
#include "exchange/import_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "book/settings.h"
#include "store/fault_fileops.h"
#include "exchange/csv_exchange.h"
#include "exchange/stop.h"
#include "exchange/vcard.h"
#include "store/bt.h"
#include "tests/support/address_store.h"
#include "text/cp437.h"

namespace {

using exchange::ImportNotice;
using exchange::ImportSummary;

std::string utf8(const std::string& cp437Text) { return cp437::toUtf8(cp437Text); }

std::string numberedLine(int n) {
    char line[32];
    std::snprintf(line, sizeof line, "N%05d;V\n", n);
    return line;
}

class ImportRunTest : public velmor::testing::AddressStoreTest {
protected:
    void SetUp() override {
        AddressStoreTest::SetUp();
        setDefaultSettings(settings_);
    }
    ImportSummary import(const std::string& file, exchange::ImportProgress progress = {},
                         exchange::ImportNotices notices = {}) {
        return exchange::importEntries(store, file, settings_, std::move(progress), std::move(notices));
    }
    // The addresses in name-key order, the list records left out.
    std::vector<AddressRecord> addresses() {
        std::vector<AddressRecord> out;
        AddressRecord r{};
        btSelect(store, kNameIndex);
        if (btCount(store) > 0 && btStart(store, &r) == 1) {
            do
                if (!isMatchcodeListRecord(r)) out.push_back(r);
            while (btNext(store, &r) == 1 && btStatus() != kBtEndReached);
        }
        return out;
    }
    // Every record deleted: each case of a table starts empty.
    void clearStore() {
        AddressRecord r{};
        btSelect(store, kNameIndex);
        while (btCount(store) > 0 && btStart(store, &r) == 1) ASSERT_EQ(btDelete(store), 1);
    }
    SettingsBlock settings_{};
};

// Every entry not taken over is told with its line and name, as it
// happens, however many there are: lines 2..13 would read as matchcode
// list records, line 14 has a field too many, line 16 repeats line 15's
// name key; the other 585 are taken over.
TEST_F(ImportRunTest, TalliesEveryEntryAndTellsEachNotTakenOverWithItsLineAndName) {
    std::string file = "Name;Vorname\n";
    for (int n = 0; n < 12; ++n) file += "?Liste" + std::to_string(n) + ";X\n";
    file += "a;b;c\nMeier;Hans\nMeier;Hans\n";
    for (int n = 1; n <= 585; ++n) file += numberedLine(n);
    std::vector<std::int64_t> told;
    std::vector<ImportNotice> notices;
    const ImportSummary s = import(
        file, [&](std::int64_t read) { told.push_back(read); }, [&](const ImportNotice& n) { notices.push_back(n); });

    EXPECT_EQ(s.tally.taken, 586);
    EXPECT_EQ(s.tally.stored, 1);
    EXPECT_EQ(s.tally.refused, 13);
    EXPECT_EQ(s.tally.failed, 0);
    EXPECT_FALSE(s.diskFull);
    EXPECT_EQ(s.lostAt, 0);
    ASSERT_EQ(notices.size(), 14u);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(notices[i].line, std::int64_t(i) + 2);
        EXPECT_EQ(notices[i].kind, ImportNotice::Kind::Refused);
        EXPECT_EQ(notices[i].reason, "der Name beginnt mit \"?\"");
        EXPECT_EQ(notices[i].name, "?Liste" + std::to_string(i));
        EXPECT_EQ(notices[i].vorname, "X");
    }
    EXPECT_EQ(notices[12].line, 14);
    EXPECT_EQ(notices[12].kind, ImportNotice::Kind::Refused);
    EXPECT_EQ(notices[13].line, 16);
    EXPECT_EQ(notices[13].kind, ImportNotice::Kind::Stored);
    EXPECT_EQ(notices[13].name, "Meier");
    EXPECT_EQ(notices[13].vorname, "Hans");
    EXPECT_EQ(told, (std::vector<std::int64_t>{256, 512}));
}

// Small files as other programs write them, by hand: what lands in each
// field and the Notiz, and what is told about what did not fit. The free
// field BTX is labelled "E-Mail".
TEST_F(ImportRunTest, ValuesThatDoNotFitGoWholeIntoTheNotizAndWhatIsLostIsNamed) {
    setFieldLabel(settings_, kLabelTelefon1 + 2, "E-Mail");
    const std::string note395(395, 'n');
    const std::string note400 = std::string(398, 'a') + "\\nzz";   // CR LF at 399..400 after decoding
    struct Case {
        const char* what;
        std::string file;
        std::vector<std::string> fields;   // name|btx|plz|notiz as stored (CP437 shown as UTF-8)
        std::vector<std::string> notices;  // line kind name label value
        std::int64_t cut, leftOut, intoNote;
    };
    const auto card = [](const std::string& lines) {
        return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n";
    };
    const Case cases[] = {
        {"two Thomas Müller, one in München, one in Kiel",
         card("N:Müller;Thomas\r\nADR:;;Leopoldstr. 1;München;;80802;\r\n") +
             card("N:Müller;Thomas\r\nADR:;;Holstenstr. 2;Kiel;;24103;\r\n"),
         {"Müller||80802|"},
         {"6 stored Müller/Thomas/Kiel"},
         0, 0, 0},
        {"an e-mail address longer than its field, a Plz longer than 8",
         card("N:Schmidt-Rottluff;Maximilian\r\nEMAIL:maximilian.alexander.schmidt-rottluff@bruecke.example\r\n"
              "ADR:;;;Bremerhaven;;27613-3502;\r\n"),
         {"Schmidt-Rottluff|maximilian.alexander.schmidt-rottluff@b|27613-35|"
          "E-Mail: maximilian.alexander.schmidt-rottluff@bruecke.example\r\nPlz: 27613-3502"},
         {"1 cut E-Mail maximilian.alexander.schmidt-rottluff@bruecke.example", "1 cut Plz 27613-3502"},
         2, 0, 0},
        {"a full Notiz: the line without room and the cut value without room are named",
         card("N:Voll;Nora\r\nNOTE:" + note395 + "\r\nNICKNAME:Nori\r\nADR:;;;Ulm;;89073-1234;\r\n"),
         {"Voll||89073-12|" + note395},
         {"1 cut-no-room Plz 89073-1234", "1 no-room Spitzname Nori"},
         0, 2, 0},
        {"a note of 400 characters loses its end, never half a CR LF",
         card("N:Lang;Lena\r\nNOTE:" + note400 + "\r\n"),
         {"Lang|||" + std::string(398, 'a')},
         {"1 note-cut Notiz \r\nzz"},
         0, 1, 0},
        {"a note of exactly 399 characters is kept whole",
         card("N:Genau;Gert\r\nNOTE:" + std::string(399, 'g') + "\r\n"),
         {"Genau|||" + std::string(399, 'g')},
         {},
         0, 0, 0},
    };
    const auto kindOf = [](const ImportNotice& n) -> std::string {
        if (n.kind == ImportNotice::Kind::Stored) return "stored";
        if (n.kind == ImportNotice::Kind::Refused) return "refused";
        switch (n.value.fate) {
        case exchange::ValueFate::CutIntoNote: return "cut";
        case exchange::ValueFate::CutNoRoom: return "cut-no-room";
        case exchange::ValueFate::NoRoomInNote: return "no-room";
        case exchange::ValueFate::NoteCut: return "note-cut";
        case exchange::ValueFate::LeftOut: return "left-out";
        case exchange::ValueFate::Controls: return "controls";
        }
        return "?";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearStore();
        std::vector<std::string> notices;
        const ImportSummary s = import(c.file, {}, [&](const ImportNotice& n) {
            std::string text = std::to_string(n.line) + " " + kindOf(n);
            if (n.kind == ImportNotice::Kind::Stored)
                text += " " + utf8(n.name) + "/" + utf8(n.vorname) + "/" + utf8(n.ort);
            else text += " " + utf8(n.value.label) + " " + utf8(n.value.value);
            notices.push_back(text);
        });
        std::vector<std::string> fields;
        for (const AddressRecord& r : addresses())
            fields.push_back(utf8(r.name) + "|" + utf8(r.btx) + "|" + utf8(r.plz) + "|" + utf8(r.notiz));
        EXPECT_EQ(fields, c.fields);
        EXPECT_EQ(notices, c.notices);
        EXPECT_EQ(s.tally.cut, c.cut);
        EXPECT_EQ(s.tally.leftOut, c.leftOut);
        EXPECT_EQ(s.tally.intoNote, c.intoNote);
    }
}

// The next sync after the 256th entry (the first batch's commit), or after
// the 1280th (a later batch's: a batch ends after 1000 adds at most, so
// one was committed before), fails: the entries before that batch are
// taken over, every other one counts as failed, and the summary names the
// lost batch's FIRST line, the one after the last entry taken over.
TEST_F(ImportRunTest, AFailedCommitLosesItsBatchAndEveryEntryAfterIt) {
    constexpr int kEntries = 2500;
    std::string file = "Name;Vorname\n";
    for (int n = 1; n <= kEntries; ++n) file += numberedLine(n);
    for (const std::int64_t armedAt : {256, 1280}) {
        SCOPED_TRACE(armedAt);
        clearStore();
        FaultyFiles files;
        const ImportSummary s = import(file, [&](std::int64_t read) {
            if (read == armedAt) files.arm({FileOp::Sync, 1, FaultAction::Fail});
        });
        ASSERT_TRUE(files.fired());
        ASSERT_GE(s.lostAt, 2);
        ASSERT_LE(s.lostAt, armedAt + 1);
        if (armedAt > 1000) {
            EXPECT_GE(s.tally.taken, 1000);
        }
        EXPECT_EQ(s.tally.taken, s.lostAt - 2);
        EXPECT_EQ(s.tally.failed, kEntries - s.tally.taken);
        EXPECT_EQ(s.tally.refused, 0);
    }
}

// A stop asked (as the program's SIGINT handler asks) while the 256th entry
// is handled: the readers read no further entry, what was read is taken
// over and the store settled, the summary names the last entry's line.
TEST_F(ImportRunTest, AStopAskedEndsTheRunAfterTheEntryInHand) {
    std::string csv = "Name;Vorname\n", vcards;
    for (int n = 1; n <= 600; ++n) {
        csv += numberedLine(n);
        vcards += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + numberedLine(n).substr(0, 6) + ";V\r\nEND:VCARD\r\n";
    }
    struct Case {
        const std::string& file;
        std::int64_t lastLine;   // of the 256th entry
    };
    for (const Case& c : {Case{csv, 257}, Case{vcards, 255 * 4 + 1}}) {
        clearStore();
        std::vector<std::int64_t> told;
        const ImportSummary s = import(c.file, [&](std::int64_t read) {
            told.push_back(read);
            if (read == 256) exchange::askToStop(SIGINT);
        });
        EXPECT_EQ(exchange::stopAsked(), SIGINT);
        exchange::clearStop();
        EXPECT_TRUE(s.stopped);
        EXPECT_EQ(s.stoppedAfter, c.lastLine);
        EXPECT_EQ(s.tally.taken, 256);
        EXPECT_EQ(told, (std::vector<std::int64_t>{256})) << "entries were read after the stop";
        EXPECT_EQ(addresses().size(), 256u);
    }
}

// The readers ask before each entry and read none once a stop is asked.
TEST(EntryReaders, ReadNoEntryAfterAStopIsAsked) {
    struct StopAfterThree final : exchange::EntrySink {
        int entries = 0;
        void entry(exchange::EntryBuilder&) override { ++entries; }
        bool stopRequested() override { return entries == 3; }
    };
    SettingsBlock settings{};
    setDefaultSettings(settings);
    std::string csv = "Name;Vorname\n", vcards;
    for (int n = 1; n <= 10; ++n) {
        csv += numberedLine(n);
        vcards += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + numberedLine(n).substr(0, 6) + ";V\r\nEND:VCARD\r\n";
    }
    StopAfterThree csvSink, vcardSink;
    EXPECT_EQ(exchange::CsvReader(settings).read(csv, csvSink), 3);
    EXPECT_EQ(exchange::VcardReader(settings).read(vcards, vcardSink), 3);
    EXPECT_EQ(csvSink.entries, 3);
    EXPECT_EQ(vcardSink.entries, 3);
}

}  // namespace
