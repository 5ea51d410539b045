// Control and command ids of the address card ADRESSENDB and its menu
// admenue, used by their templates (card/forms.cpp) and the card.
#pragma once

#include "card/picture.h"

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
inline constexpr int kSave = 250;            // "Sichern"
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
inline constexpr int kClose = 275;           // posted by the card itself on SC_CLOSE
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

}  // namespace card
