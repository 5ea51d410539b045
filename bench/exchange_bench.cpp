// velmor_exchange_bench: the import and the mail-merge export beside the
// record store's own cost for the same work, so that what the two add on
// top of the store shows.
//
// - Import: a semicolon file of N lines (plus its field-name line) made from
//   the benchmark's addresses is imported into a fresh store (runMappedImport:
//   reading, mapping, the duplicate test, the adds in synced batches and
//   the settle at the end). Beside it,
//   the same records that the import took over are added with dbAdd into
//   another fresh store (the adds alone, each flushed), and with btAdd and
//   one btSync at the end (the adds as one batch). Ratios import / adds.
// - Export: a store of M addresses (built untimed, flushed once) is written
//   with every field, ";" and the standard control record (exportAddresses),
//   and once more with the conversion to Windows-1252. Beside it, the walk
//   alone: dbFirst and dbNext over the same index to its end. Best of three
//   passes each. Ratio export / walk.
// - vCard import: N addresses as vCards read by VcardReader, each taken
//   over through an ImportRun as `velmor --import` does, beside the same
//   adds alone (dbAdd, each flushed).
// - vCard and CSV export and the search in every field: the walk over M
//   addresses with appendVcard, appendCsvLine (written out in 1 MiB pieces)
//   or SearchPattern::matches, beside the walk alone. Best of three.
// - Hostile vCards (benchHostileVcards): the reader alone on inputs that
//   once took minutes or gigabytes, beside ordinary cards of the same size;
//   a file another program appends to while it is read, beside the same
//   file alone.
//
// Files live in a fresh temporary directory, removed at the end. The result
// is a Markdown table on standard output; nothing judges the figures.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/workload.h"
#include "book/db.h"
#include "book/export.h"
#include "book/mapped_import.h"
#include "book/settings.h"
#include "exchange/csv_exchange.h"
#include "exchange/import_run.h"
#include "exchange/import_source.h"
#include "exchange/search_match.h"
#include "exchange/vcard.h"
#include "store/bt.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

constexpr std::uint64_t kSeed = 19920101;

struct Quiet final : ImportObserver {
    bool abortOnMismatch() override { return false; }
    void counted(const ImportCounts&) override {}
    bool stopRequested() override { return false; }
};

// Import columns: their names and targets.
struct Column {
    const char* name;
    int target;
    std::size_t offset;
    int size;
};
const Column kColumns[] = {
    {"Matchcode", 0, offsetof(AddressRecord, matchcode), 40}, {"Anrede", 16, offsetof(AddressRecord, anrede), 40},
    {"Name", 1, offsetof(AddressRecord, name), 40},           {"Vorname", 2, offsetof(AddressRecord, vorname), 40},
    {"Geburtstag", 3, offsetof(AddressRecord, geburtstag), 11}, {"Strasse", 4, offsetof(AddressRecord, strasse), 40},
    {"Plz", 5, offsetof(AddressRecord, plz), 9},               {"Ort", 6, offsetof(AddressRecord, ort), 40},
    {"Telefon1", 7, offsetof(AddressRecord, telefon1), 40},
};

int freshStore(const std::string& base) {
    if (btCreate(base.c_str(), kAddressRecordSize, kAddressKeys, kAddressDuplicates) != 1) return 0;
    return dbOpen(base.c_str());
}

AddressRecord benchAddress(std::int64_t i) {
    AddressRecord r{};
    bench::makeAddress(kSeed, i, reinterpret_cast<char*>(&r));
    return r;
}

std::string text(const AddressRecord& r, const Column& c) {
    const char* f = reinterpret_cast<const char*>(&r) + c.offset;
    return std::string(f, strnlen(f, std::size_t(c.size)));
}

bool benchImport(const std::string& dir, std::int64_t n) {
    const std::string path = dir + "/import.txt";
    std::string file;
    ImportSetup setup;
    for (std::size_t k = 0; k < std::size(kColumns); ++k) {
        if (k > 0) file += ';';
        file += kColumns[k].name;
        setup.map.assign(int(k), kColumns[k].target);
        setup.targetTexts[std::size_t(kColumns[k].target)] = kColumns[k].name;
    }
    file += "\n";
    setup.fieldCount = int(std::size(kColumns));
    for (std::int64_t i = 0; i < n; ++i) {
        const AddressRecord r = benchAddress(i);
        for (std::size_t k = 0; k < std::size(kColumns); ++k) {
            if (k > 0) file += ';';
            file += text(r, kColumns[k]);
        }
        file += "\n";
    }
    // On disk before any timing: a flush of the store must not write it.
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr || std::fwrite(file.data(), 1, file.size(), out) != file.size() || std::fflush(out) != 0 ||
        ::fsync(::fileno(out)) != 0 || std::fclose(out) != 0)
        return false;

    // The records the import takes over: its lines after the field-name
    // line, the first of every name key.
    std::FILE* in = std::fopen(path.c_str(), "r");
    if (in == nullptr) return false;
    std::vector<AddressRecord> records;
    {
        ImportReader reader(in, ImportEncoding::Cp437);
        skipFieldNames(reader);
        std::set<std::string> keys;
        for (AddressRecord r{}; readImportLine(reader, setup, r) >= 0;)
            if (keys.insert(std::string(r.nameKey, kNameKeyLength)).second) records.push_back(r);
    }
    std::fclose(in);

    auto timeImport = [&](const std::string& base, double& total) {
        const int store = freshStore(base);
        std::FILE* f = std::fopen(path.c_str(), "r");
        if (store == 0 || f == nullptr) return false;
        AddressRecord working{};
        Quiet quiet;
        const auto start = Clock::now();
        const ImportCounts counts =
            runMappedImport(f, ImportEncoding::Cp437, setup, {store, kNameIndex, &working}, quiet);
        total += seconds(start);
        std::fclose(f);
        btClose(store);
        if (counts.taken == std::int64_t(records.size())) return true;
        std::fprintf(stderr, "exchange bench: the import took %lld of %zu\n", (long long)counts.taken, records.size());
        return false;
    };
    // oneSync: btAdd each, one btSync at the end; else dbAdd, flushed each.
    auto timeAdds = [&](const std::string& base, bool oneSync, double& total) {
        const int store = freshStore(base);
        if (store == 0) return false;
        const auto start = Clock::now();
        for (const AddressRecord& r : records)
            if ((oneSync ? btAdd(store, &r) : dbAdd(store, r)) != 1) return false;
        if (oneSync && btSync(store) != 1) return false;
        total += seconds(start);
        btClose(store);
        return true;
    };
    // Flush times drift on a shared disk: they take turns, ABCCBA.
    double importTime = 0, addTime = 0, batchTime = 0;
    if (!timeImport(dir + "/imp1", importTime) || !timeAdds(dir + "/add1", false, addTime) ||
        !timeAdds(dir + "/one1", true, batchTime) || !timeAdds(dir + "/one2", true, batchTime) ||
        !timeAdds(dir + "/add2", false, addTime) || !timeImport(dir + "/imp2", importTime))
        return false;
    importTime /= 2;
    addTime /= 2;
    batchTime /= 2;
    std::printf("| %lld lines | import (runMappedImport) / the same %zu adds (dbAdd) | ms | %.1f | %.1f | %.2f |\n",
                (long long)n, records.size(), importTime * 1e3, addTime * 1e3, importTime / addTime);
    std::printf("| %lld lines | import (runMappedImport) / the same %zu adds (btAdd), one btSync at the end "
                "| ms | %.1f | %.1f | %.2f |\n",
                (long long)n, records.size(), importTime * 1e3, batchTime * 1e3, importTime / batchTime);
    std::printf("| | per line taken over | µs | %.1f | %.1f, %.1f | |\n", importTime * 1e6 / double(records.size()),
                addTime * 1e6 / double(records.size()), batchTime * 1e6 / double(records.size()));
    return true;
}

bool benchExport(const std::string& dir, std::int64_t m) {
    const std::string base = dir + "/exp";
    const int store = freshStore(base);
    if (store == 0) return false;
    for (std::int64_t i = 0; i < m; ++i) {
        const AddressRecord r = benchAddress(i);
        if (btAdd(store, &r) != 1) return false;
    }
    if (btSync(store) != 1) return false;

    auto walk = [&] {
        AddressRecord r{};
        std::int64_t seen = 0;
        if (dbFirst(store, r) != 1) return seen;
        for (;;) {
            ++seen;
            dbNext(store, r);
            if (btStatus() == kBtEndReached) break;
        }
        return seen;
    };
    ExportChoice choice;
    choice.fields.fill(true);
    choice.separator = ";";
    choice.controlRecord = standardControlRecord();
    choice.unfiltered = true;
    const std::string out = dir + "/adressen.txt";
    double best[3] = {1e9, 1e9, 1e9};
    std::int64_t walked = 0, written = 0;
    for (int pass = 0; pass < 3; ++pass) {
        btSelect(store, kNameIndex);
        auto start = Clock::now();
        walked = walk();
        best[0] = std::min(best[0], seconds(start));
        for (int ansi = 0; ansi < 2; ++ansi) {
            choice.toAnsi = ansi == 1;
            start = Clock::now();
            if (exportAddresses(store, choice, out.c_str(), &written) != ExportResult::Written) return false;
            best[1 + ansi] = std::min(best[1 + ansi], seconds(start));
        }
    }
    const auto bytes = std::filesystem::file_size(out);
    btClose(store);
    if (walked != m || written != m) {
        std::fprintf(stderr, "exchange bench: walked %lld, exported %lld of %lld\n", (long long)walked,
                     (long long)written, (long long)m);
        return false;
    }
    std::printf("| %lld addresses | export, every field (exportAddresses) / walk (dbFirst, dbNext) | ms | %.1f | %.1f | %.2f |\n",
                (long long)m, best[1] * 1e3, best[0] * 1e3, best[1] / best[0]);
    std::printf("| %lld addresses | the same with the conversion to Windows-1252 / walk | ms | %.1f | %.1f | %.2f |\n",
                (long long)m, best[2] * 1e3, best[0] * 1e3, best[2] / best[0]);
    std::printf("| | file written | MiB | %.1f | | |\n", double(bytes) / (1024.0 * 1024.0));
    return true;
}

// ---- vCard, CSV and the search in every field ------------------------------

bool benchVcardImport(const std::string& dir, std::int64_t n) {
    const exchange::VcardContext context(settings(), dir);
    std::string file;
    std::vector<AddressRecord> records;
    std::set<std::string> keys;
    for (std::int64_t i = 0; i < n; ++i) {
        const AddressRecord r = benchAddress(i);
        exchange::appendVcard(r, context, file);
        if (keys.insert(std::string(r.nameKey, kNameKeyLength)).second) records.push_back(r);
    }
    double importTime = 0, addTime = 0;
    auto timeImport = [&](const std::string& base) {
        const int store = freshStore(base);
        if (store == 0) return false;
        exchange::ImportRun run(store);
        const auto start = Clock::now();
        exchange::VcardReader(settings()).read(file, run);
        const std::int64_t taken = run.finish().tally.taken;
        importTime += seconds(start);
        btClose(store);
        return taken == std::int64_t(records.size());
    };
    auto timeAdds = [&](const std::string& base) {
        const int store = freshStore(base);
        if (store == 0) return false;
        const auto start = Clock::now();
        for (const AddressRecord& r : records)
            if (dbAdd(store, r) != 1) return false;
        addTime += seconds(start);
        btClose(store);
        return true;
    };
    if (!timeImport(dir + "/vimp1") || !timeAdds(dir + "/vadd1") || !timeAdds(dir + "/vadd2") ||
        !timeImport(dir + "/vimp2"))
        return false;
    std::printf("| %lld vCards | import (VcardReader, duplicate test, batches) / the same %zu adds (dbAdd) | ms | %.1f | %.1f | %.2f |\n",
                (long long)n, records.size(), importTime / 2 * 1e3, addTime / 2 * 1e3, importTime / addTime);
    return true;
}

bool benchVcardExportAndSearch(const std::string& dir, std::int64_t m) {
    const int store = freshStore(dir + "/vexp");
    if (store == 0) return false;
    for (std::int64_t i = 0; i < m; ++i) {
        const AddressRecord r = benchAddress(i);
        if (btAdd(store, &r) != 1) return false;
    }
    if (btSync(store) != 1) return false;
    // The walk of the exchange modes: every address of the name index.
    auto walk = [&](auto&& each) {
        AddressRecord r{};
        std::int64_t seen = 0;
        btSelect(store, kNameIndex);
        if (dbFirst(store, r) != 1) return seen;
        for (;;) {
            ++seen;
            each(r);
            dbNext(store, r);
            if (btStatus() == kBtEndReached) break;
        }
        return seen;
    };
    const exchange::VcardContext context(settings(), dir);
    exchange::SearchPattern pattern;
    pattern.set(U"hamburg");
    const std::string out = dir + "/adressen.vcf";
    double best[4] = {1e9, 1e9, 1e9, 1e9};
    std::int64_t hits = 0;
    for (int pass = 0; pass < 3; ++pass) {
        auto start = Clock::now();
        std::int64_t sink = 0;
        walk([&](const AddressRecord& r) { sink += r.name[0]; });
        best[0] = std::min(best[0], seconds(start));
        for (int format = 0; format < 2; ++format) {
            start = Clock::now();
            std::FILE* f = std::fopen(out.c_str(), "w");
            if (f == nullptr) return false;
            std::string buffer = format == 0 ? std::string() : exchange::csvHeader(settings(), ',');
            walk([&](const AddressRecord& r) {
                if (format == 0) exchange::appendVcard(r, context, buffer);
                else exchange::appendCsvLine(r, ',', buffer);
                if (buffer.size() < (1 << 20)) return;
                std::fwrite(buffer.data(), 1, buffer.size(), f);
                buffer.clear();
            });
            std::fwrite(buffer.data(), 1, buffer.size(), f);
            if (std::fclose(f) != 0) return false;
            best[1 + format] = std::min(best[1 + format], seconds(start));
        }
        start = Clock::now();
        hits = 0;
        walk([&](const AddressRecord& r) { hits += pattern.matches(r); });
        best[3] = std::min(best[3], seconds(start));
        if (sink == 42) std::printf(" ");
    }
    btClose(store);
    std::printf("| %lld addresses | export as vCard (appendVcard) / walk (dbFirst, dbNext) | ms | %.1f | %.1f | %.2f |\n",
                (long long)m, best[1] * 1e3, best[0] * 1e3, best[1] / best[0]);
    std::printf("| %lld addresses | export as CSV (appendCsvLine) / walk | ms | %.1f | %.1f | %.2f |\n", (long long)m,
                best[2] * 1e3, best[0] * 1e3, best[2] / best[0]);
    std::printf("| %lld addresses | search \"hamburg\" in every field (%lld found) / walk | ms | %.1f | %.1f | %.2f |\n",
                (long long)m, (long long)hits, best[3] * 1e3, best[0] * 1e3, best[3] / best[0]);
    return true;
}

// Hostile files that once took minutes or gigabytes: one property with
// 90,000 parameters (under the entry limit) and with 200,000 (over it), an
// embedded BEGIN: with a 1 MiB value and 100,000 lines behind it, 20 MiB of
// blank lines inside a card, a 64 MiB note; beside each, ordinary cards of
// the same size. The reader alone (no store), best of three.
struct CountingSink final : exchange::EntrySink {
    std::int64_t entries = 0;
    void entry(exchange::EntryBuilder&) override { ++entries; }
};

double bestRead(const std::string& file) {
    double best = 1e9;
    for (int pass = 0; pass < 3; ++pass) {
        CountingSink sink;
        const auto start = Clock::now();
        exchange::VcardReader(settings()).read(file, sink);
        best = std::min(best, seconds(start));
    }
    return best;
}

std::string ordinaryCards(std::size_t bytes) {
    const exchange::VcardContext context(settings(), "");
    std::string file;
    for (std::int64_t i = 0; file.size() < bytes; ++i) exchange::appendVcard(benchAddress(i), context, file);
    return file;
}

std::string telParameters(int count) {
    std::string card = "BEGIN:VCARD\r\nN:Viele;Parameter\r\nTEL";
    for (int i = 0; i < count; ++i) card += ";X-P" + std::to_string(i) + "=v";
    return card + ":040 1\r\nEND:VCARD\r\n";
}

bool benchHostileVcards() {
    std::string nested = "BEGIN:VCARD\r\nN:Eingebettet;Eva\r\nBEGIN:" + std::string(1 << 20, 'x') + "\r\n";
    for (int i = 0; i < 100000; ++i) nested += "NOTE:x\r\n";
    nested += "END:VCARD\r\n";
    std::string blank = "BEGIN:VCARD\r\nN:Leer;Zeilen\r\n";
    blank.append(20 << 20, '\n').append("END:VCARD\r\n");
    std::string note = "BEGIN:VCARD\r\nN:Lange;Notiz\r\nNOTE:";
    note.append(64 << 20, 'n').append("\r\nEND:VCARD\r\n");
    const std::pair<const char*, std::string> files[] = {
        {"one TEL with 90,000 parameters", telParameters(90000)},
        {"one TEL with 200,000 parameters (refused: over 1 MiB)", telParameters(200000)},
        {"BEGIN:<1 MiB> and 100,000 lines after it", nested},
        {"20 MiB of blank lines in one card", blank},
        {"a note of 64 MiB (refused)", note},
    };
    for (const auto& [what, file] : files) {
        const double hostile = bestRead(file), ordinary = bestRead(ordinaryCards(file.size()));
        std::printf("| %.1f MiB | vCard read (VcardReader): %s / ordinary cards of the same size | ms | %.1f | %.1f | %.2f |\n",
                    double(file.size()) / (1024.0 * 1024.0), what, hostile * 1e3, ordinary * 1e3, hostile / ordinary);
    }
    return true;
}

// A file another program appends to while it is read (`yes >> f.vcf`):
// the reader stops at the size the file had when opened, in the time the
// same file takes when nothing appends; the bytes appended meanwhile are
// counted beside it.
bool benchGrowingFile(const std::string& dir, std::int64_t n) {
    const exchange::VcardContext context(settings(), "");
    std::string cards;
    for (std::int64_t i = 0; i < n; ++i) exchange::appendVcard(benchAddress(i), context, cards);
    const std::string path = dir + "/wachsend.vcf";
    auto readOnce = [&](bool grow, double& took, bool& told, std::uintmax_t& appended) {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr || std::fwrite(cards.data(), 1, cards.size(), out) != cards.size() || std::fclose(out) != 0)
            return false;
        std::atomic<bool> stop{false};
        std::thread writer;
        if (grow)
            writer = std::thread([&] {
                std::FILE* f = std::fopen(path.c_str(), "ab");
                const std::string y(4096, 'y');
                while (f != nullptr && !stop) {
                    std::fwrite(y.data(), 1, y.size(), f);
                    std::fflush(f);
                }
                if (f != nullptr) std::fclose(f);
            });
        std::FILE* in = std::fopen(path.c_str(), "rb");
        if (in == nullptr) return false;
        const auto start = Clock::now();
        {
            exchange::ImportFile file(in);
            CountingSink sink;
            exchange::VcardReader(settings()).read(file, sink);
            took = seconds(start);
            told = file.grew();
        }
        stop = true;
        if (writer.joinable()) writer.join();
        appended = std::filesystem::file_size(path) - cards.size();
        return true;
    };
    double still = 0, growing = 0;
    bool toldStill = false, toldGrowing = false;
    std::uintmax_t none = 0, appended = 0;
    if (!readOnce(false, still, toldStill, none) || !readOnce(true, growing, toldGrowing, appended)) return false;
    std::printf("| %.1f MiB | vCard read (ImportFile, VcardReader) while another program appends (%.1f MiB appended, "
                "%s) / the same file alone | ms | %.1f | %.1f | %.2f |\n",
                double(cards.size()) / (1024.0 * 1024.0), double(appended) / (1024.0 * 1024.0),
                toldGrowing && !toldStill ? "told" : "NOT TOLD", growing * 1e3, still * 1e3, growing / still);
    return toldGrowing && !toldStill;
}

}  // namespace

int main(int argc, char** argv) {
    std::int64_t lines = 10000, addresses = 100000;
    if (argc > 1) lines = std::atoll(argv[1]);
    if (argc > 2) addresses = std::atoll(argv[2]);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/velmor-exchange-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    setDefaultSettings(settings());
    std::printf("| N | work | unit | import or export | store alone | ratio |\n|---:|---|---|---:|---:|---:|\n");
    std::fflush(stdout);
    const bool ok = benchImport(pattern, lines) && benchExport(pattern, addresses) &&
                    benchVcardImport(pattern, lines) && benchVcardExportAndSearch(pattern, addresses) &&
                    benchHostileVcards() && benchGrowingFile(pattern, lines);
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    if (!ok) std::fprintf(stderr, "exchange bench: a run failed: %s\n", btErrorText());
    return ok ? 0 : 1;
}
