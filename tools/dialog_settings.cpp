// The save of the settings block as the tool dialogs do it: a failure is
// told, since the user would otherwise lose a choice at the next start.
#include "tools/settings.h"
#include "tools/tool_dialogs.h"
#include "ui/cp437.h"
#include "ui/windows.h"

bool saveSettingsTelling(const char* path) {
    if (saveSettings(path) == 1) return true;
    MessageBox(GetFocus(),
               "Die Einstellungen konnten nicht in der Programmdatei gespeichert werden. "
               "Sie gelten nur bis zum Ende des Programms."_cp,
               nullptr, MB_OK | MB_ICONEXCLAMATION);
    return false;
}
