#include "app/exchange_modes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "app/console.h"
#include "app/lookup.h"
#include "app/stop_signals.h"
#include "book/db.h"
#include "book/settings.h"
#include "book/uid_store.h"
#include "calendar/calendar.h"
#include "exchange/birthdays.h"
#include "exchange/csv_exchange.h"
#include "exchange/import_run.h"
#include "exchange/memory_reserve.h"
#include "exchange/import_update.h"
#include "exchange/mail_query.h"
#include "exchange/stop.h"
#include "exchange/vcard.h"
#include "store/output_file.h"
#include "text/cp437.h"
#include "ui/user_file.h"

namespace {

constexpr int kDone = 0, kFailed = 1;

}  // namespace

// ---- output ----------------------------------------------------------------

namespace {

// Standard output, or FILE through OutputFile (written beside it and put in
// place once complete). Writes go out in pieces of 1 MiB; the walk lets the
// store go while a piece is written, so a slow reader never holds up the
// card.
class Output {
public:
    explicit Output(const std::string& path) {
        if (!path.empty()) file_ = std::make_unique<OutputFile>(path);
    }
    OutputFault fault() const { return file_ ? file_->fault() : ok_ ? OutputFault::None : OutputFault::WriteFailed; }
    bool opened() const { return !file_ || file_->fault() == OutputFault::None; }
    std::string& buffer() { return buffer_; }
    bool full() const { return buffer_.size() >= (1 << 20); }
    bool flush() {
        if (file_) {
            file_->write(buffer_);
        } else {
            // Bytes for another program stay as they are; on a terminal no
            // control character of the store reaches it.
            if (terminal_) buffer_ = visibleExport(buffer_);
            for (std::size_t done = 0; ok_ && done < buffer_.size();) {
                // A stop asked while a write waited for a reader (it came
                // back short or with EINTR): nothing more goes out.
                if (exchange::stopAsked() != 0) break;
                const ssize_t n = ::write(STDOUT_FILENO, buffer_.data() + done, buffer_.size() - done);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) ok_ = false;
                else done += std::size_t(n);
            }
        }
        buffer_.clear();
        return fault() == OutputFault::None;
    }
    bool finish() { return flush() && (!file_ || file_->commit()); }

private:
    std::unique_ptr<OutputFile> file_;
    std::string buffer_;
    bool ok_ = true;
    bool terminal_ = isatty(STDOUT_FILENO) == 1;
};

std::string whyNotWritten(OutputFault fault) {
    switch (fault) {
    case OutputFault::Refused: return "dort steht eine Verknüpfung, ein Verzeichnis oder eine fremde Datei"_cp;
    case OutputFault::CannotCreate: return "die Datei kann dort nicht angelegt werden";
    case OutputFault::NoRoom: return "das Laufwerk ist voll";
    case OutputFault::WriteFailed:
    case OutputFault::None: break;
    }
    return "Schreibfehler";
}

// Empty when the directory cannot be determined or its path does not fit the buffer.
std::string workingDirectory() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

}  // namespace

std::string fileNameForMessage(const std::string& path, const text::LocaleText& locale) {
    std::string cp437;
    return locale.toCp437(path, cp437) ? cp437 : path;
}

namespace {

std::string nameOf(const std::string& path, const text::LocaleText& locale) {
    return path.empty() ? "die Standardausgabe" : fileNameForMessage(path, locale);
}

// The UID file for an export or import: read under its lock. false (told)
// when it cannot be read: giving new UIDs over it would lose the old ones.
bool loadUids(UidStore& uids, const text::LocaleText& locale) {
    if (uids.load(addressUidFile()) != UidLoad::Damaged) return true;
    printError(locale, "velmor: " + addressUidFile() +
                           " (die UIDs der Adressen) kann nicht gelesen werden; velmor-check --repair baut sie neu "
                           "auf.\n");
    return false;
}

bool saveUids(const UidStore& uids, const text::LocaleText& locale) {
    if (!uids.changed()) return true;
    const OutputFault fault = uids.save(addressUidFile());
    if (fault == OutputFault::None) return true;
    printError(locale, "velmor: " + addressUidFile() + " (die UIDs der Adressen) kann nicht geschrieben werden: " +
                           whyNotWritten(fault) + ".\n");
    return false;
}

int exportAll(int store, const CommandLine& c, const text::LocaleText& locale) {
    const bool vcard = c.mode == ProgramMode::ExportVcard;
    // Held from here to the end: the UIDs given now are the ones saved.
    std::optional<UidLock> lock;
    UidStore uids;
    if (vcard) {
        lock.emplace(kAddressStore);
        if (!loadUids(uids, locale)) {
            dbClose(store);
            return kFailed;
        }
    }
    Output out(c.file);
    if (!out.opened()) {
        printError(locale, "velmor: " + nameOf(c.file, locale) + " kann nicht geschrieben werden: " +
                               whyNotWritten(out.fault()) + ".\n");
        dbClose(store);
        return kFailed;
    }
    const exchange::VcardContext context(settings(), workingDirectory(), c.vcardVersion);
    if (!vcard) out.buffer() = exchange::csvHeader(settings(), c.separator);
    StoreWalk walk(store);
    bool written = true;
    walk.forEach([&](const AddressRecord& record) {
        if (exchange::stopAsked() != 0) return false;
        if (vcard) exchange::appendVcard(record, context, out.buffer(), uids.assign(dbCurrent(store), record));
        else exchange::appendCsvLine(record, c.separator, out.buffer());
        if (!out.full()) return true;
        walk.pause();
        written = out.flush() && written;
        walk.resume();
        return true;
    });
    const bool damaged = walk.damaged();
    dbClose(store);
    if (exchange::stopAsked() != 0) {
        // The file keeps what it had: the new one is dropped unfinished. The
        // UIDs given stay their addresses'.
        saveUids(uids, locale);
        printError(locale, "velmor: Export abgebrochen; " +
                               (c.file.empty() ? std::string("die Ausgabe ist unvollständig"_cp)
                                               : nameOf(c.file, locale) + " bleibt, wie sie war") +
                               ".\n");
        return stoppedExitCode();
    }
    if (damaged) {
        // The file keeps what it had: the new one is dropped unfinished.
        printDamagedStore(locale, c.file.empty() ? "Die Ausgabe ist unvollständig"_cp
                                                 : nameOf(c.file, locale) + " wurde nicht geschrieben");
        return kFailed;
    }
    written = out.finish() && written;
    // The cards went out with these UIDs: they stay theirs.
    const bool uidsSaved = saveUids(uids, locale);
    if (!written) {
        printError(locale, "velmor: " + nameOf(c.file, locale) + " konnte nicht vollständig geschrieben werden: "_cp +
                               whyNotWritten(out.fault()) + ".\n");
        return kFailed;
    }
    return uidsSaved ? kDone : kFailed;
}

// ---- a folder of cards ------------------------------------------------------------

// A card's file in a folder: NAME.vcf (any case), not a hidden one.
bool hasVcardSuffix(const std::string& name) {
    if (name.size() < 5 || name[0] == '.') return false;
    std::string suffix = name.substr(name.size() - 4);
    for (char& c : suffix) c = char(std::tolower(static_cast<unsigned char>(c)));
    return suffix == ".vcf";
}

// --export vcard DIR: DIR names a folder, or ends with "/".
bool namesFolder(const std::string& path) {
    std::error_code error;
    return !path.empty() && (path.back() == '/' || std::filesystem::is_directory(path, error));
}

// A regular file's bytes (never a link, FIFO or device); false otherwise.
bool readRegular(const std::filesystem::path& path, std::string& bytes) {
    std::error_code error;
    const std::filesystem::file_status st = std::filesystem::symlink_status(path, error);
    if (error || !std::filesystem::is_regular_file(st)) return false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool isOurCard(const std::string& bytes) { return bytes.find("\r\nPRODID:-//Velmor//") != std::string::npos; }

struct FolderTally {
    std::int64_t written = 0, unchanged = 0, removed = 0;
    std::string failedName;   // the first card that could not be written or removed
    OutputFault fault = OutputFault::None;
};

// One <UID>.vcf per address; a card whose file holds it already is not
// written again; the cards of ours (PRODID) for no address are removed.
int exportFolder(int store, const CommandLine& c, const text::LocaleText& locale) {
    const std::filesystem::path folder(c.file);
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    if (error || !std::filesystem::is_directory(folder, error)) {
        printError(locale, "velmor: Das Verzeichnis " + fileNameForMessage(c.file, locale) +
                               " kann nicht angelegt werden.\n");
        dbClose(store);
        return kFailed;
    }
    const UidLock lock(kAddressStore);
    UidStore uids;
    if (!loadUids(uids, locale)) {
        dbClose(store);
        return kFailed;
    }
    const exchange::VcardContext context(settings(), workingDirectory(), c.vcardVersion);
    std::set<std::string> names;
    FolderTally tally;
    StoreWalk walk(store);
    std::size_t sincePause = 0;
    walk.forEach([&](const AddressRecord& record) {
        if (exchange::stopAsked() != 0) return false;
        const std::string uid = uids.assign(dbCurrent(store), record);
        std::string card;
        exchange::appendVcard(record, context, card, uid);
        const std::string name = exchange::vcardFileName(uid);
        names.insert(name);
        std::string old;
        if (readRegular(folder / name, old) && old == card) {
            ++tally.unchanged;
            return true;
        }
        const OutputFault fault = writeOutputFile((folder / name).string(), card);
        if (fault != OutputFault::None && tally.failedName.empty()) {
            tally.failedName = name;
            tally.fault = fault;
        }
        if (fault == OutputFault::None) ++tally.written;
        // The store goes free now and then, so a card waits no longer.
        if ((sincePause += card.size()) >= (1 << 20)) {
            sincePause = 0;
            walk.pause();
            walk.resume();
        }
        return true;
    });
    const bool damaged = walk.damaged();
    const bool stopped = exchange::stopAsked() != 0;
    dbClose(store);
    // Only when every address was seen: a damaged or stopped walk removes nothing.
    for (std::filesystem::directory_iterator it(folder, error), end; !damaged && !stopped && !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::string bytes;
        if (!hasVcardSuffix(name) || names.count(name) != 0 || !readRegular(it->path(), bytes) || !isOurCard(bytes))
            continue;
        std::error_code removeError;
        if (std::filesystem::remove(it->path(), removeError)) ++tally.removed;
        else if (tally.failedName.empty()) tally.failedName = name, tally.fault = OutputFault::WriteFailed;
    }
    const bool uidsSaved = saveUids(uids, locale);
    printError(locale, "Export: " + std::to_string(tally.written) + " geschrieben, " +
                           std::to_string(tally.unchanged) + " unverändert, "_cp + std::to_string(tally.removed) +
                           " entfernt.\n");
    if (!tally.failedName.empty()) {
        printError(locale, "velmor: " + fileNameForMessage((folder / tally.failedName).string(), locale) +
                               " konnte nicht geschrieben werden: " + whyNotWritten(tally.fault) + ".\n");
        return kFailed;
    }
    if (damaged) {
        printDamagedStore(locale, "Der Ordner ist unvollständig; keine Karte wurde entfernt"_cp);
        return kFailed;
    }
    if (stopped) {
        printError(locale, "velmor: Export abgebrochen; der Ordner ist unvollständig, keine Karte wurde entfernt.\n"_cp);
        return stoppedExitCode();
    }
    return uidsSaved ? kDone : kFailed;
}

// ---- search and birthdays ------------------------------------------------------

int tellLostOutput(const text::LocaleText& locale) {
    printLostOutput(locale);
    return kFailed;
}

int search(int store, const CommandLine& c, const text::LocaleText& locale) {
    loadSettingsOf(programFile(), settings());
    TerminalConsole console(locale);
    const WalkOutcome outcome = consoleSearch(store, c.pattern, settings().copyFieldMask, console);
    dbClose(store);
    console.flush();
    if (!console.whole()) return tellLostOutput(locale);
    if (outcome.damaged) {
        printDamagedStore(locale, "Die Ausgabe ist unvollständig"_cp);
        return kFailed;
    }
    if (outcome.printed == 0) printError(locale, "Keine Adresse gefunden.\n");
    return kDone;
}

// mutt's query format: a line of its own first, then one line per e-mail
// address; nothing found is a one-line message and exit code 1. aerc's
// address-book-cmd takes the lines without the first, and nothing found is
// simply no line (its completion shows none).
int mailQuery(int store, const CommandLine& c, const text::LocaleText& locale) {
    loadSettingsOf(programFile(), settings());
    const exchange::VcardContext labels(settings(), "");
    std::string lines;
    std::int64_t count = 0;
    StoreWalk walk(store);
    walk.forEach([&](const AddressRecord& record) {
        const std::string found = exchange::queryLines(record, labels.roles, c.pattern);
        count += std::count(found.begin(), found.end(), '\n');
        lines += found;
    });
    const bool damaged = walk.damaged();
    dbClose(store);
    if (damaged) {
        // A mail program would take a part for the whole: nothing is printed.
        printDamagedStore(locale, "Es wurde nichts ausgegeben"_cp);
        return kFailed;
    }
    const bool mutt = c.mode == ProgramMode::MuttQuery;
    TerminalConsole console(locale);
    if (mutt)
        console.write(count == 0 ? std::string("Keine E-Mail-Adresse gefunden.\n")
                                 : "Velmor: " + std::to_string(count) +
                                       (count == 1 ? " E-Mail-Adresse\n" : " E-Mail-Adressen\n"));
    console.write(visibleExport(lines));   // the format's TAB and LF stay
    console.flush();
    if (!console.whole()) return tellLostOutput(locale);
    return count == 0 && mutt ? kFailed : kDone;
}

int birthdays(int store, const CommandLine& c, const text::LocaleText& locale) {
    char todayBuffer[kDateTextSize];
    CalendarDate today{};
    todayText(todayBuffer);
    parseDate(today, todayBuffer);
    exchange::BirthdayList list(today, c.days);
    StoreWalk walk(store);
    walk.forEach([&](const AddressRecord& record) { list.add(record); });
    const bool damaged = walk.damaged();
    dbClose(store);
    if (damaged) {
        // A list in date order that lacks some would mislead: none is printed.
        printDamagedStore(locale, "Es wird keine Liste ausgegeben");
        return kFailed;
    }
    TerminalConsole console(locale);
    const std::vector<exchange::BirthdayEntry> found = list.sorted();
    for (const exchange::BirthdayEntry& e : found) {
        char head[40];
        std::snprintf(head, sizeof head, "%s %s  wird %d  ", exchange::weekdayAbbreviation(e.birthday.on.weekday),
                      e.birthday.on.text, e.birthday.age);
        console.write(std::string(head) + visibleText(exchange::displayName(e.record)) + "\n");
    }
    console.flush();
    if (!console.whole()) return tellLostOutput(locale);
    if (found.empty())
        printError(locale, c.days == 0 ? std::string("Heute hat niemand Geburtstag.\n")
                                       : "Keine Geburtstage in den nächsten "_cp + std::to_string(c.days) + " Tagen.\n");
    return kDone;
}

// ---- import -------------------------------------------------------------------

// "\r<n> Einträge gelesen ..." on a terminal while the run reads; the
// summary's line takes its place.
class ImportProgressLine {
public:
    explicit ImportProgressLine(const text::LocaleText& locale) : locale_(locale), terminal_(isatty(STDERR_FILENO)) {}
    exchange::ImportProgress callback() {
        if (!terminal_) return {};
        return [this](std::int64_t read) {
            std::string line = "\r";
            line += std::to_string(read) + " Einträge gelesen ..."_cp;
            printError(locale_, line);
            written_ = true;
        };
    }
    void clear() {
        if (written_) printError(locale_, "\r\x1b[K");
    }

private:
    const text::LocaleText& locale_;
    bool terminal_;   // standard error is a terminal
    bool written_ = false;
};

}  // namespace

std::string importSummaryText(const exchange::ImportSummary& s) {
    const exchange::ImportTally& t = s.tally;
    std::string updated;
    if (s.updating) {
        updated = std::to_string(t.updated) + " aktualisiert";
        for (std::size_t i = 0; i < s.updatedNames.size(); ++i) updated += (i == 0 ? " (" : "; ") + s.updatedNames[i];
        if (t.updated > std::int64_t(s.updatedNames.size())) updated += "; ...";
        if (!s.updatedNames.empty()) updated += ")";
        updated += ", ";
    }
    const std::string head = !s.stopped            ? std::string("Import: ")
                             : s.stoppedAfter == 0 ? std::string("Import abgebrochen vor dem ersten Eintrag: ")
                                                   : "Import abgebrochen nach dem Eintrag aus Zeile " +
                                                         std::to_string(s.stoppedAfter) + ": ";
    std::string text = head + std::to_string(t.taken) + " übernommen, "_cp + updated + std::to_string(t.stored) +
                       " schon vorhanden, " + std::to_string(t.refused) + " abgelehnt; " +
                       std::to_string(t.intoNote) + " Werte in die Notiz, " + std::to_string(t.cut) +
                       " zu lang für ihr Feld (ganz in der Notiz), "_cp + std::to_string(t.leftOut) +
                       " ausgelassen, " + std::to_string(t.replaced) + " Zeichen ersetzt";
    if (t.failed > 0) text += ", " + std::to_string(t.failed) + " nicht gespeichert";
    if (s.diskFull) text += " (das Laufwerk ist voll, ab Zeile " + std::to_string(s.fullAt) + ")";
    if (s.lostAt > 0)
        text += " (die Adressendatei konnte nicht gespeichert werden, ab Zeile " + std::to_string(s.lostAt) + ")";
    return text + ".\n";
}

// The UIDs of the cards taken over go beside the store once the store is
// settled (the lock is never held while the store is waited for).
bool keepImportedUids(const exchange::ImportSummary& summary, const text::LocaleText& locale) {
    if (summary.uids.empty()) return true;
    const UidLock lock(kAddressStore);
    UidStore uids;
    if (!loadUids(uids, locale)) return false;
    for (const exchange::ImportedUid& u : summary.uids) uids.take(u.record, u.nameKey, u.uid);
    return saveUids(uids, locale);
}

namespace {

// "Zeile 7, Müller, Thomas (Kiel): ", the entry's line and name.
std::string noticeHead(const exchange::ImportNotice& n) {
    std::string person = n.name;
    if (!n.vorname.empty()) person += (person.empty() ? "" : ", ") + n.vorname;
    if (!n.ort.empty()) person += (person.empty() ? "(" : " (") + n.ort + ")";
    return "Zeile " + std::to_string(n.line) + (person.empty() ? "" : ", " + visibleText(person)) + ": ";
}

std::string valueText(const exchange::ValueNotice& v) {
    const std::string label = visibleText(v.label), value = visibleText(v.value);
    switch (v.fate) {
    case exchange::ValueFate::CutIntoNote: return label + " zu lang für das Feld, ganz in der Notiz"_cp;
    case exchange::ValueFate::CutNoRoom:
        return label + " zu lang für das Feld und kein Platz mehr in der Notiz, nur gekürzt übernommen: "_cp + value;
    case exchange::ValueFate::NoRoomInNote: return "kein Platz mehr in der Notiz, nicht übernommen: "_cp + label + ": " + value;
    case exchange::ValueFate::NoteCut: return "Notiz zu lang, ihr Ende nicht übernommen: "_cp + value;
    case exchange::ValueFate::LeftOut: return label + " nicht übernommen"_cp;
    case exchange::ValueFate::Controls: return label + " mit Steuerzeichen, als \"?\" übernommen: "_cp + value;
    }
    return label;
}

}  // namespace

std::string importNoticeText(const exchange::ImportNotice& n) {
    switch (n.kind) {
    case exchange::ImportNotice::Kind::Stored: return noticeHead(n) + "schon vorhanden, nicht übernommen"_cp;
    case exchange::ImportNotice::Kind::Refused: return noticeHead(n) + "abgelehnt: " + visibleText(n.reason);
    case exchange::ImportNotice::Kind::Value: return noticeHead(n) + valueText(n.value);
    }
    return noticeHead(n);
}

namespace {

// The list of entries not taken over and values not kept whole. Without a
// terminal each line goes to standard error as it comes. On a terminal the
// first kNoticesOnTerminal wait for the summary; once there are more, the
// whole list goes to kImportReportFile in the working directory (beside
// the store, written through OutputFile), and the summary names it. The
// run keeps no list: memory stays bounded by one buffer.

class ImportReport {
public:
    // header: the report file's first line ("" for none).
    ImportReport(const text::LocaleText& locale, std::string header)
        : locale_(locale), terminal_(isatty(STDERR_FILENO)), header_(std::move(header)) {}

    // The notices of one file; prefix goes before each line (the file's
    // name when there are several).
    exchange::ImportNotices callback(std::string prefix) {
        return [this, prefix](const exchange::ImportNotice& n) { add(prefix + importNoticeText(n) + "\n"); };
    }

    // After a file: the lines kept for the terminal, then its summary line,
    // which the report file (once written) also gets.
    void fileDone(const std::string& summary) {
        for (const std::string& line : kept_) printError(locale_, line);
        kept_.clear();
        printError(locale_, summary);
        if (file_) write(summary);
    }

    // After the last file: the line that names the report file, or why it
    // could not be written.
    void finish() {
        if (!file_) return;
        flush();
        if (file_->ok()) file_->commit();
        if (file_->ok())
            printError(locale_, "Alle " + std::to_string(count_) + " Meldungen stehen in " + kImportReportFile + ".\n");
        else
            printError(locale_, std::string("velmor: ") + kImportReportFile + " konnte nicht geschrieben werden: " +
                                    whyNotWritten(file_->fault()) + ".\n");
    }

private:
    void add(const std::string& line) {
        ++count_;
        if (file_) return write(line);
        if (!terminal_) return printError(locale_, line);
        kept_.push_back(line);
        if (kept_.size() > kNoticesOnTerminal) spill();
    }

    void spill() {
        file_ = std::make_unique<OutputFile>(kImportReportFile);
        if (!file_->ok()) {
            // No file: the list goes to the terminal after all.
            printError(locale_, std::string("velmor: ") + kImportReportFile + " kann nicht geschrieben werden: " +
                                    whyNotWritten(file_->fault()) + ".\n");
            file_.reset();
            terminal_ = false;
            return;
        }
        write(header_);
        for (const std::string& line : kept_) write(line);
        kept_.clear();
    }

    void write(const std::string& cp437Text) {
        buffer_ += locale_.fromCp437(cp437Text);
        if (buffer_.size() >= (1 << 16)) flush();
    }

    void flush() {
        file_->write(buffer_);
        buffer_.clear();
    }

    const text::LocaleText& locale_;
    bool terminal_;                       // standard error is a terminal
    std::string header_;                  // the report's first line (CP437)
    std::vector<std::string> kept_;       // at most kNoticesOnTerminal + 1 lines
    std::unique_ptr<OutputFile> file_;    // the report, once the list is long
    std::string buffer_;                  // converted lines not yet written
    std::int64_t count_ = 0;
};

// The file read to its end (else told), and not grown meanwhile (else told).
bool readWhole(const exchange::ImportFile& source, const std::string& name, const text::LocaleText& locale) {
    if (source.failed()) printError(locale, "velmor: " + name + " konnte nicht bis zum Ende gelesen werden.\n");
    if (source.grew())
        printError(locale, "velmor: " + name + " ist während des Imports gewachsen; gelesen sind die "_cp +
                               std::to_string(source.limit()) + " Bytes, die sie beim Start hatte.\n");
    return !source.failed() && !source.grew();
}

// The files one after another, each with its list and its summary (after
// the file's name when there are several).
int importAll(int store, const CommandLine& c, const std::vector<ImportFile>& files, const text::LocaleText& locale) {
    loadSettingsOf(programFile(), settings());
    // --update looks addresses up by UID: the file as it stands now (what it
    // must learn is written after each file, under its lock).
    UidStore known;
    if (c.update && !loadUids(known, locale)) {
        dbClose(store);
        return kFailed;
    }
    // Running out of memory stops the run as a signal would: settled. Out
    // of memory again, the store is closed (settled) and the program ends.
    const std::string lastWords = locale.fromCp437(
        "velmor: Der Speicher reicht nicht: Der Import endet hier; gespeichert ist, was bis dahin gelesen war.\n"_cp);
    const exchange::MemoryReserve reserve([store, &lastWords] {
        dbClose(store);
        for (std::size_t done = 0; done < lastWords.size();) {
            const ssize_t n = ::write(STDERR_FILENO, lastWords.data() + done, lastWords.size() - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
    });
    if (!reserve.held()) {
        printError(locale, "velmor: Der Speicher reicht nicht für einen Import.\n"_cp);
        dbClose(store);
        return kFailed;
    }
    const bool several = files.size() > 1;
    ImportReport report(locale, several ? std::string()
                                        : "Import aus " + fileNameForMessage(files.front().path, locale) + ":\n");
    bool failed = false;
    for (const ImportFile& file : files) {
        const std::string fileName = fileNameForMessage(file.path, locale);
        const std::string name = several ? fileName + ": " : "";
        std::FILE* stream = ui::openUserFileStream(file.path.c_str());
        if (stream == nullptr) {   // gone since it was looked at
            printError(locale, "velmor: " + fileName + " kann nicht gelesen werden: " + std::strerror(errno) + "\n");
            failed = true;
            continue;
        }
        exchange::ImportFile source(stream);
        ImportProgressLine progress(locale);
        exchange::ImportUpdate update(store, known);
        const exchange::ImportSummary summary =
            exchange::importEntries(store, source, file.vcard, settings(), progress.callback(), report.callback(name),
                                    c.update ? &update : nullptr);
        progress.clear();
        const bool uidsKept = keepImportedUids(summary, locale);
        if (c.update)
            for (const exchange::ImportedUid& u : summary.uids) known.take(u.record, u.nameKey, u.uid);
        report.fileDone(name + importSummaryText(summary));
        const bool whole = readWhole(source, fileName, locale);
        // Anything refused, not stored or not read is a failure: the user
        // must look at the list.
        failed = failed || summary.tally.failed > 0 || summary.tally.refused > 0 || !whole || !uidsKept;
        if (summary.stopped) break;   // the files after it are not read
    }
    const bool closed = dbClose(store) == 1;
    report.finish();
    if (exchange::memoryRanOut()) {
        printError(locale, "velmor: Der Speicher reicht nicht: Der Import endet hier; was oben als übernommen "
                           "gezählt ist, ist gespeichert.\n"_cp);
        return kFailed;
    }
    if (exchange::stopAsked() != 0) return stoppedExitCode();
    return failed || !closed ? kFailed : kDone;
}

}  // namespace

namespace {

// Opens the file and looks at its start: vCard or CSV (whose first line
// must name a column). false with the message told.
bool lookAtImportFile(ImportFile& file, const text::LocaleText& locale) {
    const std::string name = fileNameForMessage(file.path, locale);
    std::FILE* stream = ui::openUserFileStream(file.path.c_str());
    if (stream == nullptr) {
        printError(locale, "velmor: " + name + " kann nicht gelesen werden: " +
                               (errno == EINVAL ? std::string("keine Datei") : std::strerror(errno)) + "\n");
        return false;
    }
    const exchange::ImportFile source(stream);
    if (source.failed()) {
        printError(locale, "velmor: " + name + " kann nicht gelesen werden.\n");
        return false;
    }
    const std::string_view head = source.head();
    if (!exchange::holdsText(head)) {
        printError(locale, "velmor: " + name + " ist keine Textdatei (UTF-16 oder binär); gelesen werden vCard und "
                                               "CSV in UTF-8 oder Windows-1252.\n"_cp);
        return false;
    }
    file.vcard = exchange::looksLikeVcard(head);
    if (file.vcard) return true;
    if (head.find_first_of(",;\t|") == std::string::npos) {
        printError(locale, "velmor: " + name + " ist weder vCard noch CSV.\n");
        return false;
    }
    loadSettingsOf(programFile(), settings());
    if (!exchange::csvHeaderNamesAField(head, settings())) {
        printError(locale, "velmor: " + name + ": Die erste Zeile nennt keine bekannte Spalte (etwa Name, Vorname, "
                                               "Ort); eine CSV-Datei braucht eine Kopfzeile mit den Spaltennamen.\n");
        return false;
    }
    return true;
}

// A folder's cards: its *.vcf files (not its hidden ones, not its
// folders), in name order; "" entries when it cannot be read.
bool folderCards(const std::string& folder, std::vector<std::string>& paths) {
    std::error_code error;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (hasVcardSuffix(it->path().filename().string()) && it->is_regular_file(error)) names.push_back(it->path().string());
    if (error) return false;
    std::sort(names.begin(), names.end());
    paths.insert(paths.end(), names.begin(), names.end());
    return true;
}

}  // namespace

bool loadImportFiles(const CommandLine& c, std::vector<ImportFile>& files, const text::LocaleText& locale) {
    for (const std::string& path : c.files) {
        std::error_code error;
        if (!std::filesystem::is_directory(path, error)) {
            files.push_back({path, {}});
            continue;
        }
        std::vector<std::string> cards;
        if (!folderCards(path, cards)) {
            printError(locale, "velmor: Das Verzeichnis " + fileNameForMessage(path, locale) +
                                   " kann nicht gelesen werden.\n");
            return false;
        }
        if (cards.empty()) {
            printError(locale, "velmor: Das Verzeichnis " + fileNameForMessage(path, locale) +
                                   " enthält keine .vcf-Datei.\n"_cp);
            return false;
        }
        for (std::string& card : cards) files.push_back({std::move(card), {}});
    }
    for (ImportFile& file : files)
        if (!lookAtImportFile(file, locale)) return false;
    return true;
}

int runExchange(int store, const CommandLine& c, const std::vector<ImportFile>& importFiles,
                const text::LocaleText& locale) {
    // The long modes stop between two entries on SIGINT and SIGTERM.
    std::optional<StopSignals> stop;
    if (c.mode == ProgramMode::Import || c.mode == ProgramMode::ExportVcard || c.mode == ProgramMode::ExportCsv)
        stop.emplace();
    switch (c.mode) {
    case ProgramMode::ExportVcard:
    case ProgramMode::ExportCsv:
        loadSettingsOf(programFile(), settings());
        if (c.mode == ProgramMode::ExportVcard && namesFolder(c.file)) return exportFolder(store, c, locale);
        return exportAll(store, c, locale);
    case ProgramMode::Search: return search(store, c, locale);
    case ProgramMode::Birthdays: return birthdays(store, c, locale);
    case ProgramMode::Import: return importAll(store, c, importFiles, locale);
    case ProgramMode::MuttQuery:
    case ProgramMode::AercQuery: return mailQuery(store, c, locale);
    case ProgramMode::Sync: break;
    case ProgramMode::Card:
    case ProgramMode::Lookup:
    case ProgramMode::Help:
    case ProgramMode::Version:
    case ProgramMode::WrongUse: break;
    }
    dbClose(store);
    return kFailed;   // not an exchange mode: never called so
}
