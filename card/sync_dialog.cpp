// ABGLEICHEN and ABGLEICH around exchange's sync run (card/sync_dialog.h).
#include "card/sync_dialog.h"

#include <csignal>
#include <string>

#include <unistd.h>

#include "book/settings.h"
#include "card/card.h"
#include "card/control_ids.h"
#include "card/dialog_state.h"
#include "exchange/carddav/carddav.h"
#include "exchange/sync.h"
#include "text/cp437.h"
#include "text/locale_text.h"

namespace {

// The URL as typed: long enough for any address book's.
constexpr int kUrlChars = 255;
// Conflicts named in the summary box; the rest are counted.
constexpr std::size_t kConflictsNamed = 8;

// Asks the running sync to stop. The run gets its address through the options, the progress
// callback sets it, and runWithProgress clears it before each run.
volatile std::sig_atomic_t gStop = 0;

// Gives "" when the directory cannot be read or its path does not fit the buffer.
std::string workingDirectory() {
    char buffer[4096];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}

// A file name as a box shows it: CP437, a character it lacks as "?".
std::string shownPath(const std::string& path) {
    std::string shown;
    if (text::LocaleText(text::environmentCodeset()).toCp437(path, shown)) return shown;
    shown.clear();
    for (char c : path) shown += static_cast<unsigned char>(c) < 0x80 ? c : '?';
    return shown;
}

struct UrlState {
    std::string url;   // CP437 in, UTF-8 out; "" when the user went back
    // Needed beside url, which still holds the prefilled text when the user goes back.
    bool given = false;
};

BOOL urlDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    UrlState* st = dialogState<UrlState>(dialog, message, lParam);
    if (st == nullptr) return FALSE;
    switch (message) {
    case WM_INITDIALOG: {
        SendDlgItemMessage(dialog, form::syncUrl::kUrl, EM_LIMITTEXT, kUrlChars, 0);
        SetDlgItemText(dialog, form::syncUrl::kUrl, st->url.c_str());
        // Read here only for the name of the file, so that the hint shows the path in use; without
        // one the usual ~/.netrc is named.
        const std::string netrc = carddav::readNetrc("").file;
        const std::string text = "Benutzer und Passwort liest Velmor aus der netrc-Datei "_cp +
                                 (netrc.empty() ? std::string("~/.netrc") : shownPath(netrc)) +
                                 " (machine HOST login NAME password PASSWORT).";
        SetDlgItemText(dialog, form::syncUrl::kNetrc, text.c_str());
        return TRUE;
    }
    case WM_COMMAND: {
        const int id = int(wParam);
        if (id == form::syncUrl::kStart || id == IDOK) {
            char typed[kUrlChars + 1] = {};
            GetDlgItemText(dialog, form::syncUrl::kUrl, typed, sizeof typed);
            // An empty field keeps the dialog open, because runCardSync takes an empty URL as
            // going back.
            if (typed[0] == '\0') return TRUE;
            st->url = cp437::toUtf8(typed);
            st->given = true;
            EndDialog(dialog, 1);
        } else if (id == form::kBack || id == IDCANCEL) {
            EndDialog(dialog, 1);
        }
        return TRUE;
    }
    default:
        return FALSE;
    }
}

// The URL for a first sync (`typed` shown again after a refusal); "" when
// the user went back.
std::string askUrl(const std::string& typed) {
    UrlState st;
    std::string shown;
    // A URL that CP437 cannot hold is not shown in part; the field starts empty instead.
    if (!cp437::fromUtf8(typed, shown)) shown.clear();
    st.url = shown;
    DialogBoxParam(cardInstance(), "ABGLEICHEN", cardWindow(), urlDialogProc, LPARAM(&st));
    return st.given ? st.url : std::string();
}

BOOL progressDialogProc(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG ? TRUE : FALSE; }

// One run with ABGLEICH over the card while it goes on.
exchange::SyncReport runWithProgress(const std::string& url) {
    HWND progress = CreateDialog(cardInstance(), "ABGLEICH", cardWindow(), progressDialogProc);
    SetDlgItemText(progress, form::syncProgress::kDone, "Verbindung zum Server ...");
    UpdateWindow(progress);
    // Without this, an Esc from an earlier run would stop the next one, such as the retry after a
    // new URL.
    gStop = 0;
    exchange::SyncOptions options;
    options.url = url;
    options.workingDirectory = workingDirectory();
    options.stop = &gStop;
    options.progress = [progress](std::int64_t done, std::int64_t total) {
        const std::string text = std::to_string(done) + " von " + std::to_string(total) + " abgeglichen ...";
        SetDlgItemText(progress, form::syncProgress::kDone, text.c_str());
        UpdateWindow(progress);
        // Esc is looked for only when the run reports progress, so a stop takes effect after such
        // a report, not while the connection is still being made.
        if (TakeEscapeKey()) gStop = 1;
    };
    exchange::SyncReport report = exchange::runSync(cardStore(), settings(), options);
    // The window goes before the report is told, so that the summary or fault box stands over the
    // card alone.
    DestroyWindow(progress);
    return report;
}

// Tells whether the store may have changed. The three faults here mean the sync did not begin; any
// other outcome, a stopped run included, counts as reached, and syncCommand then shows the card
// afresh.
bool reachedServer(exchange::SyncFault fault) {
    return fault != exchange::SyncFault::NoServer && fault != exchange::SyncFault::OtherServer &&
           fault != exchange::SyncFault::BadUrl;
}

void tellSummary(const exchange::SyncReport& report) {
    std::string text;
    if (report.fault == exchange::SyncFault::Stopped) text = exchange::syncFaultText(report) + "\n\n";
    text += exchange::syncSummaryText(report) + ".";
    std::size_t named = 0, more = 0;
    for (const std::string& line : report.lines) {
        // rfind from position 0 tests the start of the line only, so other report lines are passed
        // over.
        if (line.rfind("Konflikt: ", 0) != 0) continue;
        // With 10 conflicts, named runs from 0 to 9: the first eight lines are added and more ends
        // at 2.
        if (named++ < kConflictsNamed)
            text += "\n" + line;
        else
            ++more;
    }
    if (more > 0) text += "\n... und " + std::to_string(more) + " weitere Konflikte";
    for (const std::string& warning : report.warnings) text += "\n" + warning;
    MessageBox(cardWindow(), text.c_str(), nullptr, MB_OK | MB_ICONASTERISK);
}

void tellFault(const exchange::SyncReport& report) {
    const std::string text = "Der Abgleich ist nicht gelungen: "_cp + exchange::syncFaultText(report);
    MessageBox(cardWindow(), text.c_str(), nullptr, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace

// The first run goes without a URL. While the report says there is no server or the URL is bad,
// the user is asked and the run is repeated; going back ends it with false and no summary.
bool runCardSync() {
    exchange::SyncReport report = runWithProgress("");
    std::string url;
    while (report.fault == exchange::SyncFault::NoServer || report.fault == exchange::SyncFault::BadUrl) {
        // A missing server is no error to tell, as the question for the URL follows at once; a
        // refused URL is told first and then offered again for correction.
        if (report.fault == exchange::SyncFault::BadUrl) tellFault(report);
        url = askUrl(url);
        if (url.empty()) return false;
        report = runWithProgress(url);
    }
    // A stopped run gets the summary too, since what was synced before the stop is worth telling.
    if (report.fault == exchange::SyncFault::None || report.fault == exchange::SyncFault::Stopped)
        tellSummary(report);
    else
        tellFault(report);
    return reachedServer(report.fault);
}
