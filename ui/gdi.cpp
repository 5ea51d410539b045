// Device contexts and drawing: pixels are half cells, two pixel rows per
// cell row (one pixel per cell column), as GetClientRect and ClientToScreen
// state them; TextOut puts whole cells. What a window's device context draws stays in the window's
// pixel layer over its client area until the background is erased
// (EraseWindowBackground, WM_ERASEBKGND) or the window is destroyed.
// Memory device contexts draw into the bitmap selected into them.
// Pictures go through ui_support's half-block cells: scaled down to the room
// from (x, y) to the client area's corner with the aspect kept, never up.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "text/cp437.h"
#include "ui/pcx.h"
#include "ui/picture_cells.h"
#include "ui/window_system.h"

// Hands out device contexts, bitmaps and memory blocks as raw pointers and draws text, pixels and
// PCX pictures through them. The one GdiState owns what is handed out, and entry points look a
// handle up there before using it, so an unknown one makes the call fail. Drawing calls then ask
// layerOf for the target: the window's layer, or the bitmap selected into a memory context. A
// memory context therefore needs CreateCompatibleBitmap and SelectObject before it can be drawn
// into.
struct GdiObject {
    enum class Kind { Brush, Bitmap } kind = Kind::Brush;
    bool stock = false;
    ui::PixelLayer pixels;   // bitmaps
};

// Owns none of what it points to. The window is looked up again for each drawing call, and
// DeleteObject resets bitmap and brush pointers before the object goes.
struct DeviceContext {
    WindowObject* window = nullptr;   // window device contexts
    bool memory = false;
    GdiObject* bitmap = nullptr;
    GdiObject* brush = nullptr;
};

// The handle is the address of this struct, not of the bytes; callers get those from GlobalLock.
struct GlobalBlock {
    std::vector<unsigned char> bytes;
    int locks = 0;
};

namespace ui {
namespace {

// Largest accepted product of width and height, 16,777,216; the shape is free, so 8192 x 2048
// still passes.
constexpr long kMaxBitmapPixels = 4096L * 4096L;
constexpr DWORD kMaxGlobalBytes = 64u * 1024u * 1024u;

// The vectors hold unique_ptrs so that handles stay valid when a vector grows: the pointers move,
// the objects do not. Stock objects are plain members, so forget cannot delete them.
struct GdiState {
    std::vector<std::unique_ptr<DeviceContext>> contexts;
    std::vector<std::unique_ptr<GdiObject>> objects;
    std::vector<std::unique_ptr<GlobalBlock>> blocks;
    GdiObject stockBrushes[8];
    GdiObject defaultBitmap;
    GdiState() {
        for (GdiObject& b : stockBrushes) b.stock = true;
        defaultBitmap.stock = true;
        defaultBitmap.kind = GdiObject::Kind::Bitmap;
    }
};

GdiState& gdi() {
    static GdiState g;
    return g;
}

// Compares addresses without dereferencing p, so it can be asked about a handle that was already
// deleted.
template <typename T>
T* known(std::vector<std::unique_ptr<T>>& all, T* p) {
    if (p == nullptr) return nullptr;
    for (auto& x : all)
        if (x.get() == p) return p;
    return nullptr;
}

// Erasing the unique_ptr destroys the object; on true, p dangles and must not be used again.
template <typename T>
bool forget(std::vector<std::unique_ptr<T>>& all, T* p) {
    for (auto it = all.begin(); it != all.end(); ++it)
        if (it->get() == p) {
            all.erase(it);
            return true;
        }
    return false;
}

DeviceContext* context(HDC dc) { return known(gdi().contexts, dc); }

// The pixel layer a device context draws into, sized; null when none.
PixelLayer* layerOf(DeviceContext* dc) {
    if (dc->memory) {
        // The default bitmap has no pixels of its own to draw on: until a real bitmap is selected,
        // drawing calls on a memory context return their failure value.
        if (dc->bitmap == nullptr || dc->bitmap->stock) return nullptr;
        return &dc->bitmap->pixels;
    }
    WindowObject* w = live(dc->window);
    if (w == nullptr) return nullptr;
    // Requested on each drawing call with the current client size, since the client area may have
    // changed since the last one.
    w->pixels.ensure(w->client.w, 2 * w->client.h);
    return &w->pixels;
}

// Goes by address rather than by the stock flag, because callers ask before they know that the
// pointer is valid.
bool isStock(const GdiObject* object) {
    GdiState& g = gdi();
    if (object == &g.defaultBitmap) return true;
    for (const GdiObject& b : g.stockBrushes)
        if (object == &b) return true;
    return false;
}

// Looks at the last path component alone: "bilder.alt/anna" has no dot in its name and gets ".pcx"
// appended by DrawPcxFile, while "anna." counts as having one.
bool hasDotInName(const char* path) {
    const char* name = std::strrchr(path, '/');
    name = name != nullptr ? name + 1 : path;
    return std::strchr(name, '.') != nullptr;
}

}  // namespace
}  // namespace ui

using namespace ui;

HDC GetDC(HWND hwnd) {
    WindowObject* w = nullptr;
    if (hwnd != nullptr && (w = live(hwnd)) == nullptr) return nullptr;
    auto dc = std::make_unique<DeviceContext>();
    dc->window = w;
    dc->brush = &gdi().stockBrushes[WHITE_BRUSH];
    gdi().contexts.push_back(std::move(dc));
    return gdi().contexts.back().get();
}

int ReleaseDC(HWND, HDC dc) {
    DeviceContext* c = context(dc);
    // Memory contexts are refused here and window contexts in DeleteDC, so each kind must go back
    // through its own call.
    if (c == nullptr || c->memory) return 0;
    return forget(gdi().contexts, c) ? 1 : 0;
}

HDC CreateCompatibleDC(HDC) {
    auto dc = std::make_unique<DeviceContext>();
    dc->memory = true;
    dc->bitmap = &gdi().defaultBitmap;
    dc->brush = &gdi().stockBrushes[WHITE_BRUSH];
    gdi().contexts.push_back(std::move(dc));
    return gdi().contexts.back().get();
}

BOOL DeleteDC(HDC dc) {
    DeviceContext* c = context(dc);
    if (c == nullptr || !c->memory) return FALSE;
    return forget(gdi().contexts, c) ? TRUE : FALSE;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    DeviceContext* c = context(dc);
    if (c == nullptr || object == nullptr) return nullptr;
    // Stock objects are not in the objects list, hence two lookups; both must come before
    // object->kind is read.
    if (!isStock(object) && known(gdi().objects, object) == nullptr) return nullptr;
    if (object->kind == GdiObject::Kind::Bitmap) {
        if (!c->memory) return nullptr;
        // The previous object is returned so that the caller can select it back when done.
        GdiObject* previous = c->bitmap;
        c->bitmap = object;
        return previous;
    }
    GdiObject* previous = c->brush;
    c->brush = object;
    return previous;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (object == nullptr) return FALSE;
    if (isStock(object)) return TRUE;
    if (known(gdi().objects, object) == nullptr) return FALSE;
    // Contexts may still have the object selected; they fall back to the defaults first, otherwise
    // they would keep a dangling pointer.
    for (auto& c : gdi().contexts) {
        if (c->bitmap == object) c->bitmap = &gdi().defaultBitmap;
        if (c->brush == object) c->brush = &gdi().stockBrushes[WHITE_BRUSH];
    }
    return forget(gdi().objects, object) ? TRUE : FALSE;
}

HGDIOBJ GetStockObject(int index) {
    if (index < 0 || index >= int(std::size(gdi().stockBrushes))) return nullptr;
    return &gdi().stockBrushes[index];
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    // The sides are checked before the product, which is formed in long rather than int.
    if (context(dc) == nullptr || width <= 0 || height <= 0 || long(width) * long(height) > kMaxBitmapPixels)
        return nullptr;
    auto bitmap = std::make_unique<GdiObject>();
    bitmap->kind = GdiObject::Kind::Bitmap;
    bitmap->pixels.ensure(width, height);
    gdi().objects.push_back(std::move(bitmap));
    return gdi().objects.back().get();
}

BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int count) {
    DeviceContext* c = context(dc);
    PixelLayer* layer = c != nullptr ? layerOf(c) : nullptr;
    if (layer == nullptr || text == nullptr) return FALSE;
    const std::size_t n = count < 0 ? std::strlen(text) : std::size_t(count);
    // Stops at a NUL even when count is larger. Pixel rows 6 and 7 both land in cell row 3.
    for (std::size_t i = 0; i < n && text[i] != '\0'; ++i)
        layer->setText(x + int(i), y / 2, static_cast<unsigned char>(text[i]));
    return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    DeviceContext* c = context(dc);
    PixelLayer* layer = c != nullptr ? layerOf(c) : nullptr;
    if (layer == nullptr || x < 0 || y < 0 || x >= layer->width || y >= layer->height) return COLORREF(-1);
    const std::uint8_t index = nearestXtermColour(colorrefToRgb(color));
    layer->set(x, y, std::int16_t(index));
    // Returns the palette colour really stored, which may differ from the one asked for;
    // COLORREF(-1) means nothing was set.
    return rgbToColorref(xtermColourRgb(index));
}

BOOL DrawPcxFile(HDC dc, int x, int y, LPCSTR path) {
    DeviceContext* c = context(dc);
    if (c == nullptr || path == nullptr || *path == '\0') return FALSE;
    std::string name = path;
    if (!hasDotInName(path)) name += ".pcx";
    PcxImage image;
    if (!loadPcxFile(cp437::toUtf8(name).c_str(), image)) return FALSE;
    PixelLayer* layer = layerOf(c);
    if (layer == nullptr) return FALSE;
    // A negative origin moves the picture to the edge instead of cutting it off.
    x = std::max(0, x);
    y = std::max(0, y);
    const int cols = layer->width - x;
    const int rows = (layer->height - y) / 2;
    // No room is not an error: the file was loaded, so the result is TRUE with nothing drawn.
    if (cols <= 0 || rows <= 0) return TRUE;
    const CellPicture picture = pictureToCells(image, cols, rows, colour::Black);
    const PictureFit fit = fitPicture(image.width, image.height, cols, rows);
    for (int row = 0; row < picture.rows; ++row)
        for (int col = 0; col < picture.cols; ++col) {
            const Cell& cell = picture.at(col, row);
            layer->set(x + col, y + 2 * row, std::int16_t(cell.fg));
            // With an odd fitted height the last cell has no lower pixel: for height 5, row 2
            // would write pixel row 5, so that row keeps its old content.
            if (2 * row + 1 < fit.pixelHeight) layer->set(x + col, y + 2 * row + 1, std::int16_t(cell.bg));
        }
    return TRUE;
}

BOOL EraseWindowBackground(HWND hwnd) {
    WindowObject* w = live(hwnd);
    if (w == nullptr) return FALSE;
    HDC dc = GetDC(w);
    // The handler gets the context in wParam, and it is released afterwards. The handler's answer
    // is not passed on.
    callProc(w, WM_ERASEBKGND, WPARAM(dc), 0);
    ReleaseDC(w, dc);
    return TRUE;
}

HGLOBAL GlobalAlloc(UINT, DWORD bytes) {
    if (bytes > kMaxGlobalBytes) return nullptr;
    auto block = std::make_unique<GlobalBlock>();
    // Zero-filled. A size of 0 still gives a handle, but GlobalLock returns null for it.
    block->bytes.assign(bytes, 0);
    gdi().blocks.push_back(std::move(block));
    return gdi().blocks.back().get();
}

void* GlobalLock(HGLOBAL block) {
    GlobalBlock* b = known(gdi().blocks, block);
    if (b == nullptr || b->bytes.empty()) return nullptr;
    ++b->locks;
    return b->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL block) {
    GlobalBlock* b = known(gdi().blocks, block);
    if (b == nullptr || b->locks == 0) return FALSE;
    --b->locks;
    // TRUE means still locked: after two locks the first unlock returns TRUE and the second FALSE.
    return b->locks > 0 ? TRUE : FALSE;
}

// Null signals success; an unknown handle comes back unchanged.
HGLOBAL GlobalFree(HGLOBAL block) {
    return forget(gdi().blocks, block) ? nullptr : block;
}
