// The address book's exchange on the command line: vCard and CSV out and
// in, the search in every field, the upcoming birthdays and the mail
// programs' queries.
//
//   velmor --export vcard [FILE]          every address as vCard 4.0
//   velmor --export csv [FILE] [--separator C]
//   velmor --export vcard|vcard3 DIR      one <UID>.vcf per address
//   velmor --import [--update] FILE|DIR...  vCards (2.1, 3.0, 4.0) or CSV
//   velmor --search TEXT...               every address that holds TEXT
//   velmor --birthdays [DAYS]             birthdays from today on (14 days)
//   velmor --mutt-query|--aerc-query TEXT the e-mail addresses for mutt, aerc
//
// Every vCard goes out with its address's UID (book/uid_store.h): the
// exports give UIDs under the UID file's lock and save them; the import
// keeps the UIDs its cards bring.
//
// The command line is read by app/command_line.h; the modes here get it
// read and checked.
//
// Contract
// - Results go to standard output (an export without FILE, the search, the
//   birthdays), diagnostics to standard error, German, in the locale's
//   character set. Exit codes: 0 done, 1 failed (no store, a file that
//   cannot be read or written, an add the store refused); wrong use (2)
//   is told before, by the command line.
// - The store is opened only to read, except by --import, which holds it
//   as the card does (and is refused beside a running card).
// - An export to FILE goes through OutputFile (store/output_file.h):
//   written beside it and renamed over it when complete, so a failed export
//   leaves the old file as it was; a link, a FIFO or another user's file
//   under the name is refused.
// - The import looks at the start of every file before it touches the
//   store: a file that cannot be read, is no text (UTF-16, binary), is
//   neither vCard nor CSV, or is a CSV whose first line names no column,
//   changes nothing. The files are then imported one after another, each
//   with its summary line, each read a line at a time
//   (exchange/import_source.h) up to the size it had when opened. Exit 1
//   when an entry was refused or not stored, or a file could not be read
//   to its end or grew meanwhile.
// - The import names every entry not taken over and every value not kept
//   whole on a line of its own (importNoticeText), then prints its summary
//   (importSummaryText). On a terminal more than kNoticesOnTerminal such
//   lines go into "importbericht.txt" in the working directory (written
//   beside and renamed, as an export), and the summary names that file.
// - SIGINT and SIGTERM during --import and --export (app/stop_signals.h)
//   stop the run between two entries: the import commits and settles what
//   it took and prints its summary ("Import abgebrochen nach dem Eintrag
//   aus Zeile N: ..."), an export drops its unfinished file (or stops
//   writing to standard output, also while a write waits for a reader);
//   the exit code is 128 + the signal (130, 143).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "exchange/import_run.h"
#include "text/locale_text.h"

// One file of an import, looked at.
struct ImportFile {
    std::string path;
    bool vcard = false;   // else CSV
};

// Before the store is opened: looks at the start of each of the import's
// files, a folder's *.vcf files in name order in its place. false (with
// the message told) when one cannot be read or is no file the import takes,
// or a folder holds no card: then nothing is imported.
bool loadImportFiles(const CommandLine& command, std::vector<ImportFile>& files, const text::LocaleText& locale);

// A file name of the command line for a message (CP437).
std::string fileNameForMessage(const std::string& path, const text::LocaleText& locale);

// The import's words (CP437): the summary's line with its line end, and a
// line of the list of what was not taken over or not kept whole (without).
inline constexpr const char* kImportReportFile = "importbericht.txt";
inline constexpr std::size_t kNoticesOnTerminal = 20;
std::string importSummaryText(const exchange::ImportSummary& summary);
std::string importNoticeText(const exchange::ImportNotice& notice);

// Runs the command (ExportVcard, ExportCsv, Import, Search or Birthdays) on
// the open store (dbOpen for --import, else dbOpenToRead) and closes the
// store; the exit code.
int runExchange(int store, const CommandLine& command, const std::vector<ImportFile>& importFiles,
                const text::LocaleText& locale);
