// Control ids of the tool dialogs' forms: each form's template
// (card/forms.cpp) and its dialog procedure take them from here. The
// address card's own are in card/card_ids.h; the check boxes of STEUERDATEI
// and KOPIEREN are the fields' (book/fields.h).
#pragma once

namespace form {

inline constexpr int kSave = 250;   // "Sichern"
inline constexpr int kBack = 275;   // "Zurück"

// LISTE
namespace list {
inline constexpr int kLines = 101;   // list box, one line per address
}

// NOTIZ
namespace note {
inline constexpr int kText = 101;    // multi-line edit
}

// STEUERDATEI
namespace controlFile {
inline constexpr int kControlRecord = 601;
inline constexpr int kSeparator = 600;
inline constexpr int kToAnsi = 35;               // "Nach ANSI Zeichensatz konvertieren"
inline constexpr int kSave = 350;                // "Sichern "
inline constexpr int kWord = 351;                // "Word"
inline constexpr int kWordPerfect = 349;         // "WordPerfekt"
inline constexpr int kFilterEdits[] = {299, 300, 305, 306};
inline constexpr int kComparisonLists[] = {399, 400, 401, 402};
}  // namespace controlFile

// UMBENENNEN
namespace rename {
inline constexpr int kOldName = 99;    // 99 + n: label n as it is
inline constexpr int kNewName = 199;   // 199 + n: label n as it becomes
}

// IMPORT
namespace importFile {
inline constexpr int kFirstTargetLabel = 99;   // statics 99 .. 115 name the targets
inline constexpr int kFirstRadio = 199;        // 199 + t: target t
inline constexpr int kLastRadio = 215;
inline constexpr int kFieldList = 95;
inline constexpr int kAssign = 94;             // "<< zufügen"
inline constexpr int kDefine = 97;             // "Definiere"
inline constexpr int kClear = 251;             // "Lösche"
inline constexpr int kStart = 244;             // "Start"
inline constexpr int kOpen = 245;              // "Öffne"
inline constexpr int kToOem = 36;              // "Nach OEM"
inline constexpr int kFileName = 90;
inline constexpr int kTakenCount = 91;
inline constexpr int kFieldCount = 92;
inline constexpr int kNotTakenCount = 89;
inline constexpr int kSeparator = 88;          // the separator found in the first line
}  // namespace importFile

// DEFINIEREN
namespace define {
inline constexpr int kFixedText = 101;
}

// INFO
namespace info {
inline constexpr int kProgramName = 100;
inline constexpr int kVersion = 101;
}

// REPARATUR
namespace repair {
inline constexpr int kStage = 100;
inline constexpr int kDone = 101;
}

}  // namespace form
