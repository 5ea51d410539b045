// Device contexts, pixels, PCX pictures in a window, resources and the
// option word.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/core_fixture.h"
#include "text/cp437.h"

namespace {

using ui::Key;

// A PCX file of w x h pixels, 8 bits with a VGA palette; pixel (x, y) has
// palette index `index(x, y)`.
template <typename F>
std::vector<unsigned char> pcx8(int w, int h, F index, const std::vector<std::uint32_t>& palette) {
    // Starts as an empty header of 128 bytes; the fields not set below, among them the left and
    // top edge, stay 0.
    std::vector<unsigned char> f(128, 0);
    f[0] = 10;
    f[1] = 5;
    f[2] = 1;
    // The header keeps the last column and row, not the size, with the low byte first: a width of
    // 200 is stored as 199, that is 0xC7, 0x00.
    f[3] = 8;
    f[8] = static_cast<unsigned char>((w - 1) & 0xFF);
    f[9] = static_cast<unsigned char>((w - 1) >> 8);
    f[10] = static_cast<unsigned char>((h - 1) & 0xFF);
    f[11] = static_cast<unsigned char>((h - 1) >> 8);
    f[65] = 1;
    // PCX lines have an even number of bytes: a width of 5 gives 6, a width of 4 stays 4. The
    // extra byte is written as 0 below and is not part of the picture.
    const int bpl = w + (w & 1);
    f[66] = static_cast<unsigned char>(bpl & 0xFF);
    f[67] = static_cast<unsigned char>(bpl >> 8);
    f[68] = 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < bpl; ++x) {
            const unsigned char v = static_cast<unsigned char>(x < w ? index(x, y) : 0);
            f.push_back(0xC1);   // a run of one: safe for every value
            f.push_back(v);
        }
    // This byte announces the palette, which takes the last 768 bytes of the file, three for each
    // of 256 colours.
    f.push_back(12);
    for (int i = 0; i < 256; ++i) {
        // Colours beyond the end of the given palette become black, so a test lists just the ones
        // it uses.
        const std::uint32_t rgb = i < int(palette.size()) ? palette[std::size_t(i)] : 0;
        f.push_back(static_cast<unsigned char>(rgb >> 16));
        f.push_back(static_cast<unsigned char>(rgb >> 8));
        f.push_back(static_cast<unsigned char>(rgb));
    }
    return f;
}

// Reports a failed write with its path. The ASSERT ends this helper alone; the calling test
// carries on.
void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
    ASSERT_TRUE(velmor::testing::writeFile(path, bytes)) << path;
}

// Fixture with the address card open. Its control 333 serves as the frame that the tests draw
// into, and a temporary directory holds their picture files.
class Drawing : public coretest::WindowSystemTest {
protected:
    void SetUp() override {
        WindowSystemTest::SetUp();
        card = CreateDialog(nullptr, "ADRESSENDB", nullptr, coretest::recordingProc);
        ASSERT_NE(card, nullptr);
        frame = GetDlgItem(card, 333);
    }
    void TearDown() override {
        // Destroyed while the window system is still running, before the base class does its own
        // clean-up.
        DestroyWindow(card);
        WindowSystemTest::TearDown();
    }
    std::string picture(const std::string& name, const std::vector<unsigned char>& bytes) {
        const std::string path = directory + "/" + name;
        writeFile(path, bytes);
        return path;
    }
    // Brings what was drawn onto the screen. The tests call it before they look at any cells, as
    // the display is not asked in between.
    void run() { ASSERT_TRUE(ui::processScriptedInput()); }
    // Cells of the frame's inside that show picture halves.
    int pictureCells() {
        // (1, 1) is the first cell within the border. The client height is in pixels, two to a
        // cell, so the rows run to r.bottom / 2 and the columns to r.right. 0xDF is the upper half
        // block, which a cell with picture pixels shows.
        int x0 = 0, y0 = 0;
        EXPECT_TRUE(ui::controlDisplayCell(333, 1, 1, x0, y0));
        RECT r;
        GetClientRect(frame, &r);
        int n = 0;
        for (int y = 0; y < r.bottom / 2; ++y)
            for (int x = 0; x < r.right; ++x) n += screen.cell(x0 + x, y0 + y).ch == 0xDF;
        return n;
    }

    HWND card = nullptr;
    HWND frame = nullptr;
    // Has to stand before `directory`: members are initialised in the order of their declaration,
    // and the path is taken from this object.
    velmor::testing::TempDir dir_{"pcx"};
    std::string directory = dir_.str();
};

TEST_F(Drawing, ClientRectAndScreenPointsArePixelsOfHalfCells) {
    RECT r{};
    ASSERT_TRUE(GetClientRect(frame, &r));
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ASSERT_TRUE(ui::controlDisplayCell(333, 1, 1, x0, y0));
    // Negative positions count from the right and bottom edge: -1 is the border, -2 the last cell
    // inside.
    ASSERT_TRUE(ui::controlDisplayCell(333, -2, -2, x1, y1));
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    // Both cells belong to the inside, hence the + 1: with x0 = 10 and x1 = 49 the width is 40.
    EXPECT_EQ(r.right, x1 - x0 + 1) << "a pixel per cell across";
    EXPECT_EQ(r.bottom, 2 * (y1 - y0 + 1)) << "two pixels per cell down";
    // Screen points use the same pixels, so y0 counts twice: for a frame starting at cell (10, 4),
    // the point (3, 5) becomes (13, 13).
    POINT p{3, 5};
    ASSERT_TRUE(ClientToScreen(frame, &p));
    EXPECT_EQ(p.x, x0 + 3);
    EXPECT_EQ(p.y, 2 * y0 + 5);
}

TEST_F(Drawing, SetPixelDrawsHalfBlocksUntilTheBackgroundIsErased) {
    HDC dc = GetDC(frame);
    ASSERT_NE(dc, nullptr);
    // COLORREF(-1) stands for failure. The test asks for success alone and not for a certain
    // colour in return.
    EXPECT_NE(SetPixel(dc, 0, 0, RGB(255, 0, 0)), COLORREF(-1));
    // Pixels (0, 0) and (0, 1) lie one above the other in the same cell. One takes the foreground
    // and the other the background colour, so the two differ and just one cell counts as picture.
    EXPECT_NE(SetPixel(dc, 0, 1, RGB(0, 0, 255)), COLORREF(-1));
    // A point outside the client area is refused and must not spill into the border or a
    // neighbouring control.
    EXPECT_EQ(SetPixel(dc, -1, 0, RGB(0, 0, 0)), COLORREF(-1));
    EXPECT_EQ(SetPixel(dc, 5000, 0, RGB(0, 0, 0)), COLORREF(-1));
    EXPECT_EQ(ReleaseDC(frame, dc), 1);
    run();
    int x0 = 0, y0 = 0;
    ASSERT_TRUE(ui::controlDisplayCell(333, 1, 1, x0, y0));
    const ui::Cell c = screen.cell(x0, y0);
    EXPECT_EQ(c.ch, 0xDF) << "upper half block";
    EXPECT_NE(c.fg, c.bg);
    EXPECT_EQ(pictureCells(), 1);
    // Erasing also shows on the screen only after the next run().
    EXPECT_TRUE(EraseWindowBackground(frame));
    run();
    EXPECT_EQ(pictureCells(), 0);
    EXPECT_FALSE(EraseWindowBackground(nullptr));
}

TEST_F(Drawing, DrawPcxFileScalesThePictureDownIntoTheFrame) {
    RECT r;
    GetClientRect(frame, &r);
    // Larger than the frame in both directions, so the picture has to be scaled; the left half has
    // colour 1, the right half colour 2.
    const int big = 200;   // far larger than the frame
    const std::string path =
        picture("gross.pcx", pcx8(big, big, [](int x, int) { return x < 100 ? 1 : 2; }, {0, 0xFF0000, 0x0000FF}));
    HDC dc = GetDC(frame);
    ASSERT_TRUE(DrawPcxFile(dc, 0, 0, path.c_str()));
    ReleaseDC(frame, dc);
    run();
    const int side = std::min(r.right, r.bottom);   // square picture, aspect kept
    // Two pixel rows share a row of cells, and an odd last row still takes one, hence the rounding
    // up: a side of 21 pixels gives 21 * 11 = 231 cells.
    EXPECT_EQ(pictureCells(), side * ((side + 1) / 2)) << "a square of " << side << " pixels";
}

TEST_F(Drawing, DrawPcxFileAddsTheExtensionAndRefusesWhatItCannotRead) {
    const std::string path = picture("klein.pcx", pcx8(4, 2, [](int, int) { return 1; }, {0, 0x00FF00}));
    const std::string withoutDot = directory + "/klein";
    HDC dc = GetDC(frame);
    EXPECT_TRUE(DrawPcxFile(dc, 0, 0, withoutDot.c_str())) << "\".pcx\" is added to a name without a dot";
    EXPECT_FALSE(DrawPcxFile(dc, 0, 0, (directory + "/fehlt.pcx").c_str()));
    // Breaks off after six bytes, well within the header.
    const std::string broken = picture("kaputt.pcx", {10, 5, 1, 8, 0, 0});
    EXPECT_FALSE(DrawPcxFile(dc, 0, 0, broken.c_str()));
    EXPECT_FALSE(DrawPcxFile(dc, 0, 0, nullptr));
    EXPECT_FALSE(DrawPcxFile(nullptr, 0, 0, path.c_str()));
    ReleaseDC(frame, dc);
    run();
    // The four refused calls must leave no cell behind; the one that worked covers 4 columns and 2
    // / 2 = 1 row.
    EXPECT_EQ(pictureCells(), 4) << "4 x 2 pixels: one row of 4 cells, drawn once";
    // A smaller picture over a larger one leaves the rest of the larger.
    const std::string wide = picture("breit.pcx", pcx8(8, 2, [](int, int) { return 1; }, {0, 0xFFFF00}));
    // The first context has been released, so drawing again takes a new one. The picture of 8
    // pixels fills 8 cells, the one of 4 replaces the left half, and the count stays 8.
    dc = GetDC(frame);
    EXPECT_TRUE(DrawPcxFile(dc, 0, 0, wide.c_str()));
    EXPECT_TRUE(DrawPcxFile(dc, 0, 0, path.c_str()));
    ReleaseDC(frame, dc);
    run();
    EXPECT_EQ(pictureCells(), 8);
}

TEST_F(Drawing, MemoryContextsDrawIntoTheirBitmap) {
    HDC dc = GetDC(frame);
    HDC memory = CreateCompatibleDC(dc);
    ASSERT_NE(memory, nullptr);
    // Until a bitmap is selected, a memory context has no surface that takes pixels.
    EXPECT_EQ(SetPixel(memory, 0, 0, RGB(1, 2, 3)), COLORREF(-1)) << "no bitmap yet";
    HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
    ASSERT_NE(bitmap, nullptr);
    // Returns the object selected before, which is not null even in a new context. It is kept to
    // be put back, because a bitmap should be out of the context before it is deleted.
    HGDIOBJ old = SelectObject(memory, bitmap);
    EXPECT_NE(old, nullptr);
    // The bitmap has columns 0 to 3, so (3, 3) is its last pixel and x = 4 the first one outside.
    EXPECT_NE(SetPixel(memory, 3, 3, RGB(255, 255, 255)), COLORREF(-1));
    EXPECT_EQ(SetPixel(memory, 4, 0, RGB(255, 255, 255)), COLORREF(-1));
    EXPECT_EQ(SelectObject(memory, old), bitmap);
    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap)) << "gone";
    // Stock objects belong to the system; deleting one reports success all the same.
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_EQ(ReleaseDC(frame, dc), 1);
    EXPECT_EQ(ReleaseDC(frame, dc), 0) << "released once";
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, 4, 4), nullptr);
    // The address of a string is no window, so no context is given out for it.
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(&directory)), nullptr) << "no such window";
    run();
    // Pixels set in a memory context stay in its bitmap, as nothing here copies them to the frame.
    EXPECT_EQ(pictureCells(), 0) << "nothing reached the screen";
}

TEST(GlobalMemory, BlocksAreZeroedLockedAndFreed) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
    ASSERT_NE(block, nullptr);
    auto* bytes = static_cast<unsigned char*>(GlobalLock(block));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], 0);
    std::memset(bytes, 7, 16);
    // FALSE here means that the lock count has fallen to zero, not that the call failed. The
    // second FALSE is for a block that was not locked at all.
    EXPECT_FALSE(GlobalUnlock(block)) << "no lock left";
    EXPECT_FALSE(GlobalUnlock(block));
    // GlobalFree gives nullptr on success and the handle back on failure, so the second call has
    // to return `block`.
    EXPECT_EQ(GlobalFree(block), nullptr);
    EXPECT_EQ(GlobalFree(block), block) << "a freed block is no block";
    EXPECT_EQ(GlobalLock(block), nullptr);
}

class Resources : public coretest::WindowSystemTest {};

TEST_F(Resources, StringsIconsModuleAndOptions) {
    HINSTANCE instance = OpenProgramResources("velmor");
    EXPECT_NE(instance, nullptr);
    char label[30];
    EXPECT_EQ(LoadString(instance, 6, label, int(sizeof label)), 9);
    EXPECT_STREQ(label, "Plz / Ort");
    // A size of 5 allows 4 characters and the terminator, just what "Bank" needs.
    EXPECT_EQ(LoadString(instance, 14, label, 5), 4);
    EXPECT_STREQ(label, "Bank");
    // An unknown number gives the length 0 and also clears the buffer, which still held "Bank".
    EXPECT_EQ(LoadString(instance, 99, label, int(sizeof label)), 0);
    EXPECT_STREQ(label, "");
    EXPECT_EQ(LoadIcon(instance, "AppIcon"), nullptr);
    char path[PATH_MAX];
    const int n = GetModuleFileName(instance, path, int(sizeof path));
    EXPECT_GT(n, 0);
    char expected[PATH_MAX];
    // readlink writes no terminator, so one byte is kept free and set by hand below.
    const ssize_t m = ::readlink("/proc/self/exe", expected, sizeof expected - 1);
    ASSERT_GT(m, 0);
    expected[m] = '\0';
    EXPECT_STREQ(path, expected);
    char shortBuffer[4];
    // Three characters of the path and the terminator fill the 4 bytes.
    EXPECT_EQ(GetModuleFileName(instance, shortBuffer, int(sizeof shortBuffer)), 3);
    EXPECT_EQ(shortBuffer[3], '\0');
}

TEST_F(Resources, TheOptionWordSwitchesTheMouseAndTheShadows) {
    HWND d = CreateDialog(nullptr, "KOPIEREN", nullptr, coretest::recordingProc);
    ASSERT_NE(d, nullptr);
    // All options but the mouse. The same click is made twice, so that its effect in the second
    // round shows that the option, and not the position, stopped the first.
    SetWindowSystemOptions(0xFFFF & ~WSO_MOUSE);
    screen.clickControl(99);
    ASSERT_TRUE(ui::processScriptedInput());
    EXPECT_EQ(IsDlgButtonChecked(d, 99), 0u) << "clicks are ignored";
    SetWindowSystemOptions(0xFFFF);
    screen.clickControl(99);
    ASSERT_TRUE(ui::processScriptedInput());
    EXPECT_EQ(IsDlgButtonChecked(d, 99), 1u);
    // The shadow: the cells right of the window turn black.
    int x = 0, y = 0;
    ASSERT_TRUE(screen.find("In Datei", x, y));
    int right = 0, row = 0;
    ASSERT_TRUE(ui::controlDisplayCell(99, 0, 0, right, row));
    // Looks along the whole row of control 99 for a cell with a black background and the character
    // 0xB0, and so does not depend on where the window ends.
    auto shadowBeside = [&] {
        for (int cx = 0; cx < 80; ++cx)
            if (screen.cell(cx, row).bg == 0 && screen.cell(cx, row).ch == 0xB0) return true;
        return false;
    };
    EXPECT_TRUE(shadowBeside());
    SetWindowSystemOptions(0xFFFF & ~WSO_SHADOWS);
    // A changed option shows once the screen is drawn again; there is no input to process.
    ASSERT_TRUE(ui::processScriptedInput());
    EXPECT_FALSE(shadowBeside());
    DestroyWindow(d);
}

TEST_F(Resources, ALargerDisplayShowsTheScreenInItsMiddle) {
    coretest::Recorder recorder;
    // The click on OK further down is to be recorded without ending the dialog, which is still
    // needed.
    recorder.endOnCommands = false;
    coretest::gRecorder = &recorder;
    HWND d = CreateDialog(nullptr, "INFO", nullptr, coretest::recordingProc);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(ui::processScriptedInput());
    int x = 0, y = 0;
    ASSERT_TRUE(screen.find("Version 2.0", x, y));
    screen.resize(100, 35);
    ASSERT_TRUE(ui::processScriptedInput());
    int x2 = 0, y2 = 0;
    ASSERT_TRUE(screen.find("Version 2.0", x2, y2));
    // The surplus is split evenly between both sides: (100 - 80) / 2 = 10 columns and (35 - 25) /
    // 2 = 5 rows.
    EXPECT_EQ(x2, x + 10);
    EXPECT_EQ(y2, y + 5);
    screen.clickControl(IDOK);   // clicks land where the controls are shown
    ASSERT_TRUE(ui::processScriptedInput());
    EXPECT_TRUE(recorder.has(IDOK, BN_CLICKED));
    // The recorder is local to this test, so the global is cleared before it goes out of scope.
    coretest::gRecorder = nullptr;
    DestroyWindow(d);
}

// A long command's progress: the counter shows only when UpdateWindow draws
// it, in the middle of the command, without waiting for input.
struct CountingRun {
    // Belongs to the test and is merely borrowed; the dialog procedure needs it to look at the
    // display.
    ui::MemoryBackend* screen = nullptr;
    std::vector<bool> shownBefore;   // the counter's text on the display before UpdateWindow
    std::vector<bool> shownAfter;
    // How often the screen was presented while the command ran.
    int presentsDuring = 0;
};
// Set just around the DialogBox call, since countingProc has no other way to reach the test's
// data.
CountingRun* gRun = nullptr;

BOOL countingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) return TRUE;
    if (message != WM_COMMAND || wParam != IDOK) return FALSE;
    // Taken at the start of the command, so that the drawing done when the dialog opened is not
    // counted.
    const int presents = gRun->screen->presentCount();
    for (const char* text : {"Zaehler 1", "Zaehler 2"}) {
        SetWindowText(dialog, text);
        // SetWindowText changes the title but not yet the display, so the text must be missing
        // here and present after UpdateWindow.
        gRun->shownBefore.push_back(gRun->screen->contains(text));
        EXPECT_TRUE(UpdateWindow(dialog));
        gRun->shownAfter.push_back(gRun->screen->contains(text));
    }
    gRun->presentsDuring = gRun->screen->presentCount() - presents;
    EndDialog(dialog, 1);
    return TRUE;
}

TEST_F(Resources, UpdateWindowShowsTheScreenInTheMiddleOfACommand) {
    CountingRun run;
    run.screen = &screen;
    gRun = &run;
    // The click starts the command. F12 waits behind it as a decoy: had UpdateWindow read input,
    // the key would be gone and pending() would give 0.
    screen.clickControl(IDOK).key(Key::F12);
    EXPECT_EQ(DialogBox(nullptr, "INFO", nullptr, countingProc), 1);
    gRun = nullptr;
    EXPECT_EQ(run.shownBefore, (std::vector<bool>{false, false}));
    EXPECT_EQ(run.shownAfter, (std::vector<bool>{true, true}));
    // One presentation for each of the two texts, and none caused by SetWindowText.
    EXPECT_EQ(run.presentsDuring, 2);
    EXPECT_EQ(screen.pending(), 1u) << "UpdateWindow reads no input";
    // Removes the unused F12 from the script.
    screen.clearScript();
    EXPECT_FALSE(UpdateWindow(nullptr));
}

}  // namespace
