// The lookup of the program's resources in the table it handed over.
#include "ui/resource.h"

namespace ui {
namespace {

// Only the pointer is kept, so the table must outlive every lookup and every template or text a
// lookup returned.
const ProgramResources* gResources = nullptr;

// Folds only a to z, so CP437 letters above 0x7F must match exactly. Where one name is shorter,
// its terminating zero differs from the other's character and ends the loop, so neither name is
// read past its end.
bool sameNameIgnoringCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        const auto ca = static_cast<unsigned char>(*a);
        const auto cb = static_cast<unsigned char>(*b);
        const auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
        if (fold(ca) != fold(cb)) return false;
        if (ca == '\0') return true;
    }
}

}  // namespace

void setProgramResources(const ProgramResources* resources) { gResources = resources; }

const DialogTemplate* findDialogTemplate(const char* name) {
    if (name == nullptr || gResources == nullptr) return nullptr;
    for (int i = 0; i < gResources->dialogCount; ++i)
        if (sameNameIgnoringCase(gResources->dialogs[i]->name, name)) return gResources->dialogs[i];
    return nullptr;
}

const MenuTemplate* findMenuTemplate(const char* name) {
    if (name == nullptr || gResources == nullptr) return nullptr;
    for (int i = 0; i < gResources->menuCount; ++i)
        if (sameNameIgnoringCase(gResources->menus[i]->name, name)) return gResources->menus[i];
    return nullptr;
}

// A linear search: with duplicate ids the first entry wins. The text returned belongs to the
// table.
const char* findString(UINT id) {
    if (gResources == nullptr) return nullptr;
    for (int i = 0; i < gResources->stringCount; ++i)
        if (gResources->strings[i].id == id) return gResources->strings[i].text;
    return nullptr;
}

}  // namespace ui
