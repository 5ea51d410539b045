// velmor-forms: opens one form template in the terminal so that it can be
// looked at and tried without the program behind it.
//
//   velmor-forms NAME     open the template NAME (any case)
//   velmor-forms --list   list the templates with their captions
//
// ADRESSENDB opens modeless with a message loop, as the program runs it;
// every other template opens with DialogBox. The form ends on the commands
// 1 (OK), 2 (cancel), 275 ("Zurück"), 108 ("~Beenden") and on SC_CLOSE.
// Exit codes: 0 after the form ended, 1 when the screen cannot be set up or
// the form cannot be opened, 2 for a wrong command line.
#include <langinfo.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include "book/settings.h"
#include "card/control_ids.h"
#include "card/forms.h"
#include "text/cp437.h"
#include "ui/resource.h"
#include "ui/windows.h"

namespace {

using card::kFirstLabel;   // label n of the address card is control 99 + n
constexpr int kZurueck = form::kBack;
constexpr int kBeenden = card::kQuit;
constexpr int kLabelCount = kFieldLabelCount;
constexpr int kSalutation = card::kAnrede;

HWND g_modelessForm = nullptr;
// The WM_INITDIALOG parameter of the address card: fill it as the program does.
constexpr LPARAM kFillAddressCard = 1;
HINSTANCE g_instance = nullptr;

// CP437 text for the console: UTF-8 when the locale has it, else ASCII.
std::string forConsole(const char* cp437Text) {
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return cp437::toUtf8(cp437Text);
    std::string out;
    for (const char* p = cp437Text; *p != '\0'; ++p) out += static_cast<unsigned char>(*p) < 0x80 ? *p : '?';
    return out;
}

// The address card as the program shows it: field labels from the string
// table, the salutations in their list.
void fillAddressCard(HWND form) {
    char label[30];
    for (int n = 0; n < kLabelCount; ++n)
        if (LoadString(g_instance, UINT(n), label, int(sizeof label)) > 0) SetDlgItemText(form, kFirstLabel + n, label);
    for (const char* salutation : {"Herrn", "Frau", "Firma", "An", "z.Hd."})
        SendDlgItemMessage(form, kSalutation, CB_ADDSTRING, 0, LPARAM(salutation));
}

void closeForm(HWND form, int result) {
    if (form == g_modelessForm) {
        DestroyWindow(form);
        g_modelessForm = nullptr;
        PostQuitMessage(0);
    } else {
        EndDialog(form, result);
    }
}

BOOL viewerProc(HWND form, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        if (lParam == kFillAddressCard) fillAddressCard(form);
        return TRUE;
    case WM_COMMAND: {
        const int id = int(wParam);
        if (id == IDOK || id == IDCANCEL || id == kZurueck || id == kBeenden) {
            closeForm(form, id);
            return TRUE;
        }
        return FALSE;
    }
    default: return FALSE;
    }
}

int listTemplates() {
    const ui::ProgramResources& forms = card::resources();
    for (int i = 0; i < forms.dialogCount; ++i) {
        const ui::DialogTemplate* t = forms.dialogs[i];
        std::printf("%-12s %s\n", forConsole(t->name).c_str(), forConsole(t->caption ? t->caption : "").c_str());
    }
    return 0;
}

int usage() {
    std::fprintf(stderr, "Aufruf: velmor-forms NAME | --list\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    card::useCardResources();
    if (argc != 2) return usage();
    if (std::strcmp(argv[1], "--list") == 0) return listTemplates();
    if (argv[1][0] == '-') return usage();

    std::string name;
    const ui::DialogTemplate* form = cp437::fromUtf8(argv[1], name) ? ui::findDialogTemplate(name.c_str()) : nullptr;
    if (form == nullptr) {
        std::fprintf(stderr, "velmor-forms: keine Vorlage \"%s\" (--list zeigt alle)\n", argv[1]);
        return 2;
    }
    if (!InitWindowSystem()) {
        std::fprintf(stderr, "velmor-forms: %s\n", WindowSystemError());
        return 1;
    }
    g_instance = OpenProgramResources(argv[0]);
    int status = 0;
    if (form == ui::findDialogTemplate("ADRESSENDB")) {
        g_modelessForm = CreateDialogParam(g_instance, form->name, nullptr, viewerProc, kFillAddressCard);
        if (g_modelessForm == nullptr) {
            status = 1;
        } else {
            MSG msg;
            while (GetMessage(&msg, nullptr, 0, 0)) {
                if (g_modelessForm != nullptr && IsDialogMessage(g_modelessForm, &msg)) continue;
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            }
        }
    } else if (DialogBox(g_instance, form->name, nullptr, viewerProc) == -1) {
        status = 1;
    }
    ExitWindowSystem();
    if (status != 0)
        std::fprintf(stderr, "velmor-forms: %s\n", forConsole("Die Vorlage lässt sich nicht öffnen."_cp).c_str());
    return status;
}
