// Start and end of the window system, the backend choice, the option word
// and the program's resources.
#include <unistd.h>

#include <climits>

#include "ui/terminal/terminal_backend.h"
#include "ui/window_system.h"

// Carries no data: only the address of the one instance matters, as a handle that is not null.
struct ModuleObject {
    int unused = 0;
};

namespace ui {
namespace {

ModuleObject gProgramModule;

// Forgets every window, message and class; the backend stays chosen.
void resetState() {
    // The dry-input handler is not reset, so it may be set before InitWindowSystem and survives a
    // restart. An idle handler is dropped here and must be set after the start.
    auto& s = state();
    s.windows.clear();
    s.zOrder.clear();
    s.classes.clear();
    s.queue.clear();
    s.modal.clear();
    s.focus = nullptr;
    s.capture = nullptr;
    s.dropDown = nullptr;
    s.menu = MenuTracking{};
    s.abandoned = false;
    s.idleHandler = nullptr;
    s.cursorX = s.cursorY = -1;
    s.messageCaption = "Error";
}

}  // namespace

// Built on the first call, so it can be used while other static objects are still being
// initialised.
WindowSystemState& state() {
    static WindowSystemState s;
    return s;
}

// While the system runs, the choice waits for the next InitWindowSystem; currentBackend keeps
// returning the running one.
void setBackend(Backend* backend) { state().chosenBackend = backend; }

Backend* currentBackend() {
    auto& s = state();
    if (s.running) return s.backend;
    return s.chosenBackend != nullptr ? s.chosenBackend : terminalBackend();
}

}  // namespace ui

using namespace ui;

BOOL InitWindowSystem() {
    auto& s = state();
    if (s.running) return TRUE;
    resetState();
    Backend* backend = s.chosenBackend != nullptr ? s.chosenBackend : terminalBackend();
    // On failure running stays false, and the text is kept for WindowSystemError.
    if (!backend->start()) {
        s.error = backend->error() != nullptr ? backend->error() : "";
        return FALSE;
    }
    s.error.clear();
    s.backend = backend;
    s.running = true;
    // Every start turns all options on, so SetWindowSystemOptions has to come after it.
    s.options = 0xFFFF;
    s.screen.resize(kScreenWidth, kScreenHeight);
    s.display.resize(backend->width(), backend->height());
    return TRUE;
}

void ExitWindowSystem() {
    auto& s = state();
    if (!s.running) return;
    resetState();
    s.backend->stop();
    s.backend = nullptr;
    s.running = false;
}

// Points into the state's own string, which the next start may change.
const char* WindowSystemError() { return state().error.c_str(); }

BOOL IsWindowSystemRunning() { return state().running ? TRUE : FALSE; }

void SetWindowSystemOptions(WORD options) { state().options = options; }

HINSTANCE OpenProgramResources(LPCSTR) { return &gProgramModule; }

int GetModuleFileName(HINSTANCE, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) return 0;
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the length n bounds the view below.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    return copyBounded(std::string_view(path, std::size_t(n)), buffer, size);
}

// An unknown id leaves an empty string in the buffer and returns 0.
int LoadString(HINSTANCE, UINT id, LPSTR buffer, int size) {
    const char* text = findString(id);
    if (text == nullptr) {
        if (buffer != nullptr && size > 0) buffer[0] = '\0';
        return 0;
    }
    return copyBounded(text, buffer, size);
}

HICON LoadIcon(HINSTANCE, LPCSTR) { return nullptr; }
