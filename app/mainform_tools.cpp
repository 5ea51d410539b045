// The address card's commands that open the tool dialogs.
//
// Each dialog fills in its entry here; an entry without a handler does
// nothing. What each one does:
//   247 "Liste"     if btCount(store) is 0 nothing; else readForm,
//                   prepareKey(KeyUse::Search), dbFind(working record),
//                   DialogBox LISTE
//   249 "Notiz"     DialogBox NOTIZ
//   501 "Disk"      "kopie.txt" from the working record and copyFieldMask()
//   93  "Import"    DialogBox IMPORT
//   500 "Steuerdatei"  DialogBox STEUERDATEI
//   502 "Namen umbenennen"  DialogBox UMBENENNEN, then labels 0..16 into
//                   the controls 99 + n
//   750 "Was wird auf Disk kopiert"  DialogBox KOPIEREN
// Every DialogBox uses addressCard().instance and the card as owner.
#include "app/card_ids.h"
#include "app/mainform_internal.h"

namespace {

struct ToolCommand {
    int id;
    void (*run)(HWND form);   // nullptr: the command does nothing
};

constexpr ToolCommand kToolCommands[] = {
    {card::kList, nullptr},
    {card::kNote, nullptr},
    {card::kDisk, nullptr},
    {card::kImport, nullptr},
    {card::kControlFile, nullptr},
    {card::kRenameLabels, nullptr},
    {card::kCopySelection, nullptr},
};

const ToolCommand* findToolCommand(int id) {
    for (const ToolCommand& command : kToolCommands)
        if (command.id == id) return &command;
    return nullptr;
}

}  // namespace

bool isToolCommand(int id) {
    return findToolCommand(id) != nullptr;
}

void toolCommand(HWND form, int id) {
    const ToolCommand* command = findToolCommand(id);
    if (command != nullptr && command->run != nullptr) command->run(form);
}
