// The program entry: reads the command line (app/command_line.h), prepares
// the address store, then runs the console lookup (words), an exchange mode
// or the windowed start (no words).
#include <clocale>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/command_line.h"
#include "app/console.h"
#include "app/exchange_modes.h"
#include "app/lookup.h"
#include "app/sync_mode.h"
#include "book/address.h"
#include "book/db.h"
#include "book/settings.h"
#include "card/info.h"
#include "card/winmain.h"
#include "store/fileops.h"
#include "text/cp437.h"

namespace {

// Creates the store files unless they exist. The store gives 0 both for an
// existing store and for a data file that cannot be created; only the
// second is a failure worth telling. Returns false when it failed.
bool createAddressStore(const text::LocaleText& locale) {
    const int created = dbCreateAddressStore();
    if (created == -1 || (created == 0 && ::access(addressDataFile().c_str(), F_OK) != 0)) {
        printError(locale, "Adressendatei konnte nicht erstellt werden !\n");
        return false;
    }
    return true;
}

// A store file that exists but is no regular file (a directory, a FIFO, a
// device) can neither be created nor opened: it is named as such.
bool tellNonFiles(const text::LocaleText& locale) {
    bool found = false;
    for (const std::string& file : addressStoreFiles()) {
        struct stat info {};
        if (::stat(file.c_str(), &info) != 0 || S_ISREG(info.st_mode)) continue;
        const std::string what = S_ISDIR(info.st_mode) ? ", sondern ein Verzeichnis" : "";
        printError(locale, file + " ist keine Datei" + what + ".\n");
        found = true;
    }
    return found;
}

// The store files open for reading and writing: a file the user may not
// write is no damage, and a repair would not help.
bool storeFilesWritable() {
    for (const std::string& file : addressStoreFiles()) {
        if (::access(file.c_str(), F_OK) == 0 && ::access(file.c_str(), R_OK | W_OK) != 0) return false;
    }
    return true;
}

// Why there is no store to work on, told before any screen is set up: the
// card would fail every command, the lookup would find nothing.
void tellMissingStore(const text::LocaleText& locale) {
    if (tellNonFiles(locale)) return;
    if (::access(addressDataFile().c_str(), F_OK) != 0) {
        if (::access(".", W_OK | X_OK) != 0)
            printError(locale, "In diesem Verzeichnis dürfen Sie keine Dateien anlegen.\n"_cp);
        else
            printError(locale, "Die Adressendatei fehlt und kann hier nicht angelegt werden.\n");
        return;
    }
    if (!storeFilesWritable()) {
        printError(locale, "Die Adressendatei kann nicht geöffnet werden: Ihnen fehlt das Recht, sie zu "
                           "lesen und zu schreiben.\n"_cp);
        return;
    }
    // A store whose files are there but do not open was damaged or not
    // closed properly (a file left dirty).
    printError(locale,
               "Die Adressendatei ist beschädigt oder wurde nicht ordnungsgemäß geschlossen.\n"
               "Reparieren Sie sie mit: velmor-check --repair\n"_cp);
}

// 0, or 1 when the output could not be written whole (a full disk, a closed
// pipe, standard output closed): a script must not take a lost list for
// the addresses.
int runConsoleLookup(int store, const std::string& words, const text::LocaleText& locale) {
    loadSettingsOf(programFile(), settings());
    std::string searchText;
    WalkOutcome outcome;
    TerminalConsole console(locale);
    // A word with a character that CP437 lacks matches no address.
    if (locale.toCp437(words, searchText)) {
        if (searchText.size() >= std::size_t(kSearchTextSize)) searchText.resize(kSearchTextSize - 1);
        outcome = consoleLookup(store, searchText, settings().copyFieldMask, console);
    }
    dbClose(store);  // lets the card go ahead before the output may block
    console.flush();
    if (!console.whole()) {
        printLostOutput(locale);
        return 1;
    }
    if (outcome.damaged) {
        printDamagedStore(locale, "Die Ausgabe ist unvollständig"_cp);
        return 1;
    }
    // Standard output stays empty, as scripts expect; the person is told.
    if (outcome.printed == 0) printError(locale, "Keine Adresse gefunden.\n");
    return 0;
}

// German, CP437; the program file's path goes in at "%s".
const char* const kUsage =
    "Aufruf: velmor                     die Adresskarte im Terminal öffnen\n"
    "        velmor NAME [VORNAME]      Adressen suchen und ausgeben\n"
    "        velmor --search TEXT       in allen Feldern und der Notiz suchen\n"
    "        velmor --birthdays [TAGE]  Geburtstage von heute an (14 Tage)\n"
    "        velmor --export vcard|vcard3|csv [DATEI|VERZEICHNIS] [--separator ';']\n"
    "        velmor --import [--update] DATEI|VERZEICHNIS...   vCards oder CSV übernehmen\n"
    "        velmor --mutt-query TEXT | --aerc-query TEXT   E-Mail-Adressen für mutt, aerc\n"
    "        velmor --sync [URL]        mit einem CardDAV-Adressbuch abgleichen\n"
    "        velmor --help | --version\n"
    "\n"
    "Ohne Wörter zeigt velmor die Adresskarte (ein Terminal von mindestens\n"
    "80 x 25 Zeichen; F1 zeigt dort die Tasten).\n"
    "\n"
    "Mit Wörtern gibt velmor jede Adresse aus, deren Name mit diesen Wörtern\n"
    "beginnt (Groß- und Kleinschreibung zählen), und endet; im Terminal\n"
    "seitenweise, in eine Datei oder Pipe ohne Pause. Findet es so keine,\n"
    "sucht es ohne Rücksicht auf die Schreibung und nimmt mehrere Wörter\n"
    "auch als Name und Vorname (velmor Bauer Klaus), danach als Vorname und\n"
    "Name (velmor Klaus Bauer). Welche Felder ausgegeben werden, legt in der\n"
    "Adresskarte \"Einstellungen\", \"Was wird auf Disk kopiert\" fest. Findet\n"
    "velmor nichts, meldet es \"Keine Adresse gefunden.\" auf der Fehlerausgabe.\n"
    "\n"
    "--search sucht TEXT in jedem Feld und der Notiz, ohne Rücksicht auf\n"
    "Schreibung und Akzente (ä findet a und ae, ß findet ss), und gibt die\n"
    "Treffer aus wie die Suche nach Namen (velmor --search hamburg).\n"
    "--birthdays listet, wer von heute an in TAGE Tagen (0 bis 365)\n"
    "Geburtstag hat, zuerst den nächsten, mit dem Alter, das er erreicht;\n"
    "der 29. Februar zählt in Jahren ohne ihn am 28. Februar.\n"
    "--export vcard schreibt jede Adresse als vCard 4.0, --export csv als\n"
    "CSV (UTF-8, Komma; --separator ';' für Tabellen auf Deutsch) mit den\n"
    "Feldnamen als erster Zeile, in DATEI oder auf die Standardausgabe;\n"
    "vcard3 schreibt vCard 3.0. In ein VERZEICHNIS kommt je Adresse eine\n"
    "Datei UID.vcf. Jede Karte trägt eine UID, die bei jedem Export\n"
    "dieselbe bleibt (in adrdat.uid neben der Adressendatei).\n"
    "--import liest vCards (2.1, 3.0, 4.0) oder CSV anderer Programme;\n"
    "was kein eigenes Feld hat oder zu lang für sein Feld ist, kommt (ganz)\n"
    "in die Notiz. Eine schon gespeicherte Adresse (gleicher Name und\n"
    "Vorname) wird nicht übernommen. Auf der Fehlerausgabe nennt je eine\n"
    "Zeile, was nicht oder nicht ganz übernommen wurde, zuletzt eine die\n"
    "Zahlen; im Terminal steht eine lange Liste in importbericht.txt.\n"
    "--mutt-query und --aerc-query geben die E-Mail-Adressen der passenden\n"
    "Adressen für mutt (query_command) und aerc (address-book-cmd) aus.\n"
    "--sync URL gleicht die Adressen in beide Richtungen mit dem CardDAV-\n"
    "Adressbuch unter URL ab (Benutzer und Kennwort aus ~/.netrc); später\n"
    "genügt --sync. Ein anderer Server nur mit --neuer-server. Stand des\n"
    "Abgleichs: adrdat.sync.\n"
    "\n"
    "  -h, --help    zeigt diesen Text\n"
    "  --version     zeigt die Version\n"
    "  --            was folgt, sind Suchwörter\n"
    "\n"
    "Die Adressen liegen im aktuellen Verzeichnis in adrdat.dt, adrdat.nx0,\n"
    "adrdat.nx1 und adrdat.nx2; fehlen sie, legt velmor sie an. Die\n"
    "Einstellungen (Sortierung, Bildanzeige, Feldauswahl, Feldnamen) stehen\n"
    "am Ende der Programmdatei, wenn sie Ihnen gehört, sonst in\n"
    "~/.config/velmor/einstellungen. Hier:\n"
    "  %s\n"
    "Eine beschädigte Adressendatei prüft und repariert velmor-check\n"
    "(velmor-check --help). Mehr in man velmor.\n"
    "\n"
    "Ergebnis: 0; 1, wenn die Adressendatei nicht geöffnet, der Bildschirm\n"
    "nicht eingerichtet, eine Datei nicht gelesen oder die Ausgabe nicht\n"
    "vollständig geschrieben werden kann; 2 bei falschem Aufruf, etwa einer\n"
    "unbekannten Option (ein Name, der mit \"-\" beginnt, steht hinter --).\n"_cp;

bool flushed() { return std::fflush(stdout) == 0 && !std::ferror(stdout); }

// Both answers touch no file: they come before the store is created and
// the settings are loaded.
int printUsage(const text::LocaleText& locale) {
    const std::string_view usage = kUsage;
    const std::size_t at = usage.find("%s");
    const std::string head = locale.fromCp437(usage.substr(0, at));
    const std::string tail = locale.fromCp437(usage.substr(at + 2));
    std::fputs(head.c_str(), stdout);
    std::fputs(settingsFileOf(programFile()).c_str(), stdout);   // a file name, as the file system has it
    std::fputs(tail.c_str(), stdout);
    return flushed() ? 0 : 1;
}

int printVersion() {
    std::printf("velmor %.*s\n", int(kVersionNumber.size()), kVersionNumber.data());
    return flushed() ? 0 : 1;
}

// The windowed program holds the store for its whole run; the lookup only
// reads it, beside a card in another terminal.
bool tellLockFault(const text::LocaleText& locale) {
    switch (dbLockFault()) {
    case BtLockFault::None: return false;
    case BtLockFault::HeldElsewhere:
        printError(locale, "Die Adressendatei wird schon von einem anderen Velmor benutzt.\n");
        return true;
    case BtLockFault::NoLocks:
        printError(locale, "Die Adressendatei liegt auf einem Dateisystem ohne Sperren: Velmor kann sie "
                           "dort nicht vor einem zweiten Programm schützen.\n"_cp);
        return true;
    }
    return false;
}

// A store opened to read on a file system without locks: every mode that
// reads beside a card says once that it cannot notice the card's writes.
void warnWithoutLocks(const text::LocaleText& locale) {
    if (dbLockFault() != BtLockFault::NoLocks) return;
    printError(locale, "Die Adressendatei liegt auf einem Dateisystem ohne Sperren: Ein Velmor, das "
                       "gleichzeitig in sie schreibt, wird nicht bemerkt.\n"_cp);
}

// The store for an exchange mode: held like the card's for the import,
// else opened to read beside a card. 0 with the reason told.
int openForExchange(const CommandLine& command, const text::LocaleText& locale) {
    if (!createAddressStore(locale)) return 0;
    const int store = command.mode == ProgramMode::Import ? dbOpen(kAddressStore) : dbOpenToRead(kAddressStore);
    if (store == 0 && !tellLockFault(locale)) tellMissingStore(locale);
    if (store != 0) warnWithoutLocks(locale);
    return store;
}

int runExchangeMode(const CommandLine& command, const text::LocaleText& locale) {
    std::vector<ImportFile> importFiles;
    if (command.mode == ProgramMode::Import && !loadImportFiles(command, importFiles, locale)) return 1;
    const int store = openForExchange(command, locale);
    if (store == 0) return 1;
    return runExchange(store, command, importFiles, locale);
}

// The sync holds the store as the card does.
int runSync(const CommandLine& command, const text::LocaleText& locale) {
    if (!createAddressStore(locale)) return 1;
    const int store = dbOpen(kAddressStore);
    if (store == 0) {
        if (!tellLockFault(locale)) tellMissingStore(locale);
        return 1;
    }
    return runSyncMode(store, command, locale);
}

// Words: the console lookup; none: the windowed address card.
int runLookupOrCard(const std::string& words, const text::LocaleText& locale) {
    const bool created = createAddressStore(locale);
    const int store = !created ? 0 : words.empty() ? dbOpen(kAddressStore) : dbOpenToRead(kAddressStore);
    if (store == 0 && tellLockFault(locale)) return 1;
    // A store left dirty by a cut: the card offers its repair; the lookup
    // only reads and keeps the hint.
    if (store == 0 && words.empty() && dbAddressStoreLeftDirty()) {
        if (const std::optional<int> exitCode = windowedStartOverDirtyStore(words.c_str())) return *exitCode;
        if (tellLockFault(locale)) return 1;  // taken by another program meanwhile
    }
    if (store == 0) {
        tellMissingStore(locale);
        return 1;
    }
    if (!words.empty()) {
        warnWithoutLocks(locale);
        return runConsoleLookup(store, words, locale);
    }
    return windowedStart(store, words.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (!prepareProcessForFiles()) return 1;
    // Only the character set: loading the locale's other categories would
    // cost a lookup more file opens than the lookup itself makes.
    std::setlocale(LC_CTYPE, "");
    resolveProgramFile();
    const text::LocaleText locale;

    const CommandLine line = readCommandLine(argc, argv, locale);
    switch (line.mode) {
    case ProgramMode::Help: return printUsage(locale);
    case ProgramMode::Version: return printVersion();
    case ProgramMode::WrongUse: return tellWrongUse(line.wrongUse, locale);
    case ProgramMode::Card:
    case ProgramMode::Lookup: return runLookupOrCard(line.words, locale);
    case ProgramMode::ExportVcard:
    case ProgramMode::ExportCsv:
    case ProgramMode::Import:
    case ProgramMode::Search:
    case ProgramMode::Birthdays:
    case ProgramMode::MuttQuery:
    case ProgramMode::AercQuery: break;
    case ProgramMode::Sync: return runSync(line, locale);
    }
    return runExchangeMode(line, locale);
}
