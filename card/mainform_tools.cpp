// The address card's commands that open the tool dialogs, and "Disk".
#include "book/db.h"
#include "card/control_ids.h"
#include "card/exchange_dialogs.h"
#include "card/mainform_internal.h"
#include "card/tool_dialogs.h"

namespace {

void noteCommand(HWND) {
    runNoteDialog();
}

void diskCommand(HWND) {
    diskCopy(addressCard().working, copyFieldMask());
}

void copySelectionCommand(HWND) {
    runCopyDialog(cardSettingsFile());
}

void renameLabelsCommand(HWND) {
    runRenameDialog(cardSettingsFile());
    showFieldLabels();
}

// The run reads its lines through the working record and adds them; after
// it the working record is the shown address again, and so is the store's
// current record: "Sichern" writes nothing of the file, ">" goes on from
// the shown address and "Löschen" may take it.
void importCommand(HWND form) {
    AddressCard& c = addressCard();
    const AddressRecord before = c.working;
    runImportDialog();
    // The imported matchcodes join the card's list; the box keeps its text.
    char shown[sizeof c.working.matchcode] = {};
    GetDlgItemText(form, card::kMatchcode, shown, sizeof shown);
    fillMatchcodeList(form);
    SetDlgItemText(form, card::kMatchcode, shown);
    c.working = before;
    if (c.shownRecord != 0) placeOnAddress(c.shownFields.nameKey, c.shownRecord);
    selectCardSortIndex();
}

void controlFileCommand(HWND) {
    runExportDialog();
}

struct ToolCommand {
    int id;
    void (*run)(HWND form);
};

constexpr ToolCommand kToolCommands[] = {
    {card::kNote, noteCommand},
    {card::kDisk, diskCommand},
    {card::kImport, importCommand},
    {card::kControlFile, controlFileCommand},
    {card::kRenameLabels, renameLabelsCommand},
    {card::kCopySelection, copySelectionCommand},
};

const ToolCommand* findToolCommand(int id) {
    for (const ToolCommand& command : kToolCommands)
        if (command.id == id) return &command;
    return nullptr;
}

}  // namespace

// A list closed, with a pick or without, gives the working record back as
// it was: the list's walk leaves another address in it, and "Sichern"
// would write that one's note and picture under the shown name.
bool pickFromList(HWND form, char (&pickedKey)[sizeof AddressRecord::nameKey]) {
    AddressCard& c = addressCard();
    if (dbCount(c.store) == 0) return false;
    const AddressRecord before = c.working;
    readForm(form);
    prepareKey(KeyUse::Search);
    dbFind(c.store, c.working);
    const bool picked = runListDialog(pickedKey);
    c.working = before;
    return picked;
}

// A read that fails (the address is gone) leaves the card as it is.
void showPicked(HWND form, const char* pickedKey) {
    AddressCard& c = addressCard();
    AddressRecord found{};
    if (dbNameKeyStored(c.store, pickedKey, found)) {
        c.working = found;
        showRecord(form);
    }
    selectCardSortIndex();
}

bool isToolCommand(int id) {
    return findToolCommand(id) != nullptr;
}

void toolCommand(HWND form, int id) {
    const ToolCommand* command = findToolCommand(id);
    if (command != nullptr) command->run(form);
}
