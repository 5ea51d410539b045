/*
 * Runs the address import on an input that carries its own field mapping, and checks each line on
 * the way. The file is gone through twice: once for separator and field names, which fill the
 * ImportSetup, then again from the start for the data lines. Each line lands in an AddressRecord,
 * is formatted as an export line, and is exported a second time without conversion for
 * checkReadBack to read again. parse splits the input and importSeeds builds inputs in the same
 * layout.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "book/export.h"
#include "book/mapped_import.h"
#include "fuzz/targets.h"

namespace fuzzing {

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "import target: %s\n", what);
    std::abort();
}

// Every target field ends within its size; the name key is 40 characters.
void checkRecord(const AddressRecord& record) {
    for (const ImportTarget& t : kImportTargets) {
        const char* field = reinterpret_cast<const char*>(&record) + t.offset;
        if (std::memchr(field, '\0', std::size_t(t.size)) == nullptr) broken("a field without its NUL");
    }
    if (strnlen(record.nameKey, sizeof record.nameKey) != std::size_t(kNameKeyLength)) broken("a name key not 40 long");
}

// The record's export line, behind a field-name line, read again: the
// same 17 values, byte for byte (the export quotes what the reader would
// split or lose).
void checkReadBack(const ExportChoice& choice, const AddressRecord& record) {
    // The two made-up names give detectSeparator a first line in which the separator is the only
    // candidate, whatever the record holds.
    std::string text = "a" + choice.separator + "b\r\n";
    appendExportLine(choice, record, text);
    // The stream reads text's own buffer, so text must stay unchanged until fclose.
    std::FILE* file = fmemopen(text.data(), text.size(), "r");
    if (file == nullptr) return;
    if (detectSeparator(file) != choice.separator[0]) broken("the separator of an export not detected");
    // Cp437 fits only a choice with toAnsi off, which the caller's plain is; a converted line
    // would differ from the record's bytes.
    ImportReader reader(file, ImportEncoding::Cp437, choice.separator[0]);
    for (FieldEnd end = FieldEnd::Separator; end != FieldEnd::LineEnd;) {
        end = reader.readField();
        if (end == FieldEnd::EndOfFile) broken("an export's field-name line not read back");
    }
    for (std::size_t i = 0; i < kExportFields.size(); ++i) {
        const FieldEnd end = reader.readField();
        const char* field = reinterpret_cast<const char*>(&record) + kExportFields[i].offset;
        if (reader.raw() != std::string_view(field, strnlen(field, std::size_t(kExportFields[i].size))))
            broken("an exported field read back changed");
        // With 17 fields, i = 0 to 15 must end at a separator and i = 16 at the line end, so a
        // split or merged field shows up here.
        const FieldEnd wanted = i + 1 < kExportFields.size() ? FieldEnd::Separator : FieldEnd::LineEnd;
        if (end != wanted) broken("an exported line read back with other fields");
    }
    if (reader.readField() != FieldEnd::EndOfFile || reader.consumed()) broken("an export read back runs on");
    std::fclose(file);
}

struct Input {
    bool toOem = false;
    std::vector<std::pair<int, int>> mapping;   // position, target
    unsigned fixedMask = 0;                     // targets 0..7 with a fixed text
    // Points into the fuzzer's input and owns nothing; valid only as long as that input.
    const std::uint8_t* file = nullptr;
    std::size_t fileSize = 0;
};

// See targets.h for the layout.
Input parse(const std::uint8_t* data, std::size_t size) {
    Input in;
    std::size_t at = 0;
    // Past the end every byte counts as 0, so a short input still parses, with an empty file.
    auto next = [&]() -> int { return at < size ? data[at++] : 0; };
    const int options = next();
    in.toOem = (options & 1) != 0;
    const int pairs = next() % 32;
    for (int i = 0; i < pairs; ++i) {
        const int position = next();
        const int target = next() % kImportTargetCount;
        in.mapping.emplace_back(position, target);
    }
    in.fixedMask = unsigned(next());
    in.file = data + (at < size ? at : size);
    in.fileSize = at < size ? size - at : 0;
    return in;
}

}  // namespace

int importTarget(const std::uint8_t* data, std::size_t size) {
    const Input in = parse(data, size);
    // fmemopen needs a buffer of its own it may read from.
    std::vector<char> bytes(in.file, in.file + in.fileSize);
    // Keeps the vector from being empty, so data() points at real storage even for an empty file;
    // fileSize leaves this byte out.
    bytes.push_back('\0');
    std::FILE* file = fmemopen(bytes.data(), in.fileSize, "r");
    if (file == nullptr) return 0;

    ImportSetup setup;
    setup.separator = detectSeparator(file);
    // The stream must be back at 0, or the reader below would miss the start of the field-name
    // line.
    if (std::strchr(";,\t", setup.separator) == nullptr || std::ftell(file) != 0) broken("a separator not detected");
    std::vector<std::string> names;
    {
        ImportReader reader(file, chooseEncoding(file, in.toOem), setup.separator);
        readFieldNames(reader, names, setup.fieldCount);
    }
    if (names.size() > std::size_t(kImportMapSize)) broken("more names listed than the map holds");
    if (setup.fieldCount < int(names.size())) broken("a field count below the names listed");
    for (const std::string& name : names)
        if (name.size() > std::size_t(kImportFieldChars)) broken("a name longer than the field buffer");

    for (const auto& [position, target] : in.mapping) {
        setup.map.assign(position, target);
        // A position can be as high as 255; beyond the listed names it is still mapped but brings
        // no text.
        if (position < int(names.size())) setup.targetTexts[std::size_t(target)] = names[std::size_t(position)];
    }
    // Runs after the mapping so that the fixed text wins: a mask of 2 with the pair (0, 1)
    // replaces the name "Name" in target 1 by "Fest".
    for (int t = 0; t < 8; ++t)
        if (in.fixedMask & (1u << t)) setup.targetTexts[std::size_t(t)] = "Fest";

    // The first reader has already taken input from the stream, so the second pass starts over
    // with a fresh one and skips the names itself.
    std::rewind(file);
    ImportReader reader(file, chooseEncoding(file, in.toOem), setup.separator);
    skipFieldNames(reader);
    ExportChoice all;
    all.fields.fill(true);
    all.separator = std::string(1, setup.separator);
    all.toAnsi = in.toOem;
    ExportChoice plain = all;
    plain.toAnsi = false;
    AddressRecord record{};
    std::string line;
    // Every line takes at least one byte of the file.
    for (std::size_t lines = 0;; ++lines) {
        // Turns a reader that stops advancing into a failure instead of an endless loop.
        if (lines > in.fileSize + 1) broken("more lines than bytes");
        const int fields = readImportLine(reader, setup, record);
        if (fields < 0) break;
        // Two field names allow results from 1 to 3, even for a line such as A;B;C;D.
        if (fields < 1 || fields > setup.fieldCount + 1) broken("a line's field count out of range");
        checkRecord(record);
        line.clear();
        appendExportLine(all, record, line);
        // The length test comes first because size() - 2 would wrap around on a shorter line.
        if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) broken("an export line without CR LF");
        if (line.find('\0') != std::string::npos) broken("a NUL in an export line");
        checkReadBack(plain, record);
    }
    std::fclose(file);
    return 0;
}

std::vector<Bytes> importSeeds() {
    // Writes the layout parse reads. The pair count is stored as it is, so a seed can have at most
    // 31 pairs before parse's % 32 changes it.
    auto seed = [](bool toOem, std::vector<std::pair<int, int>> mapping, int fixed, const std::string& file) {
        Bytes b;
        b.push_back(toOem ? 1 : 0);
        b.push_back(std::uint8_t(mapping.size()));
        for (const auto& [p, t] : mapping) {
            b.push_back(std::uint8_t(p));
            b.push_back(std::uint8_t(t));
        }
        b.push_back(std::uint8_t(fixed));
        b.insert(b.end(), file.begin(), file.end());
        return b;
    };
    return {
        seed(false, {{0, 1}, {1, 2}, {2, 6}}, 0, "Name;Vorname;Ort\nMeier;Hans;Ulm\n"),
        seed(false, {{0, 1}, {1, 2}}, 1, "Name;Vorname\r\n\"M\x81ller\";  Eva\r\nWei\xE1;\xA0\nKurz\nA;B;C;D\nohne Ende"),
        seed(true, {{0, 4}, {1, 1}, {3, 16}}, 0,
             "\xEF\xBB\xBFStra\xC3\x9F" "e;Name;x;Anrede\nHauptstra\xC3\x9F" "e 1;J\xC3\xBCrgens;;Frau\n"),
        seed(true, {{0, 1}, {1, 5}}, 0, "Name;Plz\nM\xFCller;12345678901\n"),
        seed(false, {{0, 1}}, 0, std::string(45, 'a') + ";" + std::string(100, 'b') + "\n"),
        seed(false, {{0, 1}, {1, 2}, {2, 4}}, 0,
             "Name;Vorname;Strasse\n\"Kr\x94ger; Partner\";\"Sagt \"\"Hallo\"\"\";\"Zeile 1\r\nZeile 2\"\n"
             "\"offen;x\n\"\";\"" + std::string(45, 'q') + "\"nach;Ende"),
        seed(true, {{0, 1}, {1, 2}, {2, 6}}, 0,
             "\"Name\",\"Vorname\",\"Ort\"\r\n\"M\xC3\xBCller, Hans\",Eva,\"Bonn; Beuel\"\r\nAbel,Anna,Ulm\x1A"),
        seed(false, {{0, 1}, {1, 2}, {2, 5}}, 2, "Name\tVorname\tPlz\nMeier\t\"Tab\there\"\t89073\n\"a\"b\tc"),
        // Long inputs (the long run's -max_len): a line of 1.5 MiB in a quote
        // nothing closes, and one without quotes, each before a short line.
        seed(false, {{0, 1}, {1, 2}}, 0, "Name;Vorname\n\"offen;" + std::string(std::size_t(3) << 19, 'q') + "\nMeier;Hans\n"),
        seed(false, {{0, 1}, {1, 2}}, 0, "Name;Vorname\nLang;" + std::string(std::size_t(3) << 19, 'l') + "\nMeier;Hans\n"),
    };
}

}  // namespace fuzzing
