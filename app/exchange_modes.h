// The address book's exchange on the command line: vCard and CSV out and
// in, the search in every field and the upcoming birthdays.
//
//   velmor --export vcard [FILE]          every address as vCard 4.0
//   velmor --export csv [FILE] [--separator C]
//   velmor --import FILE                  vCards (2.1, 3.0, 4.0) or CSV
//   velmor --search TEXT...               every address that holds TEXT
//   velmor --birthdays [DAYS]             birthdays from today on (14 days)
//
// Contract
// - Results go to standard output (an export without FILE, the search, the
//   birthdays), diagnostics to standard error, German, in the locale's
//   character set. Exit codes: 0 done, 1 failed (no store, a file that
//   cannot be read or written, an add the store refused), 2 wrong use.
// - The store is opened only to read, except by --import, which holds it
//   as the card does (and is refused beside a running card).
// - An export to FILE goes through OutputFile (store/output_file.h):
//   written beside it and renamed over it when complete, so a failed export
//   leaves the old file as it was; a link, a FIFO or another user's file
//   under the name is refused.
// - The import reads the whole file before it touches the store: a file
//   that cannot be read, or is neither vCard nor CSV, changes nothing.
#pragma once

#include <string>

#include "book/address.h"
#include "exchange/birthdays.h"
#include "ui/locale_text.h"

enum class ExchangeMode { None, ExportVcard, ExportCsv, Import, Search, Birthdays };

struct ExchangeCommand {
    ExchangeMode mode = ExchangeMode::None;
    std::string file;          // --export's FILE ("" for standard output), --import's FILE
    char separator = ',';      // --export csv
    std::string words;         // --search, in the locale's character set
    int days = exchange::kDefaultBirthdayDays;   // --birthdays
    std::string wrongUse;      // CP437: what is wrong with the words (exit 2)
};

// The exchange options among the words (before "--"); mode None and no
// wrongUse when there are none, or when "--help", "-h" or "--version" is
// among them. Besides an exchange option no other word may stand.
ExchangeCommand readExchangeCommand(int argc, const char* const* argv);

// Before the store is opened: reads the import's file whole. false (with
// the message told) when it cannot be read.
bool loadImportFile(const ExchangeCommand& command, std::string& bytes, const ui::LocaleText& locale);

// A file name of the command line for a message (CP437).
std::string fileNameForMessage(const std::string& path, const ui::LocaleText& locale);

// Runs the command on the open store (dbOpen for --import, else
// dbOpenToRead) and closes the store; the exit code.
int runExchange(int store, const ExchangeCommand& command, const std::string& importBytes,
                const ui::LocaleText& locale);
