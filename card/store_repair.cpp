/*
 * Asks whether an address store left dirty is to be repaired, runs the repair behind a modeless
 * progress window, tells the outcome in a message box and opens the store. The repair calls back
 * into the progress object, which turns counts into a percentage on the screen. The window is gone
 * before the outcome is told, and the store is opened only after a repair that succeeded.
 */
#include "card/store_repair.h"

#include <cstdint>
#include <string>

#include "book/address.h"
#include "book/db.h"
#include "card/control_ids.h"
#include "text/cp437.h"

namespace {

// No command is handled here, so the user cannot close the window; repairWithProgress destroys it
// when the repair returns.
BOOL repairDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

const char* stageText(RepairStage stage) {
    switch (stage) {
    case RepairStage::Reading: return "Die Datensätze werden gelesen ..."_cp;
    case RepairStage::Backups: return "Die Sicherungskopien werden angelegt ..."_cp;
    case RepairStage::Indexes: return "Die Indexe werden neu aufgebaut ..."_cp;
    }
    return "";
}

// The stage and its share done, in REPARATUR. The screen is drawn only
// when the text changes, at most once per percent.
class ScreenProgress final : public RepairProgress {
public:
    explicit ScreenProgress(HWND dialog) : dialog_(dialog) {}
    void advanced(RepairStage stage, std::int64_t done, std::int64_t total) override {
        // Rounded down: 37 of 200 gives 18. A stage with nothing to do counts as 100, which also
        // avoids dividing by zero.
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        if (stage == stage_ && percent == percent_) return;
        if (stage != stage_) SetDlgItemText(dialog_, form::repair::kStage, stageText(stage));
        stage_ = stage;
        percent_ = percent;
        char text[32];
        wsprintf(text, sizeof text, "%d %%", percent);
        SetDlgItemText(dialog_, form::repair::kDone, text);
        UpdateWindow(dialog_);
    }

private:
    HWND dialog_;
    RepairStage stage_ = RepairStage::Reading;
    // No percentage equals -1, so the first report is always drawn.
    int percent_ = -1;
};

DbRepair repairWithProgress(HINSTANCE instance) {
    HWND dialog = CreateDialog(instance, "REPARATUR", nullptr, repairDialogProc);
    ScreenProgress progress(dialog);
    // Without a window the repair still runs, just unreported.
    DbRepair repair = dbRepairAddressStore(dialog != nullptr ? &progress : nullptr);
    if (dialog != nullptr) DestroyWindow(dialog);
    return repair;
}

void tellOutcome(const DbRepair& repair) {
    const RepairResult& r = repair.result;
    std::string text;
    UINT type = MB_OK | MB_ICONASTERISK;
    if (!repair.repaired()) {
        text = "Die Adressendatei konnte nicht repariert werden"_cp;
        if (!r.failedFile.empty()) text += " (" + r.failedFile + ")";
        text += "."_cp;
        if (!r.backups.empty()) text += " Die Sicherungskopien bleiben erhalten."_cp;
        type = MB_OK | MB_ICONEXCLAMATION;
    } else {
        text = "Die Adressendatei ist repariert: "_cp + std::to_string(r.records) +
               (r.records == 1 ? " Datensatz."_cp : " Datensätze."_cp);
        if (r.tornRecord) text += " Ein unvollständiger Satz am Dateiende wurde verworfen."_cp;
        text += "\nSicherungskopien:"_cp;
        for (std::size_t i = 0; i < r.backups.size(); ++i) text += (i == 0 ? " " : ", ") + r.backups[i];
    }
    MessageBox(nullptr, text.c_str(), nullptr, type);
}

}  // namespace

int repairDirtyStore(HINSTANCE instance) {
    if (MessageBox(nullptr, "Die Adressendatei wurde nicht ordentlich geschlossen. Jetzt reparieren?"_cp, nullptr,
                   MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;
    const DbRepair repair = repairWithProgress(instance);
    if (repair.inUse) return 0;  // the caller tells it, as for any start beside another card
    tellOutcome(repair);
    if (!repair.repaired()) return 0;
    // The teller puts what dbOpen has to say into a box with no owner, as no card is open yet. It
    // is set for this one call and taken back whether or not the open succeeds.
    dbSetTeller([](const char* text) { MessageBox(nullptr, text, nullptr, MB_OK | MB_ICONEXCLAMATION); });
    const int store = dbOpen(kAddressStore);
    dbSetTeller(nullptr);
    return store;
}
