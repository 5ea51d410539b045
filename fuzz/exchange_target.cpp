/*
 * Drives the vCard and CSV readers and writers through a round trip. The first input byte picks
 * the format and the field labels, the rest is read as a file, and the accepted records are
 * written out, read again and compared. Collect is the sink of both passes: it checks a record on
 * arrival and keeps it in order, so the two lists can be compared index by index. The seeds use
 * the same byte layout that exchangeTarget takes apart.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "book/settings.h"
#include "exchange/csv_exchange.h"
#include "exchange/field_roles.h"
#include "exchange/vcard.h"
#include "fuzz/targets.h"

namespace fuzzing {

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "exchange target: %s\n", what);
    std::abort();
}

// Every field ends within its size; the name key is 40 characters.
void checkRecord(const AddressRecord& record) {
    // A field of size 10 may hold at most 9 characters; a text as long as its field leaves no room
    // for the NUL.
    for (int f = 0; f < exchange::kExchangeFieldCount; ++f)
        if (exchange::fieldText(record, f).size() >= std::size_t(exchange::exchangeFieldSize(f)))
            broken("a field without its NUL");
    if (strnlen(record.nameKey, sizeof record.nameKey) != std::size_t(kNameKeyLength)) broken("a name key not 40 long");
}

bool sameFields(const AddressRecord& a, const AddressRecord& b) {
    for (int f = 0; f < exchange::kExchangeFieldCount; ++f)
        if (exchange::fieldText(a, f) != exchange::fieldText(b, f)) return false;
    return true;
}

// Counts every entry offered but keeps only those finish accepts, so entries can exceed
// records.size(). The limit in exchangeTarget uses the first, the round trip the second.
struct Collect final : exchange::EntrySink {
    std::vector<AddressRecord> records;
    std::int64_t entries = 0;
    void entry(exchange::EntryBuilder& b) override {
        ++entries;
        AddressRecord r{};
        std::string why;
        const exchange::ImportTally& t = b.tally();
        if (t.intoNote < 0 || t.cut < 0 || t.replaced < 0) broken("a negative count");
        if (b.finish(r, why)) {
            checkRecord(r);
            records.push_back(r);
        } else if (why.empty()) {
            broken("a refusal without a reason");
        }
    }
};

}  // namespace

int exchangeTarget(const std::uint8_t* data, std::size_t size) {
    // Without a first byte there are no options, and size - 1 below would wrap around.
    if (size == 0) return 0;
    const int options = data[0];
    const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
    SettingsBlock settings{};
    setDefaultSettings(settings);
    // Options 3, for example, means vCard with the renamed labels, 2 means CSV with them; higher
    // bits are ignored.
    if (options & 2) {
        setFieldLabel(settings, 8, "Handy");
        setFieldLabel(settings, 9, "E-Mail");
        setFieldLabel(settings, 13, "Firma");
    }
    const bool vcard = (options & 1) != 0;
    Collect read;
    if (vcard) exchange::VcardReader(settings).read(file, read);
    else exchange::CsvReader(settings).read(file, read);
    // Catches a reader that delivers entries without taking input; the extra 1 lets even an empty
    // file yield one entry.
    if (read.entries > std::int64_t(file.size()) + 1) broken("more entries than bytes");

    // What was read goes out and comes back the same, in either format.
    std::string out;
    const exchange::VcardContext context(settings, "/fuzz");
    for (const AddressRecord& r : read.records) {
        if (vcard) exchange::appendVcard(r, context, out);
        else exchange::appendCsvLine(r, ';', out);
    }
    // The header names the columns of the lines behind it; it comes from the same settings the
    // second reader gets, renamed labels included.
    if (!vcard) out = exchange::csvHeader(settings, ';') + out;
    Collect again;
    if (vcard) exchange::VcardReader(settings).read(out, again);
    else exchange::CsvReader(settings).read(out, again);
    // Must come before the loop, which indexes both lists with the same i.
    if (again.records.size() != read.records.size()) broken("a written entry did not come back");
    for (std::size_t i = 0; i < read.records.size(); ++i) {
        // A record with a lone CR or LF in its note is the one thing CSV
        // cannot carry (the note's line breaks are CR LF).
        if (!sameFields(read.records[i], again.records[i])) {
            const std::string_view note = exchange::fieldText(read.records[i], exchange::kFieldNotiz);
            bool lone = false;
            // In "a\nb" the LF at k = 1 follows an a and counts as lone; in "a\r\nb" CR and LF are
            // each other's partner and neither does. The tests on k keep both neighbours inside
            // the note.
            for (std::size_t k = 0; k < note.size(); ++k)
                lone = lone || (note[k] == '\n' && (k == 0 || note[k - 1] != '\r')) ||
                       (note[k] == '\r' && (k + 1 == note.size() || note[k + 1] != '\n'));
            // For CSV a lone break excuses the whole record; a vCard gets no exception.
            if (vcard || !lone) broken("an entry came back changed");
        }
    }
    return 0;
}

namespace {

const std::string kAfter = "BEGIN:VCARD\r\nN:Danach;D\r\nEND:VCARD\r\n";

// One TEL line with 100000 different parameters, about 1.09 million bytes of them, then a short
// card.
std::string longParameters() {
    std::string card = "BEGIN:VCARD\r\nN:Viele;P\r\nTEL";
    for (int i = 0; i < 100000; ++i) card += ";X-P" + std::to_string(i) + "=v";
    return card + ":1\r\nEND:VCARD\r\n" + kAfter;
}

// The inner BEGIN has a name of 1 MiB and no END of its own; 100000 NOTE lines stand before
// END:VCARD.
std::string longEmbedded() {
    std::string card = "BEGIN:VCARD\r\nN:Eingebettet;E\r\nBEGIN:" + std::string(std::size_t(1) << 20, 'x') + "\r\n";
    for (int i = 0; i < 100000; ++i) card += "NOTE:x\r\n";
    return card + "END:VCARD\r\n" + kAfter;
}

}  // namespace

std::vector<Bytes> exchangeSeeds() {
    auto seed = [](int options, const std::string& file) {
        Bytes b(file.size() + 1);
        b[0] = std::uint8_t(options);
        std::memcpy(b.data() + 1, file.data(), file.size());
        return b;
    };
    return {
        seed(1, "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=\r\n"
                "=FCrgen\r\nTEL;CELL:0171\r\nADR;HOME:;;Weg 1;Ulm;;89073;\r\nEND:VCARD\r\n"),
        seed(3, "BEGIN:VCARD\nVERSION:3.0\nN:de Vries;Anna;;Dr.;\nEMAIL;TYPE=INTERNET:a@b.c\nORG:X;Y\n"
                "NOTE:eins\\ntwo\n  folded\nBDAY:1980-02-29\nPHOTO;ENCODING=b:AAAA\nEND:VCARD\nBEGIN:VCARD\n"),
        seed(1, "BEGIN:VCARD\r\nVERSION:4.0\r\nN:A\\;B;C\r\nX-VELMOR-MATCHCODE:M\r\nTEL;X-VELMOR-FELD=BTX:1\r\n"
                "PHOTO:file:///a/%C3%BC.pcx\r\nEND:VCARD\r\n"),
        seed(0, "Name,Given Name,Family Name,Phone 1 - Type,Phone 1 - Value,Birthday\n"
                "A B,A,B,Mobile,0171,1980-01-02\n\"x\"\"y\",\"z\nw\",q,Home,1,\n"),
        seed(2, "Vorname;Nachname;Geburtsjahr;Geburtsmonat;Geburtstag;Notizen\r\nBj\xF6rn;K;1971;7;4;\"a\r\nb\"\r\n"),
        seed(0, "Matchcode,Anrede,Name,Vorname,Geburtstag,Strasse,Plz,Ort,Telefon1,Telefon2,BTX,Telefax,Beruf,"
                "Abteilung,Bankname,Bankleitzahl,Kontonummer,Notiz,Bild\r\nM,Herr,N,V,01.02.1990,S,1,O,,,,,,,,,,\"n\",b\r\n"),
        // Long inputs (the long run's -max_len): the shapes that once took
        // minutes or gigabytes, each beside a card or line that must still
        // be read after it.
        seed(1, longParameters()), seed(1, longEmbedded()),
        seed(1, "BEGIN:VCARD\r\nN:Leer;L\r\n" + std::string(std::size_t(2) << 20, '\n') + "END:VCARD\r\n" + kAfter),
        seed(1, "BEGIN:VCARD\r\nN:Lang;L\r\nNOTE:" + std::string(std::size_t(3) << 19, 'n') + "\r\nEND:VCARD\r\n" +
                    kAfter),
        seed(0, "Name;Vorname;Notiz\nOffen;O;\"" + std::string(std::size_t(3) << 19, 'q') + "\nDanach;D;x\n"),
    };
}

}  // namespace fuzzing
