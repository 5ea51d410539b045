#include "card/winmain.h"

#include "book/db.h"
#include "book/settings.h"
#include "card/forms.h"
#include "card/info.h"
#include "card/store_repair.h"
#include "card/windowed.h"
#include "text/cp437.h"
#include "ui/windows.h"

namespace {

// Told on standard error: the window system is not running.
void tellScreenFailure() {
    char text[256];
    const char* reason = WindowSystemError();
    wsprintf(text, sizeof text, "Velmor kann den Bildschirm nicht einrichten: %s"_cp, reason != nullptr ? reason : "");
    MessageBox(nullptr, text, nullptr, MB_OK | MB_ICONHAND);
}

// The screen with the card's resources in `instance`; false when it cannot
// be set up (told).
bool startScreen(HINSTANCE& instance) {
    if (!InitWindowSystem()) {
        tellScreenFailure();
        return false;
    }
    SetWindowSystemOptions(0xFFFF);
    SetMessageBoxCaption(kProgramName);  // also over a box asked before the card
    // A closed terminal ends the program as "~Beenden" does, not with abort.
    EndWhenInputEnds();
    card::useCardResources();
    instance = OpenProgramResources(programFile());
    return true;
}

int runCard(HINSTANCE instance, int storeHandle, const char* commandLine) {
    const int exitCode = windowedMain(instance, nullptr, commandLine, 1, storeHandle);
    ExitWindowSystem();
    return exitCode;
}

}  // namespace

int windowedStart(int storeHandle, const char* commandLine) {
    HINSTANCE instance = nullptr;
    if (!startScreen(instance)) {
        if (storeHandle != 0) dbClose(storeHandle);
        return 1;
    }
    return runCard(instance, storeHandle, commandLine);
}

std::optional<int> windowedStartOverDirtyStore(const char* commandLine) {
    HINSTANCE instance = nullptr;
    if (!startScreen(instance)) return std::nullopt;
    const int store = repairDirtyStore(instance);
    if (store == 0) {
        ExitWindowSystem();
        return std::nullopt;
    }
    return runCard(instance, store, commandLine);
}
