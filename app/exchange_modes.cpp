#include "app/exchange_modes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "app/console.h"
#include "app/lookup.h"
#include "book/db.h"
#include "book/settings.h"
#include "calendar/calendar.h"
#include "exchange/birthdays.h"
#include "exchange/csv_exchange.h"
#include "exchange/import_run.h"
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

int exportAll(int store, const CommandLine& c, const text::LocaleText& locale) {
    Output out(c.file);
    if (!out.opened()) {
        printError(locale, "velmor: " + nameOf(c.file, locale) + " kann nicht geschrieben werden: " +
                               whyNotWritten(out.fault()) + ".\n");
        dbClose(store);
        return kFailed;
    }
    const bool vcard = c.mode == ProgramMode::ExportVcard;
    const exchange::VcardContext context(settings(), workingDirectory());
    if (!vcard) out.buffer() = exchange::csvHeader(settings(), c.separator);
    StoreWalk walk(store);
    bool written = true;
    walk.forEach([&](const AddressRecord& record) {
        if (vcard) exchange::appendVcard(record, context, out.buffer());
        else exchange::appendCsvLine(record, c.separator, out.buffer());
        if (!out.full()) return;
        walk.pause();
        written = out.flush() && written;
        walk.resume();
    });
    const bool damaged = walk.damaged();
    dbClose(store);
    if (damaged) {
        // The file keeps what it had: the new one is dropped unfinished.
        printDamagedStore(locale, c.file.empty() ? "Die Ausgabe ist unvollständig"_cp
                                                 : nameOf(c.file, locale) + " wurde nicht geschrieben");
        return kFailed;
    }
    written = out.finish() && written;
    if (!written) {
        printError(locale, "velmor: " + nameOf(c.file, locale) + " konnte nicht vollständig geschrieben werden: "_cp +
                               whyNotWritten(out.fault()) + ".\n");
        return kFailed;
    }
    return kDone;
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

constexpr const char* kWeekdays[7] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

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
        std::snprintf(head, sizeof head, "%s %s  wird %d  ", kWeekdays[e.birthday.on.weekday % 7], e.birthday.on.text,
                      e.birthday.age);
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

std::string summaryText(const exchange::ImportSummary& s) {
    const exchange::ImportTally& t = s.tally;
    std::string text = "Import: " + std::to_string(t.taken) + " übernommen, "_cp + std::to_string(t.stored) +
                       " schon vorhanden, " + std::to_string(t.intoNote) + " Werte in die Notiz, " +
                       std::to_string(t.cut) + " gekürzt oder ausgelassen, "_cp + std::to_string(t.replaced) +
                       " Zeichen ersetzt, " + std::to_string(t.refused) + " abgelehnt";
    if (t.failed > 0) text += ", " + std::to_string(t.failed) + " nicht gespeichert";
    if (s.diskFull) text += " (das Laufwerk ist voll, ab Zeile " + std::to_string(s.fullAt) + ")";
    if (s.lostAt > 0)
        text += " (die Adressendatei konnte nicht gespeichert werden, ab Zeile " + std::to_string(s.lostAt) + ")";
    if (!s.refusals.empty()) {
        text += " (";
        for (std::size_t i = 0; i < s.refusals.size(); ++i)
            text += (i > 0 ? "; " : "") + ("Zeile " + std::to_string(s.refusals[i].line) + ": " + s.refusals[i].reason);
        if (t.refused > std::int64_t(s.refusals.size())) text += "; ...";
        text += ")";
    }
    return text + ".\n";
}

int importFile(int store, const std::string& bytes, const text::LocaleText& locale) {
    loadSettingsOf(programFile(), settings());
    ImportProgressLine progress(locale);
    const exchange::ImportSummary summary = exchange::importEntries(store, bytes, settings(), progress.callback());
    const bool closed = dbClose(store) == 1;
    progress.clear();
    printError(locale, summaryText(summary));
    return summary.tally.failed > 0 || !closed ? kFailed : kDone;
}

}  // namespace

bool loadImportFile(const CommandLine& c, std::string& bytes, const text::LocaleText& locale) {
    std::FILE* file = ui::openUserFileStream(c.file.c_str());
    if (file == nullptr) {
        printError(locale, "velmor: " + fileNameForMessage(c.file, locale) + " kann nicht gelesen werden: " +
                               (errno == EINVAL ? std::string("keine Datei") : std::strerror(errno)) + "\n");
        return false;
    }
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.append(chunk, n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    if (!ok) {
        printError(locale, "velmor: " + fileNameForMessage(c.file, locale) + " kann nicht gelesen werden.\n");
        return false;
    }
    if (!exchange::looksLikeVcard(bytes) && bytes.find_first_of(",;\t|") == std::string::npos) {
        printError(locale, "velmor: " + fileNameForMessage(c.file, locale) + " ist weder vCard noch CSV.\n");
        return false;
    }
    return true;
}

int runExchange(int store, const CommandLine& c, const std::string& importBytes, const text::LocaleText& locale) {
    switch (c.mode) {
    case ProgramMode::ExportVcard:
    case ProgramMode::ExportCsv: loadSettingsOf(programFile(), settings()); return exportAll(store, c, locale);
    case ProgramMode::Search: return search(store, c, locale);
    case ProgramMode::Birthdays: return birthdays(store, c, locale);
    case ProgramMode::Import: return importFile(store, importBytes, locale);
    case ProgramMode::Card:
    case ProgramMode::Lookup:
    case ProgramMode::Help:
    case ProgramMode::Version:
    case ProgramMode::WrongUse: break;
    }
    dbClose(store);
    return kFailed;   // not an exchange mode: never called so
}
