// The save of the settings block as the tool dialogs do it: a failure is
// told, since the user would otherwise lose a choice at the next start.
#include <string>

#include "book/settings.h"
#include "card/tool_dialogs.h"
#include "text/cp437.h"
#include "text/locale_text.h"
#include "ui/windows.h"

namespace {

// The user's settings file as the box shows it: CP437, a character it
// lacks as "?".
std::string userSettingsFileShown() {
    const std::string path = userSettingsFile();
    std::string shown;
    if (text::LocaleText(text::environmentCodeset()).toCp437(path, shown)) return shown;
    shown.clear();
    for (char c : path) shown += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    return shown;
}

}  // namespace

void tellSettingsNotKeptOnce() {
    if (!settingsNotKeptNoticeDue()) return;
    const std::string text = "Die Einstellungen werden nicht gespeichert: Die Programmdatei gehört einem anderen "
                             "Benutzer, und die Datei für Ihre Einstellungen ("_cp +
                             userSettingsFileShown() +
                             ") lässt sich nicht schreiben. Sie gelten nur bis zum Ende des Programms."_cp;
    MessageBox(GetFocus(), text.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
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
