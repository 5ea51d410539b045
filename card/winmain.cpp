#include "card/winmain.h"

#include "book/db.h"
#include "book/settings.h"
#include "card/forms.h"
#include "card/windowed.h"
#include "ui/cp437.h"
#include "ui/windows.h"

namespace {

// Told on standard error: the window system is not running.
void tellScreenFailure() {
    char text[256];
    const char* reason = WindowSystemError();
    wsprintf(text, sizeof text, "Velmor kann den Bildschirm nicht einrichten: %s"_cp, reason != nullptr ? reason : "");
    MessageBox(nullptr, text, nullptr, MB_OK | MB_ICONHAND);
}

}  // namespace

int windowedStart(int storeHandle, const char* commandLine) {
    if (!InitWindowSystem()) {
        tellScreenFailure();
        if (storeHandle != 0) dbClose(storeHandle);
        return 1;
    }
    SetWindowSystemOptions(0xFFFF);
    // A closed terminal ends the program as "~Beenden" does, not with abort.
    EndWhenInputEnds();
    card::useCardResources();
    HINSTANCE instance = OpenProgramResources(programFile());
    const int exitCode = windowedMain(instance, nullptr, commandLine, 1, storeHandle);
    ExitWindowSystem();
    return exitCode;
}
