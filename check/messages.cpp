/*
 * Turns a fault reported by the file checker into a German sentence and a short note on where it
 * lies. Given a whole fault, faultSentence first looks in a table for its kind together with a
 * piece of the checker's English detail, and falls back to the sentence for the kind alone.
 * faultLocation works apart from that, joining a file name ending to a noun and number. Table and
 * switch are constant, so calls share no changing state.
 */
#include "check/messages.h"

#include <cstring>

#include "store/bt.h"
#include "text/cp437.h"

// The switch has no default, so compilers that warn about unhandled enumerators can point at a new
// kind without a sentence. A value matching no case drops through to the general sentence at the
// end; the result is never null.
const char* faultSentence(CheckFaultKind kind) {
    switch (kind) {
    case CheckFaultKind::MissingFile: return "Die Datei fehlt oder kann nicht geöffnet werden."_cp;
    case CheckFaultKind::ShortFile: return "Die Datei ist kürzer als ihr Dateikopf."_cp;
    case CheckFaultKind::BadHeader:
        return "Die Angaben im Dateikopf sind beschädigt oder passen nicht zum Inhalt der Datei."_cp;
    case CheckFaultKind::DirtyFile:
        return "Die Datei wurde geändert und nicht ordnungsgemäß abgeschlossen (Programm abgebrochen?)."_cp;
    case CheckFaultKind::PartialRecord: return "Die Datei endet mitten in einem Satz."_cp;
    case CheckFaultKind::BadHeaderRecord:
        return "Der Kopfsatz mit der Beschreibung der Schlüssel ist unlesbar."_cp;
    case CheckFaultKind::KeyMismatch: return "Die Indexdatei passt nicht zu ihrem Schlüssel."_cp;
    case CheckFaultKind::FreeListBroken:
        return "Die Liste der freien Sätze ist beschädigt (Verweis ins Leere, auf einen belegten Satz oder im Kreis)."_cp;
    case CheckFaultKind::FreeCountWrong:
        return "Die Zahl der freien Sätze stimmt nicht mit dem Dateikopf überein."_cp;
    case CheckFaultKind::BadNode: return "Ein Indexknoten ist unlesbar oder beschädigt."_cp;
    case CheckFaultKind::NodeReused:
        return "Ein Indexknoten wird doppelt verwendet oder steht zugleich in der Liste der freien Sätze."_cp;
    case CheckFaultKind::DepthWrong: return "Die Zweige des Indexbaums sind verschieden tief."_cp;
    case CheckFaultKind::UnderfullNode: return "Ein Indexknoten enthält zu wenige Einträge."_cp;
    case CheckFaultKind::KeyOrder: return "Die Schlüssel im Index stehen nicht in der richtigen Reihenfolge."_cp;
    case CheckFaultKind::BadRecordNumber:
        return "Ein Indexeintrag verweist auf einen Datensatz, den es nicht gibt."_cp;
    case CheckFaultKind::RecordTwice: return "Ein Datensatz steht zweimal im Index."_cp;
    case CheckFaultKind::RecordMissing: return "Ein Datensatz fehlt im Index."_cp;
    case CheckFaultKind::KeyContent: return "Ein Indexeintrag passt nicht zum Inhalt seines Datensatzes."_cp;
    case CheckFaultKind::KeyCountWrong:
        return "Die Zahl der Schlüssel im Index stimmt nicht mit der Zahl der Datensätze überein."_cp;
    case CheckFaultKind::NodeCountWrong: return "Die Zahl der belegten Indexknoten stimmt nicht."_cp;
    case CheckFaultKind::SequenceAhead:
        return "Ein Indexeintrag trägt eine Folgenummer, die nie vergeben wurde."_cp;
    case CheckFaultKind::StrayIndexFile: return "Die Indexdatei gehört zu keinem Schlüssel der Datenbank."_cp;
    case CheckFaultKind::NotAFile:
        return "Das ist keine Datei, sondern ein Verzeichnis, eine FIFO oder ein Gerät."_cp;
    case CheckFaultKind::SequenceUsedUp:
        return "Die Folgenummern für gleiche Schlüssel sind aufgebraucht; die Reparatur vergibt sie neu."_cp;
    }
    return "Unbekannter Fehler."_cp;
}

namespace {

struct Refinement {
    CheckFaultKind kind;
    const char* detailPart;  // a part of the checker's English detail
    const char* sentence;
};

// Rows are tried from the top and the first match wins. The pieces are tied to the checker's
// wording: if a detail is reworded there, its row silently stops matching and the user gets the
// general sentence.
const Refinement kRefinements[] = {
    {CheckFaultKind::FreeListBroken, "cycle", "Die Liste der freien Sätze läuft im Kreis."_cp},
    {CheckFaultKind::FreeListBroken, "not zero-filled", "Ein Satz in der Liste der freien Sätze ist nicht leer."_cp},
    {CheckFaultKind::FreeListBroken, "beyond the file", "Die Liste der freien Sätze verweist hinter das Dateiende."_cp},
    {CheckFaultKind::FreeListBroken, "HEADER", "Die Liste der freien Sätze verweist auf den Kopfsatz."_cp},
    {CheckFaultKind::BadHeader, "records in use",
     "Die Zahl der belegten Sätze im Dateikopf stimmt nicht mit dem Inhalt der Datei überein."_cp},
    {CheckFaultKind::KeyCountWrong, "data records in use",
     "Der Index enthält nicht so viele Schlüssel, wie es Datensätze gibt."_cp},
    {CheckFaultKind::KeyCountWrong, "tree holds",
     "Die Zahl der Schlüssel im Dateikopf stimmt nicht mit den Einträgen des Index überein."_cp},
    {CheckFaultKind::RecordMissing, "in all", "Noch weitere Datensätze fehlen im Index."_cp},
};

// What the record number of a fault counts.
const char* numberWord(const CheckFault& fault) {
    // A negative file number stands for the data file, where the number is a record's. In an index
    // file the kind decides, and a kind not listed below counts nodes.
    if (fault.file < 0) return "Satz";
    switch (fault.kind) {
    case CheckFaultKind::RecordMissing: return "Datensatz";
    case CheckFaultKind::FreeListBroken: return "Satz";
    default: return "Knoten";
    }
}

}  // namespace

const char* faultSentence(const CheckFault& fault) {
    // The search is case-sensitive and finds the piece anywhere in the detail. The kind must match
    // as well: a KeyCountWrong detail with "data records in use" also contains "records in use",
    // which belongs to BadHeader.
    for (const Refinement& r : kRefinements)
        if (r.kind == fault.kind && std::strstr(fault.detail.c_str(), r.detailPart) != nullptr) return r.sentence;
    return faultSentence(fault.kind);
}

std::string faultLocation(const CheckFault& fault) {
    std::string where = fault.file < 0 ? btDataFileName("") : btIndexFileName("", fault.file);
    // Record 0 means the fault has no number, and the location ends with the file. A BadNode in
    // file 1 with record 17 gets ", Knoten 17" appended.
    if (fault.record != 0) where += std::string(", ") + numberWord(fault) + " " + std::to_string(fault.record);
    return where;
}
