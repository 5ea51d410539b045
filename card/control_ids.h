// Control and command ids of the card's forms, each defined once: the
// address card ADRESSENDB and its menu admenue (namespace card), and the
// tool dialogs' forms (namespace form). Each form's template
// (card/forms.cpp) and its dialog procedure take them from here. The
// picture's controls are card/picture.h's; the check boxes of STEUERDATEI
// and KOPIEREN are the fields' (book/fields.h).
#pragma once

#include "card/picture.h"

// ---- the commands every form shares ------------------------------------------
namespace form {

inline constexpr int kSave = 250;   // "Sichern"
inline constexpr int kBack = 275;   // "Zurück"; also the card's close command

}  // namespace form

// ---- ADRESSENDB and admenue ---------------------------------------------------
namespace card {

// ---- data fields -------------------------------------------------------------
inline constexpr int kMatchcode = 199;   // combo box, sorted list of the matchcodes
inline constexpr int kName = 200;
inline constexpr int kVorname = 201;
inline constexpr int kGeburtstag = 202;  // reports losing the focus (EN_KILLFOCUS)
inline constexpr int kAge = 203;         // "Alter %d Jahre", static
inline constexpr int kStrasse = 204;
inline constexpr int kPlz = 205;
inline constexpr int kOrt = 206;
inline constexpr int kFirstFreeField = 207;  // 207 .. 215: Telefon1 .. Kontonummer
inline constexpr int kAnrede = 216;          // combo box
inline constexpr int kFirstLabel = 99;       // 99 + n shows field label n
inline constexpr int kNoteMark = 647;        // "√" when the record has a note
inline constexpr int kPictureFrame = kPictureFrameId;
inline constexpr int kPictureName = kPictureNameId;
inline constexpr int kPictureMark = kPictureMarkId;

// ---- commands (buttons and menu items) ----------------------------------------
inline constexpr int kSave = form::kSave;    // "Sichern"
inline constexpr int kDelete = 251;          // "Löschen"
inline constexpr int kPrevious = 252;        // "<"
inline constexpr int kNext = 253;            // ">"
inline constexpr int kFirstOfLetter = 254;   // "|<"
inline constexpr int kLastOfLetter = 255;    // ">|"
inline constexpr int kSearch = 257;          // "Suchen"
inline constexpr int kNew = 261;             // "Neu"
inline constexpr int kList = 247;            // "Liste"
inline constexpr int kFoto = kFotoButtonId;  // "Foto"
inline constexpr int kNote = 249;            // "Notiz"
inline constexpr int kDisk = 501;            // "Disk"
inline constexpr int kImport = 93;           // menu "Import"
inline constexpr int kInfo = 101;            // menu "Info"
inline constexpr int kQuit = 108;            // menu "~Beenden"
inline constexpr int kClose = form::kBack;   // posted by the card itself on SC_CLOSE
inline constexpr int kControlFile = 500;     // menu "Steuerdatei"
inline constexpr int kRenameLabels = 502;    // menu "Namen umbenennen"
inline constexpr int kCopySelection = 750;   // menu "Was wird auf Disk kopiert"
inline constexpr int kLoadPicture = kLoadPictureId;
inline constexpr int kSortByName = 700;      // "Nachname": name index
inline constexpr int kSortByPostcode = 701;  // "Postleitzahl": postcode index
inline constexpr int kSortByMatchcode = 702; // "Matchcode": matchcode index
inline constexpr int kPictureAlways = kPictureAlwaysId;
inline constexpr int kPictureOnButton = kPictureOnButtonId;
inline constexpr int kPictureNever = kPictureNeverId;
inline constexpr int kLetterA = 801;         // 801 .. 826: "A" .. "Z"
inline constexpr int kLetterZ = 826;
inline constexpr int kLetterStar = 827;      // "*"
inline constexpr int kKeyHelp = 900;         // F1: the card's own, no control or menu item
inline constexpr int kSearchAllFields = 901; // menu "Suchen in allen ~Feldern"
inline constexpr int kBirthdays = 902;       // menu "~Geburtstage"
inline constexpr int kSync = 903;            // menu "~Abgleichen"

}  // namespace card

// ---- the tool dialogs' forms --------------------------------------------------
namespace form {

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

// What SUCHEN and GEBURTSTAGE share (card/finder_walk.h handles them)
namespace finder {
inline constexpr int kStart = 102;     // the default push button: the walk starts
inline constexpr int kLines = 103;     // list box, one line per address found
inline constexpr int kShow = 104;      // "Anzeigen": the selected line onto the card
inline constexpr int kStatus = 105;    // how far the walk is, what it found
}  // namespace finder

// SUCHEN: the search in every field
namespace fieldSearch {
inline constexpr int kText = 101;      // the search text
inline constexpr int kStart = finder::kStart;     // "Suchen"
inline constexpr int kLines = finder::kLines;
inline constexpr int kShow = finder::kShow;
inline constexpr int kStatus = finder::kStatus;
}  // namespace fieldSearch

// GEBURTSTAGE: the birthdays of the next days
namespace birthdays {
inline constexpr int kDays = 101;      // the number of days, 14 to begin with
inline constexpr int kStart = finder::kStart;     // "Zeigen"
inline constexpr int kLines = finder::kLines;     // one line per birthday
inline constexpr int kShow = finder::kShow;
inline constexpr int kStatus = finder::kStatus;
}  // namespace birthdays

// ABGLEICHEN: the address book's URL, asked before the first sync
namespace syncUrl {
inline constexpr int kUrl = 101;
inline constexpr int kNetrc = 102;     // where the user and password are read from
inline constexpr int kStart = 103;     // "Abgleichen", the default push button
}  // namespace syncUrl

// ABGLEICH: the sync's progress while it runs
namespace syncProgress {
inline constexpr int kDone = 101;      // "n von m abgeglichen ..."
}

}  // namespace form
