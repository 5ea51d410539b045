// The save of the settings block as the tool dialogs do it: a failure is
// told, since the user would otherwise lose a choice at the next start.
#include "book/settings.h"
#include "card/tool_dialogs.h"
#include "text/cp437.h"
#include "ui/windows.h"

void tellSettingsNotKeptOnce() {
    if (!settingsNotKeptNoticeDue()) return;
    MessageBox(GetFocus(),
               "Die Einstellungen werden nicht gespeichert: Die Programmdatei gehört einem anderen Benutzer, "
               "und die Datei für Ihre Einstellungen (~/.config/velmor/einstellungen) lässt sich nicht "
               "schreiben. Sie gelten nur bis zum Ende des Programms."_cp,
               nullptr, MB_OK | MB_ICONEXCLAMATION);
}

bool saveSettingsTelling(const char* path) {
    const SettingsSave result = saveSettingsOf(path, settings());
    if (result == SettingsSave::Written || result == SettingsSave::Unchanged) return true;
    if (result == SettingsSave::OwnedByOther || !programFileKeepsSettings(path)) {
        tellSettingsNotKeptOnce();
        return false;
    }
    MessageBox(GetFocus(),
               "Die Einstellungen konnten nicht in der Programmdatei gespeichert werden. "
               "Sie gelten nur bis zum Ende des Programms."_cp,
               nullptr, MB_OK | MB_ICONEXCLAMATION);
    return false;
}
