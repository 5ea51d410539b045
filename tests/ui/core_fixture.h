// Shared set-up of the window-system tests: the window system runs on a
// memory backend; a script that runs out fails the test instead of aborting.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/memory_backend.h"
#include "ui/resource.h"
#include "ui/windows.h"

namespace coretest {

inline void failOnDryInput(const char* waiting) { ADD_FAILURE() << "the script ran out while " << waiting << " waited"; }

class WindowSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setBackend(&screen);
        ui::setDryInputHandler(failOnDryInput);
        ASSERT_TRUE(InitWindowSystem());
    }
    void TearDown() override {
        ExitWindowSystem();
        ui::setDryInputHandler(nullptr);
        ui::setBackend(nullptr);
    }

    int focusId() const { return GetDlgCtrlID(GetFocus()); }

    ui::MemoryBackend screen;
};

// A dialog procedure that records the commands and ends on 1, 2 and 275
// (unless told not to) and on SC_CLOSE (with 99).
struct Recorder {
    struct Command {
        int id;
        int code;
    };
    std::vector<Command> commands;
    std::vector<WPARAM> sysCommands;
    bool endOnCommands = true;   // EndDialog on 1, 2 and 275
    bool has(int id, int code) const {
        for (const Command& c : commands)
            if (c.id == id && c.code == code) return true;
        return false;
    }
};

inline Recorder* gRecorder = nullptr;

inline BOOL recordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG: return TRUE;
    case WM_COMMAND:
        if (gRecorder != nullptr) gRecorder->commands.push_back({int(wParam), int(HIWORD(DWORD(lParam)))});
        if ((gRecorder == nullptr || gRecorder->endOnCommands) && (wParam == IDOK || wParam == IDCANCEL || wParam == 275))
            EndDialog(dialog, int(wParam));
        return TRUE;
    case WM_SYSCOMMAND:
        if (gRecorder != nullptr) gRecorder->sysCommands.push_back(wParam);
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            EndDialog(dialog, 99);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace coretest
