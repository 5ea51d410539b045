// The memory backend: the window system without a terminal, for tests.
//
// A test writes a script of input (keys, typed text, clicks, actions that
// run when the window system reaches them), starts the window system on the
// backend, runs the code under test (a message loop, a DialogBox, a
// MessageBox) and then reads the screen as UTF-8 text lines or checks the
// controls with the ordinary calls.
//
//   ui::MemoryBackend screen;
//   ui::setBackend(&screen);
//   InitWindowSystem();
//   screen.type("Müller").key(ui::Key::Tab)
//         .then([&] { EXPECT_TRUE(screen.contains("Notiz")); })
//         .key(ui::Key::Escape);
//   int result = DialogBox(instance, "NOTIZ", nullptr, proc);
//   ExitWindowSystem();
//
// Contract
// - The script is taken in order, one event each time the window system
//   waits for input; `then` actions run when they are reached and take no
//   turn of their own. The screen is presented before every wait, so an
//   action sees the screen as the user would at that moment.
// - When the script has run out, nextEvent() returns false: the window
//   system then names the waiting dialog on standard error and aborts
//   (setDryInputHandler replaces that), so a test never hangs.
// - clickControl resolves the control when the click is taken: the control
//   `id` of the window that takes input at that moment.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/backend.h"

namespace ui {

enum Modifier : unsigned { kNoModifier = 0, kShift = 1, kCtrl = 2, kAlt = 4 };

class MemoryBackend : public Backend {
public:
    explicit MemoryBackend(int width = 80, int height = 25);

    // ---- Backend --------------------------------------------------------------
    bool start() override;
    void stop() override;
    const char* error() const override { return error_.c_str(); }
    int width() const override { return width_; }
    int height() const override { return height_; }
    void present(const CellGrid& grid, int cursorX, int cursorY) override;
    bool nextEvent(InputEvent& event) override;
    // The next scripted event when it is one (no action, no click): input
    // typed ahead of a long task.
    bool pollEvent(InputEvent& event) override;

    // ---- script -----------------------------------------------------------------
    MemoryBackend& key(Key key, unsigned modifiers = kNoModifier);
    MemoryBackend& keys(std::initializer_list<Key> keys);
    // Each character of the UTF-8 text as a typed CP437 character; '\n' is
    // Enter and '\t' is Tab. A letter that CP437 lacks is its letters
    // without the accent, any other character it lacks is skipped, as the
    // terminal does.
    MemoryBackend& type(std::string_view utf8);
    MemoryBackend& alt(char letter);   // Alt+letter
    MemoryBackend& click(int x, int y);
    MemoryBackend& doubleClick(int x, int y);
    MemoryBackend& wheel(int x, int y, bool up);
    // A click on the control `id` of the window taking input, at (dx, dy)
    // within it (negative: from its right or bottom edge).
    MemoryBackend& clickControl(int id, int dx = 0, int dy = 0);
    MemoryBackend& doubleClickControl(int id, int dx = 0, int dy = 0);
    MemoryBackend& resize(int width, int height);
    MemoryBackend& then(std::function<void()> action);
    std::size_t pending() const { return script_.size(); }
    void clearScript() { script_.clear(); }
    // start() fails with this reason when set (for start-up failure tests).
    void failStart(std::string reason) { failReason_ = std::move(reason); }

    // ---- screen -----------------------------------------------------------------
    // The screen as last presented, one UTF-8 line per row, trailing blanks cut.
    std::vector<std::string> lines() const;
    std::string line(int y) const;
    std::string text() const;                 // the lines joined with '\n'
    bool contains(std::string_view utf8) const;
    // The first row holding `utf8` and its column in cells; false when none.
    bool find(std::string_view utf8, int& x, int& y) const;
    Cell cell(int x, int y) const;
    int cursorX() const { return cursorX_; }
    int cursorY() const { return cursorY_; }
    int presentCount() const { return presents_; }
    bool started() const { return started_; }
    const CellGrid& grid() const { return grid_; }

private:
    struct Step {
        enum class Kind { Event, Action, ControlClick } kind = Kind::Event;
        InputEvent event;
        std::function<void()> action;
        int id = 0, dx = 0, dy = 0;
        bool doubleClick = false;
    };
    void push(const InputEvent& e);
    void typeCharacter(unsigned char c);

    int width_, height_;
    bool started_ = false;
    std::string error_;
    std::string failReason_;
    std::deque<Step> script_;
    std::deque<InputEvent> ready_;   // events of a resolved step still to give
    CellGrid grid_;
    int cursorX_ = -1, cursorY_ = -1;
    int presents_ = 0;
};

// ---- hooks of the window system for tests --------------------------------------
using DryInputHandler = void (*)(const char* waiting);
// Replaces what happens when the input runs out while something waits
// (nullptr: the default, a message on standard error and abort()). When the
// handler returns, every wait gives up: GetMessage returns 0, DialogBox -1.
void setDryInputHandler(DryInputHandler handler);
// The display cell of control `id` of the window that takes input, at
// (dx, dy) inside it (negative: from the right or bottom edge).
bool controlDisplayCell(int id, int dx, int dy, int& x, int& y);
// Handles the messages already queued (through IsDialogMessage for
// dialogs) without waiting for input; false when WM_QUIT is next.
bool runPendingMessages();
// For modeless windows without a message loop of the test's own: takes the
// script to its end, handling the messages of each event as the program's
// loop would (dialogs through IsDialogMessage). The end of the script is no
// failure here. false when WM_QUIT came (it stays queued).
bool processScriptedInput();

}  // namespace ui
