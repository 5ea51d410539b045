/*
 * Generates synthetic addresses and the lookups to run on them, all from one seed. makeAddress
 * starts a generator from the seed and the record number, draws words from the tables and writes
 * them into the fixed fields of a cleared record, the name key last. makeQueries draws record
 * numbers from a second stream and has makeAddress build those records again to take their keys,
 * so it needs the same seed and count as the stored set. mixRecord then folds the records an
 * engine delivers into a running sum. No state is kept between calls: each generator is a local
 * variable.
 */
#include "bench/workload.h"

#include <cstdio>
#include <cstring>

#include "text/cp437.h"

namespace bench {
namespace {

// Common surnames, roughly by frequency, and a few longer than 20 characters.
const char* const kSurnames[] = {
    "Müller"_cp, "Schmidt"_cp, "Schneider"_cp, "Fischer"_cp, "Weber"_cp, "Meyer"_cp,
    "Wagner"_cp, "Becker"_cp, "Schulz"_cp, "Hoffmann"_cp, "Schäfer"_cp, "Koch"_cp,
    "Bauer"_cp, "Richter"_cp, "Klein"_cp, "Wolf"_cp, "Schröder"_cp, "Neumann"_cp,
    "Schwarz"_cp, "Zimmermann"_cp, "Braun"_cp, "Krüger"_cp, "Hofmann"_cp, "Hartmann"_cp,
    "Lange"_cp, "Schmitt"_cp, "Werner"_cp, "Schmitz"_cp, "Krause"_cp, "Meier"_cp,
    "Lehmann"_cp, "Schmid"_cp, "Schulze"_cp, "Maier"_cp, "Köhler"_cp, "Herrmann"_cp,
    "König"_cp, "Walter"_cp, "Mayer"_cp, "Huber"_cp, "Kaiser"_cp, "Fuchs"_cp,
    "Peters"_cp, "Lang"_cp, "Scholz"_cp, "Möller"_cp, "Weiß"_cp, "Jung"_cp,
    "Hahn"_cp, "Schubert"_cp, "Vogel"_cp, "Friedrich"_cp, "Keller"_cp, "Günther"_cp,
    "Frank"_cp, "Berger"_cp, "Winkler"_cp, "Roth"_cp, "Beck"_cp, "Lorenz"_cp,
    "Baumann"_cp, "Franke"_cp, "Albrecht"_cp, "Schuster"_cp, "Simon"_cp, "Ludwig"_cp,
    "Böhm"_cp, "Winter"_cp, "Kraus"_cp, "Martin"_cp, "Schumacher"_cp, "Krämer"_cp,
    "Vogt"_cp, "Stein"_cp, "Jäger"_cp, "Otto"_cp, "Sommer"_cp, "Groß"_cp,
    "Seidel"_cp, "Heinrich"_cp, "Brandt"_cp, "Haas"_cp, "Schreiber"_cp, "Graf"_cp,
    "Schulte"_cp, "Dietrich"_cp, "Ziegler"_cp, "Kuhn"_cp, "Kühn"_cp, "Pohl"_cp,
    "Engel"_cp, "Horn"_cp, "Busch"_cp, "Bergmann"_cp, "Thomas"_cp, "Voigt"_cp,
    "Sauer"_cp, "Arnold"_cp, "Wolff"_cp, "Pfeiffer"_cp, "de Vries"_cp, "von Berg"_cp,
    "van der Linden"_cp, "Özdemir"_cp, "Yilmaz"_cp,
    "Nowak"_cp, "Kowalski"_cp, "Müller-Lüdenscheidt"_cp, "Schmidt-Rottluff"_cp,
    "Freiherr von Lützow-Adlersberg"_cp, "Hohenzollern-Sigmaringen"_cp,
};

struct FirstName {
    const char* text;
    // Chooses the salutation, "Frau" or "Herr", so that it agrees with the first name.
    bool female;
};
// Male and female names alternate, so a draw that prefers the front of the list still gives both
// in similar numbers.
const FirstName kFirstNames[] = {
    {"Peter"_cp, false},     {"Ursula"_cp, true},     {"Michael"_cp, false},
    {"Monika"_cp, true},     {"Thomas"_cp, false},    {"Petra"_cp, true},
    {"Andreas"_cp, false},   {"Elisabeth"_cp, true},  {"Wolfgang"_cp, false},
    {"Sabine"_cp, true},     {"Klaus"_cp, false},     {"Renate"_cp, true},
    {"Jürgen"_cp, false},    {"Helga"_cp, true},      {"Günter"_cp, false},
    {"Karin"_cp, true},      {"Stefan"_cp, false},    {"Brigitte"_cp, true},
    {"Christian"_cp, false}, {"Ingrid"_cp, true},     {"Uwe"_cp, false},
    {"Erika"_cp, true},      {"Werner"_cp, false},    {"Andrea"_cp, true},
    {"Horst"_cp, false},     {"Gisela"_cp, true},     {"Frank"_cp, false},
    {"Claudia"_cp, true},    {"Dieter"_cp, false},    {"Susanne"_cp, true},
    {"Manfred"_cp, false},   {"Gabriele"_cp, true},   {"Gerhard"_cp, false},
    {"Christa"_cp, true},    {"Hans"_cp, false},      {"Christine"_cp, true},
    {"Bernd"_cp, false},     {"Hildegard"_cp, true},  {"Torsten"_cp, false},
    {"Anna"_cp, true},       {"Matthias"_cp, false},  {"Birgit"_cp, true},
    {"Helmut"_cp, false},    {"Barbara"_cp, true},    {"Martin"_cp, false},
    {"Heike"_cp, true},      {"Heinz"_cp, false},     {"Marion"_cp, true},
    {"Sven"_cp, false},      {"Julia"_cp, true},      {"Jörg"_cp, false},
    {"Katharina"_cp, true},  {"Ralf"_cp, false},      {"Laura"_cp, true},
    {"Alexander"_cp, false}, {"Lea"_cp, true},        {"Markus"_cp, false},
    {"Sophie"_cp, true},     {"Karl"_cp, false},      {"Marie"_cp, true},
    {"Lukas"_cp, false},     {"Mia"_cp, true},        {"Jonas"_cp, false},
    {"Emma"_cp, true},       {"Leon"_cp, false},      {"Hannah"_cp, true},
    {"Felix"_cp, false},     {"Lena"_cp, true},       {"Maximilian"_cp, false},
    {"Jana"_cp, true},       {"Paul"_cp, false},      {"Anja"_cp, true},
    {"Elias"_cp, false},     {"Nicole"_cp, true},     {"Ben"_cp, false},
    {"Stefanie"_cp, true},   {"Noah"_cp, false},      {"Melanie"_cp, true},
    {"Finn"_cp, false},      {"Jutta"_cp, true},      {"Jan"_cp, false},
    {"Doris"_cp, true},      {"Tim"_cp, false},       {"Käthe"_cp, true},
    {"Tobias"_cp, false},    {"Hannelore"_cp, true},  {"Sebastian"_cp, false},
    {"Bärbel"_cp, true},     {"Florian"_cp, false},   {"Jessica"_cp, true},
    {"Daniel"_cp, false},    {"Sandra"_cp, true},     {"Dirk"_cp, false},
    {"Silke"_cp, true},      {"Rainer"_cp, false},    {"Annemarie"_cp, true},
    {"Björn"_cp, false},     {"Marlene"_cp, true},    {"Rüdiger"_cp, false},
    {"Friederike"_cp, true}, {"Hans-Joachim"_cp, false}, {"Anna-Lena"_cp, true},
};

// Towns with their first postcode, how many postcodes follow it, and the
// dialling code.
struct Town {
    const char* name;
    // Held as a number, so a leading zero is missing here (Leipzig is 4103) and comes back when
    // the postcode is printed with five digits. Writing 04103 would make it an octal constant.
    int firstPostcode;
    // Counts the first postcode too: Berlin gives 10115 to 14199, and a 1, as for Bad Tölz, gives
    // only the first. It must be at least 1, because it becomes the divisor in below().
    int postcodes;
    const char* dialling;
};
const Town kTowns[] = {
    {"Berlin"_cp, 10115, 4085, "030"},           {"Hamburg"_cp, 20095, 2520, "040"},
    {"München"_cp, 80331, 1670, "089"},          {"Köln"_cp, 50667, 1270, "0221"},
    {"Frankfurt am Main"_cp, 60306, 330, "069"}, {"Stuttgart"_cp, 70173, 460, "0711"},
    {"Düsseldorf"_cp, 40210, 420, "0211"},       {"Dortmund"_cp, 44135, 255, "0231"},
    {"Essen"_cp, 45127, 230, "0201"},            {"Leipzig"_cp, 4103, 260, "0341"},
    {"Bremen"_cp, 28195, 665, "0421"},           {"Dresden"_cp, 1067, 260, "0351"},
    {"Hannover"_cp, 30159, 510, "0511"},         {"Nürnberg"_cp, 90402, 90, "0911"},
    {"Duisburg"_cp, 47051, 230, "0203"},         {"Bochum"_cp, 44787, 110, "0234"},
    {"Wuppertal"_cp, 42103, 300, "0202"},        {"Bielefeld"_cp, 33602, 140, "0521"},
    {"Bonn"_cp, 53111, 120, "0228"},             {"Münster"_cp, 48143, 20, "0251"},
    {"Karlsruhe"_cp, 76131, 100, "0721"},        {"Mannheim"_cp, 68159, 150, "0621"},
    {"Augsburg"_cp, 86150, 50, "0821"},          {"Wiesbaden"_cp, 65183, 25, "0611"},
    {"Mönchengladbach"_cp, 41061, 180, "02161"}, {"Gelsenkirchen"_cp, 45879, 20, "0209"},
    {"Braunschweig"_cp, 38100, 30, "0531"},      {"Kiel"_cp, 24103, 50, "0431"},
    {"Chemnitz"_cp, 9111, 20, "0371"},           {"Aachen"_cp, 52062, 20, "0241"},
    {"Halle (Saale)"_cp, 6108, 25, "0345"},      {"Magdeburg"_cp, 39104, 20, "0391"},
    {"Freiburg im Breisgau"_cp, 79098, 20, "0761"}, {"Krefeld"_cp, 47798, 31, "02151"},
    {"Lübeck"_cp, 23552, 20, "0451"},            {"Oberhausen"_cp, 46045, 10, "0208"},
    {"Erfurt"_cp, 99084, 15, "0361"},            {"Mainz"_cp, 55116, 12, "06131"},
    {"Rostock"_cp, 18055, 15, "0381"},           {"Kassel"_cp, 34117, 15, "0561"},
    {"Würzburg"_cp, 97070, 12, "0931"},          {"Göttingen"_cp, 37073, 10, "0551"},
    {"Regensburg"_cp, 93047, 12, "0941"},        {"Jena"_cp, 7743, 5, "03641"},
    {"Tübingen"_cp, 72070, 5, "07071"},          {"Bad Tölz"_cp, 83646, 1, "08041"},
    {"Lüneburg"_cp, 21335, 5, "04131"},          {"Görlitz"_cp, 2826, 3, "03581"},
    {"Fürth"_cp, 90762, 6, "0911"},              {"Garmisch-Partenkirchen"_cp, 82467, 1, "08821"},
};

// Streets are drawn evenly, so unlike surnames, first names and towns their order carries no
// weight.
const char* const kStreets[] = {
    "Hauptstraße"_cp,  "Schulstraße"_cp,    "Gartenstraße"_cp, "Bahnhofstraße"_cp,
    "Dorfstraße"_cp,   "Bergstraße"_cp,     "Birkenweg"_cp,    "Lindenstraße"_cp,
    "Kirchstraße"_cp,  "Waldstraße"_cp,     "Ringstraße"_cp,   "Schillerstraße"_cp,
    "Goethestraße"_cp, "Mühlenweg"_cp,      "Am Markt"_cp,     "Wiesenweg"_cp,
    "Feldstraße"_cp,   "Rosenstraße"_cp,    "Jahnstraße"_cp,   "Friedhofstraße"_cp,
    "Eichenweg"_cp,    "Mozartstraße"_cp,   "Talstraße"_cp,    "Industriestraße"_cp,
    "Am Sportplatz"_cp, "Poststraße"_cp,    "Kastanienallee"_cp, "Beethovenstraße"_cp,
    "Parkstraße"_cp,   "Burgstraße"_cp,     "Blumenstraße"_cp, "Friedrich-Ebert-Straße"_cp,
    "Kurfürstendamm"_cp, "Königsallee"_cp,  "Unter den Linden"_cp, "Am Mühlbach"_cp,
};

// Matchcodes are the user's own short group words, reused across addresses;
// many addresses have none.
const char* const kMatchcodes[] = {
    ""_cp,        ""_cp,      ""_cp,        "Privat"_cp,  "Familie"_cp,   "Freunde"_cp,
    "Kunde"_cp,   "Kunde"_cp, "Lieferant"_cp, "Arbeit"_cp, "Verein"_cp,  "Nachbarn"_cp,
    "Ärzte"_cp,   "Schule"_cp, "Handwerker"_cp, "Behörde"_cp, "Weihnachtskarte"_cp,
    "Geburtstag"_cp,
};

// Takes the array by reference, so a table's length follows its entries and passing a mere pointer
// does not compile. Adding or removing an entry changes the records made from a given seed.
template <typename T, std::size_t N>
constexpr std::size_t countOf(const T (&)[N]) {
    return N;
}

// splitmix64: a small generator with the same output on every platform.
struct Random {
    std::uint64_t state;
    // Steps the state by an odd constant, then scrambles a copy of it with shifts and
    // multiplications. The state itself stays a plain counter, and the unsigned overflow is
    // intended, as it wraps modulo 2^64.
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. n must not be 0, since it is the divisor.
    std::size_t below(std::size_t n) { return std::size_t(next() % n); }
    // Smaller indexes are more likely (the lists begin with the common ones).
    std::size_t skewed(std::size_t n) {
        // Takes the smaller of two even draws. For n = 150, index 0 comes up with 299 chances in
        // 22500, about 1.3 %, against 0.7 % for a single draw; the last index has only 1 in 22500.
        // Each call uses up two outputs of the generator.
        const std::size_t a = below(n), b = below(n);
        return a < b ? a : b;
    }
};

Random randomFor(std::uint64_t seed, std::uint64_t stream, std::uint64_t i) {
    // The stream number keeps the draws for addresses (1) apart from those for queries (2) under
    // one seed. Both factors are odd, so within one seed and stream no two values of i start from
    // the same state.
    Random r{seed ^ (stream * 0xD1B54A32D192ED03ull) ^ (i * 0x9E3779B97F4A7C15ull)};
    r.next();
    return r;
}

// Cut to size - 1 characters; the record is zero-filled, so the NUL is there.
void putText(char* record, int at, int size, const char* text) {
    // Writes no NUL of its own, so the field must still be zero. CP437 has one byte per character,
    // so a cut never splits a letter.
    std::memcpy(record + at, text, strnlen(text, std::size_t(size - 1)));
}

// Cut or blank-pad to exactly n characters.
void appendPadded(char* out, const char* text, int n) {
    // Sets no NUL behind the n characters; the caller provides what follows.
    int i = 0;
    for (; i < n && text[i] != '\0'; ++i) out[i] = text[i];
    for (; i < n; ++i) out[i] = ' ';
}

// Fills 40 of the 43 bytes and leaves three zero bytes behind them. "Freiherr von
// Lützow-Adlersberg" is cut to "Freiherr von Lützow-", and the first name follows at once at byte
// 20; a short surname such as "Koch" is followed by 16 blanks first.
void putNameKey(char* record, const char* surname, const char* firstName) {
    char* key = record + kNameKeyAt;
    std::memset(key, 0, kNameKeySize);
    appendPadded(key, surname, kNamePartLength);
    appendPadded(key + kNamePartLength, firstName, kNamePartLength);
}

}  // namespace

void makeAddress(std::uint64_t seed, std::int64_t i, char* record) {
    // Clears the whole record first: putText relies on the zeros for its NULs, and fields that are
    // not set here stay empty. It also lets a caller reuse one buffer for many records.
    std::memset(record, 0, kRecordSize);
    // All choices below share this generator, so adding, dropping or moving a draw changes every
    // value drawn after it, and with it the data set of a given seed.
    Random r = randomFor(seed, 1, std::uint64_t(i));
    const char* surname = kSurnames[r.skewed(countOf(kSurnames))];
    const FirstName& first = kFirstNames[r.skewed(countOf(kFirstNames))];
    const Town& town = kTowns[r.skewed(countOf(kTowns))];
    char text[48];

    putText(record, kMatchcodeAt, kMatchcodeSize, kMatchcodes[r.below(countOf(kMatchcodes))]);
    putText(record, kNameAt, kNameSize, surname);
    putText(record, kFirstNameAt, kFirstNameSize, first.text);
    // Days stop at 28 so that the date exists in every month; years run from 1930 to 2005. The ten
    // characters and the NUL fill the 11-byte field exactly.
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", int(1 + r.below(28)), int(1 + r.below(12)),
                  int(1930 + r.below(76)));
    putText(record, kBirthdayAt, kBirthdaySize, text);
    std::snprintf(text, sizeof text, "%s %d", kStreets[r.below(countOf(kStreets))],
                  int(1 + r.skewed(150)));
    putText(record, kStreetAt, kStreetSize, text);
    // Leipzig with a draw of 57 gives 4103 + 57 = 4160, printed as "04160".
    std::snprintf(text, sizeof text, "%05d",
                  town.firstPostcode + int(r.below(std::size_t(town.postcodes))));
    putText(record, kPostcodeAt, kPostcodeSize, text);
    putText(record, kTownAt, kTownSize, town.name);
    // Adding i makes the number differ for each address: record 0 in Berlin gets "030 1000000".
    // mixRecord depends on this to tell records apart.
    std::snprintf(text, sizeof text, "%s %lld", town.dialling, 1000000ll + i);
    putText(record, kPhoneAt, kPhoneSize, text);
    putText(record, kSalutationAt, kSalutationSize, first.female ? "Frau" : "Herr");
    // Uses the same surname and first name as the fields above, so key and fields agree.
    putNameKey(record, surname, first.text);
}

// count must be at least 1, and reads and finds must not be negative, as they become unsigned
// sizes. Addresses are drawn independently, so the same one can be looked up more than once.
Queries makeQueries(std::uint64_t seed, std::int64_t count, int reads, int finds) {
    Queries q;
    Random r = randomFor(seed, 2, 0);
    // One scratch record serves every lookup, as makeAddress clears it each time.
    Record record(kRecordSize);
    q.readKeys.resize(std::size_t(reads));
    for (NameKey& key : q.readKeys) {
        makeAddress(seed, std::int64_t(r.below(std::size_t(count))), record.data());
        std::memcpy(key.bytes, record.data() + kNameKeyAt, kNameKeySize);
    }
    q.findPrefixes.resize(std::size_t(finds));
    for (NameKey& prefix : q.findPrefixes) {
        makeAddress(seed, std::int64_t(r.below(std::size_t(count))), record.data());
        // Looks at no more than 20 characters, because the name key holds no more of the surname;
        // a longer prefix would run into the first name's part and match nothing.
        const std::size_t surnameLength = fieldLength(record.data() + kNameAt, kNamePartLength);
        std::memset(prefix.bytes, 0, kNameKeySize);
        // Takes between one letter and the whole surname: for "Müller", 1 to 6 characters. The
        // length is never 0, as no surname in the table is empty, and the zeros set before end the
        // prefix.
        std::memcpy(prefix.bytes, record.data() + kNameAt, 1 + r.below(surnameLength));
    }
    return q;
}

// A field filled to its last byte has no NUL; the result is then size, and nothing behind the
// field is read.
std::size_t fieldLength(const char* field, std::size_t size) {
    const void* nul = std::memchr(field, 0, size);
    return nul ? std::size_t(static_cast<const char*>(nul) - field) : size;
}

// Pass the previous result as sum and start both runs to be compared from the same value. Only the
// phone text is hashed, so a difference in another field does not show.
std::uint64_t mixRecord(std::uint64_t sum, const char* record) {
    const std::size_t n = fieldLength(record + kPhoneAt, kPhoneSize);
    std::uint64_t h = 0xCBF29CE484222325ull;  // FNV-1a
    // The cast keeps bytes above 127 from being sign-extended where char is signed, which would
    // change the hash.
    for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(record[kPhoneAt + i])) * 0x100000001B3ull;
    // Multiplying after each record makes the order count; with the exclusive or alone, swapped
    // records would give the same sum.
    return (sum ^ h) * 0x9E3779B97F4A7C15ull + 1;
}

}  // namespace bench
