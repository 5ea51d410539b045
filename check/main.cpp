// velmor-check: verifies a store and, with --repair, rebuilds it.
//
//   velmor-check [-v] [base]            verify (base: "adrdat")
//   velmor-check --repair [-v] [base]   repair (rules in store/repair.h)
//
// Exit codes, both modes: 0 the store is sound (after the repair), 1 it has
// faults (or the repair failed or left faults), 2 it cannot be read (no data
// file, a layout that cannot be told, a bad name) or the command line is
// wrong. Messages are German, in the locale's character set; the faults go
// to standard output, failures of the tool itself to standard error.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "book/address.h"
#include "book/uid_store.h"
#include "check/messages.h"
#include "exchange/sync_state.h"
#include "store/bt.h"
#include "store/check.h"
#include "store/fileops.h"
#include "store/repair.h"
#include "text/cp437.h"
#include "text/locale_text.h"

namespace {

// main ends with one of these three codes, and kHelp spells the same numbers out for the user, so
// a change here needs one there too.
constexpr int kSound = 0;
// A repair that was refused or gave up also ends with 1, for instance when a file is a link, a
// backup cannot be made or velmor has the store in use.
constexpr int kFaulty = 1;
constexpr int kUnreadable = 2;
// Counted in bytes. The message in main writes the 60 out as text, so both must change together.
constexpr int kMaxBase = 60;

const char* const kHelp =
    "Aufruf: velmor-check [--repair] [-v] [Datenbank]\n"
    "\n"
    "Prüft die Datenbank (Vorgabe \"adrdat\": adrdat.dt und adrdat.nx0 ...) ohne sie\n"
    "zu verändern und nennt jeden gefundenen Fehler.\n"
    "\n"
    "  --repair   baut die Datenbank aus ihren Datensätzen neu auf\n"
    "  -v         nennt zu jedem Fehler auch die technische Angabe (englisch)\n"
    "  --help     zeigt diesen Text\n"
    "\n"
    "Ergebnis: 0 in Ordnung, 1 fehlerhaft (oder Reparatur gescheitert),\n"
    "2 nicht lesbar (keine Datendatei, Aufbau nicht erkennbar) oder falscher Aufruf.\n"
    "\n"
    "Die Reparatur (nur, während velmor nicht läuft):\n"
    " - ändert nichts, wenn eine Datei der Datenbank ein symbolischer Verweis ist:\n"
    "   reparieren Sie dann dort, wo die Dateien liegen;\n"
    " - kopiert zuerst jede Datei der Datenbank nach NAME.bak; ist eine solche\n"
    "   Sicherung schon vorhanden, nach NAME.bak1, NAME.bak2 ... (nie überschrieben);\n"
    " - lässt jeden Datensatz an seiner Stelle. Ein Satz, der nach den ersten vier\n"
    "   Bytes nur Nullen enthält, gilt als frei (so sieht ein gelöschter Satz aus);\n"
    "   ein am Dateiende abgeschnittener Satz wird verworfen;\n"
    " - verkettet die freien Sätze aufsteigend (der kleinste wird zuerst wieder\n"
    "   belegt) und schreibt den Dateikopf neu;\n"
    " - baut jede Indexdatei neu auf, die Schlüssel in der Reihenfolge der Satz-\n"
    "   nummern: gleiche Schlüssel stehen danach in dieser Reihenfolge. In einem\n"
    "   Index ohne gleiche Schlüssel wird ein Satz, dessen Schlüssel schon ein\n"
    "   Satz mit kleinerer Nummer trägt, freigegeben (er bleibt in der Sicherung);\n"
    " - entfernt Indexdateien, zu denen kein Schlüssel gehört;\n"
    " - nimmt bei unlesbarem Kopfsatz den Aufbau des Adressbuchs an (1191 Bytes,\n"
    "   drei Schlüssel), wenn die Satzlänge dazu passt, sonst bricht sie ab.\n"
    "Eine unterbrochene Reparatur lässt die Datenbank gesperrt; ein neuer Aufruf\n"
    "von velmor-check --repair vollendet sie.\n"
    "\n"
    "Neben der Datenbank stehen in NAME.uid die UIDs der Adressen (für andere\n"
    "Programme). Die Prüfung nennt Einträge, die zu keiner Adresse gehören, und\n"
    "unlesbare Zeilen; die Reparatur entfernt sie (eine Adresse ohne Eintrag\n"
    "bekommt beim nächsten Export eine neue UID).\n"
    "In NAME.sync steht der Stand des Abgleichs mit einem CardDAV-Server. Ist er\n"
    "nicht lesbar, nennt ihn die Prüfung, und die Reparatur legt ihn als\n"
    "NAME.sync.bak beiseite: der nächste Abgleich vergleicht dann alle Karten,\n"
    "keine Adresse geht verloren.\n"_cp;

struct Options {
    bool repair = false;
    bool verbose = false;
    bool help = false;
    std::string base = "adrdat";
};

// Where the locale's set lacks a letter, the German ones are spelt out.
const char* spelt(unsigned char c) {
    // The codes are CP437, the set that fromCp437 reads: 0x81 gives "ue", so "für" comes out as
    // "fuer". A character not listed here becomes a single question mark.
    switch (c) {
    case 0x84: return "ae";
    case 0x94: return "oe";
    case 0x81: return "ue";
    case 0x8E: return "Ae";
    case 0x99: return "Oe";
    case 0x9A: return "Ue";
    case 0xE1: return "ss";
    default: return "?";
    }
}

class Output {
public:
    // Raw bytes (names from the command line) and CP437 text.
    Output& raw(const std::string& text) {
        // Not converted: a name typed by the user is already in the terminal's own bytes, and
        // reading it as CP437 would garble its letters.
        line_ += text;
        return *this;
    }
    Output& text(const std::string& cp437Text) {
        line_ += locale_.fromCp437(cp437Text);
        return *this;
    }
    void to(std::FILE* stream) {
        line_ += '\n';
        std::fwrite(line_.data(), 1, line_.size(), stream);
        line_.clear();
    }

private:
    text::LocaleText locale_{text::currentCodeset(), spelt};
    std::string line_;
};

// Made at its first use, after main has set the locale.
Output& out() {
    static Output output;
    return output;
}

bool parse(int argc, char** argv, Options& options) {
    // baseGiven is needed beside options.base, because the default name already fills that field
    // and it could not show that a second name was given.
    bool baseGiven = false, optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnd && arg == "--") {
            // Everything behind "--" is taken as a name, so "velmor-check -- -x" checks the store
            // "-x".
            optionsEnd = true;
        } else if (!optionsEnd && arg == "--repair") {
            options.repair = true;
        } else if (!optionsEnd && (arg == "-v" || arg == "--verbose")) {
            options.verbose = true;
        } else if (!optionsEnd && (arg == "-h" || arg == "--help")) {
            // Parsing goes on after --help, so a wrong argument behind it still ends in an error
            // and not in the help text.
            options.help = true;
        } else if (!optionsEnd && arg.size() > 1 && arg[0] == '-') {
            // Only arguments longer than one character get here; a lone "-" is taken as a store
            // name.
            out().text("velmor-check: unbekannte Angabe "_cp).raw(arg).text(" (Hilfe: velmor-check --help)"_cp).to(stderr);
            return false;
        } else if (baseGiven) {
            out().text("velmor-check: nur eine Datenbank angeben (Hilfe: velmor-check --help)"_cp).to(stderr);
            return false;
        } else {
            options.base = arg;
            baseGiven = true;
        }
    }
    return true;
}

// The data file is missing, unreadable or no file at all: nothing to check.
bool dataFileMissing(const CheckReport& report) {
    // Only the first fault is looked at, and a file number below 0 stands for the data file. A
    // missing index file has a number from 0 up, so it stays an ordinary fault (code 1) and does
    // not make the store unreadable.
    if (report.faults.empty() || report.faults.front().file >= 0) return false;
    const CheckFaultKind kind = report.faults.front().kind;
    return kind == CheckFaultKind::MissingFile || kind == CheckFaultKind::NotAFile;
}

void cannotRead(const std::string& base, const CheckReport& report) {
    // repair also calls this for a bad name, where the first fault may be of another kind; the
    // wording for a missing or unreadable file is used then.
    const bool noFile = !report.faults.empty() && report.faults.front().kind == CheckFaultKind::NotAFile;
    out().text("velmor-check: Die Datendatei \""_cp)
        .raw(btDataFileName(base))
        .text(noFile ? "\" ist keine Datei, sondern ein Verzeichnis, eine FIFO oder ein Gerät."_cp
                     : "\" fehlt oder kann nicht gelesen werden."_cp)
        .to(stderr);
}

void listFaults(const std::string& base, const CheckReport& report, bool verbose) {
    for (const CheckFault& fault : report.faults) {
        // The base goes out raw and faultLocation begins with the dot, so the pieces join to a
        // line such as "adrdat.nx1, Knoten 17: ...".
        out().raw(base).text(faultLocation(fault) + ": " + faultSentence(fault)).to(stdout);
        if (verbose) out().raw("    (" + describeFault(fault) + ")").to(stdout);
    }
    if (report.truncated) out().text("... weitere Fehler sind nicht aufgeführt."_cp).to(stdout);
}

// Only 1 takes the singular, so 0 gives "0 Indexe". The result is passed to Output::text, so both
// words must be CP437.
std::string count(long n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// The two kinds of record of an address store, counted while the store is
// checked: addresses and matchcode list records. A record of another length
// means the store holds no address records, and nothing is told.
struct RecordKinds {
    long addresses = 0;
    long listRecords = 0;
    // Once false it stays false: a single record of another length drops the breakdown for the
    // whole store.
    bool ofAddresses = true;

    // The visitor keeps a pointer to this object, so the object must stay in place until
    // checkStore has returned.
    CheckRecordVisitor counter() {
        return [this](const std::uint8_t* bytes, int length) {
            if (length != kAddressRecordSize) {
                ofAddresses = false;
                return;
            }
            AddressRecord record;
            // Copied, not cast, because the visitor's bytes need not be aligned for an
            // AddressRecord. The length test above keeps the copy within them.
            std::memcpy(&record, bytes, sizeof record);
            ++(isMatchcodeListRecord(record) ? listRecords : addresses);
        };
    }
    // "29 Datensätze (22 Adressen, 7 Matchcode-Listensätze)".
    std::string of(long records) const {
        std::string text = count(records, "Datensatz", "Datensätze"_cp);
        // The breakdown is told only when it adds up, as 22 + 7 = 29 does. If the visitor counted
        // more or fewer records than the caller's total, the total stands alone.
        if (ofAddresses && records > 0 && addresses + listRecords == records)
            text += " (" + count(addresses, "Adresse", "Adressen") + ", " +
                    count(listRecords, "Matchcode-Listensatz", "Matchcode-Listensätze"_cp) + ")";
        return text;
    }
};

// The store's locks for the tool's work: none when the data file cannot be
// opened (the checker then says why); a file system without locks is told
// and the work goes on.
class StoreLock {
public:
    StoreLock(const std::string& base, bool toChange) : handle_(btLockStore(base.c_str(), toChange)) {
        if (handle_ < 0 && btLockFault() == BtLockFault::NoLocks)
            out().text("velmor-check: Das Dateisystem bietet keine Sperren; ein laufendes velmor wird nicht "
                       "bemerkt."_cp)
                .to(stderr);
    }
    ~StoreLock() { release(); }
    // A copy would unlock the same handle a second time.
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    // btLockFault takes no store as argument, so ask this before another lock is tried. It is
    // false when the lock failed for some other reason, such as a file system without locks.
    bool heldElsewhere() const { return handle_ < 0 && btLockFault() == BtLockFault::HeldElsewhere; }
    // May be called early, as repair does; the destructor then runs it again with -1. A negative
    // handle therefore reaches btUnlockStore in ordinary use, also after a lock that was not
    // obtained.
    void release() {
        btUnlockStore(handle_);
        handle_ = -1;
    }

private:
    int handle_;
};

// The UID file beside the store (book/uid_store.h) against the store's
// records: its faults told, and with clean the file rewritten without the
// entries that do not count. A missing file is sound. false when it has
// faults (after clean: when it could not be rewritten).
bool checkUidFile(const std::string& base, bool clean) {
    const std::string file = uidFileName(base);
    std::optional<UidLock> lock;
    if (clean) lock.emplace(base);
    UidStore uids;
    const UidLoad load = uids.load(file);
    if (load == UidLoad::Missing) return true;
    std::map<std::int32_t, StoredKey> records;
    const int store = btOpenToRead(base.c_str());
    const bool walked = store > 0 && storedKeys(store, records);
    if (store > 0) btClose(store);
    if (!walked) {
        out().text("velmor-check: Die UIDs in "_cp).raw(file).text(" wurden nicht geprüft: die Datenbank ist nicht lesbar."_cp).to(stdout);
        return false;
    }
    const UidAudit audit = auditUids(uids, load, records, clean);
    if (audit.ok()) return true;
    if (audit.damaged) out().raw(file).text(": die Datei kann nicht gelesen werden."_cp).to(stdout);
    if (audit.badLines > 0)
        out().raw(file).text(": " + count(long(audit.badLines), "Zeile ist", "Zeilen sind") +
                             " nicht lesbar (die erste: Zeile "_cp + std::to_string(audit.firstBadLine) + ").")
            .to(stdout);
    if (audit.duplicates > 0)
        out().raw(file).text(": " + count(long(audit.duplicates), "Eintrag nennt", "Einträge nennen"_cp) +
                             " einen Satz oder eine UID ein zweites Mal.")
            .to(stdout);
    if (audit.stale > 0)
        out().raw(file).text(": " + count(long(audit.stale), "Eintrag gehört"_cp, "Einträge gehören"_cp) +
                             " zu keiner Adresse (gelöscht, oder der Name passt nicht).")
            .to(stdout);
    if (audit.listRecords > 0)
        out().raw(file).text(": " + count(long(audit.listRecords), "Eintrag gehört"_cp, "Einträge gehören"_cp) +
                             " zu einem Matchcode-Listensatz."_cp)
            .to(stdout);
    if (!clean) return false;
    // Rewritten from what could be read: nothing more can be had from it.
    if (uids.save(file) != OutputFault::None) {
        out().text("velmor-check: "_cp).raw(file).text(" kann nicht neu geschrieben werden."_cp).to(stderr);
        return false;
    }
    out().raw(file).text(" wurde bereinigt: "_cp + count(long(uids.entries().size()), "UID bleibt", "UIDs bleiben") + ".")
        .to(stdout);
    return true;
}

// The sync's state beside the store (exchange/sync_state.h): a file that
// does not read whole is told, and with setAside moved to NAME.sync.bak, so
// that the next sync compares every card. A missing file is sound.
bool checkSyncState(const std::string& base, bool setAside) {
    const std::string file = exchange::syncStateFileOf(base);
    exchange::SyncState state;
    const exchange::SyncStateRead read = exchange::readSyncState(file, state);
    if (read == exchange::SyncStateRead::Missing || read == exchange::SyncStateRead::Read) return true;
    out().raw(file)
        .text(read == exchange::SyncStateRead::Damaged
                  ? ": der Stand des Abgleichs ist beschädigt (der nächste Abgleich vergleicht alle Karten)."_cp
                  : ": die Datei kann nicht gelesen werden."_cp)
        .to(stdout);
    if (!setAside) return false;
    const std::string aside = file + ".bak";
    if (std::rename(file.c_str(), aside.c_str()) != 0) {
        out().text("velmor-check: "_cp).raw(file).text(" kann nicht beiseitegelegt werden."_cp).to(stderr);
        return false;
    }
    out().raw(file).text(" wurde beiseitegelegt: ").raw(aside).text(".").to(stdout);
    return true;
}

// The files beside the store: the UIDs, the sync's state.
bool checkBeside(const std::string& base, bool clean) {
    const bool uids = checkUidFile(base, clean);
    const bool sync = checkSyncState(base, clean);
    return uids && sync;
}

int verify(const Options& o) {
    const StoreLock lock(o.base, false);  // waits while velmor writes a change
    RecordKinds kinds;
    const CheckReport report = checkStore(o.base.c_str(), 1000, kinds.counter());
    if (dataFileMissing(report)) {
        cannotRead(o.base, report);
        return kUnreadable;
    }
    if (report.ok()) {
        out().text("Die Datenbank \""_cp)
            .raw(o.base)
            .text("\" ist in Ordnung: "_cp + kinds.of(report.storedRecords) + ", " +
                  count(report.keyCount, "Index", "Indexe"))
            .text(".")
            .to(stdout);
        if (checkBeside(o.base, false)) return kSound;
        out().text("Reparatur: velmor-check --repair "_cp).raw(o.base).to(stdout);
        return kFaulty;
    }
    listFaults(o.base, report, o.verbose);
    out().text("Die Datenbank \""_cp)
        .raw(o.base)
        .text("\" hat "_cp + count(static_cast<long>(report.faults.size()), "Fehler", "Fehler") +
              (report.truncated ? " (und mehr)" : "") + ". Reparatur: velmor-check --repair ")
        .raw(o.base)
        .to(stdout);
    return kFaulty;
}

void reportRepair(const Options& o, const RepairResult& r) {
    std::string list;
    // The first name goes in without a comma: "a.bak", then "a.bak, b.bak".
    for (const std::string& b : r.backups) list += (list.empty() ? "" : ", ") + b;
    out().text("Sicherungskopien: "_cp).raw(list).to(stdout);
    // The 1191 bytes and three keys are fixed words here and in kHelp, so they have to agree with
    // kAddressRepairLayout.
    if (r.fallbackLayoutAssumed)
        out().text("Der Kopfsatz war unlesbar; der Aufbau des Adressbuchs (1191 Bytes, drei Schlüssel) wurde angenommen."_cp)
            .to(stdout);
    if (r.tornRecord)
        out().text("Die Datendatei endete mitten in einem Satz; dieser unvollständige Satz wurde verworfen."_cp).to(stdout);
    for (const std::int32_t n : r.released)
        out().text("Satz "_cp + std::to_string(n) +
                 " wurde freigegeben: sein Schlüssel steht schon bei einem Satz mit kleinerer Nummer, in einem Index ohne gleiche Schlüssel (er bleibt in der Sicherung)."_cp)
            .to(stdout);
    for (const int i : r.strayIndexes)
        out().text("Die überzählige Indexdatei "_cp).raw(btIndexFileName(o.base, i)).text(" wurde entfernt."_cp).to(stdout);
}

int repair(const Options& o) {
    StoreLock lock(o.base, true);
    if (lock.heldElsewhere()) {
        out().text("velmor-check: Die Datenbank \""_cp)
            .raw(o.base)
            .text("\" wird gerade von velmor benutzt; beenden Sie velmor vor der Reparatur."_cp)
            .to(stderr);
        return kFaulty;
    }
    const CheckReport before = checkStore(o.base.c_str());
    if (dataFileMissing(before)) {
        cannotRead(o.base, before);
        return kUnreadable;
    }
    if (before.ok()) {
        out().text("Die Datenbank \""_cp).raw(o.base).text("\" ist in Ordnung; es gibt nichts zu reparieren."_cp).to(stdout);
        lock.release();
        return checkBeside(o.base, true) ? kSound : kFaulty;
    }
    const RepairResult r = repairStore(o.base.c_str(), kAddressRepairLayout);
    switch (r.status) {
    case RepairStatus::Repaired: break;
    case RepairStatus::BadName:
    case RepairStatus::NoDataFile:
        cannotRead(o.base, before);
        return kUnreadable;
    case RepairStatus::LinkedFile:
        out().text("velmor-check: \""_cp)
            .raw(r.failedFile)
            .text("\" ist ein symbolischer Verweis; es wurde nichts verändert. Die Reparatur legt Dateien neu an und "
                  "würde Verweise durch eigene Dateien ersetzen: Reparieren Sie die Datenbank dort, wo ihre Dateien "
                  "liegen."_cp)
            .to(stderr);
        return kFaulty;
    case RepairStatus::UnknownLayout:
        if (r.noRecords) {
            out().text("velmor-check: Die Datendatei \""_cp)
                .raw(btDataFileName(o.base))
                .text("\" ist zu kurz für einen einzigen Satz und enthält keine Daten; die Datenbank kann nicht repariert werden. Nach dem Löschen ihrer Dateien legt velmor sie leer neu an."_cp)
                .to(stderr);
            return kUnreadable;
        }
        out().text("velmor-check: Der Aufbau der Datendatei \""_cp)
            .raw(btDataFileName(o.base))
            .text("\" ist nicht zu erkennen (Dateikopf und Kopfsatz unlesbar); die Datenbank kann nicht repariert werden."_cp)
            .to(stderr);
        return kUnreadable;
    case RepairStatus::BackupFailed:
        out().text("velmor-check: Die Sicherungskopie \""_cp)
            .raw(r.failedFile)
            .text("\" kann nicht angelegt werden; es wurde nichts verändert."_cp)
            .to(stderr);
        return kFaulty;
    case RepairStatus::RebuildFailed:
        out().text("velmor-check: Die Reparatur ist an der Datei \""_cp)
            .raw(r.failedFile)
            .text("\" gescheitert. Die Sicherungskopien bleiben erhalten; bitte die Reparatur wiederholen."_cp)
            .to(stderr);
        if (o.verbose) out().raw("    (" + r.detail + ")").to(stderr);
        return kFaulty;
    }
    reportRepair(o, r);
    lock.release();  // the store opens once more to prove the repair
    RecordKinds kinds;
    const CheckReport after = checkStore(o.base.c_str(), 1000, kinds.counter());
    // Opened to read: that proves it as well, also where the file system
    // offers no locks (a store opened to change would be refused there).
    const int store = after.ok() ? btOpenToRead(o.base.c_str()) : 0;
    if (store > 0 && btClose(store) == kBtSuccess) {
        out().text("Die Datenbank \""_cp)
            .raw(o.base)
            .text("\" ist repariert: "_cp + kinds.of(r.records) + ", " +
                  count(r.freeRecords, "freier Satz", "freie Sätze"_cp) + ".")
            .to(stdout);
        return checkBeside(o.base, true) ? kSound : kFaulty;
    }
    listFaults(o.base, after, o.verbose);
    out().text("Nach der Reparatur ist die Datenbank \""_cp).raw(o.base).text("\" noch nicht in Ordnung."_cp).to(stdout);
    return kFaulty;
}

}  // namespace

int main(int argc, char** argv) {
    if (!prepareProcessForFiles()) return kUnreadable;
    std::setlocale(LC_CTYPE, "");  // only the character set is used
    Options options;
    if (!parse(argc, argv, options)) return kUnreadable;
    if (options.help) {
        const std::string help = text::LocaleText(text::currentCodeset(), spelt).fromCp437(kHelp);
        std::fwrite(help.data(), 1, help.size(), stdout);
        return kSound;
    }
    if (options.base.empty() || options.base.size() > static_cast<size_t>(kMaxBase)) {
        out().text("velmor-check: Der Name der Datenbank muss 1 bis 60 Zeichen lang sein."_cp).to(stderr);
        return kUnreadable;
    }
    return options.repair ? repair(options) : verify(options);
}
